// Remplacement atomique d'un fichier : le fichier lu ensuite est l'ancien ou le nouveau, entier.
#pragma once

#include <cstdint>
#include <string_view>

#include "donnees/echec.h"
#include "donnees/emplacement.h"
#include "donnees/journal.h"
#include "plateforme/plateforme.h"

// Plus long chemin d'un temporaire : sa cible, puis ".tmp-" et 8 chiffres.
constexpr size_t LONGUEUR_TEMPORAIRE_MAX = LONGUEUR_CHEMIN_MAX + 16;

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
  // Appelée avec le chemin du temporaire écrit, forcé et fermé, et le contenu
  // qui y a été écrit, juste avant le renommage ; false annule le
  // remplacement (ETAPE_VERIFICATION).
  bool (*verifier)(const char* temporaire, std::string_view contenu) = nullptr;
};

// Écrit `contenu` puis `suite` dans un temporaire propre à cet appel,
// "<cible>.tmp-<8 chiffres hexadécimaux tirés au hasard>", ferme le fichier de
// la suite (toujours, même sans octet à recopier ou après un échec), force le
// temporaire sur le disque, le ferme, l'annonce dans le journal du dossier
// (`tenu`, nul : sans journal), forcé, puis le renomme en `cible` et force le
// dossier `dossier` ; le journal dit ensuite la nouvelle version. Une
// fermeture du fichier de la suite qui échoue fait échouer le remplacement
// (ETAPE_RELECTURE) : rien n'est renommé. Un fichier existant garde ses
// droits (sauf ceux que `precautions` retire ou ajoute), et son propriétaire
// et son groupe là où le système le permet, ou à défaut son groupe seul ; un
// nouveau reçoit 0666 moins le umask, sauf droits donnés par `precautions`,
// qui peut aussi faire relire le temporaire avant le renommage. En cas
// d'échec avant le renommage, l'ancien fichier est intact et le temporaire
// effacé. Un renommage qui échoue alors que la cible a disparu entre-temps
// est réessayé, borné ; épuisé, le temporaire reste et le journal l'annonce
// toujours (CAUSE_TEMPORAIRE_GARDE, son chemin dans l'échec) : la sauvegarde
// suivante le mettra en place. L'échec de la mise sur disque du dossier
// (ETAPE_DOSSIER) vient après le remplacement, et EINVAL ou ENOTSUP (le
// système de fichiers ne sait pas forcer un dossier) n'en sont pas un. Ne
// signale rien : rend l'étape en échec.
EchecDonnees remplacer_fichier(const char* cible, const Dossier& dossier, std::string_view contenu,
                               const Suite& suite, const Precautions& precautions = {},
                               JournalTenu* tenu = nullptr);

// Sous le verrou, avant de relire `cible` : un remplacement que le journal
// de `tenu` dit commencé est mené à son terme (la cible manque, le temporaire
// complet est là : renommé), ou oublié (la cible est là) ; puis tout
// temporaire de la cible que le dossier garde encore (celui d'une session
// morte) est effacé, sauf, la cible absente, le "<cible>.tmp" d'une version
// d'avant du programme, qui peut en être la seule copie, ou tous quand aucun
// n'a pu être annoncé (sans journal tenu, ou un nom qu'il ne sait pas
// écrire). Rien n'échoue : ce qui ne se fait pas reste pour la sauvegarde
// suivante.
void remettre_en_ordre(const char* cible, const Dossier& dossier, JournalTenu* tenu);

// Met dans `version` la taille et l'empreinte des `taille` premiers octets
// du fichier ouvert (moins s'il est plus court). Rend 0 ou le numéro d'erreur.
int empreinte_du_fichier(Poignee fichier, int64_t taille, Version& version);

// Octets lus à la fois pour comparer un texte au fichier en place.
constexpr size_t TAILLE_BLOC_COMPARAISON = 4096;

// Vrai quand les octets de `fichier` à partir de la position `debut`
// commencent par `contenu`, lus par blocs de TAILLE_BLOC_COMPARAISON. Une
// erreur de lecture compte comme une différence.
bool commence_par(Poignee fichier, int64_t debut, std::string_view contenu);
