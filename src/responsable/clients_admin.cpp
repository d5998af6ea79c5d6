// Administration du registre : montrer, lister, ajouter, suspendre ou réactiver, et supprimer des clients.
#include "responsable/clients_admin.h"

#include "console/console.h"
#include "console/ecriture.h"

namespace {

// Yes is 0 and no is 1, the reverse of a C++ truth value, so a reply has to be compared with these
// names and not tested as a boolean.
constexpr int32_t OUI = 0;
constexpr int32_t NON = 1;
constexpr const char* ENTETE_CLIENTS = "\t NumClient\t Cagnotte\t Etat\n";
constexpr const char* ERREUR_NUMERO = "\t Veuillez entrez un numéro valide !\n";

bool positif(int32_t n) { return n > 0; }

// Lit une réponse 0 (Oui) ou 1 (Non). Un nombre refusé est consommé seul ;
// un texte qui n'est pas un nombre fait aussi jeter la ligne.
int32_t lire_oui_non() {
  int32_t reponse;
  for (;;) {
    const bool lu = lire_entier_ou_terminer(reponse);
    // `lu` is tested first because `reponse` has no initial value. Only 0 or 1 leaves the loop, so
    // callers that rule out NON can take the answer as yes.
    if (lu && (reponse == OUI || reponse == NON)) return reponse;
    ecrire_texte("\t Veuillez entrer un choix valide ! \n");
    if (!lu) vider_ligne();
  }
}

// Demande un numéro de client ; renvoie l'index de sa ligne, ou -1 après
// avoir dit qu'il n'a pas été trouvé.
int32_t demander_client(const TableClients& c) {
  ecrire_texte("\tEntrez le numéro du client : ");
  // Any integer is accepted here, unlike the prompts that use `positif`: 0 or -5 goes on to the
  // search and is reported as not found unless a row carries it.
  const int32_t numero = saisir_entier_ou_terminer(tout_entier, ERREUR_NUMERO, VIDER_PUIS_ERREUR);
  const int32_t i = trouver_index_client(numero, c.num_client, c.nb_clients);
  if (i < 0) ecrire("\t Le client %d n'a pas été trouvé. \n", numero);
  return i;
}

}  // namespace

void affichUnClient(const TableClients& c) {
  ecrire_texte("\tVeuillez entrer le numéro du client à rechercher\n");
  const int32_t numero = saisir_entier_ou_terminer(positif, ERREUR_NUMERO, ERREUR_PUIS_VIDER);
  // Printed before the search, so the header also appears above "Client introuvable".
  ecrire_texte(ENTETE_CLIENTS);
  const int32_t i = trouver_index_client(numero, c.num_client, c.nb_clients);
  if (i < 0) {
    ecrire_texte("Client introuvable\n");
    return;
  }
  ecrire("\t %d\t\t %.2f\t %d\n\n", c.num_client[i], c.cagnotte[i], c.etat[i]);
}

void affichClients(const TableClients& c) {
  ecrire_texte("\t Liste des clients\n");
  ecrire_texte(ENTETE_CLIENTS);
  for (int32_t i = 0; i < c.nb_clients; ++i) {
    ecrire("\t %d\t\t %.2f\t\t %d\n\n", c.num_client[i], c.cagnotte[i], c.etat[i]);
  }
  ecrire_texte("\t Fin de la liste !\n");
}

bool affichAjoutClient(std::span<const int32_t> num_client, int32_t nb, int32_t& numero) {
  ecrire_texte("\t Veuillez entrer le numéro du nouveau client\n");
  numero = saisir_entier_ou_terminer(positif, "Entrez un numéro valide !\n", ERREUR_PUIS_VIDER);
  // Index 0 is a valid row, hence `>= 0`. `numero` is already set whichever result is returned.
  return trouver_index_client(numero, num_client, nb) >= 0;
}

void ajouterClient(TableClients& c, int32_t capacite) {
  int32_t numero;
  const bool existe = affichAjoutClient(c.num_client, c.nb_clients, numero);
  // Tested after the prompt and before the duplicate: with `capacite` 3 and three rows, typing a
  // number already present still gives "Tableau plein !". The last branch therefore runs only
  // while a row is free and the number is new.
  if (c.nb_clients >= capacite) {
    signaler("Tableau plein !");
  } else if (existe) {
    signaler("\t /!/ Client déjà existant. /!/\n");
  } else {
    ajouter_client(c, numero, 0.0f, ETAT_ACTIF);
  }
}

void affichModifClient(TableClients& c) {
  const int32_t i = demander_client(c);
  if (i < 0) return;
  // Taken once, before the question, so that the question, the new state and the final message all
  // agree even though line `i` changes in between.
  const bool actif = c.etat[i] == ETAT_ACTIF;
  if (actif) {
    ecrire_texte("\t La cagnotte du client n'est pas suspendu, voulez-vous le suspendre ?\n"
                 " ( Oui = 0 / Non = 1 )\n ");
  } else {
    ecrire("\t La cagnotte du client %d est suspendue, voulez-vous l'activer à nouveau ?\n"
           " ( Oui = 0 / Non = 1 )\n",
           c.num_client[i]);
  }
  if (lire_oui_non() == NON) {
    ecrire_texte("\t La cagnotte n'a pas été changé. Au revoir ! \n");
    return;
  }
  c.etat[i] = actif ? ETAT_SUSPENDU : ETAT_ACTIF;
  ecrire_texte(actif ? "\t La cagnotte est maintenant suspendu\n"
                     : "\t La cagnotte n'est plus suspendu\n");
}

void suppressionClient(TableClients& c) {
  const int32_t i = demander_client(c);
  if (i < 0) return;
  ecrire_texte("\tÊtes-vous sur de vouloir supprimer ce client ? ( Oui = 0 / Non = 1 )\n");
  // Copied before the removal, since row `i` no longer stands for this client afterwards and the
  // last message still needs the number.
  const int32_t numero = c.num_client[i];
  if (lire_oui_non() == NON) {
    ecrire("\t Le client %d n'a pas été supprimé.\n", numero);
    return;
  }
  retirer_client(c, i);
  ecrire("Le client %d a été supprimé.\n", numero);
}
