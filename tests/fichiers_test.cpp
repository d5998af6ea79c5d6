// Chargement et sauvegarde des fichiers de données, au octet près, sur de vrais fichiers.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

#include "donnees/fichiers.h"
#include "magasin/magasin.h"
#include "outils_test.h"

namespace {

std::string lignes_clients(int nombre) {
  std::string texte;
  for (int i = 1; i <= nombre; ++i) texte += std::to_string(i) + " 1.00 0\n";
  return texte;
}

// Charge le registre depuis `contenu`, l'enregistre et renvoie le fichier écrit.
std::string recharger_registre(DossierDonnees& dossier, const std::string& contenu,
                               int32_t* nombre = nullptr) {
  dossier.ecrire(CHEMIN_CLIENTS, contenu);
  TableClients clients;
  InstantaneClients instantane_clients;
  const int32_t charges = charger_clients(clients, instantane_clients, CAPACITE_TABLE);
  if (nombre != nullptr) *nombre = charges;
  EXPECT_EQ(sauvegarde_clients(clients, instantane_clients), 0);
  return dossier.lire(CHEMIN_CLIENTS);
}

TEST(FichierArticles, FormatEcritEtRelu) {
  DossierDonnees dossier;
  dossier.ecrire(CHEMIN_ARTICLES, "\t 12\t  1.50\t 2.00\t 3.00\n-4 0 1e1 .5 7\r\n 1.234 \n 5 6\n");
  TableArticles articles;
  InstantaneArticles instantane_articles;
  ASSERT_EQ(chargementArticles(articles, instantane_articles, CAPACITE_TABLE), 3);
  EXPECT_EQ(articles.nb_articles, 3);
  EXPECT_EQ(articles.ref[1], -4);
  EXPECT_EQ(articles.volume[1], 10.0f);
  EXPECT_EQ(articles.poids[2], 1.234f);
  ASSERT_EQ(sauvegardArticles(articles, instantane_articles), 0);
  EXPECT_EQ(dossier.lire(CHEMIN_ARTICLES),
            "\t 12\t  1.50\t 2.00\t 3.00\n"
            "\t -4\t  0.00\t 10.00\t 0.50\n"
            "\t 7\t  1.23\t 5.00\t 6.00\n");
}

TEST(FichierClients, ArrondiADeuxDecimales) {
  const struct {
    const char* cagnotte;
    const char* ecrite;
  } cases[] = {
      {"0.125", "0.12"}, {"0.375", "0.38"}, {"1.005", "1.00"}, {"12.345", "12.35"},
      {"0.333", "0.33"}, {"-0.001", "-0.00"}, {"1e-50", "0.00"}, {"3.4028235e38",
      "340282346638528859811704183484516925440.00"},
  };
  DossierDonnees dossier;
  for (const auto& cas : cases) {
    EXPECT_EQ(recharger_registre(dossier, std::string("7 ") + cas.cagnotte + " 0\n"),
              std::string("7 ") + cas.ecrite + " 0\n")
        << cas.cagnotte;
  }
}

TEST(FichierClients, DispositionLibreDesEnregistrements) {
  const struct {
    const char* contenu;
    int32_t nombre;
    const char* ecrit;
  } cases[] = {
      {"", 0, ""},
      {"  \n\n", 0, ""},
      {"1 2.5\n0\n", 1, "1 2.50 0\n"},
      {"1 2.5 0 2 3 1\n", 2, "1 2.50 0\n2 3.00 1\n"},
      {"1 2.5 0\r\n2 3 1\r\n", 2, "1 2.50 0\n2 3.00 1\n"},
      {"5 0 2\n5 1 1\n", 2, "5 0.00 2\n5 1.00 1\n"},
      // Marque d'ordre UTF-8 en tête : sautée, jamais écrite ; un fichier dont
      // seule la marque changerait n'est pas réécrit.
      {"\xEF\xBB\xBF" "1 2.5 0\n", 1, "1 2.50 0\n"},
      {"\xEF\xBB\xBF" "1 2.50 0\n", 1, "\xEF\xBB\xBF" "1 2.50 0\n"},
      {"\xEF\xBB\xBF", 0, "\xEF\xBB\xBF"},
  };
  DossierDonnees dossier;
  for (const auto& cas : cases) {
    int32_t nombre;
    EXPECT_EQ(recharger_registre(dossier, cas.contenu, &nombre), cas.ecrit) << cas.contenu;
    EXPECT_EQ(nombre, cas.nombre) << cas.contenu;
  }
}

// Un enregistrement illisible arrête le chargement ; le texte qui suit est
// signalé et réécrit tel quel après les lignes.
TEST(FichierClients, SuiteIllisibleConservee) {
  const struct {
    const char* contenu;
    int32_t nombre;
    const char* ecrit;
    const char* message;
  } cases[] = {
      {"1 2 0\n 2 1,5 0\n3 1 0\n", 1, "1 2.00 0\n2 1,5 0\n3 1 0\n",
       "donnee/client.txt : ligne 2 illisible, la suite du fichier est conservée telle quelle.\n"},
      {"1 2 0\n\n\n4 5", 1, "1 2.00 0\n4 5",
       "donnee/client.txt : ligne 4 illisible, la suite du fichier est conservée telle quelle.\n"},
      {"x", 0, "x",
       "donnee/client.txt : ligne 1 illisible, la suite du fichier est conservée telle quelle.\n"},
      {"1 inf 0\n", 0, "1 inf 0\n",
       "donnee/client.txt : ligne 1 illisible, la suite du fichier est conservée telle quelle.\n"},
      {"1 2 99999999999\n", 0, "1 2 99999999999\n",
       "donnee/client.txt : ligne 1 illisible, la suite du fichier est conservée telle quelle.\n"},
      // La marque d'ordre ne compte qu'en tête : ailleurs, elle rend la ligne
      // illisible. En tête, elle ne change pas les numéros de ligne.
      {"1 2 0\n\xEF\xBB\xBF" "2 3 0\n", 1, "1 2.00 0\n\xEF\xBB\xBF" "2 3 0\n",
       "donnee/client.txt : ligne 2 illisible, la suite du fichier est conservée telle quelle.\n"},
      {"1 2\xEF\xBB\xBF 0\n", 0, "1 2\xEF\xBB\xBF 0\n",
       "donnee/client.txt : ligne 1 illisible, la suite du fichier est conservée telle quelle.\n"},
      {"\xEF\xBB\xBF" "1 2 0\n\n2 1,5 0\n", 1, "1 2.00 0\n2 1,5 0\n",
       "donnee/client.txt : ligne 3 illisible, la suite du fichier est conservée telle quelle.\n"},
      {"\xEF\xBB\xBFx", 0, "\xEF\xBB\xBFx",
       "donnee/client.txt : ligne 1 illisible, la suite du fichier est conservée telle quelle.\n"},
  };
  DossierDonnees dossier;
  for (const auto& cas : cases) {
    int32_t nombre;
    testing::internal::CaptureStderr();
    const std::string ecrit = recharger_registre(dossier, cas.contenu, &nombre);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), cas.message) << cas.contenu;
    EXPECT_EQ(ecrit, cas.ecrit) << cas.contenu;
    EXPECT_EQ(nombre, cas.nombre) << cas.contenu;
  }
}

