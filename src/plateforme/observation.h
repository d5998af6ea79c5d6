// Observation des opérations de fichier de la couche du système, pour les
// tests seulement : voir chaque appel, en faire échouer un au choix, suivre ce
// qui a été forcé sur le disque. Le programme n'installe jamais d'observateur :
// chaque opération ne paie alors qu'un test d'un pointeur nul.
//
// Toute mise en œuvre de plateforme.h entoure chacune des opérations listées
// ici de observer_avant puis, si elle a eu lieu, de observer_apres.
#pragma once

#include <cstdint>

#include "plateforme/plateforme.h"

enum OperationSysteme {
  OPERATION_OUVRIR_EN_LECTURE,
  OPERATION_ETAT_DU_CHEMIN,
  OPERATION_LIRE_LIEN,
  OPERATION_LIRE,
  OPERATION_ATTENDRE_LECTURE,
  OPERATION_ECRIRE,
  OPERATION_COPIER,
  OPERATION_CREER,
  OPERATION_CHANGER_DROITS,
  OPERATION_CHANGER_PROPRIETAIRE,
  OPERATION_FORCER,
  OPERATION_FERMER,
  OPERATION_REMPLACER,
  OPERATION_EFFACER,
  OPERATION_OUVRIR_DOSSIER,
  OPERATION_IDENTITE_DU_DOSSIER,
  OPERATION_VERROUILLER,
  OPERATION_FORCER_DOSSIER,
  NOMBRE_OPERATIONS,
};

// Un appel d'opération, tel que l'observateur le voit.
struct AppelSysteme {
  OperationSysteme operation;
  const char* chemin = nullptr;        // le chemin nommé ; remplacer : la source
  const char* autre_chemin = nullptr;  // remplacer : la cible
  // Le fichier visé (copier_plage : la destination). Après ouvrir_en_lecture
  // ou creer_exclusif réussis, le fichier ouvert.
  Poignee poignee;
  Poignee source;                       // copier_plage : le fichier copié
  int64_t position = POSITION_COURANTE;  // lire : la position ; copier_plage : debut
  int64_t taille = 0;                    // octets demandés (lire, ecrire_tout, copier_plage)
};

struct Observateur {
  // Appelé avant l'opération. 0 la laisse se faire ; un numéro d'erreur la
  // fait échouer avec lui sans rien demander au système (seule exception :
  // une fermeture a lieu quand même, puis rend l'erreur). Nul : tout se fait.
  int (*avant)(const AppelSysteme& appel);
  // Appelé après une opération qui a eu lieu, avec son résultat (0 ou le
  // numéro d'erreur). Nul : rien n'est dit.
  void (*apres)(const AppelSysteme& appel, int resultat);
};

// Installe `observateur` (nullptr : plus aucun) pour toutes les opérations
// suivantes ; il doit vivre jusqu'à ce qu'on le retire.
void observer_le_systeme(const Observateur* observateur);

// L'observateur installé, ou nullptr : pour les mises en œuvre de la couche.
const Observateur* observateur_du_systeme();
