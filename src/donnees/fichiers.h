// Chargement et sauvegarde du catalogue et du registre dans leurs fichiers texte.
// Rien n'est écrit à l'utilisateur : chaque opération rend ce qu'elle a
// rencontré, et le module de la session (magasin/) en fait les messages.
#pragma once

#include <cstdint>

#include "donnees/echec.h"
#include "donnees/emplacement.h"
#include "donnees/fusion.h"
#include "donnees/instantane.h"
#include "donnees/regles.h"
#include "donnees/tables.h"

inline constexpr const char* CHEMIN_ARTICLES = Regles<Article>::chemin;
inline constexpr const char* CHEMIN_CLIENTS = Regles<Client>::chemin;
// Le mot de passe responsable chiffré : lu par la connexion, écrit par --mot-de-passe.
inline constexpr const char* CHEMIN_MDP = "donnee/mdp.txt";

// Ce qu'un chargement a rencontré.
struct CompteRenduChargement {
  int32_t nb_lignes = -1;        // lignes chargées, -1 quand le fichier n'a pu être lu
  EchecDonnees echec;            // pourquoi, quand nb_lignes vaut -1 (ENOENT : pas de fichier)
  int64_t ligne_illisible = 0;   // numéro de l'enregistrement illisible, 0 s'il n'y en a pas
  bool plein = false;            // un enregistrement entier suivait la dernière ligne rangée
  // L'échec ne dure qu'un temps (chargement_a_attendre) : la table n'est pas
  // vide, elle n'a pu être lue.
  bool a_attendre = false;
};

// Remplit la table et son instantané avec au plus `capacite` enregistrements
// du fichier (CHEMIN_ARTICLES, CHEMIN_CLIENTS). Quand le fichier manque ou ne
// peut être lu, la table est vide, nb_lignes vaut -1 et l'instantané dit
// FICHIER_ABSENT (la sauvegarde le créera) ou FICHIER_ILLISIBLE (la
// sauvegarde sera refusée). L'instantané note où commence le texte laissé
// de côté (enregistrement illisible, table pleine) et l'identité du fichier,
// qui est fermé avant le retour : aucun fichier de données ne reste ouvert
// entre le chargement et la sauvegarde.
// Pour Article et Client, comme chaque opération de ce module.
template <typename Ligne>
CompteRenduChargement charger_fichier(typename Regles<Ligne>::Table& table, Instantane<Ligne>& instantane,
                                      int32_t capacite);

// Vrai quand le chargement a échoué d'une façon qui ne dure qu'un temps, au-delà
// de ses propres essais (ESTALE, EINVAL pendant la rupture d'un bail,
// EWOULDBLOCK d'un bail qui ne se rompt pas encore, EBUSY : un fichier qu'un
// autre programme tient ; sur un partage réseau, l'absence d'un fichier que
// le journal des sauvegardes dit écrit, le nom qu'un client SMB vide un
// instant pour le remplacer) : la table n'est pas vide, elle n'a pu être lue ;
// un chargement à refaire plus tard, jamais une session qui continuerait sans
// elle. Sur un disque local, un fichier absent l'est vraiment.
bool chargement_a_attendre(const CompteRenduChargement& compte);

// Vrai pour un échec qu'un fichier ne rend qu'un temps : ESTALE (NFS),
// EINVAL (une ouverture SMB pendant la rupture d'un bail), EWOULDBLOCK (un
// bail qui ne s'est pas encore rompu), EBUSY (un fichier qu'un autre
// programme tient, sous Windows une violation de partage).
bool echec_qui_passe(const EchecDonnees& echec);

// Ouvre `chemin` en lecture, sans blocage, et le vérifie avant toute lecture
// (un tube ne fait pas attendre) : un dossier est EISDIR, un tube, un
// périphérique ou une socket CAUSE_PAS_ORDINAIRE, et à la relecture
// (ETAPE_RELECTURE) un fichier que plus aucun nom ne désigne
// CAUSE_VERSION_REMPLACEE. Rend l'échec, daté de `etape`, `fichier` étant
// alors fermé ; sinon `etat` dit le fichier ouvert.
EchecDonnees ouvrir_fichier_de_donnees(const char* chemin, EtapeDonnees etape, Fichier& fichier, EtatFichier& etat);

