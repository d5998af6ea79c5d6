// Point d'entrée : les arguments de la ligne de commande sont ignorés.
#include "demarrage/demarrage.h"

int main() { return lancer_boutique(); }
