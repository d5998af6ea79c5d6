// Options de la ligne de commande : --help et --version ; tout autre argument est ignoré.
#include "demarrage/options.h"

#include <cstring>

#include "console/console.h"
#include "console/ecriture.h"
#include "demarrage/version.h"
#include "plateforme/plateforme.h"

namespace {

constexpr char AIDE[] =
    "Usage : boutique [--help | --version]\n"
    "\n"
    "Programme en console d'une petite boutique. Lancé sans option depuis le\n"
    "dossier qui contient donnee/ (articles.txt, client.txt, mdp.txt), il demande\n"
    "l'interface : 1 pour le responsable (mot de passe, catalogue des articles et\n"
    "registre des clients), 2 pour un client (panier sous les limites du véhicule\n"
    "et d'un budget). Le dialogue se fait sur l'entrée et la sortie standard.\n"
    "\n"
    "  --help     affiche cette aide et quitte\n"
    "  --version  affiche la version et quitte\n"
    "\n"
    "Tout autre argument est ignoré. Page de manuel : boutique(1).\n";

}  // namespace

OptionDemandee option_demandee(int argc, const char* const* argv) {
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--help") == 0) return OPTION_AIDE;
    if (std::strcmp(argv[i], "--version") == 0) return OPTION_VERSION;
  }
  return AUCUNE_OPTION;
}

int repondre_option(OptionDemandee option) {
  if (option == OPTION_AIDE) {
    ecrire_texte(AIDE);
  } else {
    ecrire("boutique %s\n", VERSION_BOUTIQUE);
  }
  vider_sortie();
  // Comme après les sauvegardes d'une session : dit, et statut 4 (rien n'était à enregistrer).
  if (erreur_de_sortie() != 0) {
    signaler("\nSortie standard inutilisable : %s\n", texte_d_erreur(erreur_de_sortie()));
    return STATUT_SORTIE_INUTILISABLE;
  }
  return STATUT_NORMAL;
}
