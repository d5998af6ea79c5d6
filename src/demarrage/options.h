// Options de la ligne de commande : --help, --version et --mot-de-passe ; tout autre
// argument est ignoré.
#pragma once

enum OptionDemandee { AUCUNE_OPTION, OPTION_AIDE, OPTION_VERSION, OPTION_MOT_DE_PASSE };

// Première des options --help, --version et --mot-de-passe parmi argv[1] à
// argv[argc - 1] (sous Windows, /? vaut --help), ou AUCUNE_OPTION quand aucun
// argument n'en est une.
OptionDemandee option_demandee(int argc, const char* const* argv);

// Écrit sur la sortie standard l'usage (OPTION_AIDE) ou la version, suivie du
// copyright et de la licence (OPTION_VERSION), et la vide ; ne lit rien et ne touche à aucun fichier.
// Renvoie le statut de fin : 0, ou 4 quand la sortie standard a échoué
// ("Sortie standard inutilisable : ..." sur la sortie d'erreur).
int repondre_option(OptionDemandee option);
