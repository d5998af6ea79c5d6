// Lance des programmes tour à tour, entrée et sortie redirigées, et écrit pour
// chaque lancement « programme nanosecondes mémoire_maximale_Kio ». Un petit
// lanceur plutôt que python : son propre coût ne pèse presque pas sur la mesure.
//   chronometre ESSAIS ENTREE SORTIE PROGRAMME...
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

// Rend le statut de fin du programme, ou -1 s'il n'a pu être lancé.
int lancer(const char* programme, const char* entree, const char* sortie, long& nanosecondes,
           long& memoire_kio) {
  const auto debut = std::chrono::steady_clock::now();
  const pid_t pid = fork();
  if (pid < 0) return -1;
  if (pid == 0) {
    const int fd_entree = open(entree, O_RDONLY);
    const int fd_sortie = open(sortie, O_WRONLY | O_CREAT | O_TRUNC, 0644);
    const int fd_nul = open("/dev/null", O_WRONLY);
    if (fd_entree < 0 || fd_sortie < 0 || fd_nul < 0) _exit(127);
    dup2(fd_entree, 0);
    dup2(fd_sortie, 1);
    dup2(fd_nul, 2);
    execl(programme, programme, static_cast<char*>(nullptr));
    _exit(127);
  }
  int statut = 0;
  rusage usage{};
  if (wait4(pid, &statut, 0, &usage) != pid) return -1;
  nanosecondes = std::chrono::duration_cast<std::chrono::nanoseconds>(
                     std::chrono::steady_clock::now() - debut).count();
  memoire_kio = usage.ru_maxrss;
  return WIFEXITED(statut) ? WEXITSTATUS(statut) : -1;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 5) {
    std::fputs("usage : chronometre ESSAIS ENTREE SORTIE PROGRAMME...\n", stderr);
    return 2;
  }
  const int essais = std::atoi(argv[1]);
  for (int essai = 0; essai < essais; ++essai) {
    for (int k = 4; k < argc; ++k) {
      long nanosecondes = 0, memoire_kio = 0;
      const int statut = lancer(argv[k], argv[2], argv[3], nanosecondes, memoire_kio);
      if (statut != 0) {
        std::fprintf(stderr, "%s : statut %d\n", argv[k], statut);
        return 1;
      }
      std::printf("%s %ld %ld\n", argv[k], nanosecondes, memoire_kio);
    }
  }
  return 0;
}
