# Rend la page de manuel PAGE avec GROFF (entrée UTF-8, macros man, sortie
# UTF-8, toutes les alertes) ; échoue si groff échoue ou écrit quoi que ce soit.
execute_process(COMMAND ${GROFF} -k -man -Tutf8 -ww -z ${PAGE}
                RESULT_VARIABLE statut ERROR_VARIABLE alertes)
if(NOT statut EQUAL 0 OR NOT alertes STREQUAL "")
  message(FATAL_ERROR "groff sur ${PAGE} : statut ${statut}\n${alertes}")
endif()
