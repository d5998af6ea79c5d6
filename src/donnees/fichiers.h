// Chargement et sauvegarde du catalogue et du registre dans leurs fichiers texte.
// Rien n'est écrit à l'utilisateur : chaque opération rend ce qu'elle a
// rencontré, et le module de la session (magasin/) en fait les messages.
#pragma once

#include <cstdint>

#include "donnees/echec.h"
#include "donnees/instantane.h"
#include "donnees/tables.h"

inline constexpr const char* CHEMIN_ARTICLES = "donnee/articles.txt";
inline constexpr const char* CHEMIN_CLIENTS = "donnee/client.txt";

// Ce qu'un chargement a rencontré.
struct CompteRenduChargement {
  int32_t nb_lignes = -1;        // lignes chargées, -1 quand le fichier n'a pu être lu
  EchecDonnees echec;            // pourquoi, quand nb_lignes vaut -1 (ENOENT : pas de fichier)
  int64_t ligne_illisible = 0;   // numéro de l'enregistrement illisible, 0 s'il n'y en a pas
  bool plein = false;            // un enregistrement entier suivait la dernière ligne rangée
};

// Remplit la table et son instantané avec au plus `capacite` enregistrements
// du fichier (CHEMIN_ARTICLES, CHEMIN_CLIENTS). Quand le fichier manque ou ne
// peut être lu, la table est vide, nb_lignes vaut -1 et l'instantané dit
// FICHIER_ABSENT (la sauvegarde le créera) ou FICHIER_ILLISIBLE (la
// sauvegarde sera refusée). Le texte laissé de côté (enregistrement
// illisible, table pleine) reste dans l'instantané, fichier ouvert.
CompteRenduChargement charger_fichier(TableArticles& table, InstantaneArticles& instantane,
                                      int32_t capacite);
CompteRenduChargement charger_fichier(TableClients& table, InstantaneClients& instantane,
                                      int32_t capacite);

// Enregistre la table sous le verrou de son dossier : relit le fichier tel
// qu'il est maintenant, y fusionne ce que la session a changé depuis le
// chargement (l'instantané), puis remplace le fichier (au bout de ses liens
// symboliques) par les lignes fusionnées suivies de son reliquat ; un fichier
// qui ne changerait pas n'est pas réécrit. Rend l'échec, le fichier restant
// alors tel qu'il était (sauf ETAPE_DOSSIER, après le remplacement). Un
// fichier qui n'avait pu être lu au chargement n'est jamais écrit (ETAPE_REFUS).
EchecDonnees enregistrer_fichier(const TableArticles& table, const InstantaneArticles& instantane);
EchecDonnees enregistrer_fichier(const TableClients& table, const InstantaneClients& instantane);
