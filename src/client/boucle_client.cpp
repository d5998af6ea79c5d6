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
// que l'entier 1 vaut non ; un montant illisible n'est pas déduit.
void proposer_deduction(const SessionClient& session, TableClients& clients) {
  ecrire_texte(
      "Voulez-vous déduire de votre cagnotte avant de quitter ? (1 pour Oui, 0 pour Non) : ");
  int32_t reponse;
  // This reader does not end the program at end of input, unlike the ones used by the menu. Input
  // that stops here counts as a no, and the session still goes on to its save.
  if (lire_entier_ou_fin(reponse) != LECTURE_OK || reponse != 1) return;
  ecrire_texte("Entrez le montant à déduire de votre cagnotte : ");
  // The result of the read is ignored: if montant is left untouched it is still NaN, which
  // deduire_cagnotte refuses because NaN >= 0 is false.
  float montant = std::numeric_limits<float>::quiet_NaN();
  lire_decimal_ou_fin(montant);
  if (deduire_cagnotte(session.num_client, clients, montant)) {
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

int global_client() {
  TableArticles articles;
  InstantaneArticles instantane_articles;
  TableClients clients;
  InstantaneClients instantane_clients;
  Panier panier;
  SessionClient session;
  charger_tables(articles, instantane_articles, clients, instantane_clients);
  configurer_session_client(clients, session);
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
  proposer_deduction(session, clients);
  // Must stay just before the save: it flushes the output while a failure can still end the
  // session with nothing recorded. From then on, a broken output no longer interrupts the save.
  commencer_les_sauvegardes();
  const int issue = sauvegarde_clients(clients, instantane_clients);
  ecrire_texte("Au revoir !\n");
  return issue == SAUVEGARDE_REUSSIE ? STATUT_NORMAL : STATUT_ECHEC_SAUVEGARDE;
}