TEST(FichierClients, CentEnregistrementsEtAuDela) {
  DossierDonnees dossier;
  int32_t nombre;
  testing::internal::CaptureStderr();
  EXPECT_EQ(recharger_registre(dossier, lignes_clients(100), &nombre), lignes_clients(100));
  EXPECT_EQ(nombre, 100);
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");

  testing::internal::CaptureStderr();
  const std::string contenu = lignes_clients(100) + "  101 2 0\n102 x\n";
  EXPECT_EQ(recharger_registre(dossier, contenu, &nombre), lignes_clients(100) + "101 2 0\n102 x\n");
  EXPECT_EQ(nombre, 100);
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "Tableau plein");
}

// Le catalogue commençant par une marque d'ordre : chargé en entier, réécrit
// sans elle dès qu'il change.
TEST(FichierArticles, MarqueDOrdreEnTete) {
  DossierDonnees dossier;
  const std::string contenu = "\xEF\xBB\xBF\t 12\t  1.50\t 2.00\t 3.00\n\t 7\t  1.50\t 2.00\t 3.25\n";
  dossier.ecrire(CHEMIN_ARTICLES, contenu);
  TableArticles articles;
  InstantaneArticles instantane_articles;
  ASSERT_EQ(chargementArticles(articles, instantane_articles, CAPACITE_TABLE), 2);
  EXPECT_EQ(articles.ref[0], 12);
  ASSERT_EQ(sauvegardArticles(articles, instantane_articles), 0);
  EXPECT_EQ(dossier.lire(CHEMIN_ARTICLES), contenu);
  articles.prix[1] = 4;
  ASSERT_EQ(sauvegardArticles(articles, instantane_articles), 0);
  EXPECT_EQ(dossier.lire(CHEMIN_ARTICLES), "\t 12\t  1.50\t 2.00\t 3.00\n\t 7\t  1.50\t 2.00\t 4.00\n");
}

