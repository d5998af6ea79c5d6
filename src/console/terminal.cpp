// Lecture d'un mot secret sur la console, sans écho quand c'est un terminal.
#include "console/terminal.h"

#include "console/console.h"
#include "console/ecriture.h"
#include "plateforme/plateforme.h"

void lire_mot_secret_ou_terminer(Mot& mot) {
  const Poignee entree = poignee_entree_standard();
  bool sans_echo = false;
  Lecture lecture = LECTURE_FIN;
  if (est_un_terminal(entree)) {
    // L'invite part avant que l'écho soit coupé : une sortie inutilisable
    // termine le programme ici, le terminal encore dans son état d'origine.
    vider_sortie();
    const EchoCoupe echo(entree);
    sans_echo = echo.coupe();
    if (sans_echo) lecture = lire_mot(entree_standard(), mot);
  }
  if (!sans_echo) {
    lire_mot_ou_terminer(mot);
    effacer_octets_lus(entree_standard());
    return;
  }
  effacer_octets_lus(entree_standard());
  if (lecture == LECTURE_FIN) terminer_fin_entree();
  ecrire_texte("\n");
}
