// Options de la ligne de commande : --help (-h), --version, --mot-de-passe et
// --borne ; tout autre argument est refusé.
#include "demarrage/options.h"

#include <cstring>

#include "console/console.h"
#include "console/ecriture.h"
#include "demarrage/version.h"
#include "plateforme/plateforme.h"

namespace {

constexpr char AIDE[] =
    "Usage : boutique [--help | --version | --mot-de-passe | --borne]\n"
    "\n"
    "Programme en console d'une petite boutique. Lancé sans option depuis le\n"
    "dossier qui contient donnee/ (articles.txt, client.txt, mdp.txt), il demande\n"
    "l'interface : 1 pour le responsable (mot de passe, catalogue des articles et\n"
    "registre des clients), 2 pour un client (panier sous les limites du véhicule\n"
    "et d'un budget). Le dialogue se fait sur l'entrée et la sortie standard.\n"
    "\n"
    "  -h, --help      affiche cette aide et quitte\n"
    "  --version       affiche la version et la licence, et quitte\n"
    "  --mot-de-passe  choisit le mot de passe responsable et l'enregistre chiffré\n"
    "                  dans donnee/mdp.txt (le dossier donnee/ est créé s'il manque)\n"
    "  --borne         sert les clients l'un après l'autre (borne en libre service)\n"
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
    "/? affiche aussi cette aide. Tout autre argument est refusé (statut 2).\n";
constexpr bool AIDE_PAR_BARRE = true;
#else
constexpr char FIN_AIDE[] =
    "Guide de la boutique, tâche par tâche : /usr/share/doc/boutique/guide.md\n"
    "Tout autre argument est refusé (statut 2). Page de manuel : boutique(1).\n";
constexpr bool AIDE_PAR_BARRE = false;
#endif

// Après la version et le copyright, comme les outils en console.
constexpr char LICENCE[] =
    "Licence MIT <https://opensource.org/license/mit>.\n"
    "Ce logiciel est libre : vous pouvez le modifier et le redistribuer.\n"
    "Il est fourni tel quel, sans aucune garantie.\n";

// L'option que nomme `argument`, ou OPTION_INCONNUE.
OptionDemandee option_nommee(const char* argument) {
  struct Nom {
    const char* texte;
    OptionDemandee option;
  };
  static constexpr Nom NOMS[] = {
      {"--help", OPTION_AIDE},
      {"-h", OPTION_AIDE},
      {"--version", OPTION_VERSION},
      {"--mot-de-passe", OPTION_MOT_DE_PASSE},
      {"--borne", OPTION_BORNE},
  };
  for (const Nom& nom : NOMS) {
    if (std::strcmp(argument, nom.texte) == 0) return nom.option;
  }
  if (AIDE_PAR_BARRE && std::strcmp(argument, "/?") == 0) return OPTION_AIDE;
  return OPTION_INCONNUE;
}

}  // namespace

Arguments analyser_arguments(int argc, const char* const* argv) {
  Arguments arguments;
  bool borne = false;
  for (int i = 1; i < argc; ++i) {
    const OptionDemandee option = option_nommee(argv[i]);
    if (option == OPTION_INCONNUE) return {OPTION_INCONNUE, argv[i]};
    if (option == OPTION_BORNE) {
      borne = true;
    } else if (arguments.option == AUCUNE_OPTION) {
      arguments.option = option;
    }
  }
  if (arguments.option == AUCUNE_OPTION && borne) arguments.option = OPTION_BORNE;
  return arguments;
}

int refuser_argument(const char* argument) {
  signaler("boutique : option inconnue « %s » (boutique --help).\n", argument);
  return STATUT_OPTION_INCONNUE;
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
