// Pannes injectées par la couche du système, dans le processus : chaque
// opération d'une sauvegarde échoue à son tour (le fichier reste identique à
// l'octet près, aucun temporaire ne reste), celle du mot de passe aussi, par
// le même départ, les erreurs du chargement, puis un
// arrêt brutal après chaque opération, ce qui n'avait pas été forcé sur le
// disque étant perdu (le fichier est l'ancien ou le nouveau, entier).
#include <gtest/gtest.h>

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <sstream>
#include <thread>
#include <chrono>
#include <string>
#include <vector>

#include "donnees/fichiers.h"
#include "magasin/magasin.h"
#include "outils_test.h"
#include "plateforme/observation.h"
#include "responsable/connexion.h"

namespace {

const char* nom(OperationSysteme operation) {
  static const char* const noms[NOMBRE_OPERATIONS] = {
      "aucune",          "ouvrir_en_lecture", "etat_du_chemin",  "lire_lien",
      "lire",            "attendre_lecture",  "ecrire_tout",     "copier_plage",
      "creer_exclusif",  "changer_droits",    "changer_proprietaire", "forcer",
      "fermer",          "remplacer",         "effacer",         "ouvrir_dossier",
      "identite_du_dossier", "verrouiller", "forcer_dossier", "creer_dossier",
      "chemin_canonique", "ouvrir_verrou", "creer_verrou", "revalider_dossier",
      "verrouiller_en_partage", "etat_du_verrou",
      "lire_verrou", "ecrire_verrou", "forcer_verrou", "lister_dossier",
  };
  return noms[operation];
}

// Ce que l'observateur a vu d'un appel.
struct Note {
  OperationSysteme operation;
  std::string chemin;
  int64_t position;
};

// Le disque tel qu'il serait après un arrêt brutal : chaque fichier créé a le
// contenu de sa dernière mise sur disque, et le dossier les entrées de la
// sienne (ou, au pire, toutes celles faites depuis, forcées ou non).
struct Disque {
  std::vector<std::string> contenus_forces;   // par fichier créé, dans l'ordre de création
  std::map<std::string, size_t> entrees;      // nom -> fichier, maintenant
  std::map<std::string, size_t> entrees_forcees;
  std::map<intptr_t, size_t> fichier_de;      // poignée ouverte -> fichier
};

// Fait échouer l'appel de rang `rang_en_panne` (0 : le premier observé) avec
// `numero_erreur` ; en arrêt brutal, tous les suivants aussi, comme si le
// processus n'était plus là pour les faire.
struct Injecteur {
  size_t rang_en_panne = SIZE_MAX;
  OperationSysteme operation_en_panne = OPERATION_AUCUNE;  // chacun de ses appels échoue aussi
  int numero_erreur = 0;
  bool arret_brutal = false;
  std::vector<Note> journal;
  Disque disque;
};

Injecteur* injecteur = nullptr;

std::string lire_tout(const std::string& chemin) {
  std::ifstream fichier(chemin, std::ios::binary);
  return {std::istreambuf_iterator<char>(fichier), std::istreambuf_iterator<char>()};
}

int avant(const AppelSysteme& appel) {
  // Les sorties standard et d'erreur ne sont pas des fichiers de données.
  if (appel.operation == OPERATION_ECRIRE && (appel.poignee.valeur == poignee_sortie_standard().valeur ||
                                              appel.poignee.valeur == poignee_erreur_standard().valeur)) {
    return 0;
  }
  const size_t rang = injecteur->journal.size();
  injecteur->journal.push_back({appel.operation, appel.chemin ? appel.chemin : "", appel.position});
  const bool en_panne = rang == injecteur->rang_en_panne || appel.operation == injecteur->operation_en_panne ||
                        (injecteur->arret_brutal && rang > injecteur->rang_en_panne);
  return en_panne ? injecteur->numero_erreur : 0;
}

void apres(const AppelSysteme& appel, int resultat) {
  if (resultat != 0) return;
  Disque& disque = injecteur->disque;
  switch (appel.operation) {
    case OPERATION_CREER:
      disque.contenus_forces.emplace_back();
      disque.entrees[appel.chemin] = disque.contenus_forces.size() - 1;
      disque.fichier_de[appel.poignee.valeur] = disque.contenus_forces.size() - 1;
      break;
    case OPERATION_FORCER:
      for (const auto& [nom_entree, fichier] : disque.entrees) {
        if (fichier == disque.fichier_de.at(appel.poignee.valeur)) {
          disque.contenus_forces[fichier] = lire_tout(nom_entree);
        }
      }
      break;
    case OPERATION_REMPLACER:
      disque.entrees[appel.autre_chemin] = disque.entrees.at(appel.chemin);
      disque.entrees.erase(appel.chemin);
      break;
    case OPERATION_EFFACER:
      disque.entrees.erase(appel.chemin);
      break;
    case OPERATION_FORCER_DOSSIER:
      disque.entrees_forcees = disque.entrees;
      break;
    default:
      break;
  }
}

const Observateur OBSERVATEUR = {avant, apres};

// Observe les opérations le temps de sa vie.
class Observation {
 public:
  explicit Observation(Injecteur& installe) {
    injecteur = &installe;
    observer_le_systeme(&OBSERVATEUR);
  }
  ~Observation() {
    observer_le_systeme(nullptr);
    injecteur = nullptr;
  }
};

// ---------------------------------------------------------------------------
// Les deux fichiers, vus de la même façon.

int32_t charger(TableArticles& t, InstantaneArticles& i) { return chargementArticles(t, i, CAPACITE_TABLE); }
int32_t charger(TableClients& t, InstantaneClients& i) { return charger_clients(t, i, CAPACITE_TABLE); }
int sauvegarder(const TableArticles& t, const InstantaneArticles& i) { return sauvegardArticles(t, i); }
int sauvegarder(const TableClients& t, const InstantaneClients& i) { return sauvegarde_clients(t, i); }

// Comment la sauvegarde dit qu'elle n'a pu créer son temporaire ni ouvrir son dossier.
std::string message_creation(const TableArticles&, int) { return "\n Problème ouverture ficher\n"; }
std::string message_creation(const TableClients&, int numero_erreur) {
  return std::string("fopen: ") + std::strerror(numero_erreur) + "\n";
}

// Comment la sauvegarde de `chemin` dit que le verrou des sauvegardes n'a pu
// être pris (le texte du système par la couche : la bibliothèque C de Windows
// n'en a pas pour tous).
std::string message_verrou(const char* chemin, int numero_erreur) {
  return std::string(chemin) + " : non enregistré, le verrou donnee/verrou n'a pas pu être pris : " +
         texte_d_erreur(numero_erreur) + "\n";
}

// Comment la sauvegarde de `chemin` dit que le relevé des sauvegardes n'a pu
// être écrit dans le fichier verrou avant le remplacement.
std::string message_journal(const char* chemin, int numero_erreur) {
  return std::string(chemin) + " : non enregistré, le relevé des sauvegardes n'a pas pu être écrit dans "
                               "donnee/verrou : " +
         texte_d_erreur(numero_erreur) + " ; rien n'est changé.\n";
}

// Comment la sauvegarde dit qu'elle attend un fichier qu'un autre programme tient.
std::string message_occupe(const char* chemin) {
  return std::string(chemin) + " est ouvert par un autre programme : fermez-le, l'enregistrement se fera.\n";
}

// Une situation de départ : le fichier avant la session, ce que la session
// change, ce qu'une autre session écrit pendant ce temps, le fichier attendu.
struct Situation {
  const char* nom;
  std::optional<std::string> avant;      // absent : pas de fichier
  void (*changer)(void* table);          // change la table chargée
  std::optional<std::string> entre_temps;  // écrit par une autre session après le chargement
  std::string attendu;                   // le fichier après une sauvegarde réussie
};

void changer_article(void* t) { static_cast<TableArticles*>(t)->prix[0] = 9.5f; }
void ajouter_un_article(void* t) { ajouter_article(*static_cast<TableArticles*>(t), 5, 1, 1, 1); }
void changer_client(void* t) { static_cast<TableClients*>(t)->cagnotte[0] = 4.25f; }
void ajouter_un_client(void* t) { ajouter_client(*static_cast<TableClients*>(t), 5, 0.5f, 0); }
void rien(void*) {}

const Situation SITUATIONS_ARTICLES[] = {
    {"changée, avec reliquat et écriture d'une autre session",
     "\t 1\t  1.00\t 1.00\t 1.00\n\t 2\t  2.00\t 2.00\t 2.00\nx reste\n", changer_article,
     "\t 1\t  1.00\t 1.00\t 1.00\n\t 2\t  2.00\t 2.00\t 7.00\nx reste\n",
     "\t 1\t  1.00\t 1.00\t 9.50\n\t 2\t  2.00\t 2.00\t 7.00\nx reste\n"},
    {"inchangée", "\t 1\t  1.00\t 1.00\t 1.00\n", rien, std::nullopt, "\t 1\t  1.00\t 1.00\t 1.00\n"},
    {"créée", std::nullopt, ajouter_un_article, std::nullopt, "\t 5\t  1.00\t 1.00\t 1.00\n"},
};

const Situation SITUATIONS_CLIENTS[] = {
    {"changée, avec reliquat et écriture d'une autre session", "1 1.00 0\n2 2.00 0\n3 1,5 0\n",
     changer_client, "1 1.00 0\n2 2.00 1\n3 1,5 0\n", "1 4.25 0\n2 2.00 1\n3 1,5 0\n"},
    {"inchangée", "1 1.00 0\n", rien, std::nullopt, "1 1.00 0\n"},
    {"créée", std::nullopt, ajouter_un_client, std::nullopt, "5 0.50 0\n"},
};

// Le fichier visé, ou rien s'il n'existe pas.
std::optional<std::string> contenu(const char* chemin) {
  if (!std::filesystem::exists(chemin)) return std::nullopt;
  return lire_tout(chemin);
}

void ecrire(const char* chemin, const std::optional<std::string>& texte) {
  if (texte) {
    std::ofstream(chemin, std::ios::binary) << *texte;
  } else {
    std::filesystem::remove(chemin);
  }
}

std::string nom_de_fichier(const char* chemin) { return std::filesystem::path(chemin).filename().string(); }

// Une session : le fichier de départ, le chargement et les changements de la
// session, l'écriture de l'autre session ; puis la sauvegarde sous `injecteur`.
// Rend le résultat de la sauvegarde et ce qu'elle a écrit sur la sortie d'erreur.
template <typename Table, typename Instantane>
int sauvegarder_sous(const char* chemin, const Situation& situation, Injecteur& injecteur_de_la_session,
                     std::string& erreurs) {
  ecrire(chemin, situation.avant);
  if (situation.avant) std::filesystem::permissions(chemin, std::filesystem::perms(0640));
  Table table;
  Instantane instantane;
  testing::internal::CaptureStderr();
  charger(table, instantane);
  testing::internal::GetCapturedStderr();
  situation.changer(&table);
  if (situation.entre_temps) ecrire(chemin, situation.entre_temps);
  if (const std::optional<std::string> present = contenu(chemin)) {
    injecteur_de_la_session.disque.contenus_forces = {*present};
    injecteur_de_la_session.disque.entrees = injecteur_de_la_session.disque.entrees_forcees = {{chemin, 0}};
  }
  testing::internal::CaptureStderr();
  int resultat;
  {
    const Observation observation(injecteur_de_la_session);
    resultat = sauvegarder(table, instantane);
  }
  erreurs = testing::internal::GetCapturedStderr();
  return resultat;
}

// Ce que doit donner l'échec d'une opération de la sauvegarde.
struct Issue {
  int resultat;             // ce que rend la sauvegarde (SAUVEGARDE_...)
  bool fichier_nouveau;     // le fichier est celui d'une sauvegarde réussie, sinon l'ancien
  std::string message;      // sur la sortie d'erreur
};

template <typename Table>
Issue issue_attendue(const char* chemin, const Note& note, int numero_erreur, bool apres_renommage) {
  const std::string systeme = std::string(chemin) + ": " + std::strerror(numero_erreur) + "\n";
  switch (note.operation) {
    case OPERATION_LIRE_VERROU:     // le journal non lu : une boutique sans journal
    case OPERATION_LISTER_DOSSIER:  // les temporaires morts restent pour la suivante
      return {SAUVEGARDE_REUSSIE, true, ""};
    case OPERATION_ECRIRE_VERROU:  // après le renommage : la suivante retrouve l'issue sur les fichiers
      if (apres_renommage) return {SAUVEGARDE_REUSSIE, true, ""};
      return {SAUVEGARDE_ECHOUEE, false, message_journal(chemin, numero_erreur)};
    case OPERATION_FORCER_VERROU:
      return {SAUVEGARDE_ECHOUEE, false, message_journal(chemin, numero_erreur)};
    case OPERATION_ETAT_DU_CHEMIN:  // identité ou droits inconnus : la sauvegarde se fait quand même
    case OPERATION_EFFACER:         // un temporaire abandonné qui ne s'efface pas : créer le dira
      return {SAUVEGARDE_REUSSIE, true, ""};
    case OPERATION_LIRE:  // la comparaison avec le fichier en place : une différence, on écrit
      if (note.position != POSITION_COURANTE) return {SAUVEGARDE_REUSSIE, true, ""};
      return {SAUVEGARDE_ECHOUEE, false, systeme};
    case OPERATION_CHANGER_PROPRIETAIRE:  // refusé : le fichier reste au sauveur, sans échec
    case OPERATION_REVALIDER_DOSSIER:     // le dossier non revu : la relecture vérifie ce qu'elle ouvre
    case OPERATION_ETAT_DU_VERROU:        // l'entrée tenue ne peut être revue : elle compte comme tenue
      return {SAUVEGARDE_REUSSIE, true, ""};
    case OPERATION_OUVRIR_DOSSIER:
    case OPERATION_CREER:
      return {SAUVEGARDE_ECHOUEE, false, message_creation(Table{}, numero_erreur)};
    case OPERATION_OUVRIR_VERROU:
    case OPERATION_CREER_VERROU:
    case OPERATION_VERROUILLER:
      return {SAUVEGARDE_ECHOUEE, false, message_verrou(chemin, numero_erreur)};
    case OPERATION_FORCER_DOSSIER:  // le fichier est déjà remplacé, la confirmation manque
      return {SAUVEGARDE_NON_CONFIRMEE, true,
              std::string(chemin) + " : enregistré, mais la mise sur disque n'a pas pu être confirmée : " +
                  std::strerror(numero_erreur) + "\n"};
    case OPERATION_REMPLACER:  // occupé une fois : attendu, dit, puis enregistré
      return {SAUVEGARDE_REUSSIE, true, message_occupe(chemin)};
    default:
      return {SAUVEGARDE_ECHOUEE, false, systeme};
  }
}

// Un numéro d'erreur par opération, pour que chaque message dise le sien.
int erreur_pour(OperationSysteme operation) {
  switch (operation) {
    case OPERATION_OUVRIR_EN_LECTURE: return EIO;
    case OPERATION_ETAT_DU_CHEMIN: return EACCES;
    case OPERATION_LIRE_LIEN: return EACCES;
    case OPERATION_LIRE: return EIO;
    case OPERATION_ECRIRE: return ENOSPC;
    case OPERATION_COPIER: return EFBIG;
    case OPERATION_CREER: return EACCES;
    case OPERATION_CHANGER_DROITS: return EPERM;
    case OPERATION_CHANGER_PROPRIETAIRE: return EPERM;
    case OPERATION_CHEMIN_CANONIQUE: return ENAMETOOLONG;
    case OPERATION_FORCER: return EIO;
#ifdef EDQUOT
    case OPERATION_FERMER: return EDQUOT;
#else
    case OPERATION_FERMER: return ENOSPC;  // Windows n'a pas de quotas à part
#endif
    case OPERATION_REMPLACER: return EBUSY;
    case OPERATION_EFFACER: return EROFS;
    case OPERATION_OUVRIR_DOSSIER: return EMFILE;
    case OPERATION_OUVRIR_VERROU: return ENOTSUP;
    case OPERATION_CREER_VERROU: return EINVAL;
    case OPERATION_VERROUILLER: return ENOLCK;
    case OPERATION_FORCER_DOSSIER: return EIO;
    default: return EIO;
  }
}

// Les opérations d'une sauvegarde réussie de la situation, dans l'ordre.
template <typename Table, typename Instantane>
std::vector<Note> operations_de(const char* chemin, const Situation& situation) {
  DossierDonnees dossier;
  Injecteur temoin;
  std::string erreurs;
  EXPECT_EQ((sauvegarder_sous<Table, Instantane>(chemin, situation, temoin, erreurs)), 0) << situation.nom;
  EXPECT_EQ(erreurs, "") << situation.nom;
  EXPECT_EQ(contenu(chemin), situation.attendu) << situation.nom;
  EXPECT_EQ(dossier.lister(), nom_de_fichier(chemin)) << situation.nom;
  return temoin.journal;
}

template <typename Table, typename Instantane, size_t N>
void chaque_operation_en_panne(const char* chemin, const Situation (&situations)[N]) {
  for (const Situation& situation : situations) {
    const std::vector<Note> operations = operations_de<Table, Instantane>(chemin, situation);
    ASSERT_FALSE(operations.empty());
    for (size_t rang = 0; rang < operations.size(); ++rang) {
      const Note& note = operations[rang];
      const int numero_erreur = erreur_pour(note.operation);
      bool apres_renommage = false;
      for (size_t avant = 0; avant < rang; ++avant) apres_renommage |= operations[avant].operation == OPERATION_REMPLACER;
      const Issue attendue = issue_attendue<Table>(chemin, note, numero_erreur, apres_renommage);
      DossierDonnees dossier;
      Injecteur injecteur_de_la_session;
      injecteur_de_la_session.rang_en_panne = rang;
      injecteur_de_la_session.numero_erreur = numero_erreur;
      std::string erreurs;
      const int resultat =
          sauvegarder_sous<Table, Instantane>(chemin, situation, injecteur_de_la_session, erreurs);
      const std::optional<std::string> ancien = situation.entre_temps ? situation.entre_temps : situation.avant;
      const std::optional<std::string> fichier = attendue.fichier_nouveau ? situation.attendu : ancien;
      const std::string cas = std::string(chemin) + ", " + situation.nom + " : " + nom(note.operation) +
                              " (appel " + std::to_string(rang + 1) + ") en panne, " +
                              std::strerror(numero_erreur);
      EXPECT_EQ(resultat, attendue.resultat) << cas;
      EXPECT_EQ(erreurs, attendue.message) << cas;
      EXPECT_EQ(contenu(chemin), fichier) << cas;
      EXPECT_EQ(dossier.lister(), fichier ? nom_de_fichier(chemin) : "") << cas << " : aucun temporaire";
    }
  }
}

TEST(PannesDeLaCouche, ChaqueOperationDeLaSauvegardeDuCatalogue) {
  chaque_operation_en_panne<TableArticles, InstantaneArticles>(CHEMIN_ARTICLES, SITUATIONS_ARTICLES);
}

TEST(PannesDeLaCouche, ChaqueOperationDeLaSauvegardeDuRegistre) {
  chaque_operation_en_panne<TableClients, InstantaneClients>(CHEMIN_CLIENTS, SITUATIONS_CLIENTS);
}

// ---------------------------------------------------------------------------
// Le mot de passe, par le même départ : chaque opération en panne à son tour.

constexpr char MDP_ANCIEN[] = "Sdwurq 3\n";
constexpr char MDP_NOUVEAU[] = "Opvwfbv1 1\n";  // "Nouveau1" décalé de 1

Sauvegarde sauvegarder_mdp_sous(Injecteur& injecteur_de_la_session, std::string& erreurs) {
  MotDePasseChiffre nouveau;  // "Nouveau1" décalé de 1, comme MDP_NOUVEAU
  std::memcpy(nouveau.chiffre.octets, "Opvwfbv1", 8);
  nouveau.chiffre.taille = 8;
  nouveau.decalage = 1;
  testing::internal::CaptureStderr();
  Sauvegarde issue;
  {
    const Observation observation(injecteur_de_la_session);
    issue = sauvegarder_mot_de_passe(nouveau);
  }
  erreurs = testing::internal::GetCapturedStderr();
  return issue;
}

// `relecture` : l'opération vient après la création du temporaire (sinon,
// elle contrôle le fichier en place).
Issue issue_mdp_attendue(const Note& note, bool relecture, bool apres_renommage, int numero_erreur) {
  const std::string systeme = std::string(CHEMIN_MDP) + ": " + std::strerror(numero_erreur) + "\n";
  switch (note.operation) {
    case OPERATION_LIRE_VERROU:     // le journal non lu : une boutique sans journal
    case OPERATION_LISTER_DOSSIER:  // les temporaires morts restent pour la suivante
      return {SAUVEGARDE_REUSSIE, true, ""};
    case OPERATION_ECRIRE_VERROU:  // après le renommage : la suivante retrouve l'issue sur les fichiers
      if (apres_renommage) return {SAUVEGARDE_REUSSIE, true, ""};
      return {SAUVEGARDE_ECHOUEE, false, message_journal(CHEMIN_MDP, numero_erreur)};
    case OPERATION_FORCER_VERROU:
      return {SAUVEGARDE_ECHOUEE, false, message_journal(CHEMIN_MDP, numero_erreur)};
    case OPERATION_ETAT_DU_CHEMIN:          // droits inconnus : ceux d'un nouveau fichier
    case OPERATION_EFFACER:                 // un temporaire abandonné qui ne s'efface pas : créer le dira
    case OPERATION_CHANGER_PROPRIETAIRE:    // refusé : le groupe seul, ou le sauveur
    case OPERATION_REVALIDER_DOSSIER:       // le dossier non revu : rien n'y dépend
    case OPERATION_ETAT_DU_VERROU:          // l'entrée tenue ne peut être revue : elle compte comme tenue
      return {SAUVEGARDE_REUSSIE, true, ""};
    case OPERATION_CREER_DOSSIER:
      return {SAUVEGARDE_ECHOUEE, false, std::string("donnee: ") + std::strerror(numero_erreur) + "\n"};
    case OPERATION_OUVRIR_EN_LECTURE:
    case OPERATION_LIRE:
      if (!relecture) {  // le fichier en place ne se lit pas : il n'est jamais remplacé
        return {SAUVEGARDE_ECHOUEE, false,
                "donnee/mdp.txt : ce fichier existe mais n'est pas un mot de passe lisible ; "
                "retirez-le pour en choisir un nouveau.\n"};
      }
      return {SAUVEGARDE_ECHOUEE, false,
              "donnee/mdp.txt : relu, le fichier écrit ne redonne pas le nouveau mot de passe ; rien "
              "n'est changé.\n"};
    case OPERATION_CREER_VERROU:
    case OPERATION_OUVRIR_VERROU:
    case OPERATION_VERROUILLER:
      return {SAUVEGARDE_ECHOUEE, false,
              std::string(CHEMIN_MDP) + " : non enregistré, le verrou donnee/verrou n'a pas pu être pris : " +
                  texte_d_erreur(numero_erreur) + "\n"};
    case OPERATION_FORCER_DOSSIER:  // après le renommage : le nouveau mot est en place
      return {SAUVEGARDE_NON_CONFIRMEE, true,
              std::string(CHEMIN_MDP) + " : enregistré, mais la mise sur disque n'a pas pu être confirmée : " +
                  std::strerror(numero_erreur) + "\n"};
    case OPERATION_REMPLACER:  // occupé une fois : attendu, dit, puis remplacé
      return {SAUVEGARDE_REUSSIE, true, message_occupe(CHEMIN_MDP)};
    default:
      return {SAUVEGARDE_ECHOUEE, false, systeme};
  }
}

TEST(PannesDeLaCouche, ChaqueOperationDeLaSauvegardeDuMotDePasse) {
  for (const std::optional<std::string>& avant : {std::optional<std::string>(MDP_ANCIEN),
                                                 std::optional<std::string>()}) {
    const std::string situation = avant ? "remplacé" : "créé";
    std::vector<Note> operations;
    {
      DossierDonnees dossier;
      ecrire(CHEMIN_MDP, avant);
      Injecteur temoin;
      std::string erreurs;
      EXPECT_EQ(sauvegarder_mdp_sous(temoin, erreurs), SAUVEGARDE_REUSSIE) << situation;
      EXPECT_EQ(erreurs, "") << situation;
      EXPECT_EQ(contenu(CHEMIN_MDP), MDP_NOUVEAU) << situation;
      operations = temoin.journal;
    }
    ASSERT_FALSE(operations.empty());
    for (size_t rang = 0; rang < operations.size(); ++rang) {
      const Note& note = operations[rang];
      const int numero_erreur = erreur_pour(note.operation);
      bool relecture = false, apres_renommage = false;
      for (size_t avant_lui = 0; avant_lui < rang; ++avant_lui) {
        relecture |= operations[avant_lui].operation == OPERATION_CREER;
        apres_renommage |= operations[avant_lui].operation == OPERATION_REMPLACER;
      }
      const Issue attendue = issue_mdp_attendue(note, relecture, apres_renommage, numero_erreur);
      DossierDonnees dossier;
      ecrire(CHEMIN_MDP, avant);
      Injecteur injecteur_de_la_session;
      injecteur_de_la_session.rang_en_panne = rang;
      injecteur_de_la_session.numero_erreur = numero_erreur;
      std::string erreurs;
      const Sauvegarde issue = sauvegarder_mdp_sous(injecteur_de_la_session, erreurs);
      const std::optional<std::string> fichier =
          attendue.fichier_nouveau ? std::optional<std::string>(MDP_NOUVEAU) : avant;
      const std::string cas = "mdp.txt " + situation + " : " + nom(note.operation) + " (appel " +
                              std::to_string(rang + 1) + ") en panne, " + std::strerror(numero_erreur);
      EXPECT_EQ(issue, attendue.resultat) << cas;
      EXPECT_EQ(erreurs, attendue.message) << cas;
      EXPECT_EQ(contenu(CHEMIN_MDP), fichier) << cas;
      EXPECT_EQ(dossier.lister(), fichier ? "mdp.txt" : "") << cas << " : aucun temporaire";
    }
  }
}

// Le verrou des sauvegardes refusé à chacune de ses étapes (création de
// l'entrée absente, ouverture de l'entrée présente, pose du verrou), par un
// système de fichiers qui ne garde pas de verrous : rien n'est écrit, pas même
// l'entrée, et le message nomme donnee/verrou. Une entrée qui est un dossier
// refuse le verrou de la même façon.
template <typename Table, typename Instantane, size_t N>
void verrou_impossible(const char* chemin, const Situation (&situations)[N]) {
  const Situation& situation = situations[0];  // changée, écrite entre-temps par une autre session
  enum Entree { ABSENTE, PRESENTE };
  const struct {
    OperationSysteme operation;
    Entree entree;
  } etapes[] = {
      {OPERATION_CREER_VERROU, ABSENTE},
      {OPERATION_OUVRIR_VERROU, PRESENTE},
      {OPERATION_VERROUILLER, ABSENTE},
      {OPERATION_VERROUILLER, PRESENTE},
  };
  for (const auto& etape : etapes) {
    // ENOTSUP : EOPNOTSUPP sous Linux, le même numéro ; Windows n'en a qu'un texte.
    for (const int numero_erreur : {ENOLCK, ENOTSUP, EINVAL}) {
      const std::string cas = std::string(chemin) + " : " + nom(etape.operation) + " en panne, entrée " +
                              (etape.entree == ABSENTE ? "absente" : "présente") + ", " +
                              texte_d_erreur(numero_erreur);
      DossierDonnees dossier;
      if (etape.entree == PRESENTE) dossier.ecrire("donnee/verrou", "");
      Injecteur injecteur_de_la_session;
      injecteur_de_la_session.operation_en_panne = etape.operation;
      injecteur_de_la_session.numero_erreur = numero_erreur;
      std::string erreurs;
      const int resultat =
          sauvegarder_sous<Table, Instantane>(chemin, situation, injecteur_de_la_session, erreurs);
      EXPECT_EQ(resultat, SAUVEGARDE_ECHOUEE) << cas;
      EXPECT_EQ(erreurs, message_verrou(chemin, numero_erreur)) << cas;
      EXPECT_EQ(contenu(chemin), situation.entre_temps) << cas << " : fichier identique";
      EXPECT_EQ(dossier.lister(), nom_de_fichier(chemin)) << cas << " : aucun temporaire";
      const bool entree_creee = etape.operation != OPERATION_CREER_VERROU;
      EXPECT_EQ(std::filesystem::exists("donnee/verrou"), entree_creee) << cas << " : entrée du verrou";
    }
  }
  DossierDonnees dossier;
  std::filesystem::create_directory("donnee/verrou");
  Injecteur sans_panne;
  std::string erreurs;
  EXPECT_EQ((sauvegarder_sous<Table, Instantane>(chemin, situation, sans_panne, erreurs)), SAUVEGARDE_ECHOUEE)
      << chemin << ", donnee/verrou dossier";
  EXPECT_EQ(erreurs, message_verrou(chemin, EISDIR)) << chemin << ", donnee/verrou dossier";
  EXPECT_EQ(contenu(chemin), situation.entre_temps) << chemin << ", donnee/verrou dossier";
  EXPECT_EQ(dossier.lister(), nom_de_fichier(chemin) + " verrou") << chemin << ", donnee/verrou dossier";
}

TEST(PannesDeLaCouche, VerrouImpossibleDuCatalogue) {
  verrou_impossible<TableArticles, InstantaneArticles>(CHEMIN_ARTICLES, SITUATIONS_ARTICLES);
}

TEST(PannesDeLaCouche, VerrouImpossibleDuRegistre) {
  verrou_impossible<TableClients, InstantaneClients>(CHEMIN_CLIENTS, SITUATIONS_CLIENTS);
}

// Un fichier qui ne se lit pas au chargement : la table part vide, sa
// sauvegarde est refusée et le fichier reste tel quel.
TEST(PannesDeLaCouche, ErreursDuChargement) {
  const struct {
    OperationSysteme operation;
    int numero_erreur;
    const char* message;
  } cas[] = {
      {OPERATION_OUVRIR_EN_LECTURE, EACCES, "fopen: Permission denied\n"},
      {OPERATION_OUVRIR_EN_LECTURE, EMFILE, "fopen: Too many open files\n"},
      {OPERATION_LIRE, EIO, "fopen: Input/output error\n"},
  };
  for (const auto& un_cas : cas) {
    const std::string nom_du_cas = std::string(nom(un_cas.operation)) + " " + std::strerror(un_cas.numero_erreur);
    DossierDonnees dossier;
    dossier.ecrire(CHEMIN_CLIENTS, "1 1.00 0\n2 2.00 0\n");
    TableClients clients;
    InstantaneClients instantane;
    // Le chargement ouvre puis lit : chaque appel de l'opération visée échoue.
    Injecteur injecteur_du_chargement;
    injecteur_du_chargement.operation_en_panne = un_cas.operation;
    injecteur_du_chargement.numero_erreur = un_cas.numero_erreur;
    testing::internal::CaptureStderr();
    {
      const Observation observation(injecteur_du_chargement);
      EXPECT_EQ(charger_clients(clients, instantane, CAPACITE_TABLE), -1) << nom_du_cas;
    }
    ajouter_client(clients, 7, 0.0f, ETAT_ACTIF);
    EXPECT_EQ(sauvegarde_clients(clients, instantane), -1) << nom_du_cas;
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              std::string(un_cas.message) +
                  "donnee/client.txt : non enregistré, ce fichier n'a pas pu être lu au chargement.\n")
        << nom_du_cas;
    // Le registre lui-même (hors de son verrou) : ouvert une fois ; après une
    // lecture en échec, le fichier ouvert est fermé.
    std::vector<OperationSysteme> du_registre;
    for (const Note& note : injecteur_du_chargement.journal) {
      if (note.operation == OPERATION_OUVRIR_EN_LECTURE || note.operation == OPERATION_LIRE ||
          note.operation == OPERATION_FERMER) {
        du_registre.push_back(note.operation);
      }
    }
    ASSERT_EQ(du_registre.size(), un_cas.operation == OPERATION_OUVRIR_EN_LECTURE ? 1u : 3u) << nom_du_cas;
    EXPECT_EQ(du_registre.front(), OPERATION_OUVRIR_EN_LECTURE) << nom_du_cas;
    if (du_registre.size() == 3) {
      EXPECT_EQ(du_registre[1], OPERATION_LIRE) << nom_du_cas;
      EXPECT_EQ(du_registre.back(), OPERATION_FERMER) << nom_du_cas;
    }
    EXPECT_EQ(clients.nb_clients, 1) << nom_du_cas;
    EXPECT_EQ(dossier.lire(CHEMIN_CLIENTS), "1 1.00 0\n2 2.00 0\n") << nom_du_cas;
    EXPECT_EQ(dossier.lister(), "client.txt") << nom_du_cas;
  }
}

