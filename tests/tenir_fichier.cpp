// Un autre programme qui tient un fichier ouvert, pour le test d'un fichier
// occupé sous Wine : « tenir_fichier CHEMIN » l'ouvre en lecture en ne
// partageant que la lecture (comme un tableur ou une copie de sauvegarde),
// écrit « tenu », puis le ferme à la première ligne lue sur son entrée.
#include <windows.h>

#include <cstdio>

int main(int argc, char** argv) {
  if (argc != 2) return 2;
  const HANDLE tenu = CreateFileA(argv[1], GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
  if (tenu == INVALID_HANDLE_VALUE) return 1;
  std::printf("tenu\n");
  std::fflush(stdout);
  char ligne[16];
  std::fgets(ligne, sizeof ligne, stdin);
  CloseHandle(tenu);
  return 0;
}