TEST(FichierClients, FichierAbsentOuIllisible) {
  DossierDonnees dossier;
  TableClients clients;
  InstantaneClients instantane_clients;
  clients.nb_clients = 5;
  testing::internal::CaptureStderr();
  EXPECT_EQ(charger_clients(clients, instantane_clients, CAPACITE_TABLE), -1);
  EXPECT_EQ(clients.nb_clients, 0);
  std::filesystem::create_directory(CHEMIN_CLIENTS);
  EXPECT_EQ(charger_clients(clients, instantane_clients, CAPACITE_TABLE), -1);
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "fopen: No such file or directory\nfopen: Is a directory\n");
}

TEST(FichierClients, SauvegardeRateeLaisseLAncienFichier) {
  DossierDonnees dossier;
  std::filesystem::create_directory(CHEMIN_CLIENTS);
  dossier.ecrire("donnee/client.txt/garde", "ancien");
  TableClients clients;
  InstantaneClients instantane_clients;
  ajouter_client(clients, 1, 2.0f, ETAT_ACTIF);
  testing::internal::CaptureStderr();
  EXPECT_EQ(sauvegarde_clients(clients, instantane_clients), -1);
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "donnee/client.txt: Is a directory\n");
  EXPECT_EQ(dossier.lister(), "client.txt");
  EXPECT_EQ(dossier.lire("donnee/client.txt/garde"), "ancien");
}

TEST(FichierArticles, DossierAbsentALaSauvegarde) {
  DossierDonnees dossier;
  std::filesystem::remove("donnee");
  TableArticles articles;
  InstantaneArticles instantane_articles;
  testing::internal::CaptureStderr();
  EXPECT_EQ(sauvegardArticles(articles, instantane_articles), -1);
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "\n Problème ouverture ficher\n");
  testing::internal::CaptureStderr();
  EXPECT_EQ(sauvegarde_clients(TableClients{}, InstantaneClients{}), -1);
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "fopen: No such file or directory\n");
  std::filesystem::create_directory("donnee");
}

#ifndef _WIN32
// Sous Windows, le fichier nouveau reçoit les droits que le dossier lègue.
TEST(FichierClients, DroitsDuFichierGardes) {
  DossierDonnees dossier;
  const mode_t masque = umask(022);
  TableClients clients;
  InstantaneClients instantane_clients;
  ASSERT_EQ(sauvegarde_clients(clients, instantane_clients), 0);
  struct stat etat;
  stat(CHEMIN_CLIENTS, &etat);
  EXPECT_EQ(etat.st_mode & 07777, 0644u);
  chmod(CHEMIN_CLIENTS, 0600);
  ajouter_client(clients, 1, 0.0f, ETAT_ACTIF);  // le fichier change : il est remplacé
  ASSERT_EQ(sauvegarde_clients(clients, instantane_clients), 0);
  stat(CHEMIN_CLIENTS, &etat);
  EXPECT_EQ(etat.st_mode & 07777, 0600u);
  umask(masque);
  EXPECT_EQ(dossier.lister(), "client.txt");
}
#endif

