// Observation des opérations de fichier de la couche du système, pour les
// tests seulement : voir chaque appel, en faire échouer un au choix, suivre ce
// qui a été forcé sur le disque, dire un dossier sur un partage réseau. Le
// programme n'installe jamais d'observateur : chaque opération ne paie alors
// qu'un test d'un pointeur nul.
//
// Toute mise en œuvre de plateforme.h présente chacune de ses opérations de
// fichier (OperationSysteme) à l'observateur installé : avant, qui peut la
// faire échouer, puis après, si elle a eu lieu ; et lui prend le temps des
// attentes quand il en donne un.
#pragma once

#include <cstdint>

#include "plateforme/plateforme.h"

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
  // Le temps des attentes (instant_ms, patienter), pour les éprouver en
  // temps virtuel : l'instant présent, et une pause qui le fait avancer.
  // Nuls : l'horloge et les pauses du système.
  int64_t (*instant)() = nullptr;
  void (*patienter)(int32_t millisecondes) = nullptr;
  // Ce que sur_un_partage_reseau répond pour `chemin`, pour éprouver sur un
  // disque local ce que le programme fait sur un partage. Nul : le système.
  bool (*partage)(const char* chemin) = nullptr;
};

// Installe `observateur` (nullptr : plus aucun) pour toutes les opérations
// suivantes ; il doit vivre jusqu'à ce qu'on le retire.
void observer_le_systeme(const Observateur* observateur);

// L'observateur installé, ou nullptr : pour les mises en œuvre de la couche.
const Observateur* observateur_du_systeme();
