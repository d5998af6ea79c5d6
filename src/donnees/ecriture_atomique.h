// Remplacement atomique d'un fichier : le fichier lu ensuite est l'ancien ou le nouveau, entier.
#pragma once

#include <cstdint>
#include <string_view>

#include "donnees/echec.h"
#include "plateforme/plateforme.h"

// Octets [debut, fin) d'un fichier ouvert, à recopier après le contenu. Le
// remplacement ferme ce fichier avant de renommer : sur un partage réseau, un
// fichier que le processus tient encore ne se remplace pas (SMB) ou laisse une
// copie derrière lui (NFS).
struct Suite {
  Fichier* fichier = nullptr;  // aucun fichier : pas de suite
  int64_t debut = 0;
  int64_t fin = 0;
};

// Ce qu'un remplacement fait de plus que celui des fichiers de données.
struct Precautions {
  // Droits d'un nouveau fichier : -1 pour 0666 moins le umask, sinon
  // exactement ceux-ci, umask ignoré, dès la création du temporaire (qui est
  // alors créé avec eux même quand il remplace un fichier).
  int droits_nouveau = -1;
  // Droits d'un fichier remplacé : les siens, moins `droits_retires`, plus
  // `droits_ajoutes`.
  uint32_t droits_retires = 0;
  uint32_t droits_ajoutes = 0;
  // Appelée avec le chemin du temporaire écrit, forcé et fermé, juste avant le
  // renommage ; false annule le remplacement (ETAPE_VERIFICATION).
  bool (*verifier)(const char* temporaire, const void* contexte) = nullptr;
  const void* contexte = nullptr;
};

// Écrit `contenu` puis `suite` dans "<cible>.tmp", ferme le fichier de la
// suite (toujours, même sans octet à recopier ou après un échec), force le
// temporaire sur le disque, le ferme et le renomme en `cible`, puis force le
// dossier `dossier`. Une fermeture du fichier de la suite qui échoue fait
// échouer le remplacement (ETAPE_RELECTURE) : rien n'est renommé. Un
// temporaire resté d'une session tuée est d'abord effacé : l'appelant tient le
// verrou du dossier, aucune autre session n'écrit le sien. Un fichier existant
// garde ses droits (sauf ceux que `precautions` retire ou ajoute), et son
// propriétaire et son groupe là où le système le permet, ou à défaut son
// groupe seul ; un nouveau reçoit 0666 moins le umask, sauf droits donnés par
// `precautions`, qui peut aussi faire relire le temporaire avant le
// renommage. En cas d'échec avant le renommage, l'ancien fichier est intact
// et le temporaire effacé ; l'échec de la mise sur disque du dossier
// (ETAPE_DOSSIER) vient après le remplacement, et EINVAL ou ENOTSUP (le
// système de fichiers ne sait pas forcer un dossier) n'en sont pas un. Ne
// signale rien : rend l'étape en échec.
EchecDonnees remplacer_fichier(const char* cible, const Dossier& dossier, std::string_view contenu,
                               const Suite& suite, const Precautions& precautions = {});

// Octets lus à la fois pour comparer un texte au fichier en place.
constexpr size_t TAILLE_BLOC_COMPARAISON = 4096;

// Vrai quand les octets de `fichier` à partir de la position `debut`
// commencent par `contenu`, lus par blocs de TAILLE_BLOC_COMPARAISON. Une
// erreur de lecture compte comme une différence.
bool commence_par(Poignee fichier, int64_t debut, std::string_view contenu);