// Les temporaires d'une session morte (le nom d'avant, fixe, et ceux tirés
// au hasard) sont effacés sous le verrou ; le fichier absent, le nom fixe
// d'une version d'avant reste : il peut en être la seule copie.
TEST(FichierClients, TemporairesAbandonnesEffacesLeFichierPresent) {
  for (const bool present : {true, false}) {
    DossierDonnees dossier;
    if (present) dossier.ecrire(CHEMIN_CLIENTS, "1 1.00 0\n");
    dossier.ecrire("donnee/client.txt.tmp", "reste d'une sauvegarde interrompue");
    dossier.ecrire("donnee/client.txt.tmp-0badcafe", "reste d'une autre");
    dossier.ecrire("donnee/client.txt.tmp-note", "pas un temporaire du programme");
    TableClients clients;
    InstantaneClients instantane_clients;
    charger_clients(clients, instantane_clients, CAPACITE_TABLE);
    ajouter_client(clients, 3, 0.5f, ETAT_SUSPENDU);
    ASSERT_EQ(sauvegarde_clients(clients, instantane_clients), 0);
    EXPECT_EQ(dossier.lire(CHEMIN_CLIENTS), present ? "1 1.00 0\n3 0.50 1\n" : "3 0.50 1\n");
    EXPECT_EQ(dossier.lister(), present ? "client.txt client.txt.tmp-note"
                                        : "client.txt client.txt.tmp client.txt.tmp-note");
  }
}

// Sauvegardes sans changement, et deux tables chargées du même fichier avant
// que l'une soit enregistrée : la seconde sauvegarde relit et fusionne.
TEST(FichierClients, SauvegardeRelitEtFusionne) {
  DossierDonnees dossier;
  dossier.ecrire(CHEMIN_CLIENTS, "5 10.00 0\n6 1.00 0\nsuite gardée\n");
  TableClients kiosque, bureau;
  InstantaneClients instantane_kiosque;
  InstantaneClients instantane_bureau;
  testing::internal::CaptureStderr();
  ASSERT_EQ(charger_clients(kiosque, instantane_kiosque, CAPACITE_TABLE), 2);
  ASSERT_EQ(charger_clients(bureau, instantane_bureau, CAPACITE_TABLE), 2);
  testing::internal::GetCapturedStderr();
  EtatFichier avant, apres;
  ASSERT_EQ(etat_du_chemin(CHEMIN_CLIENTS, avant), 0);
  ASSERT_EQ(sauvegarde_clients(kiosque, instantane_kiosque), 0);
  ASSERT_EQ(etat_du_chemin(CHEMIN_CLIENTS, apres), 0);
  EXPECT_EQ(avant.identite.inode, apres.identite.inode) << "un fichier inchangé ne doit pas être réécrit";
  kiosque.cagnotte[0] = 10.25f;
  bureau.etat[1] = ETAT_SUSPENDU;
  ajouter_client(bureau, 9, 0.0f, ETAT_ACTIF);
  ASSERT_EQ(sauvegarde_clients(bureau, instantane_bureau), 0);
  ASSERT_EQ(sauvegarde_clients(kiosque, instantane_kiosque), 0);
  EXPECT_EQ(dossier.lire(CHEMIN_CLIENTS), "5 10.25 0\n6 1.00 1\n9 0.00 0\nsuite gardée\n");
  EXPECT_EQ(dossier.lister(), "client.txt");
}

// Une ligne que la session a changée et qu'une autre écriture a rendue
// illisible (elle n'est plus parmi les lignes relues, mais peut-être dans leur
// suite) : écrite avec les valeurs de la session après les lignes relues,
// avant leur suite, sauf quand cette suite est celle du chargement, octet pour
// octet (la ligne a alors vraiment été retirée) ou qu'il n'y en a pas.
TEST(FichierClients, LigneDevenueIllisiblePendantLaSession) {
  const struct {
    const char* nom;
    const char* relu;
    const char* ecrit;
  } cases[] = {
      {"ligne rendue illisible : le crédit revient avant elle", "6 1.00 0\n5 10,00 0\nx\n",
       "6 1.00 0\n5 10.25 0\n5 10,00 0\nx\n"},
      {"autre suite de même longueur", "6 1.00 0\ny\n", "6 1.00 0\n5 10.25 0\ny\n"},
      // Le fichier chargé, remplacé, n'est plus la version chargée : sa suite
      // compte comme une autre, et la ligne changée revient plutôt que de se perdre.
      {"même suite, autre version : la ligne changée revient", "6 1.00 0\nx\n", "6 1.00 0\n5 10.25 0\nx\n"},
      {"plus de suite : la ligne a été retirée", "6 1.00 0\n", "6 1.00 0\n"},
  };
  for (const auto& cas : cases) {
    DossierDonnees dossier;
    dossier.ecrire(CHEMIN_CLIENTS, "5 10.00 0\n6 1.00 0\nx\n");
    TableClients clients;
    InstantaneClients instantane_clients;
    testing::internal::CaptureStderr();
    ASSERT_EQ(charger_clients(clients, instantane_clients, CAPACITE_TABLE), 2);
    testing::internal::GetCapturedStderr();
    clients.cagnotte[0] = 10.25f;
    // Remplacé d'un coup, comme le fait une sauvegarde : le chargement garde l'ancien.
    dossier.ecrire("donnee/relu", cas.relu);
    std::error_code erreur;
    std::filesystem::rename("donnee/relu", CHEMIN_CLIENTS, erreur);
    ASSERT_FALSE(erreur) << erreur.message();
    EXPECT_EQ(sauvegarde_clients(clients, instantane_clients), 0) << cas.nom;
    EXPECT_EQ(dossier.lire(CHEMIN_CLIENTS), cas.ecrit) << cas.nom;
  }
}

