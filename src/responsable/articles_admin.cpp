// Administration du catalogue : lister, montrer, ajouter, supprimer et modifier des articles.
#include "responsable/articles_admin.h"

#include "console/console.h"
#include "console/ecriture.h"

namespace {

// Runs the console dialogues that edit an in-memory article catalogue stored as parallel arrays,
// where one index gives the reference, weight, volume and price of the same article. Input helpers
// prompt and fill values through reference parameters; the operations then look the reference up
// among the first nb_articles rows and act on the index found, a negative index meaning absent.
// Changes touch only the table passed in, and nothing here writes it to a file.
bool positif(int32_t n) { return n > 0; }

int32_t demander_reference(const char* invite, const char* erreur) {
  ecrire_texte(invite);
  return saisir_entier_ou_terminer(positif, erreur, ERREUR_PUIS_VIDER);
}

float demander_decimal(const char* invite, const char* erreur) {
  ecrire_texte(invite);
  return saisir_positif_ou_terminer(erreur, ERREUR_PUIS_VIDER);
}

constexpr const char* ENTETE_ARTICLES = "\t Ref\t Poids\t Volume\t Prix\n";

}  // namespace

void affichArticles(const TableArticles& a) {
  ecrire_texte("\t Liste des articles\n\n");
  ecrire_texte(ENTETE_ARTICLES);
  for (int32_t i = 0; i < a.nb_articles; ++i) {
    ecrire("\t %d\t  %.2f\t  %.2f\t  %.2f\n\n", a.ref[i], a.poids[i], a.volume[i], a.prix[i]);
  }
}

// Searches directly rather than through rechercheRefArticle, so an unknown reference gets its own
// message, printed under the column headings that are already on screen.
void affichUnArticle(const TableArticles& a) {
  const int32_t ref = demander_reference("\tQuelle est la référence de l'article à rechercher ?\n",
                                         "\tEntrez une référence valide\n");
  ecrire_texte(ENTETE_ARTICLES);
  const int32_t i = trouver_index_article(ref, a.ref, a.nb_articles);
  if (i < 0) {
    ecrire_texte("\t Article introuvable\n");
    return;
  }
  ecrire("\t %d\t %.2f\t %.2f\t  %.2f\n\n", a.ref[i], a.poids[i], a.volume[i], a.prix[i]);
}

void affichAjoutArticle(int32_t& ref, float& poids, float& volume, float& prix) {
  ref = demander_reference("\t Entrez la ref du nouveau produit\n",
                           "\t Veuillez entrer une référence valide.\n");
  poids = demander_decimal("\t Entrez le poids du nouveau produit\n",
                           "\t Veuillez entrer un poids valide.\n");
  volume = demander_decimal("\t Entrez le volume du nouveau produit\n",
                            "\t Veuillez entrer un volume valide.\n");
  prix = demander_decimal("\t Entrez le prix du nouveau produit\n",
                          "\t Veuillez entrer un prix valide.\n");
}

// All four values are read before either check, so a refusal comes only once the whole form is
// filled in. Capacity is tested first: with nb_articles equal to capacite, even a reference
// already present returns ARTICLE_CATALOGUE_PLEIN, not ARTICLE_EXISTANT.
AjoutArticle ajouterArticle(TableArticles& a, int32_t capacite) {
  int32_t ref;
  float poids, volume, prix;
  affichAjoutArticle(ref, poids, volume, prix);
  if (a.nb_articles >= capacite) {
    signaler("Tableau plein !");
    return ARTICLE_CATALOGUE_PLEIN;
  }
  // Here an index of 0 or more is the refusal case, since row 0 is a valid match; -1 means the
  // reference is free.
  if (trouver_index_article(ref, a.ref, a.nb_articles) >= 0) {
    signaler("\t /!/ Article déjà existant. /!/ \n");
    return ARTICLE_EXISTANT;
  }
  ajouter_article(a, ref, poids, volume, prix);
  return ARTICLE_AJOUTE;
}

void affichSupprimerArticle(int32_t& ref) {
  ref = demander_reference("\t Quelle est la référence de l'article que vous voulez supprimer ?\n",
                           "\t Veuillez entrer une référence valide.\n");
}

void supprimerArticle(TableArticles& a) {
  int32_t ref, i;
  affichSupprimerArticle(ref);
  rechercheRefArticle(a.ref, ref, i, a.nb_articles);
  // The guard keeps -1 from being used as a row; rechercheRefArticle has already reported the
  // miss, so nothing more is printed.
  if (i >= 0) retirer_article(a, i);
}

void affichModifierArticle(int32_t& ref, float& poids, float& volume, float& prix) {
  ref = demander_reference("\t Quelle est la référence de l'article que vous voulez modifier ?\n",
                           "\t Veuillez entrer une référence correcte !\n");
  poids = demander_decimal("\t Quel est le nouveau poids à entrer ?\n",
                           "\t Veuillez entrer un poids correct !\n");
  volume = demander_decimal("\t Quel est le nouveau volume à entrer ?\n",
                            "\t Veuillez entrer un volume correct !\n");
  prix = demander_decimal("\t Quel est le nouveau prix à entrer ?\n",
                          "\t Veuillez entrer un prix correct !\n");
}

// The reference serves only to find the row and is never rewritten. The new values are asked for
// before the lookup, so an unknown reference discards them and leaves the table unchanged.
void modifierArticle(TableArticles& a) {
  int32_t ref, i;
  float poids, volume, prix;
  affichModifierArticle(ref, poids, volume, prix);
  rechercheRefArticle(a.ref, ref, i, a.nb_articles);
  if (i < 0) return;
  a.poids[i] = poids;
  a.volume[i] = volume;
  a.prix[i] = prix;
}

// Writes index on both paths, which lets callers pass an uninitialised variable and then test its
// sign.
void rechercheRefArticle(std::span<const int32_t> refs, int32_t ref, int32_t& index, int32_t nb) {
  index = trouver_index_article(ref, refs, nb);
  if (index < 0) signaler("\t Article non trouvé.\n");
}
