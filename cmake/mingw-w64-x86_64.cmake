# Construction croisée pour Windows 64 bits avec MinGW-w64 (paquet Debian
# g++-mingw-w64-x86-64-posix) : le programme devient boutique.exe, lié
# statiquement, qui ne demande aucune DLL à côté de lui, seulement celles du
# système. Les tests le lancent sous Wine (voir tests/wine.sh).
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(triplet_mingw x86_64-w64-mingw32)
# La variante « posix » des compilateurs : ses fils d'exécution sont ceux de
# winpthreads, que la bibliothèque C++ demande pour std::thread et que
# GoogleTest utilise.
set(CMAKE_C_COMPILER ${triplet_mingw}-gcc-posix)
set(CMAKE_CXX_COMPILER ${triplet_mingw}-g++-posix)
set(CMAKE_RC_COMPILER ${triplet_mingw}-windres)

# Bibliothèques et en-têtes de la cible seulement ; les programmes (Python,
# groff) sont ceux de la machine qui construit.
set(CMAKE_FIND_ROOT_PATH /usr/${triplet_mingw})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# Tout lié dans l'exécutable : libstdc++, libgcc et winpthreads compris.
set(CMAKE_EXE_LINKER_FLAGS_INIT -static)
