// Fin du programme : le seul point de sortie hors du retour de main.
#include <cstdlib>

#include "console/console.h"

void terminer(int statut) { std::exit(finir_sortie(statut)); }
