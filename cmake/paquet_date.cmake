# Lu par cpack avant chaque paquet (CPACK_PROJECT_CONFIG_FILE) : la date des
# paquets, celle du dernier commit des sources quand SOURCE_DATE_EPOCH n'est
# pas donnée. cpack la prend pour toutes les dates des archives (fichiers,
# membres du .deb, en-tête gzip) : deux paquets d'un même commit ne diffèrent
# plus par l'heure de leur construction. Hors d'un dépôt git (sources d'une
# archive), ou sans git, la variable reste absente et cpack date de l'instant.
if(NOT DEFINED ENV{SOURCE_DATE_EPOCH} AND CPACK_BOUTIQUE_SOURCES)
  find_program(GIT_PAQUET git)
  if(GIT_PAQUET)
    execute_process(COMMAND ${GIT_PAQUET} -C ${CPACK_BOUTIQUE_SOURCES} log -1 --format=%ct
                    OUTPUT_VARIABLE date_commit OUTPUT_STRIP_TRAILING_WHITESPACE
                    RESULT_VARIABLE statut ERROR_QUIET)
    if(statut EQUAL 0 AND date_commit MATCHES "^[0-9]+$")
      set(ENV{SOURCE_DATE_EPOCH} ${date_commit})
    endif()
  endif()
endif()
