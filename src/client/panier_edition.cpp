// Retrait, changement de quantité et vidage des lignes du panier, avec la correction de la cagnotte.
#include "client/panier_edition.h"

#include <cmath>

#include "client/cagnotte.h"
#include "console/ecriture.h"

// Edits existing basket lines and keeps the balance in step with them. supprimer_article does the
// removal both for the menu choice and for the full reset, while a quantity change corrects the
// balance by the difference only. Credits are not stored with the lines: they are recomputed from
// the catalogue price and the quantity, which relies on prices staying the same during the
// session.
void supprimer_article_du_panier(Panier& panier, TableClients& clients,
                                 const SessionClient& session, const TableArticles& articles) {
  const int32_t k = saisir_reference(
      "Entrez la référence de l'article à supprimer : ",
      "Article non trouvé dans le panier. Veuillez entrer une référence valide : ", panier.ref,
      panier.nb_lignes);
  supprimer_article(panier, panier.ref[k], session, clients, articles);
  ecrire_texte("Article supprimé du panier avec succès.\n");
}

void supprimer_article(Panier& panier, int32_t ref, const SessionClient& session,
                       TableClients& clients, const TableArticles& articles) {
  const int32_t k = trouver_index_article(ref, panier.ref, panier.nb_lignes);
  if (k < 0) return;
  // Price and quantity must be read before retirer_ligne, since entry k no longer describes this
  // line afterwards.
  const float prix = articles.prix[index_article_du_panier(articles, ref)];
  const float quantite = static_cast<float>(panier.quantite[k]);
  retirer_ligne(k, panier.nb_lignes, panier.ref, panier.quantite);
  // Three units at 20 give a variation of -60, which takes 6 off the balance.
  ajuster_cagnotte(cagnotte_du_client(clients, session), -(prix * quantite));
}

void modifier_quantite_article_panier(Panier& panier, TableClients& clients,
                                      const SessionClient& session, const TableArticles& articles) {
  const int32_t k = saisir_reference(
      "Entrez la référence de l'article : ",
      "Article non trouvé dans le panier. Veuillez entrer une référence valide.", panier.ref,
      panier.nb_lignes);
  const int32_t nouvelle = saisir_quantite();
  // i is a position in the catalogue, k one in the basket; they are not interchangeable.
  const int32_t i = index_article_du_panier(articles, panier.ref[k]);
  // La ligne changée passe les mêmes limites qu'une ligne ajoutée, seule.
  if (refuser_si_depassement(chiffres_ligne(articles, i, nouvelle), session)) return;
  // D = (ancienne − nouvelle) × prix ; la cagnotte devient cagnotte − D × TAUX_CAGNOTTE.
  const float d =
      (static_cast<float>(panier.quantite[k]) - static_cast<float>(nouvelle)) * articles.prix[i];
  // Going from 2 to 5 units at 10 gives d = -30, so the balance gains 3; going from 5 to 2 takes 3
  // back. The new quantity is stored only once this correction has been accepted.
  if (!std::isfinite(d) || !ajuster_cagnotte(cagnotte_du_client(clients, session), -d)) {
    ecrire_texte("ERREUR : Quantité hors limites, la quantité n'a pas été modifiée.\n");
    return;
  }
  panier.quantite[k] = nouvelle;
  ecrire_texte("Quantité modifiée avec succès.\n");
}

// Each line goes through supprimer_article because clearing the count alone would leave its credit
// on the balance. The loop ends because the first reference is always found, so each pass removes
// one line.
void reinitialiser_panier(Panier& panier, TableClients& clients, const SessionClient& session,
                          const TableArticles& articles) {
  while (panier.nb_lignes > 0) supprimer_article(panier, panier.ref[0], session, clients, articles);
  panier.nb_lignes = 0;
}
