// Calcul de la cagnotte : crédit de 10 % des achats et déduction au départ.
#include "client/cagnotte.h"

#include <cmath>

#include "console/ecriture.h"

bool ajuster_cagnotte(float& cagnotte, float variation_prix) {
  // The sum stays in double and is rounded to float once: with 5 in the cagnotte, a variation of
  // 20 gives 7, and -20 then brings it back to 5.
  const float nouvelle = static_cast<float>(static_cast<double>(cagnotte) +
                                            TAUX_CAGNOTTE * static_cast<double>(variation_prix));
  if (!std::isfinite(nouvelle)) return false;
  cagnotte = nouvelle;
  return true;
}

bool deduire_cagnotte(int32_t num_client, TableClients& clients, float montant, SoldeFusionne solde) {
  // Written as a negation so that NaN, the value proposer_deduction starts from, is refused along
  // with negatives.
  if (!(montant >= 0)) {
    ecrire_texte("Montant invalide. Impossible de déduire la cagnotte.\n");
    return false;
  }
  const int32_t index = trouver_index_client(num_client, clients.num_client, clients.nb_clients);
  if (index < 0 || !solde.trouve) {
    ecrire_texte("Client non trouvé. Impossible de déduire la cagnotte.\n");
    return false;
  }
  if (solde.cagnotte < montant) {
    ecrire_texte("Cagnotte insuffisante. Impossible de déduire la cagnotte.\n");
    return false;
  }
  // The test used `solde` but the session's row is reduced, so it can go negative: row 10, solde
  // 30, montant 20 leaves -10. proposer_deduction then calls garder_le_solde_positif.
  clients.cagnotte[index] -= montant;
  return true;
}

bool deduire_cagnotte(int32_t num_client, TableClients& clients, float montant) {
  const int32_t index = trouver_index_client(num_client, clients.num_client, clients.nb_clients);
  // The index is tested first, so an absent client never reads the table at a negative position.
  const SoldeFusionne solde = index < 0 ? SoldeFusionne{} : SoldeFusionne{true, clients.cagnotte[index]};
  return deduire_cagnotte(num_client, clients, montant, solde);
}
