// Le panier du client, son récapitulatif et les pièces de dialogue communes aux opérations du panier.
#pragma once

#include <array>
#include <cstdint>
#include <span>

#include "client/session_client.h"
#include "donnees/tables.h"

struct Panier {
  std::array<int32_t, CAPACITE_TABLE> ref;
  std::array<int32_t, CAPACITE_TABLE> quantite;
  int32_t nb_lignes = 0;
};

// Affiche le panier ligne à ligne, avec ses totaux, ce qui reste des limites
// du véhicule et la cagnotte du client. Ne change rien.
void affiche_recap_panier(const Panier& panier, const TableArticles& articles,
                          const TableClients& clients, const SessionClient& session);

// "Contenu du panier : " suivi de la référence de chaque ligne.
void afficher_contenu_panier(const Panier& panier);

// Les six lignes de totaux communes au récapitulatif et au résumé d'un ajout.
void afficher_totaux(float prix, float cagnotte, float volume, float volume_restant, float charge,
                     float charge_restante);

// Index au catalogue de la référence d'une ligne du panier. Il existe
// toujours : le panier ne reçoit que des références du catalogue, que
// l'interface client ne change jamais.
int32_t index_article_du_panier(const TableArticles& articles, int32_t ref);

// Cagnotte du client de la session. Le registre le contient toujours : la
// mise en place n'admet qu'un numéro du registre, et l'interface client n'en
// retire aucune ligne.
float& cagnotte_du_client(TableClients& clients, const SessionClient& session);
float cagnotte_du_client(const TableClients& clients, const SessionClient& session);

// Chiffres d'une ligne : poids W, volume V et prix P, chacun produit en
// simple précision de la valeur unitaire et de la quantité.
struct ChiffresLigne {
  float poids, volume, prix;
};
ChiffresLigne chiffres_ligne(const TableArticles& articles, int32_t index_article, int32_t quantite);

// Compare la ligne seule aux limites de la session : charge, volume, et
// budget (réduit en simple précision) seulement quand il est supérieur à 0 ;
// une valeur égale à sa limite passe. Si une limite est dépassée, affiche
// "Attention : ", le dépassement de chaque limite franchie (charge, volume,
// budget, dans cet ordre) et une ligne vide, puis renvoie true ; sinon
// n'affiche rien et renvoie false.
bool refuser_si_depassement(const ChiffresLigne& ligne, const SessionClient& session);

// Affiche `invite`, lit une référence (la suite de sa ligne est jetée), puis,
// tant qu'aucune des `nb` premières entrées de `refs` ne la contient, affiche
// `relance` et lit une autre référence (sans jeter la suite). Renvoie l'index trouvé.
int32_t saisir_reference(const char* invite, const char* relance, std::span<const int32_t> refs,
                         int32_t nb);

// Affiche "Entrez la quantité : " et lit un entier positif ou nul : un jeton
// qui n'est pas un entier, ou un entier négatif, fait jeter la ligne, afficher
// le texte d'erreur et lire de nouveau. La suite de la ligne lue est jetée.
int32_t saisir_quantite();
