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
    "Usage : boutique [--borne | --mot-de-passe | --help | --version]\n"
    "\n"
    "Le programme de la boutique : le catalogue des articles, les clients et\n"
    "leur cagnotte, et le panier d'un client. Lancez-le depuis le dossier de la\n"
    "boutique, celui qui contient le dossier donnee/.\n"
    "\n"
    "  boutique                 demande l'interface : 1 pour le responsable (avec\n"
    "                           son mot de passe), 2 pour un client\n"
    "  boutique --borne         la borne des clients : un client après l'autre,\n"
    "                           jusqu'à Ctrl-C ; le responsable n'y a pas accès\n"
    "  boutique --mot-de-passe  choisit le mot de passe du responsable, ou le\n"
    "                           change (le mot actuel est demandé d'abord)\n"
    "  boutique --help, -h      affiche cette aide\n"
    "  boutique --version       affiche la version et la licence\n"
    "\n"
    "Le mot de passe est écrit dans donnee/mdp.txt sans être chiffré : ne prenez\n"
    "pas un mot qui sert ailleurs. Une option inconnue est refusée.\n"
    "\n";

// Les dernières lignes de l'usage : le guide de la boutique là où chaque
// paquet le met, et où trouver les détails ; sous Windows, aucune page de
// manuel à nommer, et /? y demande l'usage comme --help.
#ifdef _WIN32
constexpr char FIN_AIDE[] =
    "Guide de la boutique, pas à pas : guide.html, à côté de boutique.exe\n"
    "(raccourci « Guide de la boutique » du menu Démarrer).\n"
    "boutique /? affiche aussi cette aide.\n";
constexpr bool AIDE_PAR_BARRE = true;
#else
constexpr char FIN_AIDE[] =
    "Guide de la boutique, pas à pas : /usr/share/doc/boutique/guide.html\n"
    "(archive .tar.gz : share/doc/boutique/guide.html, dans son dossier).\n"
    "Les détails (statuts de fin, fichiers, plusieurs comptoirs) : man boutique.\n";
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
