// Le journal des sauvegardes vu d'une vraie sauvegarde, les pannes injectées
// par l'observateur de la couche, en temps virtuel : une copie périmée relue
// sous le verrou sur un partage (réessayée, puis refusée sans rien écrire), la
// même version ancienne sur un disque local (un fichier restauré seul,
// fusionné), un fichier édité à la main (fusionné), une boutique neuve chargée sans attente, un renommage
// dont la cible a disparu (réessayé, le temporaire jamais perdu), et le
// temporaire d'une session morte entre les deux pas mené à son terme.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>

#include "donnees/fichiers.h"
#include "donnees/journal.h"
#include "magasin/magasin.h"
#include "outils_test.h"
#include "plateforme/observation.h"

namespace {

// Remplace `chemin` d'un coup par `texte` (un autre fichier, comme une autre machine).
void remplacer_par(const std::string& chemin, const std::string& texte) {
  const std::string autre = chemin + ".autre";
  std::ofstream(autre, std::ios::binary) << texte;
  std::filesystem::rename(autre, chemin);
}

Version version_de(const std::string& texte) {
  return {static_cast<int64_t>(texte.size()), continuer_empreinte(EMPREINTE_VIDE, texte.data(), texte.size())};
}

// Ce que l'observateur fait pendant la sauvegarde.
struct Pannes {
  // Avant chacune des `perimees` premières ouvertures du registre, le cache
  // d'un partage : le fichier montre `copie_perimee`.
  int perimees = 0;
  std::string copie_perimee;
  std::string actuel;  // ce que le fichier redevient ensuite
  // Les `renommages_sur_nom_vide` premiers renommages sur le registre : la
  // cible est effacée, puis le renommage échoue (EACCES), les deux pas d'un
  // client SMB dont le second échoue.
  int renommages_sur_nom_vide = 0;
  bool partage = false;  // le dossier vu comme un partage réseau
  int ouvertures = 0;
  int renommages = 0;
  bool actives = true;  // faux pendant le chargement
};

Pannes* pannes = nullptr;

int avant(const AppelSysteme& appel) {
  Pannes& p = *pannes;
  if (!p.actives) return 0;
  if (appel.operation == OPERATION_OUVRIR_EN_LECTURE && appel.chemin != nullptr &&
      std::strcmp(appel.chemin, CHEMIN_CLIENTS) == 0) {
    if (p.ouvertures++ < p.perimees) {
      remplacer_par(CHEMIN_CLIENTS, p.copie_perimee);
    } else if (p.perimees > 0) {
      remplacer_par(CHEMIN_CLIENTS, p.actuel);
    }
  }
  if (appel.operation == OPERATION_REMPLACER && appel.autre_chemin != nullptr &&
      std::strcmp(appel.autre_chemin, CHEMIN_CLIENTS) == 0 && p.renommages++ < p.renommages_sur_nom_vide) {
    std::filesystem::remove(CHEMIN_CLIENTS);
    return EACCES;
  }
  return 0;
}

bool sur_le_partage(const char*) { return pannes != nullptr && pannes->partage; }

const Observateur OBSERVATEUR = {avant, nullptr, TempsVirtuel::instant, TempsVirtuel::patienter, sur_le_partage};

// Une session du registre, en temps virtuel : chargée maintenant, changée
// par `changer`, enregistrée sous `p` (nul : sans panne). Rend le résultat et
// la sortie d'erreur de la sauvegarde.
template <typename Changer>
int session(Changer changer, Pannes* p, std::string& erreurs) {
  TableClients clients;
  InstantaneClients instantane;
  Pannes sans_panne;
  pannes = p != nullptr ? p : &sans_panne;
  pannes->actives = false;
  TempsVirtuel::remettre();
  observer_le_systeme(&OBSERVATEUR);
  testing::internal::CaptureStderr();
  charger_clients(clients, instantane, CAPACITE_TABLE);
  testing::internal::GetCapturedStderr();
  changer(clients);
  pannes->actives = true;
  TempsVirtuel::remettre();
  testing::internal::CaptureStderr();
  const int resultat = sauvegarde_clients(clients, instantane);
  erreurs = testing::internal::GetCapturedStderr();
  observer_le_systeme(nullptr);
  pannes = nullptr;
  return resultat;
}

// Le client du premier rang crédité de `credit`.
int crediter(float credit, Pannes* p, std::string& erreurs) {
  return session([credit](TableClients& clients) { clients.cagnotte[0] += credit; }, p, erreurs);
}

// Le client 5 ajouté, comme par le responsable.
int ajouter_le_client_5(Pannes* p, std::string& erreurs) {
  return session([](TableClients& clients) { ajouter_client(clients, 5, 0.5f, ETAT_ACTIF); }, p, erreurs);
}

constexpr char V1[] = "1 1.00 0\n2 2.00 0\n";
constexpr char V2[] = "1 2.00 0\n2 2.00 0\n";
constexpr char V3[] = "1 3.00 0\n2 2.00 0\n";

// Deux sauvegardes laissent au journal V2 puis V3 après V1 (écrit à la main).
void deux_sauvegardes(DossierDonnees& dossier) {
  dossier.ecrire(CHEMIN_CLIENTS, V1);
  std::string erreurs;
  ASSERT_EQ(crediter(1, nullptr, erreurs), 0) << erreurs;
  ASSERT_EQ(crediter(1, nullptr, erreurs), 0) << erreurs;
  ASSERT_EQ(dossier.lire(CHEMIN_CLIENTS), V3);
}

// Relue sous le verrou sur un partage, une version que le journal dit plus
// ancienne est la copie d'un cache : réessayée (le dossier revu), fusionnée une fois la
// dernière version relue ; toujours périmée au bout du budget de la
// relecture, la sauvegarde est refusée, rien n'est écrit, ni fichier ni journal.
TEST(JournalDesSauvegardes, CopiePerimeeReessayeePuisRefusee) {
  const struct {
    const char* nom;
    const char* perimee;
    int fois;
    int resultat;
  } cas[] = {
      {"V2 relue une fois, puis V3", V2, 1, SAUVEGARDE_REUSSIE},
      {"V2 relue trois fois, puis V3", V2, 3, SAUVEGARDE_REUSSIE},
      {"V2 relue à chaque essai", V2, 100, SAUVEGARDE_ECHOUEE},
  };
  for (const auto& c : cas) {
    DossierDonnees dossier;
    deux_sauvegardes(dossier);
    const std::string journal_avant = dossier.lire("donnee/verrou");
    Pannes p;
    p.partage = true;
    p.perimees = c.fois;
    p.copie_perimee = c.perimee;
    p.actuel = V3;
    std::string erreurs;
    EXPECT_EQ(crediter(0.5f, &p, erreurs), c.resultat) << c.nom;
    if (c.resultat == SAUVEGARDE_REUSSIE) {
      EXPECT_EQ(erreurs, "") << c.nom;
      EXPECT_EQ(dossier.lire(CHEMIN_CLIENTS), "1 3.50 0\n2 2.00 0\n") << c.nom;
      EXPECT_EQ(p.ouvertures, c.fois + 1) << c.nom;
    } else {
      EXPECT_EQ(erreurs, "donnee/client.txt : non enregistré, relu sous le verrou, ce fichier est encore une copie "
                         "plus ancienne que sa dernière version enregistrée (cache d'un partage réseau) ; rien "
                         "n'est écrit. S'il vient d'une restauration, restaurez son dossier entier, verrou "
                         "compris, le programme fermé partout.\n")
          << c.nom;
      EXPECT_EQ(dossier.lire(CHEMIN_CLIENTS), c.perimee) << c.nom << " : rien d'écrit par-dessus";
      EXPECT_EQ(dossier.lire("donnee/verrou"), journal_avant) << c.nom << " : journal inchangé";
      EXPECT_EQ(TempsVirtuel::maintenant, 1271) << c.nom << " : le budget de la relecture";
    }
    EXPECT_EQ(dossier.lister(), "client.txt") << c.nom;
  }
}

// Sur un disque local, aucun cache ne montre une version remplacée : un
// fichier qui est une version ancienne du journal (V2, celle d'hier) y a été
// remis d'une sauvegarde, seul, sans son verrou. Remis avant le lancement de la session
// ou pendant, il est fusionné comme un fichier changé à la main : le crédit
// de la session s'ajoute au fichier restauré, sans attente, et la sauvegarde
// suivante passe aussi.
TEST(JournalDesSauvegardes, FichierRestaureSeulSurDisqueLocalFusionne) {
  for (const bool pendant_la_session : {false, true}) {
    DossierDonnees dossier;
    deux_sauvegardes(dossier);
    if (!pendant_la_session) dossier.ecrire(CHEMIN_CLIENTS, V2);
    Pannes p;
    if (pendant_la_session) {
      p.perimees = 100;
      p.copie_perimee = V2;
    }
    std::string erreurs;
    EXPECT_EQ(crediter(0.5f, &p, erreurs), SAUVEGARDE_REUSSIE) << pendant_la_session;
    EXPECT_EQ(erreurs, "") << pendant_la_session;
    EXPECT_EQ(dossier.lire(CHEMIN_CLIENTS), "1 2.50 0\n2 2.00 0\n") << pendant_la_session;
    EXPECT_EQ(p.ouvertures, 1) << pendant_la_session << " : relu une fois, rien de réessayé";
    EXPECT_EQ(TempsVirtuel::maintenant, 0) << pendant_la_session;
    EXPECT_EQ(crediter(0.25f, nullptr, erreurs), SAUVEGARDE_REUSSIE) << pendant_la_session;
    EXPECT_EQ(dossier.lire(CHEMIN_CLIENTS), "1 2.75 0\n2 2.00 0\n") << pendant_la_session;
    EXPECT_EQ(dossier.lister(), "client.txt") << pendant_la_session;
  }
}

// Un fichier qui ne correspond à aucune version écrite a été changé à la
// main : fusionné comme toute écriture d'une autre session.
TEST(JournalDesSauvegardes, FichierEditeALaMainFusionne) {
  DossierDonnees dossier;
  deux_sauvegardes(dossier);
  TableClients clients;
  InstantaneClients instantane;
  charger_clients(clients, instantane, CAPACITE_TABLE);
  clients.cagnotte[1] += 0.25f;
  remplacer_par(CHEMIN_CLIENTS, "1 3.00 0\n2 2.00 1\n7 7.00 0\n");
  EXPECT_EQ(sauvegarde_clients(clients, instantane), SAUVEGARDE_REUSSIE);
  EXPECT_EQ(dossier.lire(CHEMIN_CLIENTS), "1 3.00 0\n2 2.25 1\n7 7.00 0\n");
}

// Un fichier absent que le journal ne connaît pas (une boutique neuve dont
// seul le mot de passe a été écrit) se charge sans attente ; celui que le
// journal dit écrit, ou, sans journal, dans une boutique qui a son entrée du
// verrou, est réessayé le budget du chargement. Au bout de ces essais, il
// n'est à attendre (chargement_a_attendre : la session attend, puis s'arrête
// au statut 3, jamais avec une table vide) que sur un partage réseau, où un
// client SMB vide le nom un instant pour le remplacer ; sur un disque local,
// un fichier absent l'est vraiment.
TEST(JournalDesSauvegardes, BoutiqueNeuveChargeeSansAttente) {
  Journal mot_de_passe_seul;
  noter_version(mot_de_passe_seul, "mdp.txt", version_de("Sdwurq 3\n"));
  Journal registre_ecrit = mot_de_passe_seul;
  noter_version(registre_ecrit, "client.txt", version_de(V1));
  const struct {
    const char* nom;
    const Journal* journal;  // nul : entrée du verrou vide
    bool partage;
    int64_t attente_ms;
    bool a_attendre;
  } cas[] = {
      {"journal du seul mot de passe", &mot_de_passe_seul, false, 0, false},
      {"journal qui connaît le registre", &registre_ecrit, false, 1271, false},
      {"entrée du verrou vide, sans journal", nullptr, false, 1271, false},
      {"partage, journal du seul mot de passe", &mot_de_passe_seul, true, 0, false},
      {"partage, journal qui connaît le registre", &registre_ecrit, true, 1271, true},
      {"partage, entrée du verrou vide, sans journal", nullptr, true, 1271, true},
  };
  for (const auto& c : cas) {
    DossierDonnees dossier;
    char texte[TAILLE_JOURNAL_MAX];
    dossier.ecrire("donnee/verrou", c.journal ? std::string(texte, ecrire_journal(*c.journal, texte)) : "");
    TableClients clients;
    InstantaneClients instantane;
    Pannes p;
    p.partage = c.partage;
    pannes = &p;
    TempsVirtuel::remettre();
    observer_le_systeme(&OBSERVATEUR);
    const CompteRenduChargement compte = charger_fichier<Client>(clients, instantane, CAPACITE_TABLE);
    observer_le_systeme(nullptr);
    pannes = nullptr;
    EXPECT_EQ(compte.nb_lignes, -1) << c.nom;
    EXPECT_EQ(TempsVirtuel::maintenant, c.attente_ms) << c.nom;
    EXPECT_EQ(chargement_a_attendre(compte), c.a_attendre) << c.nom;
  }
}

// Un renommage refusé quand sa cible a disparu entre-temps (un client SMB a
// effacé la cible, puis son renommage a échoué) est réessayé : le registre
// revient. Épuisé, le temporaire reste, annoncé au journal, et la sauvegarde
// suivante le met en place : aucun crédit n'est perdu.
TEST(JournalDesSauvegardes, RenommageSurNomVideReessaye) {
  {
    DossierDonnees dossier;
    deux_sauvegardes(dossier);
    Pannes p;
    p.renommages_sur_nom_vide = 2;
    std::string erreurs;
    EXPECT_EQ(crediter(0.5f, &p, erreurs), SAUVEGARDE_REUSSIE);
    EXPECT_EQ(erreurs, "");
    EXPECT_EQ(p.renommages, 3);
    EXPECT_EQ(dossier.lire(CHEMIN_CLIENTS), "1 3.50 0\n2 2.00 0\n");
    EXPECT_EQ(dossier.lister(), "client.txt");
  }
  DossierDonnees dossier;
  deux_sauvegardes(dossier);
  Pannes p;
  p.renommages_sur_nom_vide = 1000;
  std::string erreurs;
  EXPECT_EQ(crediter(0.5f, &p, erreurs), SAUVEGARDE_ECHOUEE);
  const std::string temporaire = dossier.lister();
  ASSERT_EQ(temporaire.rfind("client.txt.tmp-", 0), 0u) << temporaire << " : le temporaire gardé, seul";
  EXPECT_EQ(erreurs, "Enregistrement en attente : donnee/client.txt manque un instant sur le partage, son "
                     "remplacement est réessayé...\n"
                     "donnee/client.txt : pas encore enregistré, ce nom est resté vide et ne se remplace pas : " +
                         std::string(std::strerror(EACCES)) + " ; la nouvelle version reste dans donnee/" +
                         temporaire + " et la prochaine sauvegarde la mettra en place.\n");
  EXPECT_EQ(TempsVirtuel::maintenant, 10001);
  EXPECT_EQ(dossier.lire("donnee/" + temporaire), "1 3.50 0\n2 2.00 0\n");
  // La session suivante (son chargement n'a pas trouvé le registre), sous le
  // verrou, met le temporaire en place puis y ajoute son client.
  EXPECT_EQ(ajouter_le_client_5(nullptr, erreurs), SAUVEGARDE_REUSSIE) << erreurs;
  EXPECT_EQ(dossier.lire(CHEMIN_CLIENTS), "1 3.50 0\n2 2.00 0\n5 0.50 0\n");
  EXPECT_EQ(dossier.lister(), "client.txt");
}

// Une session morte entre les deux pas d'un client SMB : le nom est vide, son
// temporaire complet est resté, annoncé au journal. La sauvegarde suivante le
// met en place avant de relire ; un temporaire qui n'a pas la version
// annoncée (incomplet) n'est ni renommé ni effacé, et un autre temporaire
// tiré au hasard, jamais annoncé, est effacé.
TEST(JournalDesSauvegardes, TemporaireDUneSessionMorteMeneASonTerme) {
  for (const bool complet : {true, false}) {
    DossierDonnees dossier;
    const std::string registre = "1 3.00 0\n2 2.00 0\n9 9.00 0\n";
    Journal journal;
    noter_version(journal, "client.txt", version_de(V3));
    annoncer_en_cours(journal, "client.txt", "client.txt.tmp-0badcafe", version_de(registre));
    char texte[TAILLE_JOURNAL_MAX];
    dossier.ecrire("donnee/verrou", std::string(texte, ecrire_journal(journal, texte)));
    dossier.ecrire("donnee/client.txt.tmp-0badcafe", complet ? registre : registre.substr(0, 10));
    dossier.ecrire("donnee/client.txt.tmp-12345678", "1 0.00 0\n");
    // Un responsable ajoute le client 5 ; son chargement n'a pas trouvé le registre.
    std::string erreurs;
    EXPECT_EQ(ajouter_le_client_5(nullptr, erreurs), SAUVEGARDE_REUSSIE) << erreurs;
    if (complet) {
      EXPECT_EQ(dossier.lire(CHEMIN_CLIENTS), registre + "5 0.50 0\n");
      EXPECT_EQ(dossier.lister(), "client.txt");
    } else {
      EXPECT_EQ(dossier.lire(CHEMIN_CLIENTS), "5 0.50 0\n");
      EXPECT_EQ(dossier.lister(), "client.txt client.txt.tmp-0badcafe") << "le temporaire incomplet reste";
    }
  }
}

int lectures_du_verrou = 0;

// Juste avant que le journal soit relu pour annoncer le remplacement, une
// autre machine y écrit.
int intrus_au_journal(const AppelSysteme& appel) {
  if (appel.operation == OPERATION_LIRE_VERROU && ++lectures_du_verrou == 2) {
    Journal autre;
    autre.compteur = 1000;
    noter_version(autre, "client.txt", version_de(V3));
    char texte[TAILLE_JOURNAL_MAX];
    std::ofstream("donnee/verrou", std::ios::binary) << std::string(texte, ecrire_journal(autre, texte));
  }
  return 0;
}

// Une autre sauvegarde passée pendant que celle-ci croyait tenir le verrou
// (le compteur du journal a avancé : un verrou perdu au redémarrage d'un
// serveur) : refusée, rien d'écrit, le temporaire effacé.
TEST(JournalDesSauvegardes, VerrouPerduRefuse) {
  DossierDonnees dossier;
  deux_sauvegardes(dossier);
  lectures_du_verrou = 0;
  const Observateur intrus = {intrus_au_journal, nullptr, nullptr, nullptr};
  TableClients clients;
  InstantaneClients instantane;
  charger_clients(clients, instantane, CAPACITE_TABLE);
  clients.cagnotte[0] += 1;
  testing::internal::CaptureStderr();
  observer_le_systeme(&intrus);
  const int resultat = sauvegarde_clients(clients, instantane);
  observer_le_systeme(nullptr);
  const std::string erreurs = testing::internal::GetCapturedStderr();
  EXPECT_EQ(resultat, SAUVEGARDE_ECHOUEE);
  EXPECT_EQ(erreurs, "donnee/client.txt : non enregistré, une autre session a enregistré dans ce dossier pendant "
                     "que celle-ci croyait tenir le verrou (verrou perdu, comme au redémarrage du serveur du "
                     "partage) ; rien n'est écrit.\n");
  EXPECT_EQ(dossier.lire(CHEMIN_CLIENTS), V3);
  EXPECT_EQ(dossier.lister(), "client.txt");
}

}  // namespace
