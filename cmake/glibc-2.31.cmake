# Programme de publication : compilé par le g++ de la machine, mais contre la
# glibc 2.31 et ses en-têtes, ceux d'une racine Debian 11 (bullseye) faite par
# debootstrap (scripts/dependances.sh tests). Il tourne ainsi sur toute glibc
# 2.31 ou plus récente : Debian 11, Ubuntu 20.04 et les suivantes. Le g++ 10
# de bullseye ne suffit pas au code (std::bit_cast, from_chars des nombres à
# virgule) ; celui de la machine apporte ses en-têtes C++ et sa libstdc++
# statique, dont les quelques appels à une glibc plus récente sont réglés dans
# CMakeLists.txt (BOUTIQUE_GLIBC_ANCIENNE).
if(DEFINED ENV{BOUTIQUE_RACINE_ANCIENNE})
  set(racine_par_defaut $ENV{BOUTIQUE_RACINE_ANCIENNE})
else()
  set(racine_par_defaut /var/cache/boutique/bullseye)
endif()
set(BOUTIQUE_RACINE_ANCIENNE ${racine_par_defaut} CACHE PATH
    "Racine Debian 11 (debootstrap) qui fournit la glibc 2.31 du programme de publication")
# Les essais de compilation de CMake relisent ce fichier : la racine choisie les suit.
list(APPEND CMAKE_TRY_COMPILE_PLATFORM_VARIABLES BOUTIQUE_RACINE_ANCIENNE)
if(NOT EXISTS ${BOUTIQUE_RACINE_ANCIENNE}/usr/lib/x86_64-linux-gnu/libc.so)
  message(FATAL_ERROR "Pas de racine Debian 11 sous ${BOUTIQUE_RACINE_ANCIENNE} : "
                      "scripts/dependances.sh tests la crée (debootstrap).")
endif()
set(BOUTIQUE_GLIBC_ANCIENNE ON)

set(CMAKE_SYSROOT ${BOUTIQUE_RACINE_ANCIENNE})
# Le g++ de Debian n'est pas configuré pour une racine : sans ces deux options,
# il prendrait encore les fichiers de démarrage (Scrt1.o, crti.o) et la libc
# de la machine, dont ses chemins de bibliothèques passent avant ceux de la
# racine. Ici pour les essais de compilation de CMake ; le programme les
# reçoit de lier_bibliotheques_dedans (CMakeLists.txt), puisqu'un préréglage
# qui pose CMAKE_EXE_LINKER_FLAGS remplace ces valeurs de départ.
set(lib_racine ${BOUTIQUE_RACINE_ANCIENNE}/usr/lib/x86_64-linux-gnu)
set(CMAKE_EXE_LINKER_FLAGS_INIT "-B${lib_racine}/ -L${lib_racine}")
set(CMAKE_SHARED_LINKER_FLAGS_INIT "-B${lib_racine}/ -L${lib_racine}")
set(CMAKE_MODULE_LINKER_FLAGS_INIT "-B${lib_racine}/ -L${lib_racine}")

# Les programmes sont ceux de la machine ; bibliothèques et en-têtes, ceux de
# la racine.
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
