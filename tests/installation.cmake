# Installe la construction CONSTRUCTION dans le préfixe neuf PREFIXE, puis
# vérifie que le programme et sa page de manuel y sont, et que le programme
# installé donne sa version VERSION.
file(REMOVE_RECURSE ${PREFIXE})
execute_process(COMMAND ${CMAKE_COMMAND} --install ${CONSTRUCTION} --prefix ${PREFIXE}
                RESULT_VARIABLE statut OUTPUT_QUIET)
if(NOT statut EQUAL 0)
  message(FATAL_ERROR "cmake --install : statut ${statut}")
endif()
foreach(fichier bin/boutique share/man/fr/man1/boutique.1)
  if(NOT EXISTS ${PREFIXE}/${fichier})
    message(FATAL_ERROR "absent après installation : ${fichier}")
  endif()
endforeach()
execute_process(COMMAND ${PREFIXE}/bin/boutique --version
                RESULT_VARIABLE statut OUTPUT_VARIABLE sortie)
if(NOT statut EQUAL 0 OR NOT sortie STREQUAL "boutique ${VERSION}\n")
  message(FATAL_ERROR "boutique --version installé : statut ${statut}, sortie « ${sortie} »")
endif()
file(REMOVE_RECURSE ${PREFIXE})