// Met sur le vrai disque ce qu'un arrêt brutal y laisserait : les entrées du
// dossier (forcées seulement, ou toutes), chacune avec le contenu forcé de son fichier.
void appliquer_l_arret(const Disque& disque, bool entrees_non_forcees_gardees, const char* chemin) {
  const std::map<std::string, size_t>& entrees = entrees_non_forcees_gardees ? disque.entrees : disque.entrees_forcees;
  // Le fichier et ses temporaires, de quelque session qu'ils soient.
  std::vector<std::string> noms = {chemin};
  const std::string prefixe = std::string(chemin) + ".tmp";
  for (const auto& liste : {disque.entrees, disque.entrees_forcees}) {
    for (const auto& [nom_entree, fichier] : liste) {
      if (nom_entree.rfind(prefixe, 0) == 0) noms.push_back(nom_entree);
    }
  }
  for (const std::string& nom_entree : noms) {
    const auto trouvee = entrees.find(nom_entree);
    ecrire(nom_entree.c_str(), trouvee == entrees.end()
                                   ? std::nullopt
                                   : std::optional<std::string>(disque.contenus_forces[trouvee->second]));
  }
}

template <typename Table, typename Instantane, size_t N>
void arret_brutal_apres_chaque_operation(const char* chemin, const Situation (&situations)[N]) {
  for (const Situation& situation : situations) {
    const std::vector<Note> operations = operations_de<Table, Instantane>(chemin, situation);
    // Arrêt avant chaque opération, puis une fois la sauvegarde finie.
    for (size_t rang = 0; rang <= operations.size(); ++rang) {
      DossierDonnees dossier;
      Injecteur injecteur_de_la_session;
      injecteur_de_la_session.rang_en_panne = rang;
      injecteur_de_la_session.numero_erreur = EIO;
      injecteur_de_la_session.arret_brutal = true;
      std::string erreurs;
      sauvegarder_sous<Table, Instantane>(chemin, situation, injecteur_de_la_session, erreurs);
      const std::optional<std::string> ancien = situation.entre_temps ? situation.entre_temps : situation.avant;
      for (const bool gardees : {false, true}) {
        const std::string cas = std::string(chemin) + ", " + situation.nom + " : arrêt " +
                                (rang < operations.size() ? std::string("avant ") + nom(operations[rang].operation) +
                                                                " (appel " + std::to_string(rang + 1) + ")"
                                                          : std::string("après la sauvegarde")) +
                                (gardees ? ", entrées du dossier non forcées gardées"
                                         : ", entrées du dossier non forcées perdues");
        appliquer_l_arret(injecteur_de_la_session.disque, gardees, chemin);
        const std::optional<std::string> apres_l_arret = contenu(chemin);
        if (rang == operations.size()) {
          EXPECT_EQ(apres_l_arret, situation.attendu) << cas << " : une sauvegarde réussie est sur le disque";
        } else {
          EXPECT_TRUE(apres_l_arret == ancien || apres_l_arret == situation.attendu)
              << cas << " : ni l'ancien fichier ni le nouveau, " << testing::PrintToString(apres_l_arret);
        }
      }
      // La session suivante enregistre normalement et efface le temporaire abandonné.
      Table table;
      Instantane instantane;
      testing::internal::CaptureStderr();
      charger(table, instantane);
      situation.changer(&table);
      const int suivante = sauvegarder(table, instantane);
      const std::string messages = testing::internal::GetCapturedStderr();
      EXPECT_EQ(suivante, 0) << situation.nom << ", session après l'arrêt " << rang << " : " << messages;
      EXPECT_EQ(dossier.lister(), contenu(chemin) ? nom_de_fichier(chemin) : "")
          << situation.nom << ", session après l'arrêt " << rang << " : temporaire effacé";
    }
  }
}

