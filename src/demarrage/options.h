// Options de la ligne de commande : --help (-h), --version, --mot-de-passe et
// --borne ; tout autre argument est refusé.
#pragma once

enum OptionDemandee {
  AUCUNE_OPTION,
  OPTION_AIDE,
  OPTION_VERSION,
  OPTION_MOT_DE_PASSE,
  OPTION_BORNE,
  OPTION_INCONNUE,
};

// Ce que demandent les arguments : l'option retenue et, pour OPTION_INCONNUE,
// le premier argument refusé.
struct Arguments {
  OptionDemandee option = AUCUNE_OPTION;
  const char* inconnu = nullptr;
};

// Analyse argv[1] à argv[argc - 1]. Un argument qui n'est pas une option
// connue (sous Windows, /? vaut --help) les fait tous refuser
// (OPTION_INCONNUE) ; sinon la première de --help, --version et
// --mot-de-passe, à défaut --borne, ou AUCUNE_OPTION sans argument.
Arguments analyser_arguments(int argc, const char* const* argv);

// Dit le refus d'un argument inconnu sur la sortie d'erreur et rend le statut 2.
int refuser_argument(const char* argument);

// Écrit sur la sortie standard l'usage (OPTION_AIDE) ou la version, suivie du
// copyright et de la licence (OPTION_VERSION), et la vide ; ne lit rien et ne touche à aucun fichier.
// Renvoie le statut de fin : 0, ou 4 quand la sortie standard a échoué
// ("Sortie standard inutilisable : ..." sur la sortie d'erreur).
int repondre_option(OptionDemandee option);
