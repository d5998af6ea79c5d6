// Chargement et sauvegarde du catalogue et du registre dans leurs fichiers texte.
#pragma once

#include "donnees/tables.h"

inline constexpr const char* CHEMIN_ARTICLES = "donnee/articles.txt";
inline constexpr const char* CHEMIN_CLIENTS = "donnee/client.txt";

// Remplit la table (lignes, nombre de lignes et origine) avec au plus
// `capacite` enregistrements du fichier. Renvoie le nombre de lignes chargées,
// ou -1, la table vide, quand le fichier manque ("fopen: ..." sur la sortie
// d'erreur ; la sauvegarde le créera) ou ne peut être lu ("fopen: ...", ou
// "<chemin> : ce n'est pas un fichier ordinaire." ; la sauvegarde sera refusée).
int32_t chargementArticles(TableArticles& table, int32_t capacite);
int32_t charger_clients(TableClients& table, int32_t capacite);

// Charge le catalogue puis le registre, chacun avec la capacité CAPACITE_TABLE.
void charger_tables(TableArticles& articles, TableClients& clients);

// Enregistre la table sous le verrou de son dossier : relit le fichier tel
// qu'il est maintenant, y fusionne ce que la session a changé depuis le
// chargement, puis remplace le fichier (au bout de ses liens symboliques) par
// les lignes fusionnées suivies de son reliquat ; un fichier qui ne changerait
// pas n'est pas réécrit. Renvoie 0, ou -1 après avoir signalé l'échec sur la
// sortie d'erreur ; le fichier reste alors tel qu'il était. Un fichier qui
// n'avait pu être lu au chargement n'est jamais écrit.
int sauvegardArticles(const TableArticles& table);
int sauvegarde_clients(const TableClients& table);
