// Point d'entrée : --help et --version répondent sans ouvrir la boutique,
// --mot-de-passe change le mot de passe responsable ; tout autre argument est ignoré.
#include "demarrage/demarrage.h"
#include "demarrage/nuage.h"
#include "demarrage/options.h"
#include "plateforme/plateforme.h"
#include "responsable/mot_de_passe.h"

namespace {

int executer(int argc, char** argv) {
  const OptionDemandee option = option_demandee(argc, argv);
  if (option == OPTION_AIDE || option == OPTION_VERSION) return repondre_option(option);
  // Ce qui suit lit et enregistre donnee/ dans le dossier de travail.
  avertir_si_dossier_synchronise();
  if (option == OPTION_MOT_DE_PASSE) return changer_mot_de_passe();
  return lancer_boutique();
}

}  // namespace

int main(int argc, char** argv) {
  // Avant toute écriture, --help compris : SIGPIPE ignoré, textes du système
  // dans la langue de l'utilisateur.
  preparer_le_processus();
  adopter_la_langue_du_systeme();
  // Toute fin passe par là, comme celles de terminer.
  quitter_le_processus(executer(argc, argv));
}