TEST(ArretBrutal, PendantLaSauvegardeDuCatalogue) {
  arret_brutal_apres_chaque_operation<TableArticles, InstantaneArticles>(CHEMIN_ARTICLES, SITUATIONS_ARTICLES);
}

TEST(ArretBrutal, PendantLaSauvegardeDuRegistre) {
  arret_brutal_apres_chaque_operation<TableClients, InstantaneClients>(CHEMIN_CLIENTS, SITUATIONS_CLIENTS);
}

// ---------------------------------------------------------------------------
// Fichiers de données ouverts pendant la sauvegarde, et relecture réessayée.

// Remplace `chemin` d'un coup, comme une sauvegarde d'une autre session : un autre fichier.
void remplacer_par(const char* chemin, const std::string& texte) {
  const std::string temporaire = std::string(chemin) + ".autre";
  ecrire(temporaire.c_str(), texte);
  std::filesystem::rename(temporaire, chemin);
}

// Ce qu'un témoin voit des fichiers de données pendant une sauvegarde.
struct Ouvertures {
  const char* chemin = nullptr;      // le fichier de données
  std::vector<intptr_t> ouverts;     // ses poignées ouvertes, pas encore fermées
  int remplacements = 0;
  int tenus_au_remplacement = 0;     // poignées encore ouvertes au renommage
  int tenus_selon_le_systeme = 0;    // descripteurs du processus sur le fichier, au renommage
  int copies = 0;
  int copies_d_un_fichier_ouvert = 0;  // recopies dont la source est un fichier relu encore ouvert
  int ouvertures = 0;
  int echecs_a_injecter = 0;         // premières ouvertures du fichier à faire échouer
  int numero_erreur = 0;
};

