// La politique d'attente et de reprise du programme : chaque essai manqué qui
// se refait (un fichier un instant illisible, un verrou tenu, un fichier
// qu'un autre programme tient) attend par des pauses qui doublent, jusqu'à
// une échéance, selon le budget de son genre, tous écrits dans la seule table
// BUDGETS_DE_REPRISE (reprise.cpp). Le temps est celui de la couche du
// système (instant_ms, patienter), qu'un observateur des tests peut rendre
// virtuel (plateforme/observation.h) : les attentes s'y éprouvent sans dormir.
#pragma once

#include <cstdint>

#include "plateforme/plateforme.h"

// Les genres d'attente, un budget chacun.
enum GenreReprise {
  // Ouverture d'un fichier de données au chargement, refusée un instant
  // (ESTALE, EINVAL, fichier un instant absent), avant d'en conclure.
  REPRISE_CHARGEMENT,
  // Au chargement, un échec passager qui dure au-delà (ESTALE, EINVAL,
  // fichier occupé) : l'attente dite sur la sortie d'erreur, avant la fin de la session.
  REPRISE_CHARGEMENT_PROLONGE,
  // Relecture sous le verrou d'un fichier un instant illisible ou remplacé.
  REPRISE_RELECTURE,
  // Ouverture refusée par un bail (EWOULDBLOCK), le temps de sa rupture.
  REPRISE_BAIL,
  // Essais d'un verrou pendant une attente bornée : sa durée est celle que
  // l'appelant demande.
  REPRISE_VERROU_BORNE,
  // Essais sans fin d'un verrou sur un partage réseau.
  REPRISE_VERROU_PARTAGE,
  // Reprise de l'attente du noyau qu'il rend sans verrou (EAGAIN).
  REPRISE_VERROU_NOYAU,
  // Windows : un fichier qu'un autre processus tient (violation de partage).
  REPRISE_FICHIER_TENU,
  // Une sauvegarde dont le fichier est occupé par un autre programme :
  // attendue sans fin (Ctrl-C l'arrête).
  REPRISE_FICHIER_OCCUPE,
  // Un renommage sur un fichier de données qui a disparu entre-temps (le
  // premier pas d'un client SMB qui efface puis renomme) : le nom est vide,
  // le temporaire n'est jamais effacé, le renommage se refait.
  REPRISE_NOM_VIDE,
  NOMBRE_REPRISES,
};

struct BudgetDeReprise {
  int32_t premiere_pause_ms;
  int32_t pause_max_ms;  // les pauses doublent jusqu'à elle
  int32_t duree_ms;      // ATTENTE_SANS_FIN : aucune échéance
};

// Le budget du genre `genre`.
const BudgetDeReprise& budget_de_reprise(GenreReprise genre);

// Une attente en cours : son début, sa durée, la pause suivante.
struct Reprise {
  int64_t debut_ms = 0;
  int32_t duree_ms = 0;
  int32_t pause_ms = 1;
  int32_t pause_max_ms = 1;
};

// Commence, à l'instant présent, une attente du genre `genre`, de la durée
// de son budget ou, si elle est donnée (>= 0 ou ATTENTE_SANS_FIN), de `duree_ms`.
Reprise commencer_reprise(GenreReprise genre);
Reprise commencer_reprise(GenreReprise genre, int32_t duree_ms);

// La règle d'échéance, la même partout : à l'instant `maintenant_ms`, -1
// quand l'attente a duré plus que sa durée (maintenant - début > durée :
// l'horloge tronque à la milliseconde, elle a donc duré au moins sa durée
// entière), sinon
// la pause à faire avant l'essai suivant : la pause courante, jamais au-delà
// de l'échéance.
int32_t pause_avant_essai(const Reprise& reprise, int64_t maintenant_ms);

// Après un essai manqué : faux quand l'échéance est atteinte ; sinon fait la
// pause (pause_avant_essai), double la suivante jusqu'à son maximum, et rend vrai.
bool reprendre(Reprise& reprise);

// Millisecondes écoulées depuis le début de l'attente.
int64_t ecoule_ms(const Reprise& reprise);
