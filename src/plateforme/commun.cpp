// Fichier et sa fermeture, et le temps des attentes, communs aux mises en
// œuvre de la couche du système.
#include "plateforme/commun.h"

// À la destruction et à la reprise d'un autre, la fermeture se fait sans
// rien dire à personne : son échec n'a pas d'appelant pour l'entendre.
Fichier::~Fichier() { liberer_fichier(valeur_); }

void Fichier::prendre(Fichier& autre) {
  if (&autre == this) return;
  liberer_fichier(valeur_);
  valeur_ = autre.valeur_;
  autre.valeur_ = -1;
}

int fermer(Fichier& fichier) {
  intptr_t& valeur = AccesPlateforme::valeur(fichier);
  if (valeur == -1) return 0;
  AppelSysteme appel = appel_de(OPERATION_FERMER);
  appel.poignee = {valeur};
  // Fermé dans tous les cas, même quand l'observateur fait échouer la
  // fermeture : observee ne convient pas, qui ne ferait rien.
  const Observateur* const observateur = observateur_du_systeme();
  const int panne = observateur != nullptr && observateur->avant != nullptr ? observateur->avant(appel) : 0;
  const int resultat = liberer_fichier(valeur);
  if (panne != 0) return panne;
  if (observateur != nullptr && observateur->apres != nullptr) observateur->apres(appel, resultat);
  return resultat;
}

// Le temps des attentes : celui de l'observateur quand il en donne un.
int64_t instant_ms() {
  const Observateur* const observateur = observateur_du_systeme();
  if (observateur != nullptr && observateur->instant != nullptr) [[unlikely]] return observateur->instant();
  return instant_du_systeme_ms();
}

void patienter(int32_t millisecondes) {
  const Observateur* const observateur = observateur_du_systeme();
  if (observateur != nullptr && observateur->patienter != nullptr) [[unlikely]] {
    observateur->patienter(millisecondes);
    return;
  }
  patienter_systeme(millisecondes);
}

// Partage réseau ou non : ce que l'observateur en dit quand il le dit.
bool sur_un_partage_reseau(const char* chemin) {
  const Observateur* const observateur = observateur_du_systeme();
  if (observateur != nullptr && observateur->partage != nullptr) [[unlikely]] return observateur->partage(chemin);
  return partage_du_systeme(chemin);
}
