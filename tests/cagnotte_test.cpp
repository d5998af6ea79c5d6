// Arithmétique de la cagnotte : crédits en double stockés en simple précision, déduction au départ.
#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>

#include "client/cagnotte.h"

namespace {

TEST(AjusterCagnotte, CalculEnDoubleStockeEnFloat) {
  const struct {
    float cagnotte, variation, attendu;
  } cases[] = {
      {10.0f, 12.0f, static_cast<float>(10.0 + 0.1 * 12.0)},
      {10.0f, 12.0f, 11.2f},
      {11.2f, -12.0f, 10.0f},
      {0.0f, 0.01f, static_cast<float>(0.1 * static_cast<double>(0.01f))},
      {16777216.0f, 10.0f, 16777216.0f},  // 1 euro de plus n'existe pas en float à 2^24
      {16777216.0f, 20.0f, 16777218.0f},
      {1.0f, -30.0f, -2.0f},
  };
  for (const auto& cas : cases) {
    float cagnotte = cas.cagnotte;
    EXPECT_TRUE(ajuster_cagnotte(cagnotte, cas.variation));
    EXPECT_EQ(cagnotte, cas.attendu) << cas.cagnotte << " + 10 % de " << cas.variation;
  }
}

TEST(AjusterCagnotte, ResultatNonFiniRefuse) {
  float cagnotte = FLT_MAX;
  EXPECT_FALSE(ajuster_cagnotte(cagnotte, FLT_MAX));
  EXPECT_EQ(cagnotte, FLT_MAX);
  EXPECT_FALSE(ajuster_cagnotte(cagnotte, -INFINITY));
  EXPECT_EQ(cagnotte, FLT_MAX);
}

// Suite d'ajouts, de changements et de retraits, vérifiée au centime : le
// crédit de chaque opération est calculé à la main.
TEST(AjusterCagnotte, SuiteDOperationsAuCentime) {
  float cagnotte = 10.0f;
  ajuster_cagnotte(cagnotte, 3.0f * 4);       // ajout 4 × 3,00 : +1,20
  ajuster_cagnotte(cagnotte, 2.5f * 2);       // ajout 2 × 2,50 : +0,50
  ajuster_cagnotte(cagnotte, (6.0f - 4) * 3);  // 4 → 6 unités à 3,00 : +0,60
  EXPECT_EQ(std::lround(cagnotte * 100), 1230);
  ajuster_cagnotte(cagnotte, (0.0f - 2) * 2.5f);  // 2 → 0 unités à 2,50 : −0,50
  ajuster_cagnotte(cagnotte, -(3.0f * 6));        // retrait de 6 × 3,00 : −1,80
  EXPECT_EQ(std::lround(cagnotte * 100), 1000);
  ajuster_cagnotte(cagnotte, 0.99f * -7);  // quantité négative : −0,693
  EXPECT_EQ(std::lround(cagnotte * 1000), 9307);
}

TEST(DeduireCagnotte, MontantsAcceptesEtRefuses) {
  const struct {
    float cagnotte, montant;
    bool deduit;
    float apres;
  } cases[] = {
      {5.0f, 5.0f, true, 0.0f},
      {5.0f, 0.0f, true, 5.0f},
      {5.0f, 1.25f, true, 3.75f},
      {5.0f, 5.01f, false, 5.0f},
      {5.0f, -1.0f, false, 5.0f},
      {-2.0f, 0.0f, false, -2.0f},
      {5.0f, NAN, false, 5.0f},
  };
  for (const auto& cas : cases) {
    TableClients clients;
    ajouter_client(clients, 8, 0.0f, ETAT_ACTIF);
    ajouter_client(clients, 9, cas.cagnotte, ETAT_ACTIF);
    testing::internal::CaptureStdout();
    EXPECT_EQ(deduire_cagnotte(9, clients, cas.montant), cas.deduit) << cas.montant;
    testing::internal::GetCapturedStdout();
    EXPECT_EQ(clients.cagnotte[1], cas.apres) << cas.montant;
    EXPECT_EQ(clients.cagnotte[0], 0.0f);
  }
}

}  // namespace