// Un fichier chargé puis disparu compte comme inchangé : ses lignes
// reviennent avec celles de la session. Aucun fichier n'est tenu ouvert après
// son chargement : la suite d'un fichier disparu est perdue avec lui, ce que
// la sauvegarde dit, sans échouer.
TEST(FichierArticles, FichierDisparuAvantLaSauvegarde) {
  const struct {
    const char* avant;
    int resultat;
    const char* message;
    const char* apres;  // nullptr : pas de fichier
  } cases[] = {
      {"1 1 1 1\n2 2 2 2\nx reste\n", 0,
       "donnee/articles.txt : ce fichier a disparu pendant la session ; il est réécrit sans les lignes non "
       "lues qu'il gardait à la fin.\n",
       "\t 1\t  1.00\t 1.00\t 1.00\n\t 2\t  2.00\t 2.00\t 3.00\n"},
      {"1 1 1 1\n2 2 2 2\n", 0, "", "\t 1\t  1.00\t 1.00\t 1.00\n\t 2\t  2.00\t 2.00\t 3.00\n"},
  };
  for (const auto& cas : cases) {
    DossierDonnees dossier;
    dossier.ecrire(CHEMIN_ARTICLES, cas.avant);
    TableArticles articles;
    InstantaneArticles instantane_articles;
    testing::internal::CaptureStderr();
    ASSERT_EQ(chargementArticles(articles, instantane_articles, CAPACITE_TABLE), 2);
    testing::internal::GetCapturedStderr();
    std::filesystem::remove(CHEMIN_ARTICLES);
    articles.prix[1] = 3;
    testing::internal::CaptureStderr();
    EXPECT_EQ(sauvegardArticles(articles, instantane_articles), cas.resultat) << cas.avant;
    EXPECT_EQ(testing::internal::GetCapturedStderr(), cas.message) << cas.avant;
    EXPECT_EQ(dossier.lister(), cas.apres ? "articles.txt" : "") << cas.avant;
    if (cas.apres) {
      EXPECT_EQ(dossier.lire(CHEMIN_ARTICLES), cas.apres) << cas.avant;
    }
  }
}

#ifndef _WIN32
// Liens symboliques et tubes : des garanties de POSIX seulement.

// Un lien symbolique reste un lien : la sauvegarde remplace le fichier au bout de la chaîne.
TEST(FichierClients, LienSymboliqueSuivi) {
  DossierDonnees dossier;
  mkdir("ailleurs", 0755);
  dossier.ecrire("ailleurs/registre.txt", "1 1.00 0\n");
  ASSERT_EQ(symlink("../ailleurs/registre.txt", "donnee/lien"), 0);
  ASSERT_EQ(symlink("lien", CHEMIN_CLIENTS), 0);
  TableClients clients;
  InstantaneClients instantane_clients;
  ASSERT_EQ(charger_clients(clients, instantane_clients, CAPACITE_TABLE), 1);
  clients.cagnotte[0] = 2;
  ASSERT_EQ(sauvegarde_clients(clients, instantane_clients), 0);
  EXPECT_EQ(dossier.lire("ailleurs/registre.txt"), "1 2.00 0\n");
  struct stat etat;
  ASSERT_EQ(lstat(CHEMIN_CLIENTS, &etat), 0);
  EXPECT_TRUE(S_ISLNK(etat.st_mode));
  EXPECT_EQ(dossier.lister(), "client.txt lien");
}

