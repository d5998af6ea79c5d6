// Sonde du mode d'édition rapide de la console de Windows, pour le test de la
// console sous Wine : « sonde_console borne » le met, puis prépare le
// processus comme une borne (preparer_la_borne) et écrit s'il est resté ;
// « sonde_console mode », lancée ensuite dans la même console, écrit s'il est
// revenu à la fin de la première.
#include <windows.h>

#include <cstdio>
#include <cstring>

#include "plateforme/plateforme.h"

namespace {

int edition_rapide() {
  DWORD mode = 0;
  if (!GetConsoleMode(GetStdHandle(STD_INPUT_HANDLE), &mode)) return -1;
  return (mode & ENABLE_QUICK_EDIT_MODE) != 0 ? 1 : 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 2 && std::strcmp(argv[1], "borne") == 0) {
    const HANDLE entree = GetStdHandle(STD_INPUT_HANDLE);
    DWORD mode = 0;
    GetConsoleMode(entree, &mode);
    SetConsoleMode(entree, mode | ENABLE_EXTENDED_FLAGS | ENABLE_QUICK_EDIT_MODE);
    std::printf("avant=%d\n", edition_rapide());
    preparer_le_processus();
    preparer_la_borne();
    std::printf("pendant=%d\n", edition_rapide());
    std::fflush(stdout);
    quitter_le_processus(0);
  }
  std::printf("apres=%d\n", edition_rapide());
  return 0;
}
