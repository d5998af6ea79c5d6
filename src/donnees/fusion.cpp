// Fusion à trois d'une table au moment de l'enregistrer : ce que la session a
// changé depuis son chargement, appliqué à ce qu'une autre session a écrit entre-temps.
#include "donnees/fusion.h"

#include <algorithm>
#include <bit>
#include <cassert>
#include <cmath>

namespace {

bool memes_bits(float a, float b) { return std::bit_cast<uint32_t>(a) == std::bit_cast<uint32_t>(b); }

int32_t cle(const Article& a) { return a.ref; }
int32_t cle(const Client& c) { return c.num_client; }

bool identiques(const Article& a, const Article& b) {
  return a.ref == b.ref && memes_bits(a.poids, b.poids) && memes_bits(a.volume, b.volume) &&
         memes_bits(a.prix, b.prix);
}

bool identiques(const Client& a, const Client& b) {
  return a.num_client == b.num_client && memes_bits(a.cagnotte, b.cagnotte) && a.etat == b.etat;
}

// Ligne changée des deux côtés.
Article combiner(const Article&, const Article& mien, const Article&) { return mien; }

Client combiner(const Client& base, const Client& mien, const Client& leur) {
  Client resultat = leur;
  if (mien.etat != base.etat) resultat.etat = mien.etat;
  // Les crédits des deux sessions s'ajoutent : leur cagnotte plus ma variation.
  const float cagnotte = static_cast<float>(
      static_cast<double>(leur.cagnotte) +
      (static_cast<double>(mien.cagnotte) - static_cast<double>(base.cagnotte)));
  // Une somme hors des flottants finis garderait « inf » dans le fichier : ma valeur reste.
  resultat.cagnotte = std::isfinite(cagnotte) ? cagnotte : mien.cagnotte;
  return resultat;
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

template <typename Ligne>
bool memes_suites(std::span<const Ligne> a, std::span<const Ligne> b) {
  return std::equal(a.begin(), a.end(), b.begin(), b.end(),
                    [](const Ligne& x, const Ligne& y) { return identiques(x, y); });
}

template <typename Ligne>
int32_t fusionner_lignes(std::span<const Ligne> base, std::span<const Ligne> mien,
                         std::span<const Ligne> leur, SuiteRelue suite_leur,
                         std::span<Ligne> resultat) {
  assert(resultat.size() >= leur.size() + mien.size());
  if (memes_suites(leur, base)) {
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
                                       : combiner(base[b], mien[m], leur[i]);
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

}  // namespace

bool memes_lignes(std::span<const Article> a, std::span<const Article> b) { return memes_suites(a, b); }

bool memes_lignes(std::span<const Client> a, std::span<const Client> b) { return memes_suites(a, b); }

int32_t fusionner(std::span<const Article> base, std::span<const Article> mien,
                  std::span<const Article> leur, SuiteRelue suite_leur, std::span<Article> resultat) {
  return fusionner_lignes(base, mien, leur, suite_leur, resultat);
}

int32_t fusionner(std::span<const Client> base, std::span<const Client> mien,
                  std::span<const Client> leur, SuiteRelue suite_leur, std::span<Client> resultat) {
  return fusionner_lignes(base, mien, leur, suite_leur, resultat);
}
