// Fusion à trois des lignes d'une table : base (chargée), mien (maintenant), leur (relu).
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "donnees/fusion.h"

namespace {

// Puts the key, balance and state of each row into one string, so a single comparison covers
// values, row count and order, and a failed case prints readable rows. The sign of a negative zero
// stays visible as "-0.000000", whereas comparing the floats with == would take -0.0f and 0.0f as
// equal.
std::string texte(const std::vector<Client>& lignes) {
  std::string t;
  for (const Client& c : lignes) {
    t += std::to_string(c.num_client) + ":" + std::to_string(c.cagnotte) + ":" +
         std::to_string(c.etat) + " ";
  }
  return t;
}

// Shows just ref and prix: a merge that differed in another field would give the same text, so a
// case has to make its outcome visible through prix or through which rows are present and in what
// order.
std::string texte(const std::vector<Article>& lignes) {
  std::string t;
  for (const Article& a : lignes) t += std::to_string(a.ref) + ":" + std::to_string(a.prix) + " ";
  return t;
}

// Lets a case pass plain vectors and get back exactly the rows written. Ligne is deduced from
// named vectors, but must be spelled out when the arguments are bare braced lists.
template <typename Ligne>
std::vector<Ligne> fusion(const std::vector<Ligne>& base, const std::vector<Ligne>& mien,
                          const std::vector<Ligne>& leur, SuiteRelue suite_leur = SANS_SUITE) {
  // The output has to be sized before the call. Each merged row stands for a row of theirs or one
  // of mine, so the sum of both sizes is enough even when no key is shared.
  std::vector<Ligne> resultat(leur.size() + mien.size());
  // The merge fills the vector at its full size and returns the number of rows used; the resize
  // then cuts the unused tail, which would otherwise show up as extra default rows in the
  // comparison.
  resultat.resize(fusionner<Ligne>(base, mien, leur, suite_leur, resultat));
  return resultat;
}

// `suite` : ce qui suit leurs lignes dans le fichier relu (par défaut, rien).
struct CasClients {
  const char* nom;
  std::vector<Client> base, mien, leur, attendu;
  // Cases that leave out the last value get this one, so a scenario with unreadable text after
  // their rows has to name its suite explicitly.
  SuiteRelue suite = SANS_SUITE;
};

TEST(Fusion, Clients) {
  const CasClients cases[] = {
      {"personne d'autre n'a écrit : mes lignes telles quelles",
       {{1, 1, 0}, {2, 2, 0}}, {{2, 2.5f, 0}, {3, 0, 0}}, {{1, 1, 0}, {2, 2, 0}},
       {{2, 2.5f, 0}, {3, 0, 0}}},
      {"seul l'autre a changé",
       {{1, 1, 0}, {2, 2, 0}}, {{1, 1, 0}, {2, 2, 0}}, {{1, 1, 1}, {2, 2, 0}, {4, 0, 0}},
       {{1, 1, 1}, {2, 2, 0}, {4, 0, 0}}},
      {"les crédits des deux sessions s'ajoutent",
       {{5, 10, 0}}, {{5, 10.25f, 0}}, {{5, 10.5f, 0}}, {{5, 10.75f, 0}}},
      {"mon crédit, leur suspension",
       {{5, 10, 0}}, {{5, 10.25f, 0}}, {{5, 10, 1}}, {{5, 10.25f, 1}}},
      {"ma suspension, leur crédit",
       {{5, 10, 0}}, {{5, 10, 1}}, {{5, 11, 0}}, {{5, 11, 1}}},
      {"mon état changé l'emporte sur le leur",
       {{5, 10, 0}}, {{5, 10.5f, 2}}, {{5, 10, 1}}, {{5, 10.5f, 2}}},
      {"retiré par eux pendant que je crédite : reste retiré",
       {{5, 10, 0}, {6, 1, 0}}, {{5, 11, 0}, {6, 1, 0}}, {{6, 1, 0}}, {{6, 1, 0}}},
      {"retiré par moi pendant qu'ils créditent : reste retiré",
       {{5, 10, 0}, {6, 1, 0}}, {{6, 1, 0}}, {{5, 12, 0}, {6, 1, 0}}, {{6, 1, 0}}},
      {"ajouts des deux côtés : les leurs à leur place, les miens ensuite",
       {{1, 0, 0}}, {{1, 0, 0}, {8, 0, 0}, {7, 0, 0}}, {{9, 0, 0}, {1, 0, 0}},
       {{9, 0, 0}, {1, 0, 0}, {8, 0, 0}, {7, 0, 0}}},
      {"ajoutée des deux côtés : mes valeurs à leur place",
       {{1, 0, 0}}, {{1, 0, 0}, {4, 3, 0}}, {{4, 9, 1}, {1, 0, 0}}, {{4, 3, 0}, {1, 0, 0}}},
      {"clé en double : le rang distingue les lignes",
       {{5, 1, 0}, {5, 2, 0}}, {{5, 1, 0}, {5, 2.5f, 0}}, {{5, 1.5f, 0}, {5, 2, 0}},
       {{5, 1.5f, 0}, {5, 2.5f, 0}}},
      {"seconde ligne d'une clé ajoutée des deux côtés",
       {{5, 1, 0}}, {{5, 1, 0}, {5, 4, 0}}, {{5, 1, 0}, {5, 9, 0}}, {{5, 1, 0}, {5, 4, 0}}},
      {"zéro négatif : un changement de bits, seul de mon côté",
       {{5, 0.0f, 0}}, {{5, -0.0f, 0}}, {{5, 0.0f, 0}}, {{5, -0.0f, 0}}},
      {"zéro négatif des deux côtés changés : la somme, 0 + (-0 - 0)",
       {{5, 0.0f, 0}}, {{5, -0.0f, 0}}, {{5, 0.0f, 1}}, {{5, 0.0f, 1}}},
      {"tout vide", {}, {}, {}, {}},
      {"fichier vide au chargement, créé par l'autre",
       {}, {{2, 0, 0}}, {{1, 0, 0}}, {{1, 0, 0}, {2, 0, 0}}},
      // Une ligne de base absente de leurs lignes, quand leur suite est nouvelle,
      // a pu devenir illisible : un crédit n'est pas perdu.
      {"suite nouvelle : ligne créditée par moi et absente de leurs lignes, écrite comme nouvelle",
       {{5, 10, 0}, {12, 12.3f, 0}, {6, 1, 1}}, {{5, 10, 0}, {12, 12.55f, 0}, {6, 1, 1}}, {{5, 10, 0}},
       {{5, 10, 0}, {12, 12.55f, 0}}, SUITE_NOUVELLE},
      {"suite nouvelle : mes lignes changées et nouvelles dans mon ordre, après les leurs",
       {{1, 0, 0}, {2, 0, 0}, {3, 0, 0}}, {{1, 1, 0}, {2, 0, 0}, {9, 0, 0}, {3, 0, 1}},
       {{7, 0, 0}, {2, 0, 1}}, {{7, 0, 0}, {2, 0, 1}, {1, 1, 0}, {9, 0, 0}, {3, 0, 1}},
       SUITE_NOUVELLE},
      {"suite nouvelle : ligne retirée par moi et absente de leurs lignes, pas écrite",
       {{1, 0, 0}, {2, 0, 0}}, {{2, 0, 0}}, {}, {}, SUITE_NOUVELLE},
      {"suite nouvelle : clé en double, seule la ligne de rang changé revient",
       {{12, 12.3f, 0}, {12, 99, 1}}, {{12, 12.55f, 0}, {12, 99, 1}}, {}, {{12, 12.55f, 0}},
       SUITE_NOUVELLE},
      {"suite nouvelle : ligne présente des deux côtés, fusion habituelle",
       {{5, 10, 0}, {6, 1, 0}}, {{5, 10.25f, 0}, {6, 2, 0}}, {{5, 10.5f, 1}},
       {{5, 10.75f, 1}, {6, 2, 0}}, SUITE_NOUVELLE},
      // Témoin : leur suite est celle du chargement, la ligne n'a pu s'y cacher.
      {"suites identiques : ligne créditée par moi et retirée par eux, reste retirée",
       {{5, 10, 0}, {12, 12.3f, 0}}, {{5, 10, 0}, {12, 12.55f, 0}}, {{5, 10, 0}}, {{5, 10, 0}},
       SUITE_DE_BASE},
  };
  for (const auto& cas : cases) {
    EXPECT_EQ(texte(fusion(cas.base, cas.mien, cas.leur, cas.suite)), texte(cas.attendu)) << cas.nom;
  }
}

// Requires a single rounding, at the final conversion to float. With these inputs, rounding the
// difference and then the sum to float would land one float higher, about 0.40000004 instead of
// 0.40000001, so the exact comparison tells the two ways apart.
TEST(Fusion, CagnotteSommeEnDoublePuisSimplePrecision) {
  // 0.1 et 0.2 ne sont pas exacts : leur + (mien − base) est calculé en double.
  const std::vector<Client> resultat = fusion<Client>({{1, 0.1f, 0}}, {{1, 0.3f, 0}}, {{1, 0.2f, 0}});
  ASSERT_EQ(resultat.size(), 1u);
  const double attendu = static_cast<double>(0.2f) + (static_cast<double>(0.3f) - static_cast<double>(0.1f));
  EXPECT_EQ(resultat[0].cagnotte, static_cast<float>(attendu));
}

// Unlike balances, article values are never added: if both sides changed the same article, my
// whole row replaces theirs. Order follows their rows once they have written something, and mine
// when their rows still equal the base, which is why the same remove-and-restore gives 1, 2, 9 in
// one case and 2, 1 in the other.
TEST(Fusion, Articles) {
  const struct {
    const char* nom;
    std::vector<Article> base, mien, leur, attendu;
    SuiteRelue suite = SANS_SUITE;
  } cases[] = {
      {"articles différents changés de chaque côté",
       {{1, 1, 1, 1}, {2, 1, 1, 1}}, {{1, 1, 1, 5}, {2, 1, 1, 1}}, {{1, 1, 1, 1}, {2, 1, 1, 7}},
       {{1, 1, 1, 5}, {2, 1, 1, 7}}},
      {"même article changé des deux côtés : le mien",
       {{1, 1, 1, 1}}, {{1, 1, 1, 5}}, {{1, 2, 2, 7}}, {{1, 1, 1, 5}}},
      {"retiré puis remis par moi, l'autre ayant écrit : à leur place",
       {{1, 1, 1, 1}, {2, 1, 1, 1}}, {{2, 1, 1, 1}, {1, 3, 3, 3}}, {{1, 1, 1, 1}, {2, 1, 1, 1}, {9, 1, 1, 1}},
       {{1, 3, 3, 3}, {2, 1, 1, 1}, {9, 1, 1, 1}}},
      {"retiré puis remis par moi, personne d'autre : mon ordre",
       {{1, 1, 1, 1}, {2, 1, 1, 1}}, {{2, 1, 1, 1}, {1, 3, 3, 3}}, {{1, 1, 1, 1}, {2, 1, 1, 1}},
       {{2, 1, 1, 1}, {1, 3, 3, 3}}},
      {"suite nouvelle : article changé par moi, absent de leurs lignes, écrit ; l'inchangé non",
       {{1, 1, 1, 1}, {2, 1, 1, 1}}, {{1, 1, 1, 5}, {2, 1, 1, 1}}, {}, {{1, 1, 1, 5}}, SUITE_NOUVELLE},
      {"suites identiques : article changé par moi et retiré par eux, reste retiré",
       {{1, 1, 1, 1}, {2, 1, 1, 1}}, {{1, 1, 1, 5}, {2, 1, 1, 1}}, {{2, 1, 1, 1}}, {{2, 1, 1, 1}},
       SUITE_DE_BASE},
  };
  for (const auto& cas : cases) {
    EXPECT_EQ(texte(fusion(cas.base, cas.mien, cas.leur, cas.suite)), texte(cas.attendu)) << cas.nom;
  }
}

// Each side holds 100 rows, yet the merge must keep 105: 95 shared, 5 added by them and 5 added by
// me, with none dropped at the hundredth.
TEST(Fusion, PlusDeCentLignes) {
  std::vector<Client> base, mien, leur;
  for (int i = 1; i <= 95; ++i) base.push_back({i, 0, 0});
  mien = leur = base;
  for (int i = 0; i < 5; ++i) {
    mien.push_back({200 + i, 0, 0});
    leur.push_back({300 + i, 0, 0});
  }
  const std::vector<Client> resultat = fusion(base, mien, leur);
  ASSERT_EQ(resultat.size(), 105u);
  // Indexes 0 to 94 are the shared rows, 95 to 99 their additions and 100 to 104 mine, so these
  // two checks pin the start of each added block.
  EXPECT_EQ(resultat[95].num_client, 300);
  EXPECT_EQ(resultat[100].num_client, 200);
}

// Le solde contre lequel la déduction teste son montant : ce que la fusion
// écrirait pour le client 5 (-1 : aucune ligne).
struct CasSolde {
  const char* nom;
  std::vector<Client> base, mien, leur;
  // There is no default here, so each case has to state what follows their rows; for a row they
  // lack, that decides between a balance and no row.
  SuiteRelue suite;
  // A negative value means that no row is expected, so a case cannot use this field to expect a
  // negative balance.
  float attendu;
};

// The balance has to agree with the merge rules tested above: theirs 4, base 10 and mine 9.5 give
// 4 + (9.5 - 10) = 3.5. With a duplicated number the first row counts, here 2 + (10.5 - 10) = 2.5,
// and the 99 of the second is ignored.
TEST(Fusion, SoldeQueLaFusionEcrirait) {
  const CasSolde cases[] = {
      {"personne d'autre n'a écrit : ma cagnotte", {{5, 10, 0}}, {{5, 10.5f, 0}}, {{5, 10, 0}}, SANS_SUITE,
       10.5f},
      {"une autre borne a tout déduit : leur cagnotte", {{5, 10, 0}}, {{5, 10, 0}}, {{5, 0, 0}}, SANS_SUITE, 0},
      {"leur cagnotte plus mon crédit", {{5, 10, 0}}, {{5, 10.5f, 0}}, {{5, 11.25f, 0}}, SANS_SUITE, 11.75f},
      {"leur déduction moins mon crédit repris", {{5, 10, 0}}, {{5, 9.5f, 0}}, {{5, 4, 0}}, SANS_SUITE, 3.5f},
      {"retiré par le responsable : aucune ligne", {{5, 10, 0}, {6, 1, 0}}, {{5, 10.5f, 0}}, {{6, 1, 0}},
       SANS_SUITE, -1},
      {"cachée derrière une ligne devenue illisible, changée par moi : ramenée avec ma valeur",
       {{5, 10, 0}, {6, 1, 0}}, {{5, 10.5f, 0}, {6, 1, 0}}, {{6, 1, 0}}, SUITE_NOUVELLE, 10.5f},
      {"cachée derrière une ligne devenue illisible, inchangée : aucune ligne",
       {{5, 10, 0}, {6, 1, 0}}, {{5, 10, 0}, {6, 1, 0}}, {{6, 1, 0}}, SUITE_NOUVELLE, -1},
      {"numéro en double : la première ligne, celle de la session", {{5, 10, 0}, {5, 99, 1}},
       {{5, 10.5f, 0}, {5, 99, 1}}, {{5, 2, 0}, {5, 99, 1}}, SANS_SUITE, 2.5f},
      {"une ligne qu'eux seuls ont : la leur", {{6, 1, 0}}, {{6, 1, 0}}, {{6, 1, 0}, {5, 3, 0}},
       SANS_SUITE, 3},
  };
  for (const CasSolde& c : cases) {
    const SoldeFusionne solde = solde_fusionne(c.base, c.mien, c.leur, c.suite, 5);
    EXPECT_EQ(solde.trouve, c.attendu >= 0) << c.nom;
    // The balance is compared just when a row was found; without one, the -1 of the case is a
    // marker and not an amount.
    if (solde.trouve) {
      EXPECT_EQ(solde.cagnotte, c.attendu) << c.nom;
    }
  }
}

// Tout le solde déduit, leur cagnotte plus ma variation : l'arrondi seul
// écrirait -0.0000038 ("-0.00") ; relevée de quelques pas, la mienne donne 0
// ou à peine plus.
TEST(Fusion, DeductionDeToutLeSoldeJamaisNegativeParArrondi) {
  // The sizes matter: near 800 neighbouring floats are about 0.00006 apart, near 50 about
  // 0.000004. My balance therefore cannot hold the exact result of the deduction, and the leftover
  // appears once the merge brings the sum back close to zero.
  const std::vector<Client> base = {{5, 823.93f, 0}}, leur = {{5, 49.63f, 0}};
  std::vector<Client> mien = {{5, 826.076f, 0}};
  const SoldeFusionne avant = solde_fusionne(base, mien, leur, SANS_SUITE, 5);
  // Deducts the whole merged balance, about 51.776, from my own row, since the merge carries my
  // variation over to theirs. Mine becomes about 774.3, and 49.63 + (774.3 - 823.93) should come
  // to zero.
  mien[0].cagnotte -= avant.cagnotte;
  // Checks the precondition of the test: if the plain deduction were not negative, the correction
  // below would have nothing to do and the later checks would prove nothing.
  ASSERT_LT(solde_fusionne(base, mien, leur, SANS_SUITE, 5).cagnotte, 0) << "l'exemple ne montre plus l'arrondi";
  mien[0].cagnotte = cagnotte_sans_arrondi_negatif(base, mien, leur, SANS_SUITE, 0);
  const SoldeFusionne apres = solde_fusionne(base, mien, leur, SANS_SUITE, 5);
  EXPECT_GE(apres.cagnotte, 0);
  // Limits how far the balance may be raised: one float step from -0.0000038 gives about 0.000057,
  // while a second would give about 0.000118 and fail.
  EXPECT_LT(apres.cagnotte, 1e-4f);
  // Sans arrondi négatif, rien ne change.
  const std::vector<Client> seul = {{5, 0.5f, 0}};
  // Base and theirs are the same rows, so the merge would write my 0.5 as it stands; being
  // positive already, it has to come back bit for bit.
  EXPECT_EQ(cagnotte_sans_arrondi_negatif(base, seul, base, SANS_SUITE, 0), 0.5f);
}

}  // namespace

