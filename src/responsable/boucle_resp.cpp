// La session du responsable : menu à onze entrées sur le catalogue et le registre.
#include "responsable/boucle_resp.h"

#include "console/console.h"
#include "console/ecriture.h"
#include "magasin/magasin.h"
#include "responsable/articles_admin.h"
#include "responsable/clients_admin.h"

namespace {

// Drives one manager session: both tables are loaded once, menu choices are applied to them in
// memory, and leaving the menu saves them. The snapshots filled at loading are kept untouched
// through the loop and handed to the save with the edited tables. The highest choice is both the
// upper bound accepted by the menu and the value that ends the loop, so edits reach the files only
// through that exit.
constexpr int32_t CHOIX_MAX = 11;

// Enregistre les deux tables et confirme chaque fichier remplacé (même si sa
// mise sur disque n'a pu être confirmée) ; renvoie true si les deux ont réussi.
bool enregistrer(const TableArticles& articles, const InstantaneArticles& instantane_articles,
                 const TableClients& clients, const InstantaneClients& instantane_clients) {
  commencer_les_sauvegardes();
  const IssuesDuDepart issues =
      sauvegarder_catalogue_et_registre(articles, instantane_articles, clients, instantane_clients);
  // The messages and the result use different tests: an outcome that is neither SAUVEGARDE_ECHOUEE
  // nor SAUVEGARDE_REUSSIE still prints its confirmation, yet makes the function return false.
  if (issues.articles != SAUVEGARDE_ECHOUEE) ecrire_texte("Sauvegarde des articles effectuée.\n");
  if (issues.clients != SAUVEGARDE_ECHOUEE) ecrire_texte("Sauvegarde des clients effectuée.\n");
  ecrire_texte("Au revoir !\n");
  return issues.articles == SAUVEGARDE_REUSSIE && issues.clients == SAUVEGARDE_REUSSIE;
}

// Choice 11 has no case because the session loop stops before calling this. The result of
// ajouterArticle is ignored, as it has already reported any refusal.
void executer(int32_t choix, TableArticles& articles, TableClients& clients) {
  switch (choix) {
    case 0: ecrire_texte("Veuillez entrer un choix valide ! \n"); break;
    case 1: affichArticles(articles); break;
    case 2: affichUnArticle(articles); break;
    case 3: affichUnClient(clients); break;
    case 4: affichClients(clients); break;
    case 5: ajouterArticle(articles, CAPACITE_TABLE); break;
    case 6: supprimerArticle(articles); break;
    case 7: modifierArticle(articles); break;
    case 8: ajouterClient(clients, CAPACITE_TABLE); break;
    case 9: affichModifClient(clients); break;
    case 10: suppressionClient(clients); break;
  }
}

}  // namespace

void affiche_resp() {
  ecrire_texte(ENTETE_MENU);
  ecrire_texte("||\t1 : Afficher les articles\t\t\t\t||\n"
               "||\t2 : Afficher un article\t\t\t\t\t||\n"
               "||\t3 : Afficher un client\t\t\t\t\t||\n"
               "||\t4 : Afficher les clients\t\t\t\t||\n"
               "||\t5 : Ajouter un article\t\t\t\t\t||\n"
               "||\t6 : Supprimer un article\t\t\t\t||\n"
               "||\t7 : Modifier un article\t\t\t\t\t||\n"
               "||\t8 : Ajouter un client\t\t\t\t\t||\n"
               "||\t9 : Modifier le statut du client\t\t\t||\n"
               "||\t10 : Supprimer un client\t\t\t\t||\n"
               "||\t11 : Quittez.\t\t\t\t\t\t||\n"
               "+----------------------------------------------------------------+\n");
}

void menu_resp(int32_t& choix) {
  affiche_resp();
  ecrire_texte("Vous choisissez: ");
  // The range is checked only after a successful read, thanks to the short-circuit. 12 and -1
  // bring the menu back, while 0 passes and gets its error message from executer.
  while (!lire_entier_ou_terminer(choix) || choix < 0 || choix > CHOIX_MAX) {
    vider_ligne();
    affiche_resp();
    ecrire_texte("Veuillez entrer un choix valide : ");
  }
}

int global_resp() {
  TableArticles articles;
  InstantaneArticles instantane_articles;
  TableClients clients;
  InstantaneClients instantane_clients;
  charger_tables(articles, instantane_articles, clients, instantane_clients);
  int32_t choix;
  // The menu runs before each test of choix, which gives the variable its first value and keeps 11
  // from reaching executer.
  for (menu_resp(choix); choix != CHOIX_MAX; menu_resp(choix)) executer(choix, articles, clients);
  // Both saves must succeed fully for STATUT_NORMAL; one unconfirmed or failed table is enough for
  // STATUT_ECHEC_SAUVEGARDE.
  return enregistrer(articles, instantane_articles, clients, instantane_clients)
             ? STATUT_NORMAL
             : STATUT_ECHEC_SAUVEGARDE;
}
