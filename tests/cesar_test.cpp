// Décalage de César du mot de passe, y compris les décalages négatifs et extrêmes.
#include <gtest/gtest.h>

#include <string>

#include "responsable/connexion.h"

namespace {

TEST(DechiffrerCesar, DecalageDansSaCasse) {
  const struct {
    const char* mot;
    int32_t decalage;
    const char* attendu;
  } cases[] = {
      {"abc", 1, "bcd"},
      {"xyzXYZ", 3, "abcABC"},
      {"Patron", 0, "Patron"},
      {"Patron", 52, "Patron"},
      {"a1-\xc3\xa9Z", 1, "b1-\xc3\xa9" "A"},
      {"a", -1, "`"},        // s = -1 : reste -1, octet 96
      {"b", -1, "a"},
      {"a", -26, "a"},       // s = -26 : reste 0
      {"z", -26, "`"},       // s = -1 : hors des lettres
      {"A", -1, "@"},
      {"a", -25, "H"},       // 97 − 25 = 72
      {"z", 2147483647, "w"},       // 25 + 2147483647 dépasse 32 bits ; reste 22
      {"a", -2147483647 - 1, "I"},  // reste -24 : 97 − 24 = 73
  };
  for (const auto& cas : cases) {
    std::string mot = cas.mot;
    dechiffrerCesar(mot.data(), cas.decalage);
    EXPECT_EQ(mot, cas.attendu) << cas.mot << " décalé de " << cas.decalage;
  }
}

}  // namespace
