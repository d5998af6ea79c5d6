// La politique d'attente et de reprise du programme, et sa table de budgets.
#include "plateforme/reprise.h"

#include <algorithm>

namespace {

// Tous les budgets d'attente du programme, par genre (GenreReprise) :
// première pause, pause la plus longue, durée (ATTENTE_SANS_FIN : sans fin).
constexpr BudgetDeReprise BUDGETS_DE_REPRISE[NOMBRE_REPRISES] = {
    // Chargement : 10, 20, 40 ... 640 ms, 1,27 s en tout, le temps d'une
    // rupture de bail SMB sous charge.
    /* REPRISE_CHARGEMENT */ {10, 640, 1270},
    // Ce qui dure encore : une demi-minute, un essai par seconde au plus.
    /* REPRISE_CHARGEMENT_PROLONGE */ {10, 1000, 30000},
    /* REPRISE_RELECTURE */ {10, 640, 1270},
    // Un bail NFS se rompt en quelques secondes au plus.
    /* REPRISE_BAIL */ {1, 20, 5000},
    /* REPRISE_VERROU_BORNE */ {1, 20, 0},
    // Chaque essai est une demande au serveur.
    /* REPRISE_VERROU_PARTAGE */ {1, 20, ATTENTE_SANS_FIN},
    /* REPRISE_VERROU_NOYAU */ {20, 20, ATTENTE_SANS_FIN},
    // Un lecteur, un antivirus, l'indexation : le temps qu'ils lâchent le fichier.
    /* REPRISE_FICHIER_TENU */ {1, 20, 2000},
    // Un tableur, une copie de sauvegarde, un client de synchronisation :
    // autant qu'il faut ; chaque essai refait la relecture sous le verrou.
    /* REPRISE_FICHIER_OCCUPE */ {250, 1000, ATTENTE_SANS_FIN},
    // Dix secondes : au-delà, le temporaire reste annoncé au journal et la
    // sauvegarde suivante le met en place.
    /* REPRISE_NOM_VIDE */ {10, 1000, 10000},
};

}  // namespace

const BudgetDeReprise& budget_de_reprise(GenreReprise genre) { return BUDGETS_DE_REPRISE[genre]; }

Reprise commencer_reprise(GenreReprise genre, int32_t duree_ms) {
  const BudgetDeReprise& budget = budget_de_reprise(genre);
  Reprise reprise;
  reprise.debut_ms = instant_ms();
  reprise.duree_ms = duree_ms;
  reprise.pause_ms = budget.premiere_pause_ms;
  reprise.pause_max_ms = budget.pause_max_ms;
  return reprise;
}

Reprise commencer_reprise(GenreReprise genre) {
  return commencer_reprise(genre, budget_de_reprise(genre).duree_ms);
}

int32_t pause_avant_essai(const Reprise& reprise, int64_t maintenant_ms) {
  if (reprise.duree_ms == ATTENTE_SANS_FIN) return reprise.pause_ms;
  // Une milliseconde de plus : l'horloge tronque à la milliseconde, et
  // l'attente doit durer au moins sa durée entière.
  const int64_t reste = reprise.duree_ms + 1 - (maintenant_ms - reprise.debut_ms);
  if (reste <= 0) return -1;
  return static_cast<int32_t>(std::min<int64_t>(reprise.pause_ms, reste));
}

bool reprendre(Reprise& reprise) {
  const int32_t pause = pause_avant_essai(reprise, instant_ms());
  if (pause < 0) return false;
  patienter(pause);
  reprise.pause_ms = std::min(reprise.pause_ms * 2, reprise.pause_max_ms);
  return true;
}

int64_t ecoule_ms(const Reprise& reprise) { return instant_ms() - reprise.debut_ms; }
