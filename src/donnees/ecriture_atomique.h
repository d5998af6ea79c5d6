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
  ETAPE_VERIFICATION,     // la relecture du temporaire l'a refusé (numero_erreur à 0)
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

// Ce qu'un remplacement fait de plus que celui des fichiers de données.
struct Precautions {
  // Droits du nouveau fichier : -1 pour ceux du fichier remplacé (0666 moins
  // le umask s'il n'existe pas), sinon exactement ceux-ci, umask ignoré.
  int droits = -1;
  // Appelée avec le chemin du temporaire écrit, forcé et fermé, juste avant le
  // renommage ; false annule le remplacement (ETAPE_VERIFICATION).
  bool (*verifier)(const char* temporaire, const void* contexte) = nullptr;
  const void* contexte = nullptr;
};

// Écrit `contenu` puis `suite` dans "<cible>.tmp", le force sur le disque, le
// ferme et le renomme en `cible`, puis force le dossier `fd_dossier`. Un
// temporaire resté d'une session tuée est d'abord effacé : l'appelant tient le
// verrou du dossier, aucune autre session n'écrit le sien. Un fichier existant
// garde ses droits ; un nouveau reçoit 0666 moins le umask, sauf droits
// donnés par `precautions`, qui peut aussi faire relire le temporaire avant
// le renommage. En cas d'échec avant le renommage, l'ancien fichier est
// intact et le temporaire effacé. Ne signale rien : renvoie l'étape en échec
// et son errno.
ResultatRemplacement remplacer_fichier(const char* cible, int fd_dossier, std::string_view contenu,
                                       const Suite& suite, const Precautions& precautions = {});

// Vrai quand les octets de `fd` commencent par `contenu` (lus depuis le début).
// Une erreur de lecture compte comme une différence.
bool commence_par(int fd, std::string_view contenu);
