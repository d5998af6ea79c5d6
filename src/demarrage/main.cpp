// Point d'entrée : --help et --version répondent sans ouvrir la boutique,
// --mot-de-passe change le mot de passe responsable ; tout autre argument est ignoré.
#include "demarrage/demarrage.h"
#include "demarrage/options.h"
#include "responsable/mot_de_passe.h"

int main(int argc, char** argv) {
  const OptionDemandee option = option_demandee(argc, argv);
  if (option == OPTION_MOT_DE_PASSE) return changer_mot_de_passe();
  if (option != AUCUNE_OPTION) return repondre_option(option);
  return lancer_boutique();
}
