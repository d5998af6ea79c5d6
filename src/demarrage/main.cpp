// Point d'entrée : --help et --version répondent sans ouvrir la boutique,
// --mot-de-passe change le mot de passe responsable, --borne sert les clients
// l'un après l'autre ; tout autre argument est refusé sans rien ouvrir.
#include "demarrage/demarrage.h"
#include "demarrage/nuage.h"
#include "demarrage/options.h"
#include "plateforme/plateforme.h"
#include "responsable/mot_de_passe.h"

namespace {

int executer(int argc, char** argv) {
  const Arguments arguments = analyser_arguments(argc, argv);
  switch (arguments.option) {
    case OPTION_INCONNUE:
      return refuser_argument(arguments.inconnu);
    case OPTION_AIDE:
    case OPTION_VERSION:
      return repondre_option(arguments.option);
    case OPTION_MOT_DE_PASSE:
    case OPTION_BORNE:
    case AUCUNE_OPTION:
      break;
  }
  // Ce qui suit lit et enregistre donnee/ dans le dossier de travail.
  avertir_si_dossier_synchronise();
  if (arguments.option == OPTION_MOT_DE_PASSE) return changer_mot_de_passe();
  if (arguments.option == OPTION_BORNE) return lancer_borne();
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