// Une sauvegarde en deux temps : préparée hors de tout verrou, puis faite
// sous le verrou du dossier de sa cible, que l'appelant prend entre les deux
// (donnees/emplacement.h), avec ceux des autres sauvegardes de son départ.
struct SauvegardePreparee {
  // Refus (ETAPE_REFUS : le fichier n'avait pu être lu au chargement), liens
  // (ETAPE_LIENS) ou partage (ETAPE_PARTAGE : un montage réseau dont les
  // options ne garantissent pas la relecture ou le verrou) : la sauvegarde
  // s'arrête là, sans rien écrire.
  EchecDonnees echec;
  // La session n'a rien changé et le fichier est tel qu'elle l'a chargé, ou
  // effacé depuis : ni verrou, ni relecture, ni écriture.
  bool rien_a_ecrire = false;
  char cible[LONGUEUR_CHEMIN_MAX] = {};  // le fichier au bout de ses liens symboliques
};

// Premier temps, sans verrou ni écriture : remplit `preparee`. Avec
// `verrou_voulu`, jamais rien_a_ecrire : la préparation va jusqu'à la cible,
// pour un départ qui prend le verrou avant de savoir s'il changera la table.
template <typename Ligne>
void preparer_sauvegarde(const typename Regles<Ligne>::Table& table, const Instantane<Ligne>& instantane,
                         SauvegardePreparee& preparee, bool verrou_voulu = false);

// Second temps, pour une préparation sans échec qui a quelque chose à écrire,
// le verrou de `dossier` (celui de preparee.cible) tenu, avec le journal de ce
// dossier (`tenu`, nul : sans journal) :
//  1. remet le dossier en ordre (remettre_en_ordre) : un remplacement
//     interrompu mené à son terme, les temporaires des sessions mortes effacés ;
//  2. relit le fichier tel qu'il est maintenant, par son chemin. Un échec
//     passager est réessayé un instant, le dossier revu : ESTALE, un fichier
//     que plus aucun nom ne désigne, une copie que le journal dit plus
//     ancienne que la dernière écrite, ou un fichier absent que le journal
//     dit écrit. Ce qui dure fait échouer la sauvegarde sans rien écrire ; un
//     fichier absent que le journal ne connaît pas est pris tel quel ;
//  3. y fusionne ce que la session a changé depuis le chargement (l'instantané) ;
//  4. remplace le fichier par les lignes fusionnées suivies de son reliquat,
//     le fichier relu fermé avant le renommage, puis force `dossier`. Un
//     fichier qui ne changerait pas n'est pas réécrit.
// Un fichier disparu compte comme inchangé : les lignes de la session sont
// écrites, et `reliquat_abandonne` (s'il n'est pas nul) dit que le fichier
// chargé gardait un reliquat, perdu avec lui. Rend l'échec ; le fichier reste
// alors tel qu'il était, sauf ETAPE_DOSSIER : remplacé, mais sa mise sur
// disque n'a pu être confirmée. Une mise sur disque que le système de
// fichiers ne sait pas faire (EINVAL, ENOTSUP) n'est pas un échec.
template <typename Ligne>
EchecDonnees enregistrer_prepare(const typename Regles<Ligne>::Table& table, const Instantane<Ligne>& instantane,
                                 const SauvegardePreparee& preparee, const Dossier& dossier,
                                 JournalTenu* tenu = nullptr, bool* reliquat_abandonne = nullptr);

// Pour une préparation sans échec, le verrou de `dossier` tenu, avec le
// journal de ce dossier (`tenu`, nul : sans journal) : remet le dossier en
// ordre et relit le fichier comme enregistrer_prepare le fait (mêmes essais,
// un fichier disparu comptant comme inchangé) et le referme ; ses lignes vont dans `leur` (leur
// nombre dans `nb`), et `suite` dit son reliquat au regard du chargement, ce
// que la fusion de la sauvegarde recevrait maintenant. Rend l'échec de la
// relecture.
template <typename Ligne>
EchecDonnees relire_sous_verrou(const Instantane<Ligne>& instantane, const SauvegardePreparee& preparee,
                                const Dossier& dossier, Ligne (&leur)[CAPACITE_TABLE], int32_t& nb,
                                SuiteRelue& suite, JournalTenu* tenu = nullptr);
