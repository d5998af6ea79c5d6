// Écriture formatée : "%.2f" exact comme printf, entiers, textes, troncature.
#include <gtest/gtest.h>

#include <bit>
#include <cfloat>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <unistd.h>

#include "console/ecriture.h"

namespace {

std::string decimal_2(double valeur) {
  char texte[TAILLE_DECIMAL_MAX];
  const size_t taille = ecrire_decimal_2(valeur, texte);
  return std::string(texte, taille);
}

std::string selon_printf(double valeur) {
  char texte[TAILLE_DECIMAL_MAX];
  std::snprintf(texte, sizeof texte, "%.2f", valeur);
  return texte;
}

TEST(EcrireDecimal2, ArrondiDesValeursStockees) {
  const struct {
    double valeur;
    const char* attendu;
  } cases[] = {
      {0.125, "0.12"},          // égalité exacte : vers le pair
      {0.375, "0.38"},
      {2.5e-3, "0.00"},         // un quart de centime
      {1.005f, "1.00"},         // 1.00499999523 en float
      {12.345f, "12.35"},       // 12.3450002670 en float
      {0.333f, "0.33"},
      {0.005, "0.01"},          // 0.005000000000000000104
      {0.015, "0.01"},          // 0.01499999999999999944
      {-0.001, "-0.00"},
      {-0.0, "-0.00"},
      {0.0, "0.00"},
      {99.995, "100.00"},
      {-2.675, "-2.67"},
      {16777216.0f, "16777216.00"},
      {FLT_MAX, "340282346638528859811704183484516925440.00"},
      {DBL_MIN, "0.00"},
      {4.9e-324, "0.00"},
      {9007199254740993.0, "9007199254740992.00"},
      {INFINITY, "inf"},
#ifdef _WIN32
      {-NAN, "nan"},  // la bibliothèque C de MinGW-w64 n'écrit pas le signe d'un NaN
#else
      {-NAN, "-nan"},
#endif
  };
  for (const auto& cas : cases) {
    EXPECT_EQ(decimal_2(cas.valeur), cas.attendu) << "valeur " << cas.valeur;
    EXPECT_EQ(decimal_2(cas.valeur), selon_printf(cas.valeur)) << "valeur " << cas.valeur;
  }
}

// Des centaines de milliers de valeurs tirées au hasard, comparées à printf : motifs de bits
// quelconques de float et de double, et prix plausibles aux centimes proches
// des égalités.
TEST(EcrireDecimal2, CommePrintfSurDesValeursAuHasard) {
  std::mt19937_64 hasard(20261222);
  for (int essai = 0; essai < 300'000; ++essai) {
    const uint64_t bits = hasard();
    const float simple = std::bit_cast<float>(static_cast<uint32_t>(bits));
    const double quelconque = std::bit_cast<double>(bits);
    const double prix = static_cast<float>(static_cast<double>(bits % 10'000'000) / 1000.0);
    for (double valeur : {static_cast<double>(simple), quelconque, prix}) {
      if (std::isnan(valeur)) continue;
      ASSERT_EQ(decimal_2(valeur), selon_printf(valeur)) << "bits " << bits;
    }
  }
}

// La sortie standard passe par un tampon de 64 Kio : des textes et des formats
// qui en franchissent le bout des milliers de fois, et un texte plus long que
// lui, doivent arriver entiers et dans l'ordre sur le descripteur 1.
TEST(Sortie, FranchitLeBoutDuTampon) {
  std::string modele = (std::filesystem::temp_directory_path() / "boutique-sortie-XXXXXX").string();
  const int fichier = mkstemp(modele.data());
  ASSERT_GE(fichier, 0);
  vider_sortie();
  const int sortie_standard = dup(STDOUT_FILENO);
  dup2(fichier, STDOUT_FILENO);

  std::string attendu;
  char ligne[128];
  const std::string long_texte(100'000, 'x');
  for (int i = 0; i < 20'000; ++i) {
    ecrire("ligne %d : %.2f %s\n", i, i * 0.37, i % 2 ? "impair" : "pair");
    std::snprintf(ligne, sizeof ligne, "ligne %d : %.2f %s\n", i, i * 0.37, i % 2 ? "impair" : "pair");
    attendu += ligne;
    if (i % 5000 == 1) {
      ecrire_texte(long_texte);
      attendu += long_texte;
    }
  }
  vider_sortie();
  dup2(sortie_standard, STDOUT_FILENO);
  close(sortie_standard);

  close(fichier);
  std::ifstream relu(modele, std::ios::binary);
  const std::string obtenu{std::istreambuf_iterator<char>(relu), std::istreambuf_iterator<char>()};
  relu.close();
  std::filesystem::remove(modele);
  ASSERT_EQ(obtenu.size(), attendu.size());
  EXPECT_TRUE(obtenu == attendu);
}

TEST(Formater, ConversionsReconnues) {
  char texte[64];
  formater(texte, sizeof texte, "%d %.2f %d\n", 12, 12.3f, 0);
  EXPECT_STREQ(texte, "12 12.30 0\n");
  formater(texte, sizeof texte, "[%d|%d]", INT_MIN, INT_MAX);
  EXPECT_STREQ(texte, "[-2147483648|2147483647]");
  formater(texte, sizeof texte, "%s: %s\n", "donnee/client.txt", "Is a directory");
  EXPECT_STREQ(texte, "donnee/client.txt: Is a directory\n");
  formater(texte, sizeof texte, "100 %% ");
  EXPECT_STREQ(texte, "100 % ");
}

TEST(Formater, TronqueAuTampon) {
  char tampon[8];
  EXPECT_EQ(formater(tampon, sizeof tampon, "\t %d\t  %.2f", 123, 45.5), 7u);
  EXPECT_STREQ(tampon, "\t 123\t ");
  EXPECT_EQ(formater(tampon, 1, "abc"), 0u);
  EXPECT_STREQ(tampon, "");
}

}  // namespace
