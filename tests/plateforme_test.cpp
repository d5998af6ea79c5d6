// La couche du système elle-même : ce que ses opérations promettent et que le
// programme ne montre pas encore de bout en bout (attente bornée du verrou,
// lecture à une position, copie d'une plage, genres de fichiers, liens,
// signaux retenus l'un dans l'autre, observateur et poignée d'un dossier ; sous Windows, un fichier
// tenu par un autre).
#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <climits>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>
#ifndef _WIN32
#include <fcntl.h>
#endif
#include <sys/stat.h>
#include <sys/time.h>
#include <unistd.h>
#ifdef _WIN32
#include <thread>
#include <windows.h>
#endif

#include "outils_test.h"
#include "plateforme/observation.h"
#include "plateforme/reprise.h"
#include "plateforme/plateforme.h"

namespace {

TEST(Plateforme, VerrouAttenteBornee) {
  DossierDonnees dossier;
  Verrou premier, second;
  Identite un, autre;
  EXPECT_EQ(ouvrir_verrou("donnee/verrou", premier, un), ENOENT);
  ASSERT_EQ(creer_verrou("donnee/verrou", premier, un), 0);
  EXPECT_EQ(creer_verrou("./donnee/verrou", second, autre), EEXIST);
  EXPECT_FALSE(second.ouvert());
  ASSERT_EQ(ouvrir_verrou("./donnee/../donnee/verrou", second, autre), 0);
  EXPECT_EQ(un.inode, autre.inode) << "deux chemins du même fichier verrou, une identité";
  EXPECT_EQ(un.dispositif, autre.dispositif);
  ASSERT_EQ(verrouiller(premier, ATTENTE_SANS_FIN), 0);
  const auto debut = std::chrono::steady_clock::now();
  EXPECT_EQ(verrouiller(second, 120), ETIMEDOUT) << "le même fichier par une autre ouverture";
  EXPECT_GE(std::chrono::steady_clock::now() - debut, std::chrono::milliseconds(120));
  EXPECT_EQ(verrouiller(second, 0), ETIMEDOUT);
#ifndef _WIN32
  // L'attente bornée ne touche ni minuterie ni SIGALRM.
  struct itimerval minuterie;
  ASSERT_EQ(getitimer(ITIMER_REAL, &minuterie), 0);
  EXPECT_EQ(minuterie.it_value.tv_sec, 0);
  EXPECT_EQ(minuterie.it_value.tv_usec, 0);
  struct sigaction action;
  ASSERT_EQ(sigaction(SIGALRM, nullptr, &action), 0);
  EXPECT_EQ(action.sa_handler, SIG_DFL);
  // Fermer un autre descripteur du fichier verrou ne lâche pas le verrou.
  close(open("donnee/verrou", O_RDONLY));
  EXPECT_EQ(verrouiller(second, 30), ETIMEDOUT);
#endif
  fermer(premier);  // le verrou tombe avec le fichier fermé
  EXPECT_EQ(verrouiller(second, 120), 0);
}

// Le fichier verrou doit être un fichier ordinaire ; sous POSIX, il est créé
// lisible et inscriptible par tous, quel que soit le masque.
TEST(Plateforme, FichierVerrouOrdinaire) {
  DossierDonnees dossier;
  Verrou verrou;
  Identite identite;
  std::filesystem::create_directory("donnee/verrou");
  EXPECT_EQ(ouvrir_verrou("donnee/verrou", verrou, identite), EISDIR);
  EXPECT_EQ(creer_verrou("donnee/verrou", verrou, identite), EEXIST);
  EXPECT_FALSE(verrou.ouvert());
#ifndef _WIN32
  std::filesystem::remove("donnee/verrou");
  ASSERT_EQ(mkfifo("donnee/verrou", 0600), 0);
  EXPECT_EQ(ouvrir_verrou("donnee/verrou", verrou, identite), EINVAL);
  std::filesystem::remove("donnee/verrou");
  const mode_t masque = umask(077);
  EXPECT_EQ(creer_verrou("donnee/verrou", verrou, identite), 0);
  umask(masque);
  struct stat etat;
  ASSERT_EQ(stat("donnee/verrou", &etat), 0);
  EXPECT_EQ(etat.st_mode & 07777, 0666u);
#endif
}

// Le contenu du fichier verrou, récrit par sa poignée : chaque écriture le
// remplace entier, plus longue ou plus courte, que son premier octet (jamais
// récrit quand il ne change pas) reste le même ou non.
TEST(Plateforme, ContenuDuVerrou) {
  DossierDonnees dossier;
  Verrou verrou;
  Identite identite;
  ASSERT_EQ(creer_verrou("donnee/verrou", verrou, identite), 0);
  const char* const contenus[] = {"boutique 1\n", "boutique 22\nsuite\n", "b\n", "autre\n", "a", ""};
  for (const std::string contenu : contenus) {
    ASSERT_EQ(ecrire_verrou(verrou, contenu.data(), contenu.size()), 0) << contenu;
    char lu[64];
    size_t lus = 0;
    ASSERT_EQ(lire_verrou(verrou, lu, sizeof lu, lus), 0) << contenu;
    EXPECT_EQ(std::string(lu, lus), contenu);
    EXPECT_EQ(dossier.lire("donnee/verrou"), contenu);
  }
}

// Deux chemins du même dossier ont le même chemin canonique, absolu et sans
// "." ni ".." ; un chemin qui ne mène nulle part est une erreur.
TEST(Plateforme, CheminCanonique) {
  DossierDonnees dossier;
  char un[LONGUEUR_CHEMIN_MAX], autre[LONGUEUR_CHEMIN_MAX];
  ASSERT_EQ(chemin_canonique("donnee", un, sizeof un), 0);
  ASSERT_EQ(chemin_canonique("./donnee/../donnee/", autre, sizeof autre), 0);
#ifdef _WIN32
  // « X:\...\donnee », sans le préfixe « \\?\ » des chemins longs.
  const std::string chemin = un;
  EXPECT_EQ(chemin.substr(1, 2), ":\\") << chemin;
  EXPECT_TRUE(chemin.ends_with("\\donnee")) << chemin;
  EXPECT_EQ(chemin.find("\\."), std::string::npos) << chemin;
  EXPECT_STREQ(autre, un);
#else
  char attendu[PATH_MAX];
  ASSERT_NE(realpath("donnee", attendu), nullptr);
  EXPECT_STREQ(un, attendu);
  EXPECT_STREQ(autre, attendu);
#endif
  EXPECT_EQ(chemin_canonique("donnee", un, 2), ENAMETOOLONG);
  EXPECT_EQ(chemin_canonique("absent/ici", un, sizeof un), ENOENT);
}

TEST(Plateforme, LireEtCopierUnePlage) {
  DossierDonnees dossier;
  dossier.ecrire("donnee/source", "0123456789");
  Fichier source, copie;
  EtatFichier etat;
  ASSERT_EQ(ouvrir_en_lecture("donnee/source", source, etat), 0);
  EXPECT_EQ(etat.genre, GENRE_ORDINAIRE);
  EXPECT_EQ(etat.identite.taille, 10);
  char octets[16];
  size_t lus;
  ASSERT_EQ(lire(source.poignee(), 6, octets, sizeof octets, lus), 0);
  EXPECT_EQ(std::string(octets, lus), "6789");
  ASSERT_EQ(lire(source.poignee(), POSITION_COURANTE, octets, 3, lus), 0);
  EXPECT_EQ(std::string(octets, lus), "012") << "une lecture à une position ne déplace pas la position courante";
  ASSERT_EQ(creer_exclusif("donnee/copie", copie), 0);
  EXPECT_EQ(creer_exclusif("donnee/copie", copie), EEXIST);
  EXPECT_FALSE(copie.ouvert());
  ASSERT_EQ(creer_exclusif("donnee/copie2", copie), 0);
  ASSERT_EQ(ecrire_tout(copie.poignee(), "ab", 2), 0);
  ASSERT_EQ(copier_plage(source.poignee(), 3, 6, copie.poignee()), 0);
  ASSERT_EQ(copier_plage(source.poignee(), 8, 400, copie.poignee()), 0);  // s'arrête à la fin du fichier
  ASSERT_EQ(forcer(copie.poignee()), 0);
  ASSERT_EQ(fermer(copie), 0);
  EXPECT_EQ(dossier.lire("donnee/copie2"), "ab34589");
  ASSERT_EQ(remplacer("donnee/copie2", "donnee/copie"), 0);
  EXPECT_EQ(dossier.lister(), "copie source");
  EXPECT_EQ(effacer("donnee/copie"), 0);
  EXPECT_EQ(effacer("donnee/copie"), ENOENT);
}

TEST(Plateforme, GenresEtLiens) {
  DossierDonnees dossier;
#ifndef _WIN32
  ASSERT_EQ(mkfifo("donnee/tube", 0644), 0);
  ASSERT_EQ(symlink("tube", "donnee/lien"), 0);
#endif
  const struct {
    const char* chemin;
    int erreur;
    GenreFichier genre;
    int64_t longueur_du_lien;
  } cas[] = {
      {"donnee", 0, GENRE_DOSSIER, -1},
#ifndef _WIN32  // ni tubes nommés ni liens montrés sous Windows
      {"donnee/tube", 0, GENRE_SPECIAL, -1},  // ouvert sans attendre d'écrivain
      {"donnee/lien", 0, GENRE_SPECIAL, 4},
#endif
      {"donnee/absent", ENOENT, GENRE_ORDINAIRE, -1},
  };
  for (const auto& un_cas : cas) {
    Fichier fichier;
    EtatFichier etat;
    EXPECT_EQ(ouvrir_en_lecture(un_cas.chemin, fichier, etat), un_cas.erreur) << un_cas.chemin;
    EXPECT_EQ(fichier.ouvert(), un_cas.erreur == 0) << un_cas.chemin;
    if (un_cas.erreur == 0) {
      EXPECT_EQ(etat.genre, un_cas.genre) << un_cas.chemin;
    }
    EtatFichier par_chemin;
    EXPECT_EQ(etat_du_chemin(un_cas.chemin, par_chemin), un_cas.erreur) << un_cas.chemin;
    char cible[LONGUEUR_CHEMIN_MAX];
    int64_t longueur;
    EXPECT_EQ(lire_lien(un_cas.chemin, cible, sizeof cible, longueur), un_cas.erreur) << un_cas.chemin;
    EXPECT_EQ(longueur, un_cas.longueur_du_lien) << un_cas.chemin;
    if (longueur >= 0) {
      EXPECT_STREQ(cible, "tube");
    }
  }
#ifndef _WIN32
  char court[4];
  int64_t longueur;
  EXPECT_EQ(lire_lien("donnee/lien", court, sizeof court, longueur), ENAMETOOLONG);
#endif
}

#ifndef _WIN32
// Sous Windows, Ctrl-C n'arrive que d'une console, que les tests n'ont pas.
volatile std::sig_atomic_t signaux_recus = 0;

// Des signaux de fin retenus l'un dans l'autre : lâcher l'intérieur ne lâche
// pas ce que l'extérieur retient ; un signal arrivé entre-temps attend le dernier.
TEST(Plateforme, SignauxDeFinRetenusImbriques) {
  const auto avant = std::signal(SIGHUP, [](int) { signaux_recus = signaux_recus + 1; });
  signaux_recus = 0;
  {
    const SignauxDeFinRetenus exterieur;
    {
      const SignauxDeFinRetenus interieur;
      std::raise(SIGHUP);
      EXPECT_EQ(signaux_recus, 0);
    }
    EXPECT_EQ(signaux_recus, 0);
  }
  EXPECT_EQ(signaux_recus, 1);
  std::signal(SIGHUP, avant);
}
#endif

TEST(Plateforme, EchoSurUnFichierQuiNEstPasUnTerminal) {
  DossierDonnees dossier;
  dossier.ecrire("donnee/texte", "mot\n");
  Fichier fichier;
  EtatFichier etat;
  ASSERT_EQ(ouvrir_en_lecture("donnee/texte", fichier, etat), 0);
  EXPECT_FALSE(est_un_terminal(fichier.poignee()));
  const EchoCoupe echo(fichier.poignee());
  EXPECT_FALSE(echo.coupe());
}

// La règle d'échéance de la politique de reprise, la même pour toutes les
// attentes : la pause courante, jamais au-delà de l'échéance, et -1 une fois
// la durée entière écoulée (l'horloge tronque à la milliseconde).
TEST(Reprise, RegleDEcheance) {
  const struct {
    int32_t duree, pause;
    int64_t ecoule;
    int32_t attendue;
  } cas[] = {
      {100, 20, 0, 20},  {100, 20, 90, 11}, {100, 20, 100, 1}, {100, 20, 101, -1},
      {0, 1, 0, 1},      {0, 1, 1, -1},     {ATTENTE_SANS_FIN, 20, 1'000'000, 20},
  };
  for (const auto& un_cas : cas) {
    Reprise reprise;
    reprise.debut_ms = 5000;
    reprise.duree_ms = un_cas.duree;
    reprise.pause_ms = un_cas.pause;
    EXPECT_EQ(pause_avant_essai(reprise, 5000 + un_cas.ecoule), un_cas.attendue)
        << un_cas.duree << " ms, " << un_cas.ecoule << " écoulées";
  }
}

// Chaque budget, en temps virtuel : des pauses qui doublent jusqu'à leur
// maximum, et une échéance au bout de la durée entière, ni avant ni après.
TEST(Reprise, BudgetsEnTempsVirtuel) {
  const Observateur horloge = {nullptr, nullptr, TempsVirtuel::instant, TempsVirtuel::patienter};
  const struct {
    GenreReprise genre;
    int64_t pauses;  // essais manqués repris avant l'échéance
  } cas[] = {
      {REPRISE_CHARGEMENT, 8},        // 10, 20 ... 640, puis 1
      {REPRISE_RELECTURE, 8},
      {REPRISE_CHARGEMENT_PROLONGE, 36},  // 10 ... 640, 28 fois 1000, puis 731
      {REPRISE_BAIL, 254},
      {REPRISE_FICHIER_TENU, 104},
  };
  observer_le_systeme(&horloge);
  for (const auto& un_cas : cas) {
    TempsVirtuel::remettre();
    Reprise reprise = commencer_reprise(un_cas.genre);
    int32_t pause_precedente = 0;
    while (reprendre(reprise)) {
      EXPECT_LE(reprise.pause_ms, budget_de_reprise(un_cas.genre).pause_max_ms);
      EXPECT_GE(reprise.pause_ms, pause_precedente);
      pause_precedente = reprise.pause_ms;
    }
    EXPECT_EQ(TempsVirtuel::maintenant, budget_de_reprise(un_cas.genre).duree_ms + 1) << un_cas.genre;
    EXPECT_EQ(TempsVirtuel::pauses, un_cas.pauses) << un_cas.genre;
  }
  observer_le_systeme(nullptr);
}

// L'attente bornée d'un verrou tenu suit la même politique : en temps
// virtuel, elle dure sa durée sans dormir.
TEST(Reprise, VerrouBorneEnTempsVirtuel) {
  DossierDonnees dossier;
  Verrou premier, second;
  Identite identite;
  ASSERT_EQ(creer_verrou("donnee/verrou", premier, identite), 0);
  ASSERT_EQ(ouvrir_verrou("donnee/verrou", second, identite), 0);
  ASSERT_EQ(verrouiller(premier, 0), 0);
  const Observateur horloge = {nullptr, nullptr, TempsVirtuel::instant, TempsVirtuel::patienter};
  TempsVirtuel::remettre();
  observer_le_systeme(&horloge);
  const auto debut = std::chrono::steady_clock::now();
  const int resultat = verrouiller(second, 60'000);
  const auto duree = std::chrono::steady_clock::now() - debut;
  observer_le_systeme(nullptr);
  EXPECT_EQ(resultat, ETIMEDOUT);
  EXPECT_EQ(TempsVirtuel::maintenant, 60'001);
  EXPECT_LT(duree, std::chrono::seconds(10)) << "une minute virtuelle, sans dormir";
}

int panne_de_tout(const AppelSysteme&) { return EROFS; }

// Une opération en panne ne demande rien au système, sauf la fermeture, faite quand même.
TEST(Plateforme, ObservateurQuiFaitEchouer) {
  DossierDonnees dossier;
  dossier.ecrire("donnee/garde", "x");
  Fichier fichier;
  EtatFichier etat;
  ASSERT_EQ(ouvrir_en_lecture("donnee/garde", fichier, etat), 0);
  const int descripteur = static_cast<int>(fichier.poignee().valeur);
  const Observateur observateur = {panne_de_tout, nullptr};
  observer_le_systeme(&observateur);
  const int effacement = effacer("donnee/garde");
  const int fermeture = fermer(fichier);
  observer_le_systeme(nullptr);
  EXPECT_EQ(effacement, EROFS);
  EXPECT_EQ(dossier.lister(), "garde");
  EXPECT_EQ(fermeture, EROFS);
  EXPECT_FALSE(fichier.ouvert());
#ifndef _WIN32
  struct stat etat_systeme;
  EXPECT_NE(fstat(descripteur, &etat_systeme), 0) << "le descripteur est fermé malgré la panne";
#else
  (void)descripteur;
#endif
}

// Les opérations sur un dossier montrent à l'observateur la poignée que son
// ouverture a rendue, la même pour toutes, sur chaque système.
std::vector<std::pair<OperationSysteme, intptr_t>>* poignees_vues = nullptr;
void noter_la_poignee(const AppelSysteme& appel, int resultat) {
  if (resultat == 0) poignees_vues->push_back({appel.operation, appel.poignee.valeur});
}

TEST(Plateforme, ObservateurVoitLaPoigneeDuDossier) {
  DossierDonnees dossier;
  std::vector<std::pair<OperationSysteme, intptr_t>> vues;
  poignees_vues = &vues;
  const Observateur observateur = {nullptr, noter_la_poignee};
  Dossier ouvert;
  Identite identite;
  observer_le_systeme(&observateur);
  ASSERT_EQ(ouvrir_dossier("donnee", ouvert), 0);
  ASSERT_EQ(identite_du_dossier(ouvert, identite), 0);
  const int forcage = forcer_dossier(ouvert);
  observer_le_systeme(nullptr);
  ASSERT_TRUE(forcage == 0 || forcage == EINVAL || forcage == ENOTSUP) << forcage;
  const OperationSysteme attendues[] = {OPERATION_OUVRIR_DOSSIER, OPERATION_IDENTITE_DU_DOSSIER,
                                        OPERATION_FORCER_DOSSIER};
  ASSERT_EQ(vues.size(), forcage == 0 ? 3u : 2u);
  for (size_t i = 0; i < vues.size(); ++i) {
    EXPECT_EQ(vues[i].first, attendues[i]) << i;
    EXPECT_NE(vues[i].second, -1) << i;
    EXPECT_EQ(vues[i].second, vues[0].second) << i;
  }
}

#ifdef _WIN32
// Un fichier que tient un autre (ouvert sans partage de suppression, ou sans
// aucun partage) : Windows refuse de le remplacer ou de l'ouvrir. La couche
// réessaie pendant 2 secondes, puis échoue sans rien changer, le fichier dit
// occupé (EBUSY) et non interdit ; lâché pendant
// l'attente, l'opération se fait.
TEST(Plateforme, FichierTenuParUnAutre) {
  using namespace std::chrono_literals;
  DossierDonnees dossier;
  dossier.ecrire("donnee/cible", "ancien");
  dossier.ecrire("donnee/nouveau", "nouveau");
  const auto tenir = [](DWORD partage) {
    return CreateFileW(L"donnee\\cible", GENERIC_READ, partage, nullptr, OPEN_EXISTING, 0, nullptr);
  };
  HANDLE tenu = tenir(FILE_SHARE_READ | FILE_SHARE_WRITE);
  ASSERT_NE(tenu, INVALID_HANDLE_VALUE);
  auto debut = std::chrono::steady_clock::now();
  EXPECT_EQ(remplacer("donnee/nouveau", "donnee/cible"), EBUSY);
  EXPECT_GE(std::chrono::steady_clock::now() - debut, 2s);
  CloseHandle(tenu);
  EXPECT_EQ(dossier.lire("donnee/cible"), "ancien");
  EXPECT_EQ(dossier.lister(), "cible nouveau");

  tenu = tenir(0);
  ASSERT_NE(tenu, INVALID_HANDLE_VALUE);
  Fichier fichier;
  EtatFichier etat;
  debut = std::chrono::steady_clock::now();
  EXPECT_EQ(ouvrir_en_lecture("donnee/cible", fichier, etat), EBUSY);
  EXPECT_GE(std::chrono::steady_clock::now() - debut, 2s);
  std::thread lacher([tenu] {
    std::this_thread::sleep_for(300ms);
    CloseHandle(tenu);
  });
  EXPECT_EQ(ouvrir_en_lecture("donnee/cible", fichier, etat), 0);
  lacher.join();
  fermer(fichier);

  tenu = tenir(FILE_SHARE_READ | FILE_SHARE_WRITE);
  lacher = std::thread([tenu] {
    std::this_thread::sleep_for(300ms);
    CloseHandle(tenu);
  });
  EXPECT_EQ(remplacer("donnee/nouveau", "donnee/cible"), 0);
  lacher.join();
  EXPECT_EQ(dossier.lire("donnee/cible"), "nouveau");
  EXPECT_EQ(dossier.lister(), "cible");
}
#endif

}  // namespace
