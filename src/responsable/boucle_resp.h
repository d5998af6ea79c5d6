// La session du responsable : menu à onze entrées sur le catalogue et le registre.
#pragma once

#include <cstdint>

// Charge les deux tables, exécute les choix jusqu'au choix 11, puis
// enregistre le catalogue et le registre. Renvoie le statut de fin : 0, ou 3
// quand une des deux sauvegardes a échoué.
int global_resp();

// Affiche le menu du responsable, message d'accueil compris.
void affiche_resp();

// Affiche le menu et lit un choix jusqu'à ce qu'il soit compris entre 0 et 11.
void menu_resp(int32_t& choix);
