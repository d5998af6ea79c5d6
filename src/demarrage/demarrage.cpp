// Choix de l'interface au démarrage du programme.
#include "demarrage/demarrage.h"

#include "client/borne.h"
#include "client/boucle_client.h"
#include "console/console.h"
#include "console/ecriture.h"
#include "plateforme/plateforme.h"
#include "responsable/boucle_resp.h"
#include "responsable/connexion.h"

// Runs one session, for the manager or for clients, and turns its result into the exit status.
// Both entry points set up the console before the first prompt and hand their status to
// finir_sortie last, once the session has returned.
int32_t choixInterface() {
  ecrire_texte("Choix de l'interface: \n"
               "1. Interface 'responsable': Pour les responsables\n"
               "2. Interface 'Client'     : Pour les clients\n"
               "Vous choisissez l'interface n°: ");
  const int32_t choix = saisir_entier_ou_terminer(
      [](int32_t n) { return n == INTERFACE_RESPONSABLE || n == INTERFACE_CLIENT; },
      "ERREUR : Veuillez entrer un choix valide (1 ou 2) : Vous choisissez l'interface n°: ",
      ERREUR_PUIS_VIDER);
  // Only 1 or 2 gets this far, so one comparison is enough to tell them apart.
  ecrire_texte(choix == INTERFACE_RESPONSABLE ? "Vous avez choisi l'interface responsable.\n"
                                              : "Vous avez choisi l'interface client.\n");
  return choix;
}

int lancer_boutique() {
  initialiser_console();
  int statut = STATUT_NORMAL;
  if (choixInterface() == INTERFACE_CLIENT) {
    statut = global_client();
  } else if (affichageConnexion() == CONNEXION_ACCEPTEE) {
    // A login that isn't accepted opens no session and leaves statut at STATUT_NORMAL.
    statut = global_resp();
  }
  return finir_sortie(statut);
}

int lancer_borne() {
  preparer_la_borne();
  initialiser_console();
  // The argument is evaluated first, so serving ends before the output is finished.
  return finir_sortie(servir_les_clients());
}
