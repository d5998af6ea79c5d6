// Dialogue sur la console : lectures de l'entrée standard, saisies répétées
// jusqu'à une valeur valide, et messages sur la sortie d'erreur.
#include "console/console.h"

#include <cstdlib>
#include <cstring>

#include "console/ecriture.h"
#include "plateforme/plateforme.h"

namespace {

Entree entree_console;
bool sauvegardes_commencees = false;
bool sortie_signalee = false;
bool echec_de_sauvegarde_retenu = false;
void (*fin_choisie)(int) = nullptr;

void signaler_sortie_inutilisable(int numero_erreur) {
  sortie_signalee = true;
  if (sauvegardes_commencees) {
    signaler("\nSortie standard inutilisable : %s\n", texte_d_erreur(numero_erreur));
  } else {
    signaler("\nSortie standard inutilisable : %s ; session interrompue, aucune modification "
             "enregistrée.\n",
             texte_d_erreur(numero_erreur));
  }
}

// Avant les sauvegardes, une sortie inutilisable arrête la session sans rien
// enregistrer : le client ou le responsable ne voit plus ce qu'il fait.
void reagir_a_la_sortie(int numero_erreur) {
  if (sauvegardes_commencees) return;
  signaler_sortie_inutilisable(numero_erreur);
  terminer(STATUT_FIN_ENTREE);
}

// Octets d'une citation dans l'avertissement de la virgule : au-delà, elle
// est coupée et finie par "…".
constexpr int TAILLE_CITATION_MAX = 40;

// Copie dans `citation` les octets [debut, fin) du tampon de l'entrée, coupés
// à TAILLE_CITATION_MAX, suivis d'un zéro.
void citer(int debut, int fin, char (&citation)[TAILLE_CITATION_MAX + 4]) {
  const int taille = fin - debut;
  const int gardes = taille > TAILLE_CITATION_MAX ? TAILLE_CITATION_MAX : taille;
  std::memcpy(citation, entree_console.tampon.data() + debut, static_cast<size_t>(gardes));
  int n = gardes;
  if (gardes < taille) {
    std::memcpy(citation + n, "\xe2\x80\xa6", 3);
    n += 3;
  }
  citation[n] = '\0';
}

// Après un décimal lu : s'il s'arrête devant une virgule suivie d'un chiffre
// (« 12,90 »), dit sur la sortie d'erreur que seul ce qui précède la virgule
// est lu. Ne change ni la valeur lue ni ce qui reste dans l'entrée.
void dire_virgule() {
  VirguleLaissee virgule;
  if (!virgule_apres_decimal(entree_console, virgule)) return;
  char avec_virgule[TAILLE_CITATION_MAX + 4];
  char lu[TAILLE_CITATION_MAX + 4];
  citer(virgule.debut, virgule.fin, avec_virgule);
  citer(virgule.debut, virgule.virgule, lu);
  signaler("Attention : le séparateur décimal est le point ; de « %s », seul « %s » est lu.\n",
           avec_virgule, lu);
}

template <typename T>
Lecture lire_decimal_et_dire_virgule(T& valeur) {
  const Lecture lecture = lire_decimal(entree_console, valeur);
  dire_virgule();
  return lecture;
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
  sauvegardes_commencees = sortie_signalee = echec_de_sauvegarde_retenu = false;
  reagir_aux_echecs_de_sortie(reagir_a_la_sortie);
  ouvrir_entree(entree_console, poignee_entree_standard(), vider_sortie);
}

void commencer_les_sauvegardes() {
  vider_sortie();
  sauvegardes_commencees = true;
}

void commencer_une_session() { sauvegardes_commencees = false; }

void retenir_un_echec_de_sauvegarde() { echec_de_sauvegarde_retenu = true; }

bool attendre_une_saisie() { return sauter_blancs(entree_console); }

int finir_sortie(int statut) {
  if (echec_de_sauvegarde_retenu) statut = STATUT_ECHEC_SAUVEGARDE;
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
  return lue_ou_terminer(lire_decimal_et_dire_virgule(valeur));
}

bool lire_decimal_ou_terminer(double& valeur) {
  return lue_ou_terminer(lire_decimal_et_dire_virgule(valeur));
}

void lire_mot_ou_terminer(Mot& mot) {
  if (lire_mot(entree_standard(), mot) == LECTURE_FIN) terminer_fin_entree();
}

Lecture lire_entier_ou_fin(int32_t& valeur) { return lire_entier(entree_standard(), valeur); }

Lecture lire_decimal_ou_fin(float& valeur) { return lire_decimal_et_dire_virgule(valeur); }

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

void signaler_texte(std::string_view texte) {
  vider_sortie();
  ecrire_tout(poignee_erreur_standard(), texte.data(), texte.size());
}

void terminer(int statut) {
  const int statut_final = finir_sortie(statut);
  if (fin_choisie != nullptr) fin_choisie(statut_final);
  quitter_le_processus(statut_final);
}

void choisir_la_fin(void (*fin)(int statut)) { fin_choisie = fin; }

void signaler_errno(const char* prefixe, int numero_erreur) {
  signaler("%s: %s\n", prefixe, texte_d_erreur(numero_erreur));
}
