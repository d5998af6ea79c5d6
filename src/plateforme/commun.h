// Ce que partagent les mises en œuvre de la couche du système (POSIX, Windows) :
// l'accès aux poignées que possèdent les classes de plateforme.h, la
// présentation de chaque opération à l'observateur, la fermeture d'un Fichier.
// En-tête interne à src/plateforme/.
#pragma once

#include <cstdint>

#include "plateforme/observation.h"
#include "plateforme/plateforme.h"

// Les valeurs que tiennent Fichier, Dossier, SignauxDeFinRetenus et EchoCoupe,
// telles que chaque mise en œuvre les range (un descripteur, une place, une poignée).
struct AccesPlateforme {
  static intptr_t& valeur(Fichier& fichier) { return fichier.valeur_; }
  static intptr_t valeur(const Dossier& dossier) { return dossier.valeur_; }
  static intptr_t& valeur(Dossier& dossier) { return dossier.valeur_; }
  static intptr_t valeur(const Verrou& verrou) { return verrou.valeur_; }
  static intptr_t& valeur(Verrou& verrou) { return verrou.valeur_; }
  static uint32_t& deja_retenus(SignauxDeFinRetenus& retenus) { return retenus.deja_retenus_; }
};

// L'appel de l'opération `operation` sur `chemin` (et `autre_chemin`), tel
// que l'observateur le voit ; à l'appelant d'y mettre poignée, position et taille.
inline AppelSysteme appel_de(OperationSysteme operation, const char* chemin = nullptr,
                             const char* autre_chemin = nullptr) {
  AppelSysteme appel;
  appel.operation = operation;
  appel.chemin = chemin;
  appel.autre_chemin = autre_chemin;
  return appel;
}

// Présente l'opération `appel` à l'observateur installé, s'il y en a un, et
// la fait (`faire`, qui rend 0 ou le numéro d'erreur) s'il la laisse faire.
// Renvoie le résultat de `faire`, ou la panne que l'observateur impose.
template <typename Faire>
int observee(AppelSysteme& appel, Faire faire) {
  const Observateur* const observateur = observateur_du_systeme();
  if (observateur == nullptr) [[likely]] return faire();
  if (observateur->avant != nullptr) {
    if (const int panne = observateur->avant(appel); panne != 0) return panne;
  }
  const int resultat = faire();
  if (observateur->apres != nullptr) observateur->apres(appel, resultat);
  return resultat;
}

// Ferme, sans rien présenter à l'observateur, le fichier que désigne
// `valeur` s'il y en a un ; `valeur` vaut -1 ensuite. Renvoie 0 ou le numéro
// d'erreur de la fermeture. Définie par chaque mise en œuvre.
int liberer_fichier(intptr_t& valeur);

// L'horloge monotone et la pause du système, sous instant_ms et patienter
// (qui passent d'abord par l'observateur). Définies par chaque mise en œuvre.
int64_t instant_du_systeme_ms();
void patienter_systeme(int32_t millisecondes);

// La réponse du système sous sur_un_partage_reseau (qui demande d'abord à
// l'observateur). Définie par chaque mise en œuvre.
bool partage_du_systeme(const char* chemin);
