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

// Lit par `lire` sur l'entrée standard, l'écho coupé pendant la lecture quand
// c'est un terminal (et une fin de ligne affichée après), puis efface du
// tampon d'entrée les octets lus. Renvoie l'issue de `lire`.
template <typename Lire>
Lecture lire_en_secret(Lire lire) {
  Entree& entree = entree_standard();
  if (!isatty(STDIN_FILENO) || tcgetattr(STDIN_FILENO, &reglages_d_origine) != 0) {
    const Lecture lecture = lire(entree);
    effacer_octets_lus(entree);
    return lecture;
  }
  // L'invite part avant que l'écho soit coupé : une sortie inutilisable
  // termine le programme ici, le terminal encore dans son état d'origine.
  vider_sortie();
  struct termios sans_echo = reglages_d_origine;
  sans_echo.c_lflag &= ~(ECHO | ECHONL);
  proteger_contre_les_signaux();
  tcsetattr(STDIN_FILENO, TCSANOW, &sans_echo);
  const Lecture lecture = lire(entree);
  tcsetattr(STDIN_FILENO, TCSANOW, &reglages_d_origine);
  lever_la_protection();
  effacer_octets_lus(entree);
  if (lecture != LECTURE_FIN) ecrire_texte("\n");
  return lecture;
}

}  // namespace

void lire_mot_secret_ou_terminer(Mot& mot) {
  if (lire_en_secret([&mot](Entree& entree) { return lire_mot(entree, mot); }) == LECTURE_FIN) {
    terminer_fin_entree();
  }
}

Lecture lire_ligne_secrete(Mot& mot, int64_t& longueur) {
  return lire_en_secret([&](Entree& entree) { return lire_ligne(entree, mot, longueur); });
}