// Un fichier qui n'a pu être lu au chargement n'est jamais écrit par-dessus.
TEST(FichierClients, FichierSpecialNiLuNiEcrase) {
  DossierDonnees dossier;
  ASSERT_EQ(mkfifo(CHEMIN_CLIENTS, 0644), 0);
  TableClients clients;
  InstantaneClients instantane_clients;
  testing::internal::CaptureStderr();
  EXPECT_EQ(charger_clients(clients, instantane_clients, CAPACITE_TABLE), -1);
  ajouter_client(clients, 1, 0.0f, ETAT_ACTIF);
  EXPECT_EQ(sauvegarde_clients(clients, instantane_clients), -1);
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "donnee/client.txt : ce n'est pas un fichier ordinaire.\n"
            "donnee/client.txt : non enregistré, ce fichier n'a pas pu être lu au chargement.\n");
  struct stat etat;
  ASSERT_EQ(lstat(CHEMIN_CLIENTS, &etat), 0);
  EXPECT_TRUE(S_ISFIFO(etat.st_mode));
}
#endif

}  // namespace

namespace {

// Une table inchangée n'est réécrite que si son fichier n'est pas déjà au
// format écrit : comparé par blocs, jusque dans le dernier, sur plus d'un bloc de 4 Kio.
TEST(FichierArticles, TableInchangeeReecriteSeulementHorsFormat) {
  std::string long_texte;
  for (int r = 1; r <= 100; ++r) {
    long_texte += "\t " + std::to_string(r) + "\t  340282346638528859811704183484516925440.00\t 1.00\t 2.00\n";
  }
  ASSERT_GT(long_texte.size(), 4096u);
  std::string fin_hors_format = long_texte;
  fin_hors_format.replace(fin_hors_format.size() - 3, 2, "0");  // "2.0" au lieu de "2.00"
  std::string milieu_hors_format = long_texte;
  milieu_hors_format[milieu_hors_format.find('\t', 4096)] = ' ';  // une tabulation du deuxième bloc
  std::string bord_hors_format = long_texte;
  bord_hors_format[bord_hors_format.rfind('\t', 4095)] = ' ';  // la dernière du premier bloc
  const struct {
    const char* nom;
    std::string contenu;
    bool reecrit;
  } cases[] = {
      {"au format", long_texte, false},
      {"au format, suivi d'un reliquat", long_texte + "x reste\n", false},
      {"dernier décimal sans son second chiffre", fin_hors_format, true},
      {"blanc au lieu d'une tabulation au deuxième bloc", milieu_hors_format, true},
      {"blanc au lieu de la dernière tabulation du premier bloc", bord_hors_format, true},
      {"vide", "", false},
  };
  for (const auto& cas : cases) {
    DossierDonnees dossier;
    dossier.ecrire(CHEMIN_ARTICLES, cas.contenu);
    TableArticles articles;
    InstantaneArticles instantane_articles;
    testing::internal::CaptureStderr();
    chargementArticles(articles, instantane_articles, CAPACITE_TABLE);
    testing::internal::GetCapturedStderr();
    EtatFichier avant, apres;
    ASSERT_EQ(etat_du_chemin(CHEMIN_ARTICLES, avant), 0) << cas.nom;
    ASSERT_EQ(sauvegardArticles(articles, instantane_articles), 0) << cas.nom;
    ASSERT_EQ(etat_du_chemin(CHEMIN_ARTICLES, apres), 0) << cas.nom;
    EXPECT_EQ(avant.identite.inode != apres.identite.inode, cas.reecrit) << cas.nom;
    const std::string attendu = cas.contenu.find("x reste") != std::string::npos ? long_texte + "x reste\n"
                                : cas.contenu.empty()                            ? ""
                                                                                 : long_texte;
    EXPECT_EQ(dossier.lire(CHEMIN_ARTICLES), attendu) << cas.nom;
  }
}

}  // namespace
