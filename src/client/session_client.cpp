// Mise en place d'une session client : identification, budget et limites du véhicule.
#include "client/session_client.h"


#include "console/console.h"
#include "console/ecriture.h"

namespace {

// Lit des numéros jusqu'à celui d'un client du registre ; renvoie son index.
int32_t identifier_client(const TableClients& clients, int32_t& num_client) {
  for (;;) {
    // End of input does not loop here: the read itself ends the program. Text that is not an
    // integer must be discarded before the next read.
    while (!lire_entier_ou_terminer(num_client)) {
      vider_ligne();
      ecrire_texte("ERREUR : Veuillez entrer un numéro de client valide : ");
    }
    const int32_t index = trouver_index_client(num_client, clients.num_client, clients.nb_clients);
    if (index >= 0) return index;
    // Unlike the refusal above, the rest of the line is kept: typing "12 7" with 12 unknown tries
    // 7 next.
    ecrire_texte("Client non trouvé. Veuillez entrer un numéro de client valide : ");
  }
}

// Après l'identification : un client suspendu est refusé, son message dit ;
// sinon le budget, le volume et la charge.
MiseEnPlace mettre_en_place(const TableClients& clients, SessionClient& session) {
  const int32_t index = identifier_client(clients, session.num_client);
  // The index needs no check, since identifier_client returns only once a row is found. On refusal
  // only num_client has been filled in; volume_max and charge_max remain uninitialised, so the
  // session must not be used.
  if (clients.etat[index] == ETAT_SUSPENDU) {
    ecrire_texte("Le client est suspendu et ne peut pas utiliser l'application.\n");
    return CLIENT_REFUSE;
  }
  ecrire_texte("Voulez-vous définir un budget à ne pas dépasser ? (1 pour Oui, 0 pour Non) : ");
  const int32_t veut_budget = saisir_entier_ou_terminer([](int32_t n) { return n == 0 || n == 1; },
                                            "ERREUR : Veuillez entrer 1 pour Oui ou 0 pour Non : ",
                                            VIDER_PUIS_ERREUR);
  // Answering 0 leaves budget at SANS_BUDGET (-1), which limits nothing because only a budget
  // above 0 is compared. A typed budget must be above 0, so it cannot be mistaken for that marker.
  if (veut_budget == 1) {
    ecrire_texte("Entrez le budget à ne pas dépasser : ");
    session.budget = saisir_positif_double_ou_terminer(
        "ERREUR : Veuillez entrer un budget valide (nombre positif) : ", VIDER_PUIS_ERREUR);
  }
  ecrire_texte("Veuillez saisir la taille disponible du véhicule (en litres) : ");
  session.volume_max = saisir_positif_ou_terminer(
      "ERREUR : Veuillez entrer une taille de coffre valide (en litres) : ", VIDER_PUIS_ERREUR);
  ecrire_texte("Veuillez saisir la charge maximale autorisée (en kg) : ");
  session.charge_max = saisir_positif_ou_terminer(
      "ERREUR : Veuillez entrer une charge maximale valide (en kg) : ", VIDER_PUIS_ERREUR);
  return CLIENT_ADMIS;
}

}  // namespace

void configurer_session_client(const TableClients& clients, SessionClient& session) {
  ecrire_texte("Veuillez saisir votre numéro de client : ");
  // terminer does not return, so a caller that gets control back holds a complete session.
  if (mettre_en_place(clients, session) == CLIENT_REFUSE) terminer(STATUT_CLIENT_SUSPENDU);
}

MiseEnPlace identifier_a_la_borne(const TableClients& clients, SessionClient& session) {
  // The refusal is returned rather than ending the program, which lets servir_les_clients move on
  // to the next client.
  return mettre_en_place(clients, session);
}
