// Où s'écrit vraiment un fichier de données : le bout de sa chaîne de liens
// symboliques, et le verrou du dossier qui le contient.
#pragma once

#include "donnees/descripteur.h"

constexpr int LONGUEUR_CHEMIN_MAX = 4096;

// Met dans `cible` le chemin du fichier auquel mène `chemin` en suivant ses
// liens symboliques (un lien pendant mène à sa cible, qui n'existe pas encore).
// Renvoie 0, ou le numéro d'erreur (ELOOP pour une boucle de liens,
// ENAMETOOLONG, ou l'échec de lstat autre qu'une absence).
int resoudre_liens(const char* chemin, char (&cible)[LONGUEUR_CHEMIN_MAX]);

// Ouvre le dossier qui contient `cible` dans `dossier` et y pose un verrou
// exclusif (flock), en attendant qu'une autre session lâche le sien. Le
// verrou tombe quand `dossier` est fermé. Renvoie 0 ou le numéro d'erreur.
int verrouiller_dossier(const char* cible, Descripteur& dossier);
