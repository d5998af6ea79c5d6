// Le panier du client, son récapitulatif et les pièces de dialogue communes aux opérations du panier.
#include "client/panier.h"


#include "console/console.h"
#include "console/ecriture.h"

namespace {

constexpr const char* ERREUR_REFERENCE = "ERREUR : Veuillez entrer une référence valide (nombre) : ";

int32_t lire_reference() { return saisir_entier_ou_terminer(tout_entier, ERREUR_REFERENCE, VIDER_PUIS_ERREUR); }

}  // namespace

void afficher_contenu_panier(const Panier& panier) {
  ecrire_texte("Contenu du panier : ");
  for (int32_t i = 0; i < panier.nb_lignes; ++i) ecrire("%d ", panier.ref[i]);
  ecrire_texte("\n");
}

void afficher_totaux(float prix, float cagnotte, float volume, float volume_restant, float charge,
                     float charge_restante) {
  ecrire("Prix total à payer: %.2f euros\n"
         "Cagnotte totale : %.2f euros\n"
         "Volume utilise : %.2f litres\n"
         "Volume restant : %.2f litres\n"
         "Charge Actuelle: %.2f kg\n"
         "Charge restante: %.2f kg\n",
         prix, cagnotte, volume, volume_restant, charge, charge_restante);
}

float cagnotte_du_client(const TableClients& clients, int32_t num_client) {
  const int32_t index = trouver_index_client(num_client, clients.num_client, clients.nb_clients);
  return index < 0 ? 0.0f : clients.cagnotte[index];
}

void affiche_recap_panier(const Panier& panier, const TableArticles& articles,
                          const TableClients& clients, float volume_max, float charge_max,
                          int32_t num_client) {
  afficher_contenu_panier(panier);
  ecrire_texte("Récap :\nRéf   Qté   Poids   Vol     PrixU   PoidsTot   VolTot   PrixTot\n");
  float total_poids = 0, total_volume = 0, total_prix = 0;
  for (int32_t k = 0; k < panier.nb_lignes; ++k) {
    const int32_t i = trouver_index_article(panier.ref[k], articles.ref, articles.nb_articles);
    const float q = static_cast<float>(panier.quantite[k]);
    const float poids = articles.poids[i] * q;
    const float volume = articles.volume[i] * q;
    const float prix = articles.prix[i] * q;
    ecrire("%d\t %d\t %.2f\t %.2f\t %.2f\t %.2f\t %.2f\t %.2f\n", panier.ref[k],
           panier.quantite[k], articles.poids[i], articles.volume[i], articles.prix[i], poids,
           volume, prix);
    total_poids += poids;
    total_volume += volume;
    total_prix += prix;
  }
  afficher_totaux(total_prix, cagnotte_du_client(clients, num_client), total_volume,
                  volume_max - total_volume, total_poids, charge_max - total_poids);
}

int32_t saisir_reference(const char* invite, const char* relance, std::span<const int32_t> refs,
                         int32_t nb) {
  ecrire_texte(invite);
  int32_t ref = lire_reference();
  vider_ligne();
  int32_t index;
  while ((index = trouver_index_article(ref, refs, nb)) < 0) {
    ecrire_texte(relance);
    ref = lire_reference();
  }
  return index;
}

int32_t saisir_quantite() {
  ecrire_texte("Entrez la quantité : ");
  const int32_t quantite = saisir_entier_ou_terminer(
      tout_entier, "ERREUR : Veuillez entrer une quantité valide (nombre) : ", VIDER_PUIS_ERREUR);
  vider_ligne();
  return quantite;
}
