// Chargement et sauvegarde du catalogue et du registre dans leurs fichiers texte.
#pragma once

#include "donnees/tables.h"

inline constexpr const char* CHEMIN_ARTICLES = "donnee/articles.txt";
inline constexpr const char* CHEMIN_CLIENTS = "donnee/client.txt";

// Remplit la table (lignes, nombre de lignes et reliquat) avec au plus
// `capacite` enregistrements du fichier. Renvoie le nombre de lignes chargées,
// ou -1 quand le fichier ne peut être ouvert ou lu (table vide, message
// "fopen: ..." sur la sortie d'erreur).
int32_t chargementArticles(TableArticles& table, int32_t capacite);
int32_t charger_clients(TableClients& table, int32_t capacite);

// Charge le catalogue puis le registre, chacun avec la capacité CAPACITE_TABLE.
void charger_tables(TableArticles& articles, TableClients& clients);

// Remplace le fichier par les lignes de la table suivies de son reliquat.
// Renvoie 0, ou -1 après avoir signalé l'échec ; l'ancien fichier reste alors entier.
int sauvegardArticles(const TableArticles& table);
int sauvegarde_clients(const TableClients& table);