Ouvertures* ouvertures = nullptr;

// Descripteurs du processus qui désignent le fichier `chemin` (Linux seulement ; 0 ailleurs).
int descripteurs_sur(const char* chemin) {
  int nombre = 0;
#ifdef __linux__
  std::error_code erreur;
  if (!std::filesystem::exists(chemin, erreur)) return 0;
  for (const auto& entree : std::filesystem::directory_iterator("/proc/self/fd", erreur)) {
    std::error_code autre;
    if (std::filesystem::equivalent(entree.path(), chemin, autre) && !autre) ++nombre;
  }
#else
  (void)chemin;
#endif
  return nombre;
}

int avant_ouvertures(const AppelSysteme& appel) {
  Ouvertures& o = *ouvertures;
  switch (appel.operation) {
    case OPERATION_OUVRIR_EN_LECTURE:
      if (appel.chemin != nullptr && std::strcmp(appel.chemin, o.chemin) == 0 &&
          o.ouvertures++ < o.echecs_a_injecter) {
        return o.numero_erreur;
      }
      break;
    case OPERATION_COPIER:
      ++o.copies;
      for (const intptr_t ouvert : o.ouverts) o.copies_d_un_fichier_ouvert += ouvert == appel.source.valeur;
      break;
    case OPERATION_REMPLACER:
      ++o.remplacements;
      o.tenus_au_remplacement += static_cast<int>(o.ouverts.size());
      o.tenus_selon_le_systeme += descripteurs_sur(o.chemin);
      break;
    case OPERATION_FERMER:
      std::erase(o.ouverts, appel.poignee.valeur);
      break;
    default:
      break;
  }
  return 0;
}

