// Chargement et sauvegarde du catalogue et du registre dans leurs fichiers texte.
#include "donnees/fichiers.h"

#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <string_view>
#include <unistd.h>

#include "console/console.h"
#include "console/ecriture.h"
#include "console/lecteur.h"
#include "donnees/ecriture_atomique.h"

namespace {

// Plus longue ligne écrite : "%.2f" d'un float fini tient en 43 octets.
constexpr int LONGUEUR_LIGNE_MAX = 160;

struct Article {
  int32_t ref;
  float poids, volume, prix;
};

struct Client {
  int32_t num_client;
  float cagnotte;
  int32_t etat;
};

bool lire_enregistrement(Entree& e, Article& a) {
  return lire_entier(e, a.ref) == LECTURE_OK && lire_decimal(e, a.poids) == LECTURE_OK &&
         lire_decimal(e, a.volume) == LECTURE_OK && lire_decimal(e, a.prix) == LECTURE_OK;
}

bool lire_enregistrement(Entree& e, Client& c) {
  return lire_entier(e, c.num_client) == LECTURE_OK && lire_decimal(e, c.cagnotte) == LECTURE_OK &&
         lire_entier(e, c.etat) == LECTURE_OK;
}

bool ranger(TableArticles& t, const Article& a) {
  return ajouter_article(t, a.ref, a.poids, a.volume, a.prix);
}

bool ranger(TableClients& t, const Client& c) {
  return ajouter_client(t, c.num_client, c.cagnotte, c.etat);
}

int32_t& nombre_de_lignes(TableArticles& t) { return t.nb_articles; }
int32_t& nombre_de_lignes(TableClients& t) { return t.nb_clients; }

void oublier_reliquat(Reliquat& reliquat) {
  if (reliquat.fd >= 0) close(reliquat.fd);
  reliquat = Reliquat{};
}

// Lit les enregistrements de `chemin` dans `table`. Ce qui suit le dernier
// enregistrement rangé (table pleine, ou enregistrement illisible) est gardé
// comme reliquat, le fichier restant ouvert pour la sauvegarde.
template <typename Enregistrement, typename Table>
int32_t charger(const char* chemin, Table& table, int32_t capacite) {
  oublier_reliquat(table.reliquat);
  nombre_de_lignes(table) = 0;
  const int fd = open(chemin, O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    signaler_errno("fopen", errno);
    return -1;
  }
  Entree entree;
  ouvrir_entree(entree, fd, false);
  capacite = std::clamp(capacite, 0, CAPACITE_TABLE);
  while (sauter_blancs(entree)) {
    const int64_t debut = entree.consommes;
    const long long ligne = entree.fins_de_ligne + 1;
    Enregistrement enregistrement;
    const bool entier = lire_enregistrement(entree, enregistrement);
    if (entree.erreur != 0) break;
    if (!entier) {
      signaler("%s : ligne %lld illisible, la suite du fichier est conservée telle quelle.\n",
               chemin, ligne);
    } else if (nombre_de_lignes(table) >= capacite) {
      signaler("Tableau plein");
    } else {
      ranger(table, enregistrement);
      continue;
    }
    table.reliquat = Reliquat{fd, debut};
    return nombre_de_lignes(table);
  }
  if (entree.erreur != 0) {
    close(fd);
    nombre_de_lignes(table) = 0;
    signaler_errno("fopen", entree.erreur);
    return -1;
  }
  close(fd);
  return nombre_de_lignes(table);
}

char texte_sauvegarde[CAPACITE_TABLE * LONGUEUR_LIGNE_MAX];

std::string_view texte_de(const TableArticles& t) {
  size_t taille = 0;
  for (int32_t i = 0; i < t.nb_articles; ++i) {
    taille += formater(texte_sauvegarde + taille, LONGUEUR_LIGNE_MAX, "\t %d\t  %.2f\t %.2f\t %.2f\n",
                       t.ref[i], t.poids[i], t.volume[i], t.prix[i]);
  }
  return {texte_sauvegarde, taille};
}

std::string_view texte_de(const TableClients& t) {
  size_t taille = 0;
  for (int32_t i = 0; i < t.nb_clients; ++i) {
    taille += formater(texte_sauvegarde + taille, LONGUEUR_LIGNE_MAX, "%d %.2f %d\n",
                       t.num_client[i], t.cagnotte[i], t.etat[i]);
  }
  return {texte_sauvegarde, taille};
}

}  // namespace

int32_t chargementArticles(TableArticles& table, int32_t capacite) {
  return charger<Article>(CHEMIN_ARTICLES, table, capacite);
}

int32_t charger_clients(TableClients& table, int32_t capacite) {
  return charger<Client>(CHEMIN_CLIENTS, table, capacite);
}

void charger_tables(TableArticles& articles, TableClients& clients) {
  chargementArticles(articles, CAPACITE_TABLE);
  charger_clients(clients, CAPACITE_TABLE);
}

int sauvegardArticles(const TableArticles& table) {
  switch (remplacer_fichier(CHEMIN_ARTICLES, texte_de(table), table.reliquat)) {
    case ECRITURE_REUSSIE:
      return 0;
    case ECHEC_OUVERTURE:
      signaler("\n Problème ouverture ficher\n");
      return -1;
    default:
      return -1;
  }
}

int sauvegarde_clients(const TableClients& table) {
  switch (remplacer_fichier(CHEMIN_CLIENTS, texte_de(table), table.reliquat)) {
    case ECRITURE_REUSSIE:
      return 0;
    case ECHEC_OUVERTURE:
      signaler_errno("fopen", errno);
      return -1;
    default:
      return -1;
  }
}
