// Options de la ligne de commande : --help, --version et --mot-de-passe ; tout autre
// argument est ignoré.
#include "demarrage/options.h"

#include <cstring>

#include "console/console.h"
#include "console/ecriture.h"
#include "demarrage/version.h"
#include "plateforme/plateforme.h"

namespace {

constexpr char AIDE[] =
    "Usage : boutique [--help | --version | --mot-de-passe]\n"
    "\n"
    "Programme en console d'une petite boutique. Lancé sans option depuis le\n"
    "dossier qui contient donnee/ (articles.txt, client.txt, mdp.txt), il demande\n"
    "l'interface : 1 pour le responsable (mot de passe, catalogue des articles et\n"
    "registre des clients), 2 pour un client (panier sous les limites du véhicule\n"
    "et d'un budget). Le dialogue se fait sur l'entrée et la sortie standard.\n"
    "\n"
    "  --help          affiche cette aide et quitte\n"
    "  --version       affiche la version et la licence, et quitte\n"
    "  --mot-de-passe  choisit le mot de passe responsable et l'enregistre chiffré\n"
    "                  dans donnee/mdp.txt (le dossier donnee/ est créé s'il manque)\n"
    "\n"
    "--mot-de-passe demande d'abord le mot de passe actuel quand donnee/mdp.txt en\n"
    "tient un : un mot faux ne change rien (\"Mot de passe incorrect, Au revoir !\",\n"
    "statut 1). Il demande ensuite deux fois le nouveau, sans écho sur un terminal,\n"
    "et le redemande après un refus : vide, plus de 19 octets, un blanc, ou deux\n"
    "saisies différentes. Puis \"Mot de passe enregistré dans donnee/mdp.txt.\",\n"
    "statut 0. Une fin de l'entrée en chemin n'écrit rien (statut 2) ; une écriture\n"
    "impossible est dite sur la sortie d'erreur (statut 3).\n"
    "\n";

// Les dernières lignes de l'usage : le guide de la boutique là où il est
// installé ; sous Windows, aucune page de manuel à nommer, et /? y demande
// l'usage comme --help.
#ifdef _WIN32
constexpr char FIN_AIDE[] =
    "Guide de la boutique, tâche par tâche : guide.txt, à côté de boutique.exe\n"
    "Tout autre argument est ignoré.\n";
constexpr bool AIDE_PAR_BARRE = true;
#else
constexpr char FIN_AIDE[] =
    "Guide de la boutique, tâche par tâche : /usr/share/doc/boutique/guide.md\n"
    "Tout autre argument est ignoré. Page de manuel : boutique(1).\n";
constexpr bool AIDE_PAR_BARRE = false;
#endif

// Après la version et le copyright, comme les outils en console.
constexpr char LICENCE[] =
    "Licence MIT <https://opensource.org/license/mit>.\n"
    "Ce logiciel est libre : vous pouvez le modifier et le redistribuer.\n"
    "Il est fourni tel quel, sans aucune garantie.\n";

}  // namespace

OptionDemandee option_demandee(int argc, const char* const* argv) {
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--help") == 0) return OPTION_AIDE;
    if (AIDE_PAR_BARRE && std::strcmp(argv[i], "/?") == 0) return OPTION_AIDE;
    if (std::strcmp(argv[i], "--version") == 0) return OPTION_VERSION;
    if (std::strcmp(argv[i], "--mot-de-passe") == 0) return OPTION_MOT_DE_PASSE;
  }
  return AUCUNE_OPTION;
}

int repondre_option(OptionDemandee option) {
  if (option == OPTION_AIDE) {
    ecrire_texte(AIDE);
    ecrire_texte(FIN_AIDE);
  } else {
    ecrire("boutique %s\n%s\n", VERSION_BOUTIQUE, COPYRIGHT_BOUTIQUE);
    ecrire_texte(LICENCE);
  }
  vider_sortie();
  // Comme après les sauvegardes d'une session : dit, et statut 4 (rien n'était à enregistrer).
  if (erreur_de_sortie() != 0) {
    signaler("\nSortie standard inutilisable : %s\n", texte_d_erreur(erreur_de_sortie()));
    return STATUT_SORTIE_INUTILISABLE;
  }
  return STATUT_NORMAL;
}
