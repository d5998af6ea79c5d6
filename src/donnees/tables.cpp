// Le catalogue des articles et le registre des clients en mémoire, avec leurs recherches.
#include "donnees/tables.h"

namespace {

// Adding appends and removing keeps the order, so keys are never sorted and the scan must be
// linear; nb must not exceed the column's size.
int32_t trouver_index(int32_t cle, std::span<const int32_t> colonne, int32_t nb) {
  for (int32_t i = 0; i < nb; ++i) {
    if (colonne[i] == cle) return i;
  }
  return -1;
}

}  // namespace

int32_t trouver_index_article(int32_t ref, std::span<const int32_t> colonne, int32_t nb) {
  return trouver_index(ref, colonne, nb);
}

int32_t trouver_index_client(int32_t num_client, std::span<const int32_t> colonne, int32_t nb) {
  return trouver_index(num_client, colonne, nb);
}

void ajouter_article(TableArticles& table, int32_t ref, float poids, float volume, float prix) {
  const int32_t i = table.nb_articles;
  // The count doubles as the next free index: at 100 rows, i is 100, one past the last slot.
  if (i >= CAPACITE_TABLE) return;
  table.ref[i] = ref;
  table.poids[i] = poids;
  table.volume[i] = volume;
  table.prix[i] = prix;
  ++table.nb_articles;
}

void ajouter_client(TableClients& table, int32_t num_client, float cagnotte, int32_t etat) {
  const int32_t i = table.nb_clients;
  if (i >= CAPACITE_TABLE) return;
  table.num_client[i] = num_client;
  table.cagnotte[i] = cagnotte;
  table.etat[i] = etat;
  ++table.nb_clients;
}

void retirer_article(TableArticles& t, int32_t index) {
  // Every column must be passed, or a ref would end up beside another article's price.
  retirer_ligne(index, t.nb_articles, t.ref, t.poids, t.volume, t.prix);
}

void retirer_client(TableClients& t, int32_t index) {
  // Removing the last row copies nothing; its old values stay beyond the reduced count.
  retirer_ligne(index, t.nb_clients, t.num_client, t.cagnotte, t.etat);
}
