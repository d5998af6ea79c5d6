// Les fichiers de données vus d'une session : chargement et sauvegarde du
// catalogue, du registre et du mot de passe, et le seul endroit qui dit sur la
// sortie d'erreur ce que ces fichiers ont rencontré (donnees/ ne fait que le
// rendre), mdp.txt compris.
#pragma once

#include <cstdint>
#include <variant>

#include "donnees/emplacement.h"
#include "donnees/fichiers.h"
#include "donnees/fusion.h"
#include "donnees/instantane.h"
#include "donnees/mot_de_passe.h"
#include "donnees/regles.h"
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
// Quand aucun des deux n'a pu l'être parce que le dossier donnee/ manque, le
// dit une fois après leurs messages ("Aucune boutique dans ce dossier ...").
void charger_tables(TableArticles& articles, InstantaneArticles& instantane_articles,
                    TableClients& clients, InstantaneClients& instantane_clients);

// Issue d'une sauvegarde ; tout ce qui n'est pas une réussite a été dit sur la
// sortie d'erreur.
enum Sauvegarde {
  SAUVEGARDE_ECHOUEE = -1,      // le fichier est resté tel qu'il était
  SAUVEGARDE_REUSSIE = 0,
  SAUVEGARDE_NON_CONFIRMEE = 1,  // fichier remplacé, sa mise sur disque non confirmée
};

// Attente des verrous au-delà de laquelle le départ dit qu'il attend.
constexpr int32_t ATTENTE_DITE_MS = 1000;
// Attente d'un verrou au-delà de laquelle la session dit, une fois, qu'un
// autre poste a peut-être été éteint en le tenant (l'attente continue :
// forcer un verrou n'est jamais sûr).
constexpr int32_t ATTENTE_POSTE_ETEINT_MS = 60000;

// Le départ d'une session, ses sauvegardes en un seul pas, la seule façon
// dont un fichier de donnee/ est écrit : les verrous des
// dossiers de toutes ses sauvegardes sont pris d'abord (rien n'est écrit tant
// qu'il en manque un ; au bout de ATTENTE_DITE_MS d'attente, "Enregistrement
// en attente : ..." une fois sur la sortie d'erreur ; un signal de fin pendant
// l'attente termine le processus), puis les signaux de fin sont retenus, les
// sauvegardes faites dans l'ordre (donnees/fichiers.h) et dites, les verrous
// lâchés, et enfin les signaux. Une table à laquelle rien n'est à écrire ne
// prend pas de verrou.
struct IssuesDuDepart {
  Sauvegarde articles = SAUVEGARDE_REUSSIE;
  Sauvegarde clients = SAUVEGARDE_REUSSIE;
};

// Le catalogue puis le registre : le départ du responsable.
IssuesDuDepart sauvegarder_catalogue_et_registre(const TableArticles& articles,
                                                  const InstantaneArticles& instantane_articles,
                                                  const TableClients& clients,
                                                  const InstantaneClients& instantane_clients);

// Une table seule, comme un départ (celui du client pour le registre) ; rend
// SAUVEGARDE_REUSSIE, SAUVEGARDE_ECHOUEE ou SAUVEGARDE_NON_CONFIRMEE.
Sauvegarde sauvegardArticles(const TableArticles& table, const InstantaneArticles& instantane);
Sauvegarde sauvegarde_clients(const TableClients& table, const InstantaneClients& instantane);

// Le mot de passe chiffré dans donnee/mdp.txt, comme un départ : dossier
// donnee/ créé au besoin, bout de la chaîne de liens, verrou, puis les étapes
// de remplacer_mot_de_passe (donnees/mot_de_passe.h) : le fichier en place
// refusé s'il n'est pas un mot de passe lisible, un nouveau fichier en 0600,
// un fichier remplacé sans les droits des autres, le temporaire relu avant
// le renommage. Rend SAUVEGARDE_REUSSIE, SAUVEGARDE_ECHOUEE (dit ; l'ancien
// fichier est intact) ou SAUVEGARDE_NON_CONFIRMEE (dit ; remplacé).
Sauvegarde sauvegarder_mot_de_passe(const MotDePasseChiffre& nouveau);

