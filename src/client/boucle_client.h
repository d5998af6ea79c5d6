// La session client : chargement, mise en place, menu du panier et départ.
#pragma once

#include <cstdint>

// Déroule une session client jusqu'au choix 9, puis enregistre le registre.
// Renvoie le statut de fin : 0, ou 3 quand le registre n'a pu être enregistré.
int global_client();

// Affiche le menu du client.
void affiche_client();

// Affiche le menu et lit un choix jusqu'à ce qu'il vaille 0 à 5 ou 9.
void menu_client(int32_t& choix);
