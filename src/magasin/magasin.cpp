// Les fichiers de données vus d'une session : chargement et sauvegarde du
// catalogue et du registre, et le seul endroit qui dit sur la sortie d'erreur
// ce que ces fichiers ont rencontré (donnees/ ne fait que le rendre).
#include "magasin/magasin.h"

#include <cerrno>

#include "console/console.h"
#include "donnees/emplacement.h"
#include "donnees/fichiers.h"
#include "plateforme/plateforme.h"

namespace {

const char* chemin_de(const TableArticles&) { return CHEMIN_ARTICLES; }
const char* chemin_de(const TableClients&) { return CHEMIN_CLIENTS; }

void signaler_pas_ordinaire(const char* chemin) {
  signaler("%s : ce n'est pas un fichier ordinaire.\n", chemin);
}

// Message d'un fichier temporaire qui n'a pu être créé, ou dont le dossier
// n'a pu être ouvert : chaque table a le sien.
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

// Dit l'issue d'une sauvegarde du départ et la rend (SAUVEGARDE_...).
template <typename Table>
int dire_issue(const Table& table, const EchecDonnees& echec) {
  const char* const chemin = chemin_de(table);
  switch (echec.etape) {
    case ETAPE_AUCUNE:
      return SAUVEGARDE_REUSSIE;
    case ETAPE_DOSSIER:
      signaler("%s : enregistré, mais la mise sur disque n'a pas pu être confirmée : %s\n", chemin,
               texte_d_erreur(echec.numero_erreur));
      return SAUVEGARDE_NON_CONFIRMEE;
    case ETAPE_REFUS:
      signaler("%s : non enregistré, ce fichier n'a pas pu être lu au chargement.\n", chemin);
      break;
    case ETAPE_VERROU:
      signaler("%s : non enregistré, le verrou %s n'a pas pu être pris : %s\n", chemin, echec.chemin,
               texte_d_erreur(echec.numero_erreur));
      break;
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
  return SAUVEGARDE_ECHOUEE;
}

// Les sauvegardes d'un départ, préparées, et les verrous de leurs dossiers.
struct Depart {
  VerrousDepart verrous;
  SauvegardePreparee preparees[DOSSIERS_DEPART_MAX];
  int rangs[DOSSIERS_DEPART_MAX];  // rang du dossier de chacune dans `verrous`, -1 sans verrou
  int nb = 0;
};

// Prépare la sauvegarde de la table et inscrit son dossier ; rend son rang dans le départ.
template <typename Table, typename Instantane>
int preparer(Depart& depart, const Table& table, const Instantane& instantane) {
  const int k = depart.nb++;
  SauvegardePreparee& preparee = depart.preparees[k];
  preparer_sauvegarde(table, instantane, preparee);
  depart.rangs[k] = -1;
  if (!preparee.echec.echoue() && !preparee.rien_a_ecrire) {
    depart.rangs[k] = ajouter_dossier_de(depart.verrous, preparee.cible, preparee.echec);
  }
  return k;
}

// Fait la sauvegarde `k` du départ, verrous pris, et la dit.
template <typename Table, typename Instantane>
int enregistrer(const Depart& depart, int k, const Table& table, const Instantane& instantane) {
  const SauvegardePreparee& preparee = depart.preparees[k];
  EchecDonnees echec = preparee.echec;
  if (!echec.echoue() && !preparee.rien_a_ecrire) {
    const int rang = depart.rangs[k];
    echec = depart.verrous.echecs[rang].echoue()
                ? depart.verrous.echecs[rang]
                : enregistrer_prepare(table, instantane, preparee, depart.verrous.dossiers[rang]);
  }
  return dire_issue(table, echec);
}

// Une table seule, comme un départ.
template <typename Table, typename Instantane>
int sauvegarder_seule(const Table& table, const Instantane& instantane) {
  Depart depart;
  const int k = preparer(depart, table, instantane);
  attendre_les_verrous(depart.verrous);
  const SignauxDeFinRetenus retenus;
  const int issue = enregistrer(depart, k, table, instantane);
  lacher_verrous(depart.verrous);  // avant que les signaux soient lâchés
  return issue;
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

void attendre_les_verrous(VerrousDepart& verrous) {
  if (prendre_verrous(verrous, ATTENTE_DITE_MS) != ETIMEDOUT) return;
  signaler("Enregistrement en attente : une autre session enregistre en ce moment...\n");
  prendre_verrous(verrous, ATTENTE_SANS_FIN);
}

IssuesDuDepart sauvegarder_catalogue_et_registre(const TableArticles& articles,
                                                  const InstantaneArticles& instantane_articles,
                                                  const TableClients& clients,
                                                  const InstantaneClients& instantane_clients) {
  Depart depart;
  const int k_articles = preparer(depart, articles, instantane_articles);
  const int k_clients = preparer(depart, clients, instantane_clients);
  attendre_les_verrous(depart.verrous);
  const SignauxDeFinRetenus retenus;
  IssuesDuDepart issues;
  issues.articles = enregistrer(depart, k_articles, articles, instantane_articles);
  issues.clients = enregistrer(depart, k_clients, clients, instantane_clients);
  lacher_verrous(depart.verrous);  // avant que les signaux soient lâchés
  return issues;
}

int sauvegardArticles(const TableArticles& table, const InstantaneArticles& instantane) {
  return sauvegarder_seule(table, instantane);
}

int sauvegarde_clients(const TableClients& table, const InstantaneClients& instantane) {
  return sauvegarder_seule(table, instantane);
}
