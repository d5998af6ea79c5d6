// Le journal des sauvegardes : la règle qui juge une relecture, son format
// écrit et relu, et ce qu'un contenu coupé ou étranger en laisse.
#include <gtest/gtest.h>

#include <string>
#include <string_view>

#include "donnees/journal.h"

namespace {

// A Version pairs a size in bytes with a fingerprint. V1 and V2 share the size 10, so only the
// fingerprint can tell them apart, while V3 differs in both.
constexpr Version V1 = {10, 0x1111};
constexpr Version V2 = {10, 0x2222};
constexpr Version V3 = {12, 0x3333};

// Versions are stored in the order given, and index 0 counts as the latest one written, so callers
// list the newest first. Nothing checks the bound: the list has to fit in the versions array.
SuiviFichier suivi(std::initializer_list<Version> versions) {
  SuiviFichier s;
  for (const Version& v : versions) s.versions[s.nb_versions++] = v;
  return s;
}

// Périmé (sur un partage seulement), édité à la main, absent connu ou
// inconnu : une table de cas.
TEST(Journal, JugementDUneRelecture) {
  // V3 is the current version here, and V2 and V1 are the older ones a network cache might still
  // show.
  const SuiviFichier trois = suivi({V3, V2, V1});
  const SuiviFichier un = suivi({V1});
  constexpr bool PARTAGE = true;
  constexpr bool LOCAL = false;
  // A null suivi stands for a file the journal has no record of. When present is false, relu is
  // left as {} because there is no content to compare.
  const struct {
    const char* nom;
    const SuiviFichier* suivi;
    bool present;
    Version relu;
    bool partage;
    JugementRelecture attendu;
  } cas[] = {
      {"la dernière version écrite", &trois, true, V3, PARTAGE, RELU_ACTUEL},
      {"une version plus ancienne, sur un partage : une copie périmée", &trois, true, V2, PARTAGE, RELU_PERIME},
      {"la plus ancienne gardée, sur un partage", &trois, true, V1, PARTAGE, RELU_PERIME},
      {"même empreinte, autre taille : aucune version", &trois, true, {11, 0x3333}, PARTAGE, RELU_EDITE},
      {"aucune version : édité à la main", &trois, true, {3, 0x9999}, PARTAGE, RELU_EDITE},
      {"une seule version, relue", &un, true, V1, PARTAGE, RELU_ACTUEL},
      {"une seule version, autre contenu", &un, true, V2, PARTAGE, RELU_EDITE},
      {"fichier inconnu du journal, présent", nullptr, true, V2, PARTAGE, RELU_ACTUEL},
      {"absent, le journal le dit écrit : un instant", &trois, false, {}, PARTAGE, ABSENT_PASSAGER},
      {"absent et inconnu : boutique neuve ou fichier retiré", nullptr, false, {}, PARTAGE, ABSENT_INCONNU},
      {"disque local, la dernière version écrite", &trois, true, V3, LOCAL, RELU_ACTUEL},
      {"disque local, une version plus ancienne : restaurée seule, éditée", &trois, true, V2, LOCAL, RELU_EDITE},
      {"disque local, la plus ancienne gardée", &trois, true, V1, LOCAL, RELU_EDITE},
      {"disque local, aucune version", &trois, true, {3, 0x9999}, LOCAL, RELU_EDITE},
      {"disque local, fichier inconnu du journal", nullptr, true, V2, LOCAL, RELU_ACTUEL},
      {"disque local, absent, le journal le dit écrit", &trois, false, {}, LOCAL, ABSENT_PASSAGER},
      {"disque local, absent et inconnu", nullptr, false, {}, LOCAL, ABSENT_INCONNU},
  };
  for (const auto& c : cas) {
    EXPECT_EQ(juger_relecture(c.suivi, c.present, c.relu, c.partage), c.attendu) << c.nom;
  }
}

// ecrire_journal returns the number of bytes written, and the string is built from that length, so
// no terminating zero is needed in the buffer.
std::string ecrit(const Journal& journal) {
  char texte[TAILLE_JOURNAL_MAX];
  return {texte, ecrire_journal(journal, texte)};
}

// Écrit puis relu, le journal revient le même ; les versions d'un fichier
// vont de la plus récente à la plus ancienne, au plus VERSIONS_GARDEES.
TEST(Journal, EcritPuisRelu) {
  Journal journal;
  journal.compteur = 41;
  // Four versions are kept, so i runs from 0 to 5 and the last two notes push out versions 0 and
  // 1. The line expected below therefore starts at size 5 and stops at size 2.
  for (int i = 0; i < VERSIONS_GARDEES + 2; ++i) noter_version(journal, "client.txt", {i, 0xabcdef00u + i});
  noter_version(journal, "articles.txt", V3);
  ASSERT_TRUE(annoncer_en_cours(journal, "client.txt", "client.txt.tmp-0badcafe", V2));
  const std::string texte = ecrit(journal);
  // The closing "fin" line carries a seal computed from the content, so it is cut off here and the
  // rest is compared byte for byte. The counter still reads 41: noting versions does not advance
  // it.
  EXPECT_EQ(texte.substr(0, texte.rfind("fin ")),
            "boutique-journal 1\ncompteur 41\n"
            "fichier client.txt 5:00000000abcdef05 4:00000000abcdef04 3:00000000abcdef03 2:00000000abcdef02\n"
            "fichier articles.txt 12:0000000000003333\n"
            "en_cours client.txt client.txt.tmp-0badcafe 10:0000000000002222\n");
  Journal relu;
  lire_journal(texte, relu);
  ASSERT_TRUE(relu.lu);
  EXPECT_EQ(relu.compteur, 41u);
  // Writing the reread journal again must give the same bytes, seal included, so a field lost in
  // reading would show up here.
  EXPECT_EQ(ecrit(relu), texte);
  const SuiviFichier* clients = suivi_de(relu, "client.txt");
  ASSERT_NE(clients, nullptr);
  EXPECT_EQ(clients->nb_versions, VERSIONS_GARDEES);
  // Version 2 is the oldest one kept, so it is still recognised as stale. Version 1 was pushed out
  // and now matches nothing, which makes it look like a manual edit.
  EXPECT_EQ(juger_relecture(clients, true, {2, 0xabcdef02u}, true), RELU_PERIME);
  EXPECT_EQ(juger_relecture(clients, true, {1, 0xabcdef01u}, true), RELU_EDITE) << "oubliée, au-delà des versions gardées";
  EXPECT_EQ(suivi_de(relu, "mdp.txt"), nullptr);
  const EnCours* en_cours = en_cours_de(relu, "client.txt");
  ASSERT_NE(en_cours, nullptr);
  EXPECT_STREQ(en_cours->temporaire, "client.txt.tmp-0badcafe");
  // articles.txt has a recorded version but no announced replacement; the two lookups are
  // independent.
  EXPECT_EQ(en_cours_de(relu, "articles.txt"), nullptr);
}

// Un fichier verrou vide (une boutique d'avant), coupé en cours d'écriture,
// retouché ou d'un autre format : pas de journal.
TEST(Journal, ContenuQuiNEnEstPasUn) {
  Journal journal;
  noter_version(journal, "client.txt", V1);
  journal.compteur = 3;
  const std::string texte = ecrit(journal);
  std::string retouche = texte;
  // "compteur " is nine characters long, so the offset lands on the digit. Turning 3 into 4 keeps
  // the length and the syntax intact, leaving the seal as the only thing that can reject the text.
  retouche[retouche.find("compteur 3") + 9] = '4';
  const struct {
    const char* nom;
    std::string octets;
  } cas[] = {
      {"vide", ""},
      {"coupé avant sa fin", texte.substr(0, texte.size() - 5)},
      {"sans le saut de ligne final", texte.substr(0, texte.size() - 1)},
      {"retouché : le sceau ne correspond plus", retouche},
      {"un autre en-tête", "boutique-journal 2\nfin 0000000000000000\n"},
      {"des octets quelconques", std::string("\0\x01verrou\n", 9)},
  };
  for (const auto& c : cas) {
    Journal lu;
    // Set to true beforehand so that the check proves lire_journal clears the flag, rather than
    // finding it at its initial value.
    lu.lu = true;
    lire_journal(c.octets, lu);
    EXPECT_FALSE(lu.lu) << c.nom;
    EXPECT_EQ(suivi_de(lu, "client.txt"), nullptr) << c.nom;
  }
}

// Une empreinte continuée par morceaux est celle du tout ; deux contenus qui
// diffèrent d'un octet ont deux empreintes.
TEST(Journal, Empreinte) {
  const std::string_view tout = "5 10.00 0\n12 12.30 0\n";
  const uint64_t d_un_coup = continuer_empreinte(EMPREINTE_VIDE, tout.data(), tout.size());
  // The inner result is the starting value of the outer call. The cut at 7 falls after "5 10.00",
  // in the middle of a line, so pieces need not follow line boundaries.
  const uint64_t en_deux = continuer_empreinte(continuer_empreinte(EMPREINTE_VIDE, tout.data(), 7),
                                               tout.data() + 7, tout.size() - 7);
  EXPECT_EQ(d_un_coup, en_deux);
  // Both texts have the same length, so tout.size() fits the second one too and only the changed
  // digit can alter the fingerprint.
  EXPECT_NE(d_un_coup, continuer_empreinte(EMPREINTE_VIDE, "5 10.00 0\n12 12.31 0\n", tout.size()));
  EXPECT_EQ(continuer_empreinte(EMPREINTE_VIDE, "", 0), EMPREINTE_VIDE);
}

// Un nom que le format ne sait pas écrire n'est jamais suivi.
TEST(Journal, NomsJournalisables) {
  EXPECT_TRUE(nom_journalisable("client.txt"));
  EXPECT_FALSE(nom_journalisable(""));
  EXPECT_FALSE(nom_journalisable("mes clients.txt"));
  EXPECT_FALSE(nom_journalisable("a/b"));
  // A name of exactly LONGUEUR_NOM_JOURNAL characters is already too long.
  EXPECT_FALSE(nom_journalisable(std::string(LONGUEUR_NOM_JOURNAL, 'x')));
  Journal journal;
  // The format separates fields with spaces, so this name could not be read back. noter_version
  // ignores it and leaves the journal empty.
  noter_version(journal, "mes clients.txt", V1);
  EXPECT_EQ(journal.nb_fichiers, 0);
}

}  // namespace
