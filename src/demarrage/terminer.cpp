// Fin du programme : le seul point de sortie hors du retour de main.
#include "console/console.h"
#include "plateforme/plateforme.h"

void terminer(int statut) { quitter_le_processus(finir_sortie(statut)); }
