# Le programme est lié pour une résolution immédiate : la section dynamique
# porte BIND_NOW, ou NOW parmi ses drapeaux (readelf -d).
# Usage : cmake -DREADELF=... -DPROGRAMME=... -P liaison_immediate.cmake
execute_process(COMMAND ${READELF} -d ${PROGRAMME} OUTPUT_VARIABLE dynamique RESULT_VARIABLE statut)
if(NOT statut EQUAL 0)
  message(FATAL_ERROR "readelf -d ${PROGRAMME} a échoué (${statut})")
endif()
if(NOT dynamique MATCHES "BIND_NOW" AND NOT dynamique MATCHES "FLAGS_1[^\n]*Flags:[^\n]* NOW")
  message(FATAL_ERROR "${PROGRAMME} n'est pas lié pour une résolution immédiate :\n${dynamique}")
endif()
message(STATUS "${PROGRAMME} : liaison immédiate")
