// Lecture d'un mot secret sur la console, sans écho quand c'est un terminal.
#include "console/terminal.h"

#include "console/console.h"
#include "console/ecriture.h"
#include "plateforme/plateforme.h"

namespace {

// Lit par `lire` sur l'entrée standard, l'écho coupé pendant la lecture quand
// c'est un terminal (et une fin de ligne affichée après), puis efface du
// tampon d'entrée les octets lus. Renvoie l'issue de `lire`.
template <typename Lire>
Lecture lire_en_secret(Lire lire) {
  Entree& entree = entree_standard();
  const Poignee flux = poignee_entree_standard();
  Lecture lecture = LECTURE_FIN;
  bool sans_echo = false;
  if (est_un_terminal(flux)) {
    // L'invite part avant que l'écho soit coupé : une sortie inutilisable
    // termine le programme ici, le terminal encore dans son état d'origine.
    vider_sortie();
    const EchoCoupe echo(flux);
    sans_echo = echo.coupe();
    if (sans_echo) lecture = lire(entree);
  }
  if (!sans_echo) lecture = lire(entree);
  effacer_octets_lus(entree);
  if (sans_echo && lecture != LECTURE_FIN) ecrire_texte("\n");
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
