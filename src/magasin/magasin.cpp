// Les fichiers de données vus d'une session : chargement et sauvegarde du
// catalogue et du registre, et le seul endroit qui dit sur la sortie d'erreur
// ce que ces fichiers ont rencontré (donnees/ ne fait que le rendre).
#include "magasin/magasin.h"

#include "console/console.h"
#include "donnees/fichiers.h"

namespace {

const char* chemin_de(const TableArticles&) { return CHEMIN_ARTICLES; }
const char* chemin_de(const TableClients&) { return CHEMIN_CLIENTS; }

void signaler_pas_ordinaire(const char* chemin) {
  signaler("%s : ce n'est pas un fichier ordinaire.\n", chemin);
}

// Message d'un fichier temporaire qui n'a pu être créé, ou d'un dossier qui
// n'a pu être verrouillé : chaque table a le sien.
void signaler_creation(const TableArticles&, const EchecDonnees&) {
  signaler("\n Problème ouverture ficher\n");
}
void signaler_creation(const TableClients&, const EchecDonnees& echec) {
  signaler_errno("fopen", echec.numero_erreur);
}

template <typename Table, typename Instantane>
int32_t charger(Table& table, Instantane& instantane, int32_t capacite) {
  const char* const chemin = chemin_de(table);
  const CompteRenduChargement compte = charger_fichier(table, instantane, capacite);
  if (compte.echec.echoue()) {
    if (compte.echec.cause == CAUSE_PAS_ORDINAIRE) {
      signaler_pas_ordinaire(chemin);
    } else {
      signaler_errno("fopen", compte.echec.numero_erreur);
    }
  } else if (compte.ligne_illisible != 0) {
    signaler("%s : ligne %lld illisible, la suite du fichier est conservée telle quelle.\n", chemin,
             static_cast<long long>(compte.ligne_illisible));
  } else if (compte.plein) {
    signaler("Tableau plein");
  }
  return compte.nb_lignes;
}

template <typename Table, typename Instantane>
int sauvegarder(const Table& table, const Instantane& instantane) {
  const char* const chemin = chemin_de(table);
  const EchecDonnees echec = enregistrer_fichier(table, instantane);
  switch (echec.etape) {
    case ETAPE_AUCUNE:
      return 0;
    case ETAPE_REFUS:
      signaler("%s : non enregistré, ce fichier n'a pas pu être lu au chargement.\n", chemin);
      break;
    case ETAPE_VERROU:
    case ETAPE_CREATION:
      signaler_creation(table, echec);
      break;
    default:
      if (echec.cause == CAUSE_PAS_ORDINAIRE) {
        signaler_pas_ordinaire(chemin);
      } else {
        signaler_errno(chemin, echec.numero_erreur);
      }
      break;
  }
  return -1;
}

}  // namespace

int32_t chargementArticles(TableArticles& table, InstantaneArticles& instantane, int32_t capacite) {
  return charger(table, instantane, capacite);
}

int32_t charger_clients(TableClients& table, InstantaneClients& instantane, int32_t capacite) {
  return charger(table, instantane, capacite);
}

void charger_tables(TableArticles& articles, InstantaneArticles& instantane_articles,
                    TableClients& clients, InstantaneClients& instantane_clients) {
  chargementArticles(articles, instantane_articles, CAPACITE_TABLE);
  charger_clients(clients, instantane_clients, CAPACITE_TABLE);
}

int sauvegardArticles(const TableArticles& table, const InstantaneArticles& instantane) {
  return sauvegarder(table, instantane);
}

int sauvegarde_clients(const TableClients& table, const InstantaneClients& instantane) {
  return sauvegarder(table, instantane);
}
