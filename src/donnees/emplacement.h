// Où s'écrit vraiment un fichier de données : le bout de sa chaîne de liens
// symboliques, et le verrou du dossier qui le contient.
#pragma once

#include "donnees/echec.h"
#include "plateforme/plateforme.h"

// Met dans `cible` le chemin du fichier auquel mène `chemin` en suivant ses
// liens symboliques (un lien pendant mène à sa cible, qui n'existe pas encore).
// Rend un échec à l'étape ETAPE_LIENS : ELOOP pour une boucle de liens,
// ENAMETOOLONG, ou l'échec de lire_lien autre qu'une absence.
EchecDonnees resoudre_liens(const char* chemin, char (&cible)[LONGUEUR_CHEMIN_MAX]);

// Ouvre le dossier qui contient `cible` dans `dossier` et y pose le verrou
// exclusif des sauvegardes, en attendant qu'une autre session lâche le sien.
// Le verrou tombe quand `dossier` est fermé. Rend un échec à l'étape
// ETAPE_VERROU, `dossier` restant alors fermé.
EchecDonnees verrouiller_dossier_de(const char* cible, Dossier& dossier);
