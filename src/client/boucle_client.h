// La session client : chargement, mise en place, menu du panier et départ.
#pragma once

#include <cstdint>

// Déroule une session client jusqu'au choix 9, puis enregistre le registre.
// Renvoie le statut de fin : 0, ou 3 quand le registre n'a pu être enregistré.
int global_client();

// Issue d'un client de la borne.
enum IssueALaBorne {
  BORNE_ENREGISTRE,     // parti, registre enregistré
  BORNE_NON_CONFIRME,   // parti, registre remplacé sans mise sur disque confirmée (dit)
  BORNE_NON_ENREGISTRE, // parti, la sauvegarde a échoué (dit sur la sortie d'erreur)
  BORNE_CLIENT_REFUSE,  // client suspendu, refusé sans rien enregistrer
};

// Un client de la borne, l'invite du numéro déjà affichée : une session
// entière comme global_client (chargement neuf, mise en place, panier,
// départ), sauf qu'un client suspendu est refusé sans terminer le programme.
IssueALaBorne client_a_la_borne();

// Affiche le menu du client.
void affiche_client();

// Affiche le menu et lit un choix jusqu'à ce qu'il vaille 0 à 5 ou 9.
void menu_client(int32_t& choix);
