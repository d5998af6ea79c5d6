// Ajout d'une ligne au panier, sous les limites de charge, de volume et de budget.
#include "client/panier_ajout.h"

#include <cmath>

#include "client/cagnotte.h"
#include "console/ecriture.h"

namespace {

// Chiffres de la ligne proposée : poids W, volume V et prix P.
struct Ligne {
  float poids, volume, prix;
};

float depassement(float valeur, float limite) { return valeur > limite ? valeur - limite : 0; }

// Affiche l'avertissement des limites dépassées ; renvoie false s'il n'y en a aucune.
bool refuser_si_depassement(const Ligne& ligne, float volume_max, float charge_max, float budget) {
  const float charge = depassement(ligne.poids, charge_max);
  const float volume = depassement(ligne.volume, volume_max);
  const float prix = budget > 0 ? depassement(ligne.prix, budget) : 0;
  if (charge == 0 && volume == 0 && prix == 0) return false;
  ecrire_texte("Attention : \n");
  if (charge != 0) ecrire("\tDépassement de la charge autorisée de %.2f kg \n", charge);
  if (volume != 0) ecrire("\tDépassement du volume autorisé de %.2f litres \n", volume);
  if (prix != 0) ecrire("\tDépassement du budget autorisé de %.2f euros \n", prix);
  ecrire_texte("\n");
  return true;
}

void afficher_resume(const Panier& panier, int32_t ref, int32_t quantite,
                     const TableArticles& articles, int32_t i, const Ligne& ligne, float cagnotte,
                     float volume_max, float charge_max) {
  afficher_contenu_panier(panier);
  ecrire("Référence : %d\nQuantité : %d\n", ref, quantite);
  ecrire_texte("Récap :\n"
               "Réf   Qté   Poids   Vol     PrixU   PoidsTot   VolTot   PrixTot   Cagnotte\n");
  ecrire("%d   %d     %.2f        %.2f      %.2f     %.2f           %.2f      %.2f      %.2f\n",
         ref, quantite, articles.poids[i], articles.volume[i], articles.prix[i], ligne.poids,
         ligne.volume, ligne.prix, cagnotte);
  afficher_totaux(ligne.prix, cagnotte, ligne.volume, volume_max - ligne.volume, ligne.poids,
                  charge_max - ligne.poids);
}

}  // namespace

void ajouter_article_au_panier(int32_t num_client, const TableArticles& articles,
                               TableClients& clients, float volume_max, float charge_max,
                               Panier& panier, float budget) {
  const int32_t i = saisir_reference(
      "Entrez la référence de l'article : ",
      "ERREUR : Article non trouvé. Veuillez entrer une référence valide : ", articles.ref,
      articles.nb_articles);
  const int32_t ref = articles.ref[i];
  const int32_t quantite = saisir_quantite();
  if (panier.nb_lignes >= CAPACITE_TABLE) {
    ecrire("Attention : \n\tLe panier est plein (%d lignes au maximum) \n\n", CAPACITE_TABLE);
    return;
  }
  const float q = static_cast<float>(quantite);
  const Ligne ligne{articles.poids[i] * q, articles.volume[i] * q, articles.prix[i] * q};
  if (refuser_si_depassement(ligne, volume_max, charge_max, budget)) return;
  const bool finie = std::isfinite(ligne.poids) && std::isfinite(ligne.volume) &&
                     std::isfinite(ligne.prix);
  if (!finie || !ajuster_cagnotte_client(clients, num_client, ligne.prix)) {
    ecrire_texte("Attention : \n\tQuantité hors limites \n\n");
    return;
  }
  panier.ref[panier.nb_lignes] = ref;
  panier.quantite[panier.nb_lignes] = quantite;
  ++panier.nb_lignes;
  afficher_resume(panier, ref, quantite, articles, i, ligne, cagnotte_du_client(clients, num_client),
                  volume_max, charge_max);
}
