// Remplacement atomique d'un fichier : le fichier lu ensuite est l'ancien ou le nouveau, entier.
#pragma once

#include <cstdint>
#include <string_view>

// Étape d'un remplacement qui a échoué.
enum EtapeRemplacement {
  REMPLACEMENT_REUSSI,
  ETAPE_CREATION,         // le fichier temporaire n'a pu être créé
  ETAPE_ECRITURE,         // droits, écriture du contenu ou recopie de la suite
  ETAPE_SYNCHRONISATION,  // mise sur disque du temporaire
  ETAPE_FERMETURE,
  ETAPE_RENOMMAGE,
  ETAPE_DOSSIER,          // mise sur disque du dossier, le fichier étant déjà remplacé
};

struct ResultatRemplacement {
  EtapeRemplacement etape;
  int numero_erreur;  // errno de l'étape en échec, 0 sinon
};

// Octets [debut, fin) d'un fichier ouvert, à recopier après le contenu.
struct Suite {
  int fd = -1;  // -1 : pas de suite
  int64_t debut = 0;
  int64_t fin = 0;
};

// Écrit `contenu` puis `suite` dans "<cible>.tmp", le force sur le disque, le
// ferme et le renomme en `cible`, puis force le dossier `fd_dossier`. Un
// temporaire resté d'une session tuée est d'abord effacé : l'appelant tient le
// verrou du dossier, aucune autre session n'écrit le sien. Un fichier existant
// garde ses droits ; un nouveau reçoit 0666 moins le umask. En cas d'échec
// avant le renommage, l'ancien fichier est intact et le temporaire effacé.
// Ne signale rien : renvoie l'étape en échec et son errno.
ResultatRemplacement remplacer_fichier(const char* cible, int fd_dossier, std::string_view contenu,
                                       const Suite& suite);

// Vrai quand les octets de `fd` à partir de la position `debut` commencent par
// `contenu`. Une erreur de lecture compte comme une différence.
bool commence_par(int fd, int64_t debut, std::string_view contenu);

// Vrai quand les `taille` octets de `fd_a` à partir de `debut_a` sont ceux de
// `fd_b` à partir de `debut_b`. Une erreur de lecture, ou un fichier plus
// court, compte comme une différence.
bool memes_octets(int fd_a, int64_t debut_a, int fd_b, int64_t debut_b, int64_t taille);