void apres_ouvertures(const AppelSysteme& appel, int resultat) {
  if (resultat == 0 && appel.operation == OPERATION_OUVRIR_EN_LECTURE && appel.chemin != nullptr &&
      std::strcmp(appel.chemin, ouvertures->chemin) == 0) {
    ouvertures->ouverts.push_back(appel.poignee.valeur);
  }
}

// En temps virtuel : les attentes de reprise ne dorment pas.
const Observateur TEMOIN_DES_OUVERTURES = {avant_ouvertures, apres_ouvertures, TempsVirtuel::instant,
                                           TempsVirtuel::patienter};

// Charge le registre `avant`, crédite le client du premier rang, laisse une
// autre session écrire `entre_temps` (rien si vide), puis l'enregistre sous
// le témoin `o` ; rend le résultat et la sortie d'erreur.
int crediter_sous_temoin(const std::string& avant, const std::string& entre_temps, Ouvertures& o,
                         std::string& erreurs) {
  ecrire(CHEMIN_CLIENTS, avant);
  TableClients clients;
  InstantaneClients instantane;
  testing::internal::CaptureStderr();
  charger_clients(clients, instantane, CAPACITE_TABLE);
  testing::internal::GetCapturedStderr();
  clients.cagnotte[0] = 4.25f;
  if (!entre_temps.empty()) remplacer_par(CHEMIN_CLIENTS, entre_temps);
  o.chemin = CHEMIN_CLIENTS;
  ouvertures = &o;
  testing::internal::CaptureStderr();
  observer_le_systeme(&TEMOIN_DES_OUVERTURES);
  const int resultat = sauvegarde_clients(clients, instantane);
  observer_le_systeme(nullptr);
  erreurs = testing::internal::GetCapturedStderr();
  ouvertures = nullptr;
  return resultat;
}

