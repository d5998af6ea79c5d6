// Calcul de la cagnotte : crédit de 10 % des achats et déduction au départ.
#pragma once

#include <cstdint>

#include "donnees/fusion.h"
#include "donnees/tables.h"

constexpr double TAUX_CAGNOTTE = 0.1;

// Ajoute TAUX_CAGNOTTE × variation_prix à la cagnotte : calcul en double à
// partir des valeurs élargies, résultat stocké en simple précision. Une
// variation négative reprend un crédit. Renvoie false, sans rien changer,
// quand le résultat ne serait pas un nombre fini.
bool ajuster_cagnotte(float& cagnotte, float variation_prix);

// Déduit `montant` de la cagnotte du client. Refuse, avec son message et sans
// rien changer, un montant qui n'est pas un nombre positif ou nul, un client
// absent et une cagnotte inférieure au montant. Renvoie true si le montant a été déduit.
bool deduire_cagnotte(int32_t num_client, TableClients& clients, float montant);

// Comme deduire_cagnotte, le montant testé contre `solde`, ce que la
// sauvegarde écrira pour le client (le registre relu sous son verrou), et
// déduit de la ligne de la session : la fusion l'écrira moins le montant.
bool deduire_cagnotte(int32_t num_client, TableClients& clients, float montant, SoldeFusionne solde);
