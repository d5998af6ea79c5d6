// Connexion du responsable : un seul essai de mot de passe, vérifié par décalage de César.
#pragma once

#include <cstdint>

#include "console/lecteur.h"

inline constexpr const char* CHEMIN_MDP = "donnee/mdp.txt";

constexpr int CONNEXION_ACCEPTEE = 0;
constexpr int FICHIER_MDP_INUTILISABLE = -1;
constexpr int MOT_DE_PASSE_INCORRECT = -2;

// Rend le processus non copiable (rendre_non_copiable), demande le mot de passe (sans écho
// sur un terminal), le vérifie et affiche l'issue ; sur un terminal, un mot
// faux est suivi d'une pause de deux secondes. Renvoie CONNEXION_ACCEPTEE,
// FICHIER_MDP_INUTILISABLE ou MOT_DE_PASSE_INCORRECT.
int affichageConnexion();

// Chiffre `mot` en place avec le décalage de "donnee/mdp.txt" et le compare
// au mot enregistré. Renvoie CONNEXION_ACCEPTEE s'ils sont égaux,
// FICHIER_MDP_INUTILISABLE quand le fichier ne s'ouvre pas, n'est pas un
// fichier ordinaire ou ne donne pas un mot d'au plus 19 octets suivi d'un
// entier 32 bits, MOT_DE_PASSE_INCORRECT sinon
// (les deux mots sont comparés octet par octet, longueur comprise). Efface
// ensuite `mot` et le mot enregistré (effacer_secret).
int decodageMDP(Mot& mot);

// decodageMDP sur le fichier `chemin` au lieu de "donnee/mdp.txt", avec les
// mêmes résultats et le même effacement : sert à relire un nouveau fichier de
// mot de passe avant qu'il ne remplace l'ancien.
int decoder_fichier_mdp(const char* chemin, Mot& mot);

// Décale chaque lettre ASCII des `taille` premiers octets de `mot` de
// `decalage` dans sa casse (reste de la division tronquée, donc du signe de la
// somme) ; les autres octets restent, octets nuls compris : la longueur est
// celle que la lecture du mot a prise, pas celle d'une chaîne C.
void dechiffrerCesar(char* mot, int taille, int32_t decalage);
