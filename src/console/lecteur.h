// Lecteur de jetons (entiers, décimaux, mots) sur un fichier ouvert ou un texte, en mémoire bornée.
#pragma once

#include <array>
#include <cstdint>

#include "plateforme/plateforme.h"

constexpr int TAILLE_TAMPON_LECTURE = 1 << 16;
constexpr int TAILLE_MOT_MAX = 19;  // octets d'un mot, sans le zéro final

// Issue d'une lecture de jeton.
enum Lecture {
  LECTURE_OK,       // une valeur a été lue
  LECTURE_ABSENTE,  // le texte rencontré n'est pas une valeur de ce type
  LECTURE_FIN,      // seulement des blancs avant la fin de l'entrée
};

// Une entrée lue par blocs. `avant_attente`, s'il n'est pas nul, est appelé
// avant chaque lecture qui peut bloquer : la console y vide la sortie standard.
struct Entree {
  Poignee source;
  void (*avant_attente)() = nullptr;
  bool fin_atteinte = false;
  int erreur = 0;           // numéro d'erreur de la première lecture en échec, 0 sinon
  int debut = 0;            // premier octet non consommé du tampon
  int fin = 0;              // fin des octets valides du tampon
  int haut = 0;             // fin de la partie du tampon jamais remplie
  int64_t consommes = 0;    // octets consommés depuis l'ouverture
  int64_t fins_de_ligne = 0;  // fins de ligne consommées depuis l'ouverture
  // Octets qui restent à lire quand la taille du fichier est connue, -1 sinon :
  // à 0, la fin est atteinte sans un dernier read qui ne rendrait rien.
  int64_t a_lire = -1;
  // Texte en mémoire lu à la place d'un fichier (ouvrir_entree_texte), nul sinon ;
  // `a_lire` compte alors ce qu'il en reste.
  const char* memoire = nullptr;
  // Position (en octets consommés) du début du décimal en cours de lecture, -1
  // hors d'une lecture de décimal : une recharge le garde dans le tampon.
  int64_t marque = -1;
  // Début et fin (en octets consommés) du dernier décimal lu, -1 quand la
  // dernière lecture de nombre n'en a pas lu.
  int64_t decimal_debut = -1;
  int64_t decimal_fin = -1;
  std::array<char, TAILLE_TAMPON_LECTURE> tampon;
};

// Prépare `entree` à lire `source` depuis sa position courante, en appelant
// `avant_attente` (nul : rien) avant chaque lecture qui peut bloquer.
void ouvrir_entree(Entree& entree, Poignee source, void (*avant_attente)());

// Prépare `entree` à lire les `taille` octets de `octets`, sans passer par le
// système ; le texte doit rester en place tant que l'entrée est lue.
void ouvrir_entree_texte(Entree& entree, const char* octets, size_t taille);

// Consomme la marque d'ordre des octets UTF-8 (EF BB BF) que certains
// éditeurs mettent en tête d'un texte, si l'entrée commence par elle ; ne
// compte aucune fin de ligne. Renvoie le nombre d'octets consommés, 0 ou 3.
int sauter_marque_utf8(Entree& entree);

// Vrai pour un blanc des jetons (espace, \t, \n, \v, \f, \r), jamais ceux de la locale.
constexpr bool est_blanc(int octet) {
  return octet == ' ' || octet == '\t' || octet == '\n' || octet == '\v' || octet == '\f' ||
         octet == '\r';
}

// Consomme les blancs (espace, \t, \n, \v, \f, \r). Renvoie false quand
// l'entrée s'achève avant tout autre caractère.
bool sauter_blancs(Entree& entree);

// Entier signé 32 bits : [+-]? chiffres. Toute la suite de chiffres est
// consommée ; une valeur hors limites donne LECTURE_ABSENTE. Un signe sans
// chiffre est consommé seul.
Lecture lire_entier(Entree& entree, int32_t& valeur);

// Décimal : [+-]? (C+ ("." C*)? | "." C+) ([eE] [+-]? C+)?, arrondi
// correctement à la précision visée. Un exposant incomplet reste dans
// l'entrée. Un résultat non fini donne LECTURE_ABSENTE ; la valeur n'est
// écrite qu'en cas de LECTURE_OK.
Lecture lire_decimal(Entree& entree, float& valeur);
Lecture lire_decimal(Entree& entree, double& valeur);

// Une virgule suivie de chiffres, laissée derrière un décimal lu : indices
// dans le tampon du début du jeton lu, de la virgule (fin de ce qui est lu)
// et de la fin des chiffres qui la suivent, ceux que le tampon tient déjà.
struct VirguleLaissee {
  int debut;
  int virgule;
  int fin;
};

// Vrai quand le dernier décimal lu vient d'être lu (rien consommé depuis), que
// son texte est encore dans le tampon et que ce qui le suit est une virgule
// puis un chiffre ; `virgule` reçoit alors les positions. Ne regarde que le
// tampon, sans rien lire : une virgule qui en est le dernier octet ne dit rien
// (savoir ce qui la suit demanderait d'attendre l'entrée).
bool virgule_apres_decimal(const Entree& entree, VirguleLaissee& virgule);

// Un mot et sa longueur ; les octets sont suivis d'un zéro.
struct Mot {
  char octets[TAILLE_MOT_MAX + 1];
  int taille;
};

// Mot : au plus TAILLE_MOT_MAX octets non blancs ; la suite reste dans l'entrée.
Lecture lire_mot(Entree& entree, Mot& mot);

// Ligne entière, blancs compris, jusqu'à sa fin ("\n" ou "\r\n", consommée mais
// pas gardée) ou jusqu'à la fin de l'entrée. Ses TAILLE_MOT_MAX premiers octets
// vont dans `mot` ; `longueur` reçoit le nombre d'octets de toute la ligne, ceux
// d'au-delà étant consommés sans être gardés. Renvoie LECTURE_FIN quand l'entrée
// est finie avant le premier octet, LECTURE_OK sinon (ligne vide comprise).
Lecture lire_ligne(Entree& entree, Mot& mot, int64_t& longueur);

// Renvoie le prochain octet sans le consommer, ou -1 en fin d'entrée.
int regarder(Entree& entree);

// Consomme l'entrée jusqu'à la prochaine fin de ligne comprise, ou jusqu'à la fin.
void vider_ligne(Entree& entree);

// Efface (effacer_secret) tout ce que le tampon a reçu sauf les octets pas
// encore consommés, pour qu'un mot secret lu n'y reste pas, ni en copie
// laissée par un déplacement. Ne change pas ce que les lectures suivantes
// rencontrent ; la partie jamais remplie n'est pas touchée.
void effacer_octets_lus(Entree& entree);
