// Connexion du responsable : un seul essai de mot de passe, vérifié par décalage de César.
#pragma once

#include <cstdint>

#include "console/lecteur.h"
#include "donnees/fichiers.h"

// Issue d'une connexion ou d'un décodage.
enum Connexion {
  CONNEXION_ACCEPTEE = 0,
  CONNEXION_FICHIER_INUTILISABLE = -1,
  CONNEXION_MOT_INCORRECT = -2,
};

// Pourquoi un fichier de mot de passe n'a pu servir.
enum DefautMdp {
  MDP_SANS_DEFAUT,
  MDP_NON_LU,         // ne s'ouvre pas ou ne se lit pas : numero_erreur le dit
  MDP_PAS_ORDINAIRE,  // tube, périphérique, socket
  MDP_INDECODABLE,    // lu, mais pas un mot d'au plus 19 octets suivi d'un décalage
};

struct DefautFichierMdp {
  DefautMdp defaut = MDP_SANS_DEFAUT;
  int numero_erreur = 0;  // MDP_NON_LU : ENOENT quand rien n'est à ce chemin
};

// Rend le processus non copiable (rendre_non_copiable), demande le mot de passe (sans écho
// sur un terminal), le vérifie et affiche l'issue ; sur un terminal, un mot
// faux est suivi d'une pause de deux secondes. Un fichier inutilisable est
// dit aussi sur la sortie d'erreur, avant l'issue : ce qui ne va pas.
Connexion affichageConnexion();

// Chiffre `mot` en place avec le décalage de "donnee/mdp.txt" et le compare
// au mot enregistré. Rend CONNEXION_ACCEPTEE s'ils sont égaux,
// CONNEXION_FICHIER_INUTILISABLE quand le fichier ne s'ouvre pas, n'est pas un
// fichier ordinaire ou ne donne pas un mot d'au plus 19 octets suivi d'un
// entier 32 bits, CONNEXION_MOT_INCORRECT sinon
// (les deux mots sont comparés octet par octet, longueur comprise). Efface
// ensuite `mot` et le mot enregistré (effacer_secret).
Connexion decodageMDP(Mot& mot);

// decodageMDP sur le fichier `chemin` au lieu de "donnee/mdp.txt", avec les
// mêmes résultats et le même effacement ; met dans `defaut` pourquoi le
// fichier est inutilisable. Le fichier est lu par lire_mot_de_passe
// (donnees/mot_de_passe.h).
Connexion decoder_fichier_mdp(const char* chemin, Mot& mot, DefautFichierMdp& defaut);

// Décale chaque lettre ASCII des `taille` premiers octets de `mot` de
// `decalage` dans sa casse (reste de la division tronquée, donc du signe de la
// somme) ; les autres octets restent, octets nuls compris : la longueur est
// celle que la lecture du mot a prise, pas celle d'une chaîne C.
void dechiffrerCesar(char* mot, int taille, int32_t decalage);
