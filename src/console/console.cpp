// Dialogue sur la console : lectures de l'entrée standard, saisies répétées
// jusqu'à une valeur valide, et messages sur la sortie d'erreur.
#include "console/console.h"

#include <cstdarg>
#include <cstdio>

#include "console/ecriture.h"
#include "plateforme/plateforme.h"

namespace {

Entree entree_console;
bool sauvegardes_commencees = false;
bool sortie_signalee = false;

void signaler_sortie_inutilisable(int numero_erreur) {
  sortie_signalee = true;
  signaler(sauvegardes_commencees
               ? "\nSortie standard inutilisable : %s\n"
               : "\nSortie standard inutilisable : %s ; session interrompue, aucune modification "
                 "enregistrée.\n",
           texte_d_erreur(numero_erreur));
}

// Avant les sauvegardes, une sortie inutilisable arrête la session sans rien
// enregistrer : le client ou le responsable ne voit plus ce qu'il fait.
void reagir_a_la_sortie(int numero_erreur) {
  if (sauvegardes_commencees) return;
  signaler_sortie_inutilisable(numero_erreur);
  terminer(STATUT_FIN_ENTREE);
}

bool lue_ou_terminer(Lecture lecture) {
  if (lecture == LECTURE_FIN) terminer_fin_entree();
  return lecture == LECTURE_OK;
}

void refuser(const char* erreur, OrdreRefus ordre) {
  if (ordre == ERREUR_PUIS_VIDER) ecrire_texte(erreur);
  vider_ligne();
  if (ordre == VIDER_PUIS_ERREUR) ecrire_texte(erreur);
}

template <typename T>
T saisir_positif(const char* erreur, OrdreRefus ordre) {
  T valeur;
  while (!lire_decimal_ou_terminer(valeur) || !(valeur > 0)) refuser(erreur, ordre);
  return valeur;
}

}  // namespace

void initialiser_console() {
  sauvegardes_commencees = sortie_signalee = false;
  reagir_aux_echecs_de_sortie(reagir_a_la_sortie);
  ouvrir_entree(entree_console, poignee_entree_standard(), vider_sortie);
}

void commencer_les_sauvegardes() {
  vider_sortie();
  sauvegardes_commencees = true;
}

int finir_sortie(int statut) {
  vider_sortie();
  if (erreur_de_sortie() == 0 || sortie_signalee) return statut;
  signaler_sortie_inutilisable(erreur_de_sortie());
  return statut == STATUT_ECHEC_SAUVEGARDE ? statut : STATUT_SORTIE_INUTILISABLE;
}

Entree& entree_standard() { return entree_console; }

bool lire_entier_ou_terminer(int32_t& valeur) {
  return lue_ou_terminer(lire_entier(entree_standard(), valeur));
}

bool lire_decimal_ou_terminer(float& valeur) {
  return lue_ou_terminer(lire_decimal(entree_standard(), valeur));
}

bool lire_decimal_ou_terminer(double& valeur) {
  return lue_ou_terminer(lire_decimal(entree_standard(), valeur));
}

void lire_mot_ou_terminer(Mot& mot) {
  if (lire_mot(entree_standard(), mot) == LECTURE_FIN) terminer_fin_entree();
}

Lecture lire_entier_ou_fin(int32_t& valeur) { return lire_entier(entree_standard(), valeur); }

Lecture lire_decimal_ou_fin(float& valeur) { return lire_decimal(entree_standard(), valeur); }

void vider_ligne() { vider_ligne(entree_standard()); }

void terminer_fin_entree() {
  signaler("\nFin de l'entrée : session interrompue, aucune modification enregistrée.\n");
  terminer(STATUT_FIN_ENTREE);
}

int32_t saisir_entier_ou_terminer(bool (*accepte)(int32_t), const char* erreur, OrdreRefus ordre) {
  int32_t valeur;
  while (!lire_entier_ou_terminer(valeur) || !accepte(valeur)) refuser(erreur, ordre);
  return valeur;
}

float saisir_positif_ou_terminer(const char* erreur, OrdreRefus ordre) {
  return saisir_positif<float>(erreur, ordre);
}

double saisir_positif_double_ou_terminer(const char* erreur, OrdreRefus ordre) {
  return saisir_positif<double>(erreur, ordre);
}

void signaler(const char* format, ...) {
  vider_sortie();
  // Le message entier en une écriture, par la couche : sur une console, il
  // passe comme la sortie standard (caractères accentués compris). Un message
  // plus long que le tampon part par la bibliothèque C, entier.
  static char message[3 * LONGUEUR_CHEMIN_MAX];
  va_list arguments, copie;
  va_start(arguments, format);
  va_copy(copie, arguments);
  const int longueur = std::vsnprintf(message, sizeof message, format, arguments);
  if (longueur >= 0 && static_cast<size_t>(longueur) < sizeof message) {
    // Une sortie d'erreur inutilisable n'a personne à qui le dire.
    ecrire_tout(poignee_erreur_standard(), message, static_cast<size_t>(longueur));
  } else {
    std::vfprintf(stderr, format, copie);
  }
  va_end(copie);
  va_end(arguments);
}

void signaler_errno(const char* prefixe, int numero_erreur) {
  signaler("%s: %s\n", prefixe, texte_d_erreur(numero_erreur));
}
