# Les tests de la construction pour Windows (préréglage windows), lancés sous
# Wine par CMAKE_CROSSCOMPILING_EMULATOR (tests/wine.sh et le préfixe Wine de
# la construction). Ne sont enregistrés que ceux qui peuvent y tourner : les
# tests unitaires, chaque scénario, le choix du mot de passe, Ctrl-C, l'arrêt
# brutal, les sessions simultanées et le stress. Ce
# qui demande le préchargement de bibliothèques, un pseudo-terminal,
# /proc/locks, des liens symboliques, des limites de taille de fichier ou des
# signaux POSIX reste à la construction ordinaire (README, « Windows »).

# Un wineserver persistant, démarré avant le premier test et arrêté après le
# dernier : chaque lancement coûte alors quelques centièmes de seconde au
# lieu d'une demi-seconde ou plus.
add_test(NAME wine.demarrer COMMAND ${CMAKE_CROSSCOMPILING_EMULATOR} --demarrer)
add_test(NAME wine.arreter COMMAND ${CMAKE_CROSSCOMPILING_EMULATOR} --arreter)
set_tests_properties(wine.demarrer PROPERTIES FIXTURES_SETUP wine)
set_tests_properties(wine.arreter PROPERTIES FIXTURES_CLEANUP wine)

# boutique.exe sous Wine, lancé par les scripts de test comme un programme
# ordinaire : entrée, sorties, statut et numéro de processus sont les siens.
list(JOIN CMAKE_CROSSCOMPILING_EMULATOR "' '" lanceur_wine)
file(GENERATE OUTPUT ${CMAKE_CURRENT_BINARY_DIR}/boutique-wine
     CONTENT "#!/bin/sh\nexec '${lanceur_wine}' '$<TARGET_FILE:boutique>' \"$@\"\n"
     FILE_PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE
                      WORLD_READ WORLD_EXECUTE)
set(programme ${CMAKE_CURRENT_BINARY_DIR}/boutique-wine)

# Les scripts par le chemin de Python, pas par sa cible Python3::Interpreter :
# CTest mettrait l'émulateur devant un exécutable importé, et Wine, lançant
# Python, perdrait son statut.

set(tests_sous_wine)

# Les tests unitaires d'un seul lancement : un lancement par test coûterait
# plus que les tests eux-mêmes.
add_test(NAME unitaires COMMAND tests_unitaires)
list(APPEND tests_sous_wine unitaires)

lister_scenarios(noms_scenarios arguments_scenarios)
foreach(nom arguments IN ZIP_LISTS noms_scenarios arguments_scenarios)
  string(REPLACE "|" ";" arguments "${arguments}")
  add_test(NAME scenario.${nom}
           COMMAND ${Python3_EXECUTABLE} ${CMAKE_CURRENT_SOURCE_DIR}/scenario.py ${programme} ${arguments})
  list(APPEND tests_sous_wine scenario.${nom})
endforeach()

# boutique --mot-de-passe par des tubes : premier mot, changement, refus, fins
# de l'entrée (les droits 0600 et le lien y sont de POSIX seulement).
add_test(NAME mot_de_passe.dialogue
         COMMAND ${Python3_EXECUTABLE} ${CMAKE_CURRENT_SOURCE_DIR}/mot_de_passe_test.py ${programme})
list(APPEND tests_sous_wine mot_de_passe.dialogue)

# Ctrl-C, que Wine fait d'un SIGINT : pendant une question il termine le
# programme, pendant les sauvegardes il attend la fin de la dernière.
add_test(NAME signaux.ctrl_c
         COMMAND ${Python3_EXECUTABLE} ${CMAKE_CURRENT_SOURCE_DIR}/ctrl_c_test.py ${programme})
list(APPEND tests_sous_wine signaux.ctrl_c)

# Programme tué au hasard pendant ses sauvegardes : le fichier reste entier, et
# le verrou tombe avec le processus (la session suivante l'obtient).
add_test(NAME pannes.arret_brutal
         COMMAND ${Python3_EXECUTABLE} ${CMAKE_CURRENT_SOURCE_DIR}/crash_test.py ${programme})
list(APPEND tests_sous_wine pannes.arret_brutal)

foreach(partie deux_sessions verrou sans_changement stress)
  add_test(NAME concurrence.${partie}
           COMMAND ${Python3_EXECUTABLE} ${CMAKE_CURRENT_SOURCE_DIR}/concurrence_test.py ${programme} ${partie})
  list(APPEND tests_sous_wine concurrence.${partie})
endforeach()

# Sous Windows, le verrou des sauvegardes est porté par l'entrée donnee/verrou,
# créée au besoin et jamais effacée : les tests l'admettent, elle seule.
set_tests_properties(${tests_sous_wine} PROPERTIES FIXTURES_REQUIRED wine
                     ENVIRONMENT "BOUTIQUE_ENTREE_VERROU=verrou;BOUTIQUE_SOUS_WINE=1")
