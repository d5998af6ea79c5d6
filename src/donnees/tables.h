// Le catalogue des articles et le registre des clients en mémoire, avec leurs recherches.
#pragma once

#include <array>
#include <cstdint>
#include <span>

#include "donnees/descripteur.h"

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

// Texte d'un fichier de données que le chargement a laissé hors de la table :
// les octets [debut, fin) du fichier lu (fin : sa taille à l'ouverture), qui
// reste ouvert pour qu'une sauvegarde les recopie après les lignes même si le
// fichier a été remplacé entre-temps. Le reliquat possède son descripteur et
// le ferme ; debut == fin quand tout le fichier est entré dans la table. Les
// lignes lues sont les octets [marque, debut) : marque vaut 3 quand le
// fichier commence par la marque d'ordre UTF-8, qu'aucune sauvegarde ne réécrit.
struct Reliquat {
  Descripteur fichier;
  int64_t marque = 0;
  int64_t debut = 0;
  int64_t fin = 0;

  bool present() const { return fichier.ouvert() && debut < fin; }
};

// Ce qui distingue une version d'un fichier d'une autre : le même fichier,
// de même taille, ni modifié ni touché depuis.
struct Identite {
  uint64_t dispositif = 0, inode = 0;
  int64_t taille = 0;
  int64_t modification_ns = 0, changement_ns = 0;

  bool operator==(const Identite&) const = default;
};

// Ce que le chargement a appris du fichier d'une table.
enum EtatChargement {
  FICHIER_ABSENT,     // pas de fichier : la table part vide, la sauvegarde le crée
  FICHIER_CHARGE,     // fichier lu (éventuellement avec un reliquat)
  FICHIER_ILLISIBLE,  // fichier présent mais illisible : jamais écrit par-dessus
};

// Les lignes d'une table telles que le chargement les a lues, pour que la
// sauvegarde distingue ce que la session a changé de ce qu'une autre a écrit.
template <typename Ligne>
struct Origine {
  EtatChargement etat = FICHIER_ABSENT;
  std::array<Ligne, CAPACITE_TABLE> lignes;
  int32_t nb_lignes = 0;
  Reliquat reliquat;  // le fichier chargé, tenu ouvert
  Identite identite;  // le fichier chargé tel qu'il était
};

struct TableArticles {
  std::array<int32_t, CAPACITE_TABLE> ref;
  std::array<float, CAPACITE_TABLE> poids;   // kg par unité
  std::array<float, CAPACITE_TABLE> volume;  // litres par unité
  std::array<float, CAPACITE_TABLE> prix;    // euros par unité
  int32_t nb_articles = 0;
  Origine<Article> origine;
};

struct TableClients {
  std::array<int32_t, CAPACITE_TABLE> num_client;
  std::array<float, CAPACITE_TABLE> cagnotte;  // euros
  std::array<int32_t, CAPACITE_TABLE> etat;    // ETAT_ACTIF, ETAT_SUSPENDU ou valeur lue
  int32_t nb_clients = 0;
  Origine<Client> origine;
};

// Index de la première des `nb` premières lignes de `colonne` qui vaut `cle`, ou -1.
int32_t trouver_index_article(int32_t ref, std::span<const int32_t> colonne, int32_t nb);
int32_t trouver_index_client(int32_t num_client, std::span<const int32_t> colonne, int32_t nb);

// Ajoute une ligne à l'index nb_articles (nb_clients). Renvoie false, sans
// rien changer, quand la table est pleine.
bool ajouter_article(TableArticles& table, int32_t ref, float poids, float volume, float prix);
bool ajouter_client(TableClients& table, int32_t num_client, float cagnotte, int32_t etat);

// Ligne `i` (0 ≤ i < nombre de lignes) d'une table.
Article ligne(const TableArticles& table, int32_t i);
Client ligne(const TableClients& table, int32_t i);

// Retire la ligne `index` (0 ≤ index < nb) de colonnes parallèles : les lignes
// suivantes descendent d'une place et `nb` diminue de un.
template <typename... Colonnes>
void retirer_ligne(int32_t index, int32_t& nb, Colonnes&... colonnes) {
  for (int32_t k = index; k + 1 < nb; ++k) ((colonnes[k] = colonnes[k + 1]), ...);
  --nb;
}

void retirer_article(TableArticles& table, int32_t index);
void retirer_client(TableClients& table, int32_t index);