// La suite du fichier (ce qui suit l'enregistrement illisible) est recopiée
// du fichier relu sous le verrou, encore ouvert, puis ce fichier est fermé :
// au renommage, aucun fichier de données n'est ouvert. Un fichier remplacé
// depuis le chargement compte sa suite comme nouvelle : la ligne changée par
// la session revient, rien ne se perd.
TEST(PannesDeLaCouche, AucunFichierDeDonneesOuvertAuRenommage) {
  const struct {
    const char* nom;
    const char* avant;
    const char* entre_temps;  // "" : personne d'autre n'écrit
    const char* attendu;
    int copies;
  } cas[] = {
      {"inchangé depuis le chargement, avec suite", "1 1.00 0\n2 2.00 0\nx\n", "", "1 4.25 0\n2 2.00 0\nx\n", 1},
      {"remplacé, autre suite", "1 1.00 0\n2 2.00 0\nx\n", "1 1.00 0\n2 2.00 1\ny\n",
       "1 4.25 0\n2 2.00 1\ny\n", 1},
      {"remplacé, même suite : la ligne retirée mais changée revient", "1 1.00 0\n2 2.00 0\nx\n",
       "2 2.00 0\nx\n", "2 2.00 0\n1 4.25 0\nx\n", 1},
      {"remplacé, sans suite", "1 1.00 0\n", "1 1.00 0\n3 3.00 0\n", "1 4.25 0\n3 3.00 0\n", 0},
      {"inchangé, sans suite", "1 1.00 0\n", "", "1 4.25 0\n", 0},
  };
  for (const auto& un_cas : cas) {
    DossierDonnees dossier;
    Ouvertures o;
    std::string erreurs;
    EXPECT_EQ(crediter_sous_temoin(un_cas.avant, un_cas.entre_temps, o, erreurs), 0) << un_cas.nom;
    EXPECT_EQ(erreurs, "") << un_cas.nom;
    EXPECT_EQ(contenu(CHEMIN_CLIENTS), un_cas.attendu) << un_cas.nom;
    EXPECT_EQ(o.remplacements, 1) << un_cas.nom;
    EXPECT_EQ(o.tenus_au_remplacement, 0) << un_cas.nom << " : fichier relu encore ouvert au renommage";
    EXPECT_EQ(o.tenus_selon_le_systeme, 0) << un_cas.nom << " : descripteur encore ouvert au renommage";
    EXPECT_EQ(o.copies, un_cas.copies) << un_cas.nom;
    EXPECT_EQ(o.copies_d_un_fichier_ouvert, un_cas.copies) << un_cas.nom << " : suite recopiée du fichier relu";
    EXPECT_TRUE(o.ouverts.empty()) << un_cas.nom << " : fichier relu jamais fermé";
    EXPECT_EQ(dossier.lister(), "client.txt") << un_cas.nom;
  }
}

