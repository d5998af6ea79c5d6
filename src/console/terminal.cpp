// Lecture d'un mot secret sur la console, sans écho quand c'est un terminal.
#include "console/terminal.h"

#include <csignal>
#include <iterator>
#include <termios.h>
#include <unistd.h>

#include "console/console.h"
#include "console/ecriture.h"

namespace {

constexpr int SIGNAUX_DE_FIN[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT};

struct termios reglages_d_origine;
struct sigaction actions_d_origine[std::size(SIGNAUX_DE_FIN)];

// Rétablit le terminal puis laisse le signal produire son effet ordinaire.
void retablir_et_relancer(int signal) {
  tcsetattr(STDIN_FILENO, TCSANOW, &reglages_d_origine);
  std::signal(signal, SIG_DFL);
  std::raise(signal);
}

void proteger_contre_les_signaux() {
  struct sigaction action = {};
  action.sa_handler = retablir_et_relancer;
  sigemptyset(&action.sa_mask);
  for (size_t i = 0; i < std::size(SIGNAUX_DE_FIN); ++i) {
    sigaction(SIGNAUX_DE_FIN[i], &action, &actions_d_origine[i]);
  }
}

void lever_la_protection() {
  for (size_t i = 0; i < std::size(SIGNAUX_DE_FIN); ++i) {
    sigaction(SIGNAUX_DE_FIN[i], &actions_d_origine[i], nullptr);
  }
}

}  // namespace

void lire_mot_secret_ou_terminer(Mot& mot) {
  if (!isatty(STDIN_FILENO) || tcgetattr(STDIN_FILENO, &reglages_d_origine) != 0) {
    lire_mot_ou_terminer(mot);
    effacer_octets_lus(entree_standard());
    return;
  }
  // L'invite part avant que l'écho soit coupé : une sortie inutilisable
  // termine le programme ici, le terminal encore dans son état d'origine.
  vider_sortie();
  struct termios sans_echo = reglages_d_origine;
  sans_echo.c_lflag &= ~(ECHO | ECHONL);
  proteger_contre_les_signaux();
  tcsetattr(STDIN_FILENO, TCSANOW, &sans_echo);
  const Lecture lecture = lire_mot(entree_standard(), mot);
  tcsetattr(STDIN_FILENO, TCSANOW, &reglages_d_origine);
  lever_la_protection();
  effacer_octets_lus(entree_standard());
  if (lecture == LECTURE_FIN) terminer_fin_entree();
  ecrire_texte("\n");
}
