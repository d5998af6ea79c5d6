// Le catalogue des articles et le registre des clients en mémoire, avec leurs recherches.
#pragma once

#include <array>
#include <cstdint>
#include <span>

constexpr int32_t CAPACITE_TABLE = 100;
constexpr int32_t ETAT_ACTIF = 0;
constexpr int32_t ETAT_SUSPENDU = 1;

// Une ligne du catalogue, telle que le fichier l'écrit.
struct Article {
  int32_t ref;
  float poids, volume, prix;  // kg, litres et euros par unité
};

// Une ligne du registre, telle que le fichier l'écrit.
struct Client {
  int32_t num_client;
  float cagnotte;  // euros
  int32_t etat;    // ETAT_ACTIF, ETAT_SUSPENDU ou valeur lue
};

struct TableArticles {
  std::array<int32_t, CAPACITE_TABLE> ref;
  std::array<float, CAPACITE_TABLE> poids;   // kg par unité
  std::array<float, CAPACITE_TABLE> volume;  // litres par unité
  std::array<float, CAPACITE_TABLE> prix;    // euros par unité
  int32_t nb_articles = 0;
};

struct TableClients {
  std::array<int32_t, CAPACITE_TABLE> num_client;
  std::array<float, CAPACITE_TABLE> cagnotte;  // euros
  std::array<int32_t, CAPACITE_TABLE> etat;    // ETAT_ACTIF, ETAT_SUSPENDU ou valeur lue
  int32_t nb_clients = 0;
};

// Index de la première des `nb` premières lignes de `colonne` qui vaut `cle`, ou -1.
int32_t trouver_index_article(int32_t ref, std::span<const int32_t> colonne, int32_t nb);
int32_t trouver_index_client(int32_t num_client, std::span<const int32_t> colonne, int32_t nb);

// Ajoute une ligne à l'index nb_articles (nb_clients) ; une table pleine
// reste telle quelle (chaque appelant a vérifié la place avant).
void ajouter_article(TableArticles& table, int32_t ref, float poids, float volume, float prix);
void ajouter_client(TableClients& table, int32_t num_client, float cagnotte, int32_t etat);

// Retire la ligne `index` (0 ≤ index < nb) de colonnes parallèles : les lignes
// suivantes descendent d'une place et `nb` diminue de un.
template <typename... Colonnes>
void retirer_ligne(int32_t index, int32_t& nb, Colonnes&... colonnes) {
  for (int32_t k = index; k + 1 < nb; ++k) ((colonnes[k] = colonnes[k + 1]), ...);
  --nb;
}

void retirer_article(TableArticles& table, int32_t index);
void retirer_client(TableClients& table, int32_t index);
