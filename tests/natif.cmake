# Construit le programme pour la machine elle-même (sans la chaîne croisée),
# programme seul, pour les tests de la construction Windows qui le font
# travailler avec boutique.exe sur le même dossier.
# Usage : cmake -DSOURCE=... -DCONSTRUCTION=... -P natif.cmake
execute_process(COMMAND ${CMAKE_COMMAND} -S ${SOURCE} -B ${CONSTRUCTION} -DBUILD_TESTING=OFF
                        -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_COMPILE_WARNING_AS_ERROR=ON
                RESULT_VARIABLE statut)
if(NOT statut EQUAL 0)
  message(FATAL_ERROR "configuration du programme natif en échec (${statut})")
endif()
execute_process(COMMAND ${CMAKE_COMMAND} --build ${CONSTRUCTION} --target boutique -j 4
                RESULT_VARIABLE statut)
if(NOT statut EQUAL 0)
  message(FATAL_ERROR "construction du programme natif en échec (${statut})")
endif()