// Une relecture qui échoue un instant (ENOENT, ESTALE : un partage réseau
// pendant qu'une autre machine remplace le fichier) est réessayée, et le
// changement de l'autre session est gardé ; ESTALE qui dure fait échouer la
// sauvegarde sans rien écrire : le fichier reste celui de l'autre session. Un
// fichier qui reste absent a disparu : il compte comme inchangé, les lignes de
// la session sont écrites, sans la suite qu'il gardait, ce qui est dit.
TEST(PannesDeLaCouche, RelectureReessayeeApresUnEchecPassager) {
  struct Cas {
    int numero_erreur;
    int echecs;
    int resultat;
    int ouvertures;  // tentatives d'ouverture du fichier pendant la sauvegarde
  };
  const std::vector<Cas> cas = {
      {ENOENT, 1, 0, 2},
      {ENOENT, 4, 0, 5},
      {ENOENT, 100, 0, 9},  // toujours absent : disparu, écrit sans sa suite
#ifdef ESTALE
      {ESTALE, 1, 0, 2},
      {ESTALE, 4, 0, 5},
      {ESTALE, 100, -1, 9},
#endif
  };
  const std::string avant = "1 1.00 0\n2 2.00 0\nx\n";
  const std::string entre_temps = "1 1.00 0\n2 2.00 1\n3 0.50 0\nx\n";
  for (const Cas& un_cas : cas) {
    const std::string nom = std::string(std::strerror(un_cas.numero_erreur)) + " " +
                            std::to_string(un_cas.echecs) + " fois";
    DossierDonnees dossier;
    Ouvertures o;
    o.echecs_a_injecter = un_cas.echecs;
    o.numero_erreur = un_cas.numero_erreur;
    std::string erreurs;
    TempsVirtuel::remettre();
    EXPECT_EQ(crediter_sous_temoin(avant, entre_temps, o, erreurs), un_cas.resultat) << nom;
    EXPECT_EQ(o.ouvertures, un_cas.ouvertures) << nom;
    // Le budget de la relecture : 10, 20 ... 640 ms, puis la milliseconde qui passe l'échéance.
    if (un_cas.echecs == 100) {
      EXPECT_EQ(TempsVirtuel::maintenant, 1271) << nom;
    }
    if (un_cas.resultat == 0 && un_cas.echecs == 100) {
      EXPECT_EQ(erreurs, "donnee/client.txt : ce fichier a disparu pendant la session ; il est réécrit sans les "
                         "lignes non lues qu'il gardait à la fin.\n")
          << nom;
      EXPECT_EQ(contenu(CHEMIN_CLIENTS), "1 4.25 0\n2 2.00 0\n") << nom;
    } else if (un_cas.resultat == 0) {
      EXPECT_EQ(erreurs, "") << nom;
      EXPECT_EQ(contenu(CHEMIN_CLIENTS), "1 4.25 0\n2 2.00 1\n3 0.50 0\nx\n") << nom;
    } else {
      EXPECT_EQ(erreurs, std::string("donnee/client.txt: ") + std::strerror(un_cas.numero_erreur) + "\n") << nom;
      EXPECT_EQ(contenu(CHEMIN_CLIENTS), entre_temps) << nom << " : identique à l'octet près";
    }
    EXPECT_EQ(dossier.lister(), "client.txt") << nom;
  }
}

// Au chargement, un échec d'ouverture qu'un partage rend un instant (ESTALE,
// EINVAL) est réessayé ; un fichier absent ne l'est que dans une boutique qui
// a déjà enregistré (son entrée du verrou existe) : ailleurs, c'est une
// boutique neuve, chargée sans attendre.
TEST(PannesDeLaCouche, ChargementReessayeApresUnEchecPassager) {
  struct Cas {
    const char* nom;
    int numero_erreur;
    int echecs;
    bool entree_du_verrou;
    int lignes;       // lignes chargées, -1 : fichier absent ou illisible
    int ouvertures;   // tentatives d'ouverture du registre
  };
  const std::vector<Cas> cas = {
      {"absent deux fois, boutique qui a enregistré", ENOENT, 2, true, 2, 3},
      {"absent, boutique neuve : aucune attente", ENOENT, 1, false, -1, 1},
      {"toujours absent, boutique qui a enregistré", ENOENT, 100, true, -1, 9},
      {"EINVAL une fois", EINVAL, 1, false, 2, 2},
      {"EIO : ni passager, ni réessayé", EIO, 1, true, -1, 1},
#ifdef ESTALE
      {"ESTALE quatre fois", ESTALE, 4, false, 2, 5},
      // Au-delà des essais du chargement : dit une fois, attendu encore, puis chargé.
      {"ESTALE cent fois", ESTALE, 100, false, 2, 101},
#endif
      {"occupé cent fois", EBUSY, 100, false, 2, 101},
  };
  for (const Cas& un_cas : cas) {
    DossierDonnees dossier;
    ecrire(CHEMIN_CLIENTS, std::string("1 1.00 0\n2 2.00 0\n"));
    if (un_cas.entree_du_verrou) ecrire("donnee/verrou", std::string());
    Ouvertures o;
    o.chemin = CHEMIN_CLIENTS;
    o.echecs_a_injecter = un_cas.echecs;
    o.numero_erreur = un_cas.numero_erreur;
    ouvertures = &o;
    TableClients clients;
    InstantaneClients instantane;
    testing::internal::CaptureStderr();
    observer_le_systeme(&TEMOIN_DES_OUVERTURES);
    const int32_t lignes = charger_clients(clients, instantane, CAPACITE_TABLE);
    observer_le_systeme(nullptr);
    const std::string erreurs = testing::internal::GetCapturedStderr();
    ouvertures = nullptr;
    EXPECT_EQ(lignes, un_cas.lignes) << un_cas.nom;
    EXPECT_EQ(o.ouvertures, un_cas.ouvertures) << un_cas.nom;
    if (un_cas.ouvertures > 9) {
      const std::string attendu = un_cas.numero_erreur == EBUSY
          ? "donnee/client.txt est ouvert par un autre programme : fermez-le, la lecture se fera.\n"
          : std::string("Lecture en attente du partage : donnee/client.txt ne peut être lu pour l'instant (") +
                texte_d_erreur(un_cas.numero_erreur) + ")...\n";
      EXPECT_EQ(erreurs, attendu) << un_cas.nom;
    }
  }
}

}  // namespace

