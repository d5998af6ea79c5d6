// Lecture d'un mot secret sur la console, sans écho quand c'est un terminal.
#pragma once

#include "console/lecteur.h"

// Lit un mot comme lire_mot_ou_terminer (console.h). Quand l'entrée standard est un
// terminal, l'écho est coupé pendant la lecture puis rétabli (aussi si un
// signal interrompt le programme), et une fin de ligne est affichée après le
// mot. Les octets lus sont ensuite effacés du tampon d'entrée : le mot n'est
// plus que dans `mot`. Termine le programme (statut 2) en fin d'entrée.
void lire_mot_secret_ou_terminer(Mot& mot);

// Lit une ligne comme lire_ligne (lecteur.h), sans écho sur un terminal, avec
// les mêmes précautions que lire_mot_secret_ou_terminer. Ne termine pas le
// programme : renvoie LECTURE_FIN en fin d'entrée, pour que l'appelant efface
// d'abord ce qu'il garde de secret.
Lecture lire_ligne_secrete(Mot& mot, int64_t& longueur);