// Le refus de --mot-de-passe devant un mot de passe existant qu'il ne sait pas
// lire, dit sur la sortie d'erreur.
void signaler_mot_de_passe_inutilisable();

// Ce qui rend donnee/mdp.txt inutilisable à la connexion (l'échec de
// lire_mot_de_passe), dit sur la sortie d'erreur.
void signaler_mot_de_passe_illisible(const EchecDonnees& echec);

// Le nouveau mot de passe qui n'a pu être chiffré : la source aléatoire du
// système en échec (`numero_erreur`), ou, pour 0, aucun décalage qui donne un
// mot chiffré sans blanc. Dit sur la sortie d'erreur.
void signaler_chiffrement_impossible(int numero_erreur);

// Une sauvegarde d'un départ, une par genre de fichier : une table avec
// l'instantané de son chargement (catalogue ou registre), ou le mot de passe.
// Les trois se préparent, s'écrivent sous le verrou et disent leurs échecs
// propres par les mêmes procédures du magasin, choisies selon le genre.
template <typename Ligne>
struct TacheTable {
  const typename Regles<Ligne>::Table* table = nullptr;
  const Instantane<Ligne>* instantane = nullptr;
};
struct TacheMotDePasse {
  const MotDePasseChiffre* nouveau = nullptr;
};
using GenreDeTache = std::variant<TacheTable<Article>, TacheTable<Client>, TacheMotDePasse>;

struct Tache {
  GenreDeTache genre;
  SauvegardePreparee preparee;
  int rang = -1;  // rang de son dossier dans les verrous du départ, -1 sans verrou
};

// Le départ du registre commencé avant sa sauvegarde, pour que la déduction
// de la cagnotte soit testée contre le registre tel qu'il sera écrit : son
// verrou tenu de commencer_depart_clients jusqu'à la sauvegarde qui suit, sans
// qu'aucune autre sauvegarde puisse venir entre les deux. Rempli et lu par le
// magasin seul.
struct DepartRegistre {
  VerrousDepart verrous;
  Tache tache;
  bool commence = false;
  // Le registre relu sous le verrou, tel que la fusion le recevra.
  bool relu = false;
  Client leur[CAPACITE_TABLE];
  int32_t nb_leur = 0;
  SuiteRelue suite = SANS_SUITE;
};

// Commence le départ du registre : préparé même sans changement, son verrou
// pris comme à la sauvegarde (au bout de ATTENTE_DITE_MS, "Enregistrement en
// attente : ..." ; un signal de fin pendant l'attente termine le processus),
// le fichier relu sous le verrou. Rend ce que la fusion de la sauvegarde
// écrirait maintenant pour `num_client` (solde_fusionne) ; quand la
// sauvegarde échouera de toute façon (fichier non lu au chargement, verrou
// impossible, relecture en échec), la cagnotte de la session, rien n'étant
// alors écrit.
SoldeFusionne commencer_depart_clients(DepartRegistre& depart, const TableClients& clients,
                                       const InstantaneClients& instantane, int32_t num_client);

// Après une déduction acceptée contre ce solde, la cagnotte de la session
// relevée des quelques pas de la simple précision qui empêchent la fusion
// d'écrire une cagnotte négative par le seul arrondi (cagnotte_sans_arrondi_negatif).
void garder_le_solde_positif(const DepartRegistre& depart, TableClients& clients,
                             const InstantaneClients& instantane, int32_t num_client);

// La sauvegarde du registre d'un départ commencé, sous son verrou déjà tenu,
// puis le verrou lâché ; sans départ commencé, sauvegarde_clients(table, instantane).
Sauvegarde sauvegarde_clients(const TableClients& table, const InstantaneClients& instantane,
                              DepartRegistre& depart);