// flottant_suivant contre std::nextafter vers +∞, sur les cas qui changent
// de forme : zéros, sous-normaux, passage d'exposant, négatifs, bornes.
TEST(FlottantSuivant, CommeNextafterVersLInfini) {
  const float infini = std::numeric_limits<float>::infinity();
  const float cas[] = {0.0f, -0.0f, std::numeric_limits<float>::denorm_min(),
                       -std::numeric_limits<float>::denorm_min(), std::numeric_limits<float>::min(),
                       -std::numeric_limits<float>::min(), 1.0f, -1.0f, 0.1f, -0.1f, 12.5f, -5.64f,
                       std::numeric_limits<float>::max(), -std::numeric_limits<float>::max(), -infini};
  for (const float x : cas) {
    // This equality does not tell the two zeros apart, so for the negative value closest to zero
    // either sign of zero passes.
    EXPECT_EQ(flottant_suivant(x), std::nextafter(x, infini)) << x;
  }
  // Infinity has no successor and must stay put; stepping past it would give a NaN.
  EXPECT_EQ(flottant_suivant(infini), infini);
  // NaN differs even from itself, so this case needs isnan and cannot join the table above.
  EXPECT_TRUE(std::isnan(flottant_suivant(std::numeric_limits<float>::quiet_NaN())));
}
