# Les tests de la construction pour Windows (préréglage windows), lancés sous
# Wine par CMAKE_CROSSCOMPILING_EMULATOR (tests/wine.sh et le préfixe Wine de
# la construction). Ne sont enregistrés que ceux qui peuvent y tourner : les
# tests unitaires, chaque scénario, le choix du mot de passe, Ctrl-C, la
# console sur un pseudo-terminal, l'arrêt brutal, les sessions simultanées, le
# stress, les deux programmes, Linux et Windows, sur le même dossier,
# l'installeur et le ZIP. Ce qui demande le préchargement de bibliothèques, le
# terminal POSIX,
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

# La console réelle que Wine ouvre sur un pseudo-terminal : mot de passe hors
# de l'écran et de l'historique, retour arrière, Ctrl-C, sortie d'erreur
# accentuée, invite de fermeture de la fenêtre ; le mode d'édition rapide
# coupé par preparer_la_borne et rétabli à la fin (tests/sonde_console.cpp) ;
# l'écran de la borne effacé entre deux clients.
add_executable(sonde_console sonde_console.cpp)
target_link_libraries(sonde_console PRIVATE boutique_noyau)
add_test(NAME console.windows
         COMMAND ${Python3_EXECUTABLE} ${CMAKE_CURRENT_SOURCE_DIR}/console_wine_test.py
                 ${CMAKE_CROSSCOMPILING_EMULATOR} $<TARGET_FILE:boutique>
                 $<TARGET_FILE:sonde_console>)
list(APPEND tests_sous_wine console.windows)

# Un autre programme tient donnee/client.txt en ne partageant que la lecture :
# la sauvegarde attend, le dit en nommant le fichier, puis enregistre une fois
# le fichier lâché (tests/tenir_fichier.cpp).
add_executable(tenir_fichier tenir_fichier.cpp)
add_test(NAME pannes.fichier_occupe
         COMMAND ${Python3_EXECUTABLE} ${CMAKE_CURRENT_SOURCE_DIR}/occupe_wine_test.py ${programme}
                 ${CMAKE_CROSSCOMPILING_EMULATOR} $<TARGET_FILE:tenir_fichier>)
list(APPEND tests_sous_wine pannes.fichier_occupe)

# Programme tué au hasard pendant ses sauvegardes : le fichier reste entier, et
# le verrou tombe avec le processus (la session suivante l'obtient).
add_test(NAME pannes.arret_brutal
         COMMAND ${Python3_EXECUTABLE} ${CMAKE_CURRENT_SOURCE_DIR}/crash_test.py ${programme})
list(APPEND tests_sous_wine pannes.arret_brutal)

# Les arguments connus et refusés (/? compris), et un lancement hors de la boutique.
add_test(NAME arguments.options_et_dossier
         COMMAND ${Python3_EXECUTABLE} ${CMAKE_CURRENT_SOURCE_DIR}/arguments_test.py ${programme})
list(APPEND tests_sous_wine arguments.options_et_dossier)

foreach(partie deux_sessions verrou sans_changement stress deduction)
  add_test(NAME concurrence.${partie}
           COMMAND ${Python3_EXECUTABLE} ${CMAKE_CURRENT_SOURCE_DIR}/concurrence_test.py ${programme} ${partie})
  list(APPEND tests_sous_wine concurrence.${partie})
endforeach()

# Le programme Linux et boutique.exe à la fois sur le même dossier : des
# kiosques, puis des responsables, un sur deux de chaque système. Le programme
# Linux est construit à part (build-windows/tests/natif), par le compilateur
# de la machine.
set(natif ${CMAKE_CURRENT_BINARY_DIR}/natif)
add_test(NAME natif.construire
         COMMAND ${CMAKE_COMMAND} -DSOURCE=${PROJECT_SOURCE_DIR} -DCONSTRUCTION=${natif}
                 -P ${CMAKE_CURRENT_SOURCE_DIR}/natif.cmake)
set_tests_properties(natif.construire PROPERTIES FIXTURES_SETUP natif TIMEOUT 900)
foreach(partie kiosques responsables)
  add_test(NAME deux_systemes.${partie}
           COMMAND ${Python3_EXECUTABLE} ${CMAKE_CURRENT_SOURCE_DIR}/deux_systemes_test.py
                   ${natif}/boutique ${programme} ${partie})
  set_tests_properties(deux_systemes.${partie} PROPERTIES FIXTURES_REQUIRED natif)
  list(APPEND tests_sous_wine deux_systemes.${partie})
endforeach()

# Le verrou des sauvegardes est porté par l'entrée donnee/verrou, créée au
# besoin et jamais effacée, comme sous POSIX.
set_tests_properties(${tests_sous_wine} PROPERTIES FIXTURES_REQUIRED wine
                     ENVIRONMENT "BOUTIQUE_ENTREE_VERROU=verrou;BOUTIQUE_SOUS_WINE=1")
foreach(partie kiosques responsables)
  set_tests_properties(deux_systemes.${partie} PROPERTIES FIXTURES_REQUIRED "wine;natif")
endforeach()

# L'installeur NSIS et l'archive ZIP faits par cpack (makensis de Debian),
# essayés sous Wine : installation sans fenêtre dans le préfixe, raccourcis,
# programme installé, données de démonstration, désinstallation.
outils_du_test(present paquets.installeur_et_zip makensis)
if(present)
  add_test(NAME paquets.installeur_et_zip
           COMMAND ${Python3_EXECUTABLE} ${CMAKE_CURRENT_SOURCE_DIR}/paquets_windows_test.py
                   ${PROJECT_SOURCE_DIR} ${PROJECT_BINARY_DIR} ${PROJECT_VERSION}
                   ${CMAKE_CPACK_COMMAND} ${CMAKE_CROSSCOMPILING_EMULATOR})
endif()
# Parmi les premiers lancés (COST), à côté des tests unitaires, les plus longs :
# sur 2 cœurs, il ne s'ajoute pas au bout de l'étape.
set_tests_properties(paquets.installeur_et_zip PROPERTIES FIXTURES_REQUIRED wine TIMEOUT 600
                     COST 30 ENVIRONMENT "BOUTIQUE_SOUS_WINE=1")
