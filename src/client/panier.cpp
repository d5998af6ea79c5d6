// Le panier du client, son récapitulatif et les pièces de dialogue communes aux opérations du panier.
#include "client/panier.h"

#include <cassert>

#include "console/console.h"
#include "console/ecriture.h"

namespace {

// Provides what the basket operations share: prompts that turn typed input into an index or a
// quantity, the figures of a line, the limit check and the displays. A basket line stores only a
// reference and a quantity, so weights, volumes and prices are looked up in the catalogue each
// time they are needed. The client's balance is likewise found again from the session's number at
// each use.
constexpr const char* ERREUR_REFERENCE = "ERREUR : Veuillez entrer une référence valide (nombre) : ";

// Only text that is not an integer is refused here; whether the reference exists is for
// saisir_reference to check.
int32_t lire_reference() { return saisir_entier_ou_terminer(tout_entier, ERREUR_REFERENCE, VIDER_PUIS_ERREUR); }

bool positif_ou_nul(int32_t quantite) { return quantite >= 0; }

// 0 means the limit is respected, equality included: 12.5 against 10 gives 2.5, 10 against 10
// gives 0. A NaN value also gives 0, because its comparison is false, so finiteness needs its own
// test, as in ajouter_article_au_panier.
float depassement(float valeur, float limite) { return valeur > limite ? valeur - limite : 0; }

int32_t index_client_de_session(const TableClients& clients, const SessionClient& session) {
  const int32_t index =
      trouver_index_client(session.num_client, clients.num_client, clients.nb_clients);
  // With NDEBUG defined this check is compiled out and the index goes straight into the cagnotte
  // array, so a change that removes clients during a session must keep this true.
  assert(index >= 0 && "le client de la session est au registre");
  return index;
}

}  // namespace

void afficher_contenu_panier(const Panier& panier) {
  ecrire_texte("Contenu du panier : ");
  // A reference added twice is printed twice, since each addition has its own line.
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

int32_t index_article_du_panier(const TableArticles& articles, int32_t ref) {
  const int32_t index = trouver_index_article(ref, articles.ref, articles.nb_articles);
  assert(index >= 0 && "toute référence du panier est au catalogue");
  return index;
}

// The result refers to the table entry itself: writing through it changes the balance that the
// final save records.
float& cagnotte_du_client(TableClients& clients, const SessionClient& session) {
  return clients.cagnotte[index_client_de_session(clients, session)];
}

float cagnotte_du_client(const TableClients& clients, const SessionClient& session) {
  return clients.cagnotte[index_client_de_session(clients, session)];
}

ChiffresLigne chiffres_ligne(const TableArticles& articles, int32_t index_article, int32_t quantite) {
  // Floats hold integers exactly only up to 16777216, so a larger quantity may be rounded here.
  const float q = static_cast<float>(quantite);
  // The order must follow the fields of ChiffresLigne: poids, volume, prix. Three units at 2.50
  // give a prix of 7.50.
  return {articles.poids[index_article] * q, articles.volume[index_article] * q,
          articles.prix[index_article] * q};
}

bool refuser_si_depassement(const ChiffresLigne& ligne, const SessionClient& session) {
  const float budget = static_cast<float>(session.budget);
  const float charge = depassement(ligne.poids, session.charge_max);
  const float volume = depassement(ligne.volume, session.volume_max);
  // SANS_BUDGET is -1, so a session without a budget gets 0 here and is never refused on price.
  const float prix = budget > 0 ? depassement(ligne.prix, budget) : 0;
  // The three excesses are computed before anything is printed, so the heading appears once and
  // the client sees each exceeded limit together. With a limit of 50 kg, a line of 60 kg reports
  // 10.00 kg.
  if (charge == 0 && volume == 0 && prix == 0) return false;
  ecrire_texte("Attention : \n");
  if (charge != 0) ecrire("\tDépassement de la charge autorisée de %.2f kg \n", charge);
  if (volume != 0) ecrire("\tDépassement du volume autorisé de %.2f litres \n", volume);
  if (prix != 0) ecrire("\tDépassement du budget autorisé de %.2f euros \n", prix);
  ecrire_texte("\n");
  return true;
}

void affiche_recap_panier(const Panier& panier, const TableArticles& articles,
                          const TableClients& clients, const SessionClient& session) {
  afficher_contenu_panier(panier);
  ecrire_texte("Récap :\nRéf   Qté   Poids   Vol     PrixU   PoidsTot   VolTot   PrixTot\n");
  float total_poids = 0, total_volume = 0, total_prix = 0;
  for (int32_t k = 0; k < panier.nb_lignes; ++k) {
    const int32_t i = index_article_du_panier(articles, panier.ref[k]);
    const ChiffresLigne ligne = chiffres_ligne(articles, i, panier.quantite[k]);
    ecrire("%d\t %d\t %.2f\t %.2f\t %.2f\t %.2f\t %.2f\t %.2f\n", panier.ref[k],
           panier.quantite[k], articles.poids[i], articles.volume[i], articles.prix[i], ligne.poids,
           ligne.volume, ligne.prix);
    total_poids += ligne.poids;
    total_volume += ligne.volume;
    total_prix += ligne.prix;
  }
  // The remaining figures can be negative, because refuser_si_depassement looks at one line at a
  // time: two lines of 40 kg under a limit of 50 kg show -30.00 kg.
  afficher_totaux(total_prix, cagnotte_du_client(clients, session), total_volume,
                  session.volume_max - total_volume, total_poids, session.charge_max - total_poids);
}

int32_t saisir_reference(const char* invite, const char* relance, std::span<const int32_t> refs,
                         int32_t nb) {
  ecrire_texte(invite);
  int32_t ref = lire_reference();
  // Without this, "101 3" typed at the first prompt would leave 3 to be taken as the answer to the
  // next one.
  vider_ligne();
  int32_t index;
  while ((index = trouver_index_article(ref, refs, nb)) < 0) {
    ecrire_texte(relance);
    // Here the rest of the line stays: after an unknown reference, "102 4" gives 102 now and
    // leaves 4 for the next read, which is the quantity when adding an article.
    ref = lire_reference();
  }
  return index;
}

int32_t saisir_quantite() {
  ecrire_texte("Entrez la quantité : ");
  // 0 is a valid quantity, so a line may exist with no units and no price.
  const int32_t quantite = saisir_entier_ou_terminer(
      positif_ou_nul, "ERREUR : Veuillez entrer une quantité valide (nombre) : ", VIDER_PUIS_ERREUR);
  vider_ligne();
  return quantite;
}
