// Ce qui compte comme une boutique placée sous un dossier synchronisé : la
// règle seule, sur des chemins de Windows tels que les donne le système.
#include <gtest/gtest.h>

#include "demarrage/nuage.h"

TEST(Nuage, EstDansLeDossier) {
  struct Cas {
    const char* chemin;
    const char* dossier;
    bool dedans;
  };
  const Cas cas[] = {
      {"C:\\Users\\ana\\OneDrive\\Boutique", "C:\\Users\\ana\\OneDrive", true},
      {"C:\\Users\\ana\\OneDrive", "C:\\Users\\ana\\OneDrive", true},
      {"C:\\Users\\ana\\OneDrive\\Boutique", "C:\\Users\\ana\\OneDrive\\", true},
      // La casse et le sens des barres ne comptent pas.
      {"c:\\users\\ANA\\onedrive\\Boutique", "C:\\Users\\ana\\OneDrive", true},
      {"C:/Users/ana/OneDrive/Boutique", "C:\\Users\\ana\\OneDrive", true},
      // Un nom qui commence pareil n'est pas le dossier.
      {"C:\\Users\\ana\\OneDrive - Société\\Boutique", "C:\\Users\\ana\\OneDrive", false},
      {"C:\\Users\\ana\\OneDrive2", "C:\\Users\\ana\\OneDrive", false},
      {"C:\\Users\\ana\\Boutique", "C:\\Users\\ana\\OneDrive", false},
      {"C:\\Users\\ana", "C:\\Users\\ana\\OneDrive", false},
      {"C:\\Users\\ana\\Boutique", "", false},
      {"C:\\Users\\ana\\Boutique", "C:\\", true},
  };
  for (const Cas& c : cas) {
    EXPECT_EQ(est_dans_le_dossier(c.chemin, c.dossier), c.dedans) << c.chemin << " sous " << c.dossier;
  }
}
