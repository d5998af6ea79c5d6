// Les fichiers de données vus d'une session : chargement et sauvegarde du
// catalogue et du registre, et le seul endroit qui dit sur la sortie d'erreur
// ce que ces fichiers ont rencontré (donnees/ ne fait que le rendre).
#pragma once

#include <cstdint>

#include "donnees/instantane.h"
#include "donnees/tables.h"

// Remplit la table et son instantané avec au plus `capacite` enregistrements
// du fichier. Renvoie le nombre de lignes chargées, ou -1, la table vide,
// quand le fichier manque ("fopen: ..." sur la sortie d'erreur ; la sauvegarde
// le créera) ou ne peut être lu ("fopen: ...", ou "<chemin> : ce n'est pas un
// fichier ordinaire." ; la sauvegarde sera refusée). Un enregistrement
// illisible ("<chemin> : ligne N illisible, ...") ou une table pleine
// ("Tableau plein") sont dits aussi.
int32_t chargementArticles(TableArticles& table, InstantaneArticles& instantane, int32_t capacite);
int32_t charger_clients(TableClients& table, InstantaneClients& instantane, int32_t capacite);

// Charge le catalogue puis le registre, chacun avec la capacité CAPACITE_TABLE.
void charger_tables(TableArticles& articles, InstantaneArticles& instantane_articles,
                    TableClients& clients, InstantaneClients& instantane_clients);

// Enregistre la table (enregistrer_fichier, donnees/fichiers.h). Renvoie 0,
// ou -1 après avoir dit l'échec sur la sortie d'erreur ; le fichier reste
// alors tel qu'il était.
int sauvegardArticles(const TableArticles& table, const InstantaneArticles& instantane);
int sauvegarde_clients(const TableClients& table, const InstantaneClients& instantane);
