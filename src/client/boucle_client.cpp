// La session client : chargement, mise en place, menu du panier et départ.
#include "client/boucle_client.h"

#include <limits>

#include "client/cagnotte.h"
#include "client/panier.h"
#include "client/panier_ajout.h"
#include "client/panier_edition.h"
#include "client/session_client.h"
#include "console/console.h"
#include "console/ecriture.h"
#include "magasin/magasin.h"

namespace {

// Runs one client session from loading to saving. global_client owns the tables, the basket and
// the session as local variables and lends them by reference to the other functions, so nothing is
// shared through globals here. It loads the tables, has the session filled in, then hands each
// menu choice to a basket operation until 9 is chosen. Those operations change the client table in
// memory only; the single save at the end records it, after the optional deduction.
constexpr int32_t CHOIX_QUITTER = 9;

// 0 passes too: no case in global_client takes it, so the menu simply comes back. 6, 7 and 8 are
// refused.
bool choix_client_valide(int32_t choix) {
  return (choix >= 0 && choix <= 5) || choix == CHOIX_QUITTER;
}

// Dialogue de départ : chaque lecture est faite une fois. Une réponse autre
// que l'entier 1 vaut non ; un montant illisible n'est pas déduit. Après la
// réponse 1 et un montant positif ou nul, le départ du registre est
// commencé : le montant est testé contre le registre relu sous le verrou,
// gardé jusqu'à la sauvegarde.
void proposer_deduction(const SessionClient& session, TableClients& clients,
                        const InstantaneClients& instantane, DepartRegistre& depart) {
  ecrire_texte(
      "Voulez-vous déduire de votre cagnotte avant de quitter ? (1 pour Oui, 0 pour Non) : ");
  int32_t reponse;
  if (lire_entier_ou_fin(reponse) != LECTURE_OK || reponse != 1) return;
  ecrire_texte("Entrez le montant à déduire de votre cagnotte : ");
  float montant = std::numeric_limits<float>::quiet_NaN();
  lire_decimal_ou_fin(montant);
  // Un montant refusé d'avance (illisible, négatif) ne prend pas le verrou.
  // Le départ commence ici : la sortie est vidée avant le verrou, et ce qui
  // suit n'est écrit qu'après la sauvegarde, pour qu'une sortie arrêtée (Ctrl-S
  // sur un terminal, tube plein) ne fasse pas attendre les autres sessions
  // pendant que le verrou est tenu.
  SoldeFusionne solde;
  if (montant >= 0) {
    commencer_les_sauvegardes();
    solde = commencer_depart_clients(depart, clients, instantane, session.num_client);
  }
  if (deduire_cagnotte(session.num_client, clients, montant, solde)) {
    garder_le_solde_positif(depart, clients, instantane, session.num_client);
    ecrire_texte("Le montant a été déduit de votre cagnotte.\n");
  }
}

}  // namespace

void affiche_client() {
  ecrire_texte(ENTETE_MENU);
  ecrire_texte("||\t1 : Afficher le récapitulatif du panier.\t \t||\n"
               "||\t2 : Ajouter un article au panier.   \t\t\t||\n"
               "||\t3 : Supprimer un article du panier. \t\t\t||\n"
               "||\t4 : Modifier la quantité d'un article du panier. \t||\n"
               "||\t5 : Réinitialiser le panier.\t\t\t\t||\n"
               "||\t9 : Quitter.\t\t\t\t\t\t||\n"
               "+----------------------------------------------------------------+\n");
}

void menu_client(int32_t& choix) {
  affiche_client();
  ecrire_texte("Vous choisissez: ");
  // An accepted choice leaves the rest of its line in the input: typing "2 101" picks choice 2 and
  // then answers the reference prompt with 101.
  choix = saisir_entier_ou_terminer(choix_client_valide, "ERREUR : Veuillez entrer un choix valide : ",
                        VIDER_PUIS_ERREUR);
}

namespace {

// Ce qu'une session client charge à son début : les deux tables et leurs
// instantanés, remplis dès la construction.
struct TablesDuClient {
  TableArticles articles;
  InstantaneArticles instantane_articles;
  TableClients clients;
  InstantaneClients instantane_clients;

  TablesDuClient() { charger_tables(articles, instantane_articles, clients, instantane_clients); }
};

// Du menu jusqu'au choix 9, puis le départ : dialogue, sauvegarde du registre
// et "Au revoir !". Rend l'issue de la sauvegarde.
Sauvegarde faire_ses_courses(TablesDuClient& tables, const SessionClient& session) {
  const TableArticles& articles = tables.articles;
  TableClients& clients = tables.clients;
  const InstantaneClients& instantane_clients = tables.instantane_clients;
  Panier panier;
  int32_t choix;
  for (menu_client(choix); choix != CHOIX_QUITTER; menu_client(choix)) {
    switch (choix) {
      case 1:
        affiche_recap_panier(panier, articles, clients, session);
        break;
      case 2:
        ajouter_article_au_panier(session, articles, clients, panier);
        break;
      case 3:
        supprimer_article_du_panier(panier, clients, session, articles);
        break;
      case 4:
        modifier_quantite_article_panier(panier, clients, session, articles);
        break;
      case 5:
        reinitialiser_panier(panier, clients, session, articles);
        ecrire_texte("Le panier a été réinitialisé.\n");
        break;
    }
  }
  DepartRegistre depart;
  proposer_deduction(session, clients, instantane_clients, depart);
  if (!depart.commence) commencer_les_sauvegardes();
  const Sauvegarde issue = sauvegarde_clients(clients, instantane_clients, depart);
  ecrire_texte("Au revoir !\n");
  return issue;
}

}  // namespace

int global_client() {
  TablesDuClient tables;
  SessionClient session;
  configurer_session_client(tables.clients, session);
  const Sauvegarde issue = faire_ses_courses(tables, session);
  return issue == SAUVEGARDE_REUSSIE ? STATUT_NORMAL : STATUT_ECHEC_SAUVEGARDE;
}

IssueALaBorne client_a_la_borne() {
  TablesDuClient tables;
  SessionClient session;
  if (identifier_a_la_borne(tables.clients, session) == CLIENT_REFUSE) return BORNE_CLIENT_REFUSE;
  switch (faire_ses_courses(tables, session)) {
    case SAUVEGARDE_REUSSIE:
      return BORNE_ENREGISTRE;
    case SAUVEGARDE_NON_CONFIRMEE:
      return BORNE_NON_CONFIRME;
    case SAUVEGARDE_ECHOUEE:
      break;
  }
  return BORNE_NON_ENREGISTRE;
}
