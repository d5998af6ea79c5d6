// Mise en place d'une session client : identification, budget et limites du véhicule.
#include "client/session_client.h"

#include <cstdio>

#include "console/console.h"

namespace {

// Lit des numéros jusqu'à celui d'un client du registre ; renvoie son index.
int32_t identifier_client(const TableClients& clients, int32_t& num_client) {
  std::fputs("Veuillez saisir votre numéro de client : ", stdout);
  for (;;) {
    while (!lire_entier(num_client)) {
      vider_ligne();
      std::fputs("ERREUR : Veuillez entrer un numéro de client valide : ", stdout);
    }
    const int32_t index = trouver_index_client(num_client, clients.num_client, clients.nb_clients);
    if (index >= 0) return index;
    std::fputs("Client non trouvé. Veuillez entrer un numéro de client valide : ", stdout);
  }
}

}  // namespace

void configurer_session_client(const TableClients& clients, SessionClient& session) {
  const int32_t index = identifier_client(clients, session.num_client);
  if (clients.etat[index] == ETAT_SUSPENDU) {
    std::fputs("Le client est suspendu et ne peut pas utiliser l'application.\n", stdout);
    terminer(STATUT_CLIENT_SUSPENDU);
  }
  std::fputs("Voulez-vous définir un budget à ne pas dépasser ? (1 pour Oui, 0 pour Non) : ",
             stdout);
  const int32_t veut_budget = saisir_entier([](int32_t n) { return n == 0 || n == 1; },
                                            "ERREUR : Veuillez entrer 1 pour Oui ou 0 pour Non : ",
                                            VIDER_PUIS_ERREUR);
  if (veut_budget == 1) {
    std::fputs("Entrez le budget à ne pas dépasser : ", stdout);
    session.budget = saisir_decimal_positif_double(
        "ERREUR : Veuillez entrer un budget valide (nombre positif) : ", VIDER_PUIS_ERREUR);
  }
  std::fputs("Veuillez saisir la taille disponible du véhicule (en litres) : ", stdout);
  session.volume_max = saisir_decimal_positif(
      "ERREUR : Veuillez entrer une taille de coffre valide (en litres) : ", VIDER_PUIS_ERREUR);
  std::fputs("Veuillez saisir la charge maximale autorisée (en kg) : ", stdout);
  session.charge_max = saisir_decimal_positif(
      "ERREUR : Veuillez entrer une charge maximale valide (en kg) : ", VIDER_PUIS_ERREUR);
}
