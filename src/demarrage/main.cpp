// Point d'entrée : --help et --version répondent sans ouvrir la boutique ;
// tout autre argument est ignoré.
#include "demarrage/demarrage.h"
#include "demarrage/options.h"
#include "demarrage/processus.h"

int main(int argc, char** argv) {
  preparer_processus();
  const OptionDemandee option = option_demandee(argc, argv);
  if (option != AUCUNE_OPTION) return repondre_option(option);
  return lancer_boutique();
}
