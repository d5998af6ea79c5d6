// Administration du registre : montrer, lister, ajouter, suspendre ou réactiver, et supprimer des clients.
#pragma once

#include <cstdint>
#include <span>

#include "donnees/tables.h"

// Demande un numéro et affiche la première ligne qui le porte.
void affichUnClient(const TableClients& clients);

// Affiche toutes les lignes du registre.
void affichClients(const TableClients& clients);

// Demande un numéro et ajoute le client en fin de registre, cagnotte 0 et
// actif. Refuse sur la sortie d'erreur, sans rien changer, quand nb_clients
// vaut `capacite` ("Tableau plein !") ou quand le numéro y est déjà.
void ajouterClient(TableClients& clients, int32_t capacite);

// Affiche l'invite et lit un numéro > 0 dans `numero` ; renvoie true si l'une
// des `nb` premières lignes de `num_client` le porte déjà.
bool affichAjoutClient(std::span<const int32_t> num_client, int32_t nb, int32_t& numero);

// Demande un numéro, puis propose de suspendre un client actif ou de
// réactiver un client suspendu (toute autre valeur d'état vaut suspendu).
void affichModifClient(TableClients& clients);

// Demande un numéro et, après confirmation, retire le client du registre.
void suppressionClient(TableClients& clients);
