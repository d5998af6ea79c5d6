// Ajout d'une ligne au panier, sous les limites de charge, de volume et de budget.
#include "client/panier_ajout.h"

#include <cmath>

#include "client/cagnotte.h"
#include "console/ecriture.h"

namespace {

// Adds one line to the basket. ajouter_article_au_panier reads the reference and the quantity,
// works out the line's figures, goes through the refusals, then credits the balance and appends
// the line. The refusals come before any change, so basket and balance move together or not at
// all. The summary is printed last: it lists the updated basket, but its totals cover the new line
// alone.
void afficher_resume(const Panier& panier, int32_t ref, int32_t quantite,
                     const TableArticles& articles, int32_t i, const ChiffresLigne& ligne,
                     float cagnotte, const SessionClient& session) {
  afficher_contenu_panier(panier);
  ecrire("Référence : %d\nQuantité : %d\n", ref, quantite);
  ecrire_texte("Récap :\n"
               "Réf   Qté   Poids   Vol     PrixU   PoidsTot   VolTot   PrixTot   Cagnotte\n");
  ecrire("%d   %d     %.2f        %.2f      %.2f     %.2f           %.2f      %.2f      %.2f\n",
         ref, quantite, articles.poids[i], articles.volume[i], articles.prix[i], ligne.poids,
         ligne.volume, ligne.prix, cagnotte);
  afficher_totaux(ligne.prix, cagnotte, ligne.volume, session.volume_max - ligne.volume,
                  ligne.poids, session.charge_max - ligne.poids);
}

}  // namespace

void ajouter_article_au_panier(const SessionClient& session, const TableArticles& articles,
                               TableClients& clients, Panier& panier) {
  const int32_t i = saisir_reference(
      "Entrez la référence de l'article : ",
      "ERREUR : Article non trouvé. Veuillez entrer une référence valide : ", articles.ref,
      articles.nb_articles);
  const int32_t ref = articles.ref[i];
  const int32_t quantite = saisir_quantite();
  // Keeps nb_lignes a valid index for the two writes below.
  if (panier.nb_lignes >= CAPACITE_TABLE) {
    ecrire("Attention : \n\tLe panier est plein (%d lignes au maximum) \n\n", CAPACITE_TABLE);
    return;
  }
  const ChiffresLigne ligne = chiffres_ligne(articles, i, quantite);
  if (refuser_si_depassement(ligne, session)) return;
  // With no budget, no limit bounds the price, so one that overflowed to infinity gets this far; a
  // NaN also passes the limit check.
  const bool finie = std::isfinite(ligne.poids) && std::isfinite(ligne.volume) &&
                     std::isfinite(ligne.prix);
  float& cagnotte = cagnotte_du_client(clients, session);
  // ajuster_cagnotte comes last because it is the only test that writes: once it succeeds, nothing
  // below can refuse the line. The short circuit keeps it from running on a figure that is not
  // finite.
  if (!finie || !ajuster_cagnotte(cagnotte, ligne.prix)) {
    ecrire_texte("Attention : \n\tQuantité hors limites \n\n");
    return;
  }
  // The line is appended even if the reference is already present; quantities are not merged.
  panier.ref[panier.nb_lignes] = ref;
  panier.quantite[panier.nb_lignes] = quantite;
  ++panier.nb_lignes;
  afficher_resume(panier, ref, quantite, articles, i, ligne, cagnotte, session);
}
