// Le panier du client, son récapitulatif et les pièces de dialogue communes aux opérations du panier.
#pragma once

#include <array>
#include <cstdint>
#include <span>

#include "donnees/tables.h"

struct Panier {
  std::array<int32_t, CAPACITE_TABLE> ref;
  std::array<int32_t, CAPACITE_TABLE> quantite;
  int32_t nb_lignes = 0;
};

// Affiche le panier ligne à ligne, avec ses totaux, ce qui reste des limites
// du véhicule et la cagnotte du client. Ne change rien.
void affiche_recap_panier(const Panier& panier, const TableArticles& articles,
                          const TableClients& clients, float volume_max, float charge_max,
                          int32_t num_client);

// "Contenu du panier : " suivi de la référence de chaque ligne.
void afficher_contenu_panier(const Panier& panier);

// Les six lignes de totaux communes au récapitulatif et au résumé d'un ajout.
void afficher_totaux(float prix, float cagnotte, float volume, float volume_restant, float charge,
                     float charge_restante);

// Cagnotte du client dans le registre, 0 s'il en est absent.
float cagnotte_du_client(const TableClients& clients, int32_t num_client);

// Affiche `invite`, lit une référence (la suite de sa ligne est jetée), puis,
// tant qu'aucune des `nb` premières entrées de `refs` ne la contient, affiche
// `relance` et lit une autre référence (sans jeter la suite). Renvoie l'index trouvé.
int32_t saisir_reference(const char* invite, const char* relance, std::span<const int32_t> refs,
                         int32_t nb);

// Affiche "Entrez la quantité : " et lit un entier quelconque ; la suite de sa ligne est jetée.
int32_t saisir_quantite();
