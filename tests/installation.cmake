# Installe la construction CONSTRUCTION dans le préfixe neuf PREFIXE, puis
# vérifie que le programme, ses deux pages de manuel (nommées PAGE), sa
# documentation (le guide en Markdown et en HTML, sans le README des
# développeurs) et les données de démonstration y sont ; que le programme
# installé donne sa version VERSION suivie de la ligne de copyright de LICENCE ;
# et que MAN trouve la page par -M hors d'une langue française (LANG=C).
file(REMOVE_RECURSE ${PREFIXE})
execute_process(COMMAND ${CMAKE_COMMAND} --install ${CONSTRUCTION} --prefix ${PREFIXE}
                RESULT_VARIABLE statut OUTPUT_QUIET)
if(NOT statut EQUAL 0)
  message(FATAL_ERROR "cmake --install : statut ${statut}")
endif()
foreach(fichier bin/boutique share/man/man1/${PAGE} share/man/fr/man1/${PAGE}
                share/doc/boutique/guide.md share/doc/boutique/guide.html
                share/doc/boutique/copyright
                share/doc/boutique/exemples/donnee/articles.txt
                share/doc/boutique/exemples/donnee/client.txt
                share/doc/boutique/exemples/donnee/mdp.txt)
  if(NOT EXISTS ${PREFIXE}/${fichier})
    message(FATAL_ERROR "absent après installation : ${fichier}")
  endif()
endforeach()
if(EXISTS ${PREFIXE}/share/doc/boutique/README.md)
  message(FATAL_ERROR "installé : le README des développeurs, qui n'a rien à faire dans le paquet")
endif()
file(STRINGS ${LICENCE} copyright REGEX "^Copyright " LIMIT_COUNT 1)
execute_process(COMMAND ${PREFIXE}/bin/boutique --version
                RESULT_VARIABLE statut OUTPUT_VARIABLE sortie)
string(FIND "${sortie}" "boutique ${VERSION}\n${copyright}\nLicence MIT " debut)
if(NOT statut EQUAL 0 OR NOT debut EQUAL 0)
  message(FATAL_ERROR "boutique --version installé : statut ${statut}, sortie « ${sortie} »")
endif()
execute_process(COMMAND ${CMAKE_COMMAND} -E env LANG=C LC_ALL=C LANGUAGE= MANWIDTH=80
                        ${MAN} -M ${PREFIXE}/share/man -P cat boutique
                RESULT_VARIABLE statut OUTPUT_VARIABLE sortie ERROR_VARIABLE erreur)
if(NOT statut EQUAL 0 OR NOT sortie MATCHES "^BOUTIQUE\\(1\\)" OR NOT sortie MATCHES "--mot-de-passe")
  message(FATAL_ERROR "man -M ${PREFIXE}/share/man boutique sous LANG=C : statut ${statut}\n"
                      "${erreur}${sortie}")
endif()
file(REMOVE_RECURSE ${PREFIXE})
