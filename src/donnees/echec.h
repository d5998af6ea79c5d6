// Ce qui a échoué dans le chargement ou la sauvegarde d'un fichier de données :
// la seule forme d'erreur que rendent les modules de donnees/, qui n'écrivent
// jamais rien à l'utilisateur. Un module au-dessus en fait le message.
#pragma once

#include "plateforme/plateforme.h"

// L'étape qui a échoué.
enum EtapeDonnees {
  ETAPE_AUCUNE,           // rien n'a échoué
  ETAPE_CHARGEMENT,       // lecture du fichier au début de la session
  ETAPE_REFUS,            // sauvegarde refusée : le fichier n'avait pu être lu au chargement,
                          // ou n'est pas ce qu'il doit être
  ETAPE_LIENS,            // suite des liens symboliques jusqu'au fichier
  ETAPE_PARTAGE,          // sauvegarde refusée : partage réseau monté avec une option en cause
  ETAPE_VERROU,           // création, ouverture ou verrou du fichier verrou du dossier
  ETAPE_RELECTURE,        // relecture du fichier sous le verrou
  ETAPE_CREATION,         // création du fichier temporaire
  ETAPE_ECRITURE,         // droits, écriture du contenu ou recopie du reliquat
  ETAPE_SYNCHRONISATION,  // mise sur disque du temporaire
  ETAPE_FERMETURE,        // fermeture du temporaire
  ETAPE_VERIFICATION,     // la relecture du temporaire l'a refusé avant le remplacement
  ETAPE_JOURNAL,          // écriture du journal des sauvegardes, avant le remplacement
  ETAPE_RENOMMAGE,        // remplacement du fichier par le temporaire
  ETAPE_DOSSIER,          // mise sur disque du dossier, le fichier étant déjà remplacé
};

// Pourquoi elle a échoué.
enum CauseEchec {
  CAUSE_SYSTEME,               // l'opération `operation` a rendu `numero_erreur`
  CAUSE_PAS_ORDINAIRE,         // tube, périphérique ou socket : jamais lu ni attendu
  CAUSE_NON_LU_AU_CHARGEMENT,  // ETAPE_REFUS
  CAUSE_LECTURE_ANCIENNE,      // ETAPE_PARTAGE : la relecture peut rendre une version périmée
  CAUSE_VERROU_LOCAL,          // ETAPE_PARTAGE : le verrou ne vaut que pour cette machine
  CAUSE_VERROU_SANS_OPTION,    // ETAPE_PARTAGE : de même, faute de l'option `option` (nolease)
  CAUSE_VERROU_FUSE,           // ETAPE_PARTAGE : de même, sur un montage FUSE
  CAUSE_VERSION_REMPLACEE,     // ETAPE_RELECTURE : le fichier ouvert a été remplacé (plus aucun nom)
  CAUSE_PAS_MOT_DE_PASSE,      // ETAPE_REFUS : le mdp.txt en place n'est pas un mot de passe lisible
  CAUSE_COPIE_PERIMEE,         // ETAPE_RELECTURE : relu sur un partage, une version plus ancienne que la dernière
  CAUSE_VERROU_PERDU,          // ETAPE_JOURNAL : une autre sauvegarde a écrit pendant ce départ
  CAUSE_TEMPORAIRE_GARDE,      // ETAPE_RENOMMAGE : le nom resté vide, la nouvelle version gardée
                               // dans son temporaire (`chemin`) pour la sauvegarde suivante
};

struct EchecDonnees {
  EtapeDonnees etape = ETAPE_AUCUNE;
  CauseEchec cause = CAUSE_SYSTEME;
  OperationSysteme operation = OPERATION_AUCUNE;
  int numero_erreur = 0;  // 0 quand la cause n'est pas le système
  const char* option = nullptr;  // ETAPE_PARTAGE : l'option de montage en cause
  // Le fichier en cause quand ce n'est pas celui qu'on enregistre (ETAPE_VERROU :
  // le fichier verrou), nul sinon ; il vit autant que ce qui a rendu l'échec.
  const char* chemin = nullptr;

  bool echoue() const { return etape != ETAPE_AUCUNE; }
};

// Échec de l'opération `operation` du système à l'étape `etape`.
inline EchecDonnees echec_systeme(EtapeDonnees etape, OperationSysteme operation, int numero_erreur) {
  return {etape, CAUSE_SYSTEME, operation, numero_erreur, nullptr};
}