#ifdef __linux__
namespace {

// Vrai quand /proc/locks montre un verrou OFD de genre `genre` (READ, WRITE)
// tenu sur l'inode `inode`.
bool verrou_ofd_vu(uint64_t inode, const char* genre) {
  std::ifstream verrous("/proc/locks");
  std::string ligne;
  const std::string fin = ":" + std::to_string(inode);
  while (std::getline(verrous, ligne)) {
    std::istringstream mots(ligne);
    std::string rang, sorte, avis, type, pid, fichier;
    mots >> rang >> sorte >> avis >> type >> pid >> fichier;
    if (sorte == "OFDLCK" && type == genre && fichier.size() > fin.size() &&
        fichier.compare(fichier.size() - fin.size(), fin.size(), fin) == 0) {
      return true;
    }
  }
  return false;
}

uint64_t inode_de(const char* chemin) {
  struct stat etat;
  return ::stat(chemin, &etat) == 0 ? etat.st_ino : 0;
}

// Ce que voit le témoin des verrous : à l'ouverture du registre, le verrou
// partagé de donnee/verrou ; au remplacement, l'exclusif sur l'entrée que
// le nom désigne alors ; et, une fois le verrou accordé, l'entrée retirée ou
// remplacée comme par une autre main.
struct TemoinDesVerrous {
  bool partage_a_l_ouverture = false;
  bool exclusif_au_remplacement = false;
  int ouvertures_du_registre = 0;
  void (*changer_l_entree)() = nullptr;  // une fois, au premier regard sur l'entrée tenue
};
TemoinDesVerrous* temoin_des_verrous = nullptr;

int avant_verrous(const AppelSysteme& appel) {
  TemoinDesVerrous& t = *temoin_des_verrous;
  if (appel.operation == OPERATION_OUVRIR_EN_LECTURE && appel.chemin != nullptr &&
      std::strcmp(appel.chemin, CHEMIN_CLIENTS) == 0) {
    ++t.ouvertures_du_registre;
    t.partage_a_l_ouverture = verrou_ofd_vu(inode_de("donnee/verrou"), "READ");
  }
  if (appel.operation == OPERATION_ETAT_DU_VERROU && t.changer_l_entree != nullptr) {
    t.changer_l_entree();
    t.changer_l_entree = nullptr;
  }
  if (appel.operation == OPERATION_REMPLACER) {
    t.exclusif_au_remplacement = verrou_ofd_vu(inode_de("donnee/verrou"), "WRITE");
  }
  return 0;
}

const Observateur TEMOIN_DES_VERROUS = {avant_verrous, nullptr};

void retirer_l_entree() { std::filesystem::remove("donnee/verrou"); }
void remplacer_l_entree() {
  std::ofstream("donnee/verrou.autre");
  std::filesystem::rename("donnee/verrou.autre", "donnee/verrou");
}

// Le registre se charge sous le verrou partagé de donnee/verrou, vu dans
// /proc/locks pendant que le fichier est ouvert, et lâché ensuite ; sans
// entrée du verrou, il se charge sans verrou et ne la crée pas.
TEST(VerrouDesLectures, PartageVuPendantLeChargement) {
  for (const bool entree : {true, false}) {
    DossierDonnees dossier;
    ecrire(CHEMIN_CLIENTS, std::string("1 1.00 0\n"));
    if (entree) ecrire("donnee/verrou", std::string());
    TemoinDesVerrous t;
    temoin_des_verrous = &t;
    TableClients clients;
    InstantaneClients instantane;
    observer_le_systeme(&TEMOIN_DES_VERROUS);
    const int32_t lignes = charger_clients(clients, instantane, CAPACITE_TABLE);
    observer_le_systeme(nullptr);
    temoin_des_verrous = nullptr;
    EXPECT_EQ(lignes, 1);
    EXPECT_EQ(t.ouvertures_du_registre, 1);
    EXPECT_EQ(t.partage_a_l_ouverture, entree) << "verrou partagé pendant que le registre est ouvert";
    if (entree) {
      EXPECT_FALSE(verrou_ofd_vu(inode_de("donnee/verrou"), "READ")) << "lâché après le chargement";
    }
    EXPECT_EQ(std::filesystem::exists("donnee/verrou"), entree) << "une session qui lit ne crée rien";
  }
}

// L'entrée du verrou retirée ou remplacée une fois le verrou accordé : il est
// repris sur ce que le nom désigne maintenant, et le remplacement se fait
// sous l'exclusif de cette entrée ; le crédit est gardé.
TEST(VerrouDesLectures, EntreeChangeePendantQueLeVerrouEstTenu) {
  const struct {
    const char* nom;
    void (*changer)();
  } cas[] = {{"retirée", retirer_l_entree}, {"remplacée", remplacer_l_entree}};
  for (const auto& un_cas : cas) {
    DossierDonnees dossier;
    ecrire(CHEMIN_CLIENTS, std::string("1 1.00 0\n2 2.00 0\n"));
    ecrire("donnee/verrou", std::string());
    TableClients clients;
    InstantaneClients instantane;
    ASSERT_EQ(charger_clients(clients, instantane, CAPACITE_TABLE), 2);
    clients.cagnotte[0] = 4.25f;
    TemoinDesVerrous t;
    t.changer_l_entree = un_cas.changer;
    temoin_des_verrous = &t;
    testing::internal::CaptureStderr();
    observer_le_systeme(&TEMOIN_DES_VERROUS);
    const int resultat = sauvegarde_clients(clients, instantane);
    observer_le_systeme(nullptr);
    const std::string erreurs = testing::internal::GetCapturedStderr();
    temoin_des_verrous = nullptr;
    EXPECT_EQ(resultat, SAUVEGARDE_REUSSIE) << un_cas.nom;
    EXPECT_EQ(erreurs, "") << un_cas.nom;
    EXPECT_TRUE(t.exclusif_au_remplacement) << un_cas.nom << " : l'exclusif tenu sur l'entrée nommée";
    EXPECT_EQ(contenu(CHEMIN_CLIENTS), std::string("1 4.25 0\n2 2.00 0\n")) << un_cas.nom;
  }
}

// L'entrée remplacée pendant qu'une session attend le verrou que tient une
// autre : accordé sur l'ancienne entrée, que plus aucun nom ne désigne, il
// est repris sur la nouvelle ; le crédit est gardé.
TEST(VerrouDesLectures, EntreeRemplaceePendantLAttente) {
  DossierDonnees dossier;
  ecrire(CHEMIN_CLIENTS, std::string("1 1.00 0\n2 2.00 0\n"));
  ecrire("donnee/verrou", std::string());
  TableClients clients;
  InstantaneClients instantane;
  ASSERT_EQ(charger_clients(clients, instantane, CAPACITE_TABLE), 2);
  clients.cagnotte[0] = 4.25f;
  Verrou autre;
  Identite identite;
  ASSERT_EQ(ouvrir_verrou("donnee/verrou", autre, identite), 0);
  ASSERT_EQ(verrouiller(autre, 0), 0);
  std::thread lacheur([&autre] {
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    remplacer_l_entree();
    fermer(autre);
  });
  TemoinDesVerrous t;
  temoin_des_verrous = &t;
  testing::internal::CaptureStderr();
  observer_le_systeme(&TEMOIN_DES_VERROUS);
  const int resultat = sauvegarde_clients(clients, instantane);
  observer_le_systeme(nullptr);
  testing::internal::GetCapturedStderr();
  temoin_des_verrous = nullptr;
  lacheur.join();
  EXPECT_EQ(resultat, SAUVEGARDE_REUSSIE);
  EXPECT_TRUE(t.exclusif_au_remplacement) << "l'exclusif tenu sur l'entrée nommée";
  EXPECT_EQ(contenu(CHEMIN_CLIENTS), std::string("1 4.25 0\n2 2.00 0\n"));
}

}  // namespace
#endif
