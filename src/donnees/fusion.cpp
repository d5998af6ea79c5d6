// Fusion à trois d'une table au moment de l'enregistrer : ce que la session a
// changé depuis son chargement, appliqué à ce qu'une autre session a écrit entre-temps.
#include "donnees/fusion.h"

#include <algorithm>
#include <bit>
#include <cassert>
#include <cstdint>
#include <limits>

#include "donnees/regles.h"

namespace {

template <typename Ligne>
int32_t cle(const Ligne& l) {
  return Regles<Ligne>::cle(l);
}

template <typename Ligne>
bool identiques(const Ligne& a, const Ligne& b) {
  return Regles<Ligne>::identiques(a, b);
}

// Rang de la ligne i parmi les lignes de même clé qui la précèdent.
template <typename Ligne>
int32_t rang(std::span<const Ligne> lignes, size_t i) {
  const int32_t k = cle(lignes[i]);
  return static_cast<int32_t>(
      std::count_if(lignes.begin(), lignes.begin() + static_cast<ptrdiff_t>(i),
                    [k](const Ligne& l) { return cle(l) == k; }));
}

// Index de la ligne de clé `k` et de rang `r`, ou -1.
template <typename Ligne>
int32_t trouver(std::span<const Ligne> lignes, int32_t k, int32_t r) {
  for (size_t i = 0; i < lignes.size(); ++i) {
    if (cle(lignes[i]) == k && r-- == 0) return static_cast<int32_t>(i);
  }
  return -1;
}

}  // namespace

template <typename Ligne>
bool memes_lignes(std::span<const Ligne> a, std::span<const Ligne> b) {
  return std::equal(a.begin(), a.end(), b.begin(), b.end(),
                    [](const Ligne& x, const Ligne& y) { return identiques(x, y); });
}

template <typename Ligne>
int32_t fusionner(std::span<const Ligne> base, std::span<const Ligne> mien, std::span<const Ligne> leur,
                  SuiteRelue suite_leur, std::span<Ligne> resultat) {
  assert(resultat.size() >= leur.size() + mien.size());
  if (memes_lignes(leur, base)) {
    std::copy(mien.begin(), mien.end(), resultat.begin());
    return static_cast<int32_t>(mien.size());
  }
  int32_t nb = 0;
  for (size_t i = 0; i < leur.size(); ++i) {
    const int32_t k = cle(leur[i]);
    const int32_t r = rang(leur, i);
    const int32_t b = trouver(base, k, r);
    const int32_t m = trouver(mien, k, r);
    if (b < 0) {
      resultat[nb++] = m >= 0 ? mien[m] : leur[i];
    } else if (m >= 0) {
      const bool je_change = !identiques(mien[m], base[b]);
      const bool ils_changent = !identiques(leur[i], base[b]);
      resultat[nb++] = !je_change      ? leur[i]
                       : !ils_changent ? mien[m]
                                       : Regles<Ligne>::combiner(base[b], mien[m], leur[i]);
    }
  }
  // Mes lignes nouvelles, et, quand leur suite peut cacher des lignes devenues
  // illisibles, celles de base que j'ai changées et qu'ils n'ont plus.
  for (size_t j = 0; j < mien.size(); ++j) {
    const int32_t k = cle(mien[j]);
    const int32_t r = rang(mien, j);
    if (trouver(leur, k, r) >= 0) continue;
    const int32_t b = trouver(base, k, r);
    if (b < 0 || (suite_leur == SUITE_NOUVELLE && !identiques(mien[j], base[b]))) {
      resultat[nb++] = mien[j];
    }
  }
  return nb;
}

SoldeFusionne solde_fusionne(std::span<const Client> base, std::span<const Client> mien,
                             std::span<const Client> leur, SuiteRelue suite_leur, int32_t num_client) {
  Client fusion[CAPACITE_FUSION];
  const int32_t nb = fusionner<Client>(base, mien, leur, suite_leur, fusion);
  for (int32_t i = 0; i < nb; ++i) {
    if (fusion[i].num_client == num_client) return {true, fusion[i].cagnotte};
  }
  return {};
}

float flottant_suivant(float x) {
  if (!(x < std::numeric_limits<float>::infinity())) return x;
  if (x == 0.0f) return std::numeric_limits<float>::denorm_min();
  // Le bit de signe à part, l'ordre des flottants est celui de leurs bits :
  // un positif grandit d'un cran, un négatif se rapproche de zéro d'un cran.
  const uint32_t bits = std::bit_cast<uint32_t>(x);
  return std::bit_cast<float>(x > 0.0f ? bits + 1 : bits - 1);
}

float cagnotte_sans_arrondi_negatif(std::span<const Client> base, std::span<const Client> mien,
                                    std::span<const Client> leur, SuiteRelue suite_leur, size_t index) {
  Client copie[CAPACITE_TABLE];
  std::copy(mien.begin(), mien.end(), copie);
  const std::span<const Client> essai(copie, mien.size());
  float& cagnotte = copie[index].cagnotte;
  for (int pas = 0; pas < PAS_D_ARRONDI_MAX; ++pas) {
    const SoldeFusionne solde = solde_fusionne(base, essai, leur, suite_leur, copie[index].num_client);
    if (!solde.trouve || !(solde.cagnotte < 0)) break;
    cagnotte = flottant_suivant(cagnotte);
  }
  return cagnotte;
}

template bool memes_lignes<Article>(std::span<const Article>, std::span<const Article>);
template bool memes_lignes<Client>(std::span<const Client>, std::span<const Client>);
template int32_t fusionner<Article>(std::span<const Article>, std::span<const Article>,
                                    std::span<const Article>, SuiteRelue, std::span<Article>);
template int32_t fusionner<Client>(std::span<const Client>, std::span<const Client>,
                                   std::span<const Client>, SuiteRelue, std::span<Client>);
