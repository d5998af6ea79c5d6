// Fuzzing des fichiers de données : des octets quelconques comme articles.txt
// et client.txt. Charger, enregistrer, recharger, réenregistrer : la seconde
// sauvegarde est identique à la première, les lignes écrites ne contiennent
// jamais inf ni nan, et le texte laissé de côté est recopié tel quel.
#include <cmath>
#include <cstdint>
#include <unistd.h>

#include "banc.h"
#include "donnees/fichiers.h"
#include "magasin/magasin.h"

namespace {

// Looks at the first nb_articles rows alone, so an empty table passes. std::isfinite turns down
// both infinities and NaN, and a single bad value in any of the three columns is enough to fail.
bool lignes_finies(const TableArticles& t) {
  for (int i = 0; i < t.nb_articles; ++i) {
    if (!std::isfinite(t.poids[i]) || !std::isfinite(t.volume[i]) || !std::isfinite(t.prix[i])) {
      return false;
    }
  }
  return true;
}

bool lignes_finies(const TableClients& t) {
  for (int i = 0; i < t.nb_clients; ++i) {
    if (!std::isfinite(t.cagnotte[i])) return false;
  }
  return true;
}

// These overloads give the two tables' differently named load and save functions common names, so
// that aller_retour picks the right pair from the argument types.
int32_t charger(TableArticles& t, InstantaneArticles& i) { return chargementArticles(t, i, CAPACITE_TABLE); }
int32_t charger(TableClients& t, InstantaneClients& i) { return charger_clients(t, i, CAPACITE_TABLE); }
int enregistrer(const TableArticles& t, const InstantaneArticles& i) { return sauvegardArticles(t, i); }
int enregistrer(const TableClients& t, const InstantaneClients& i) { return sauvegarde_clients(t, i); }

// The tables and snapshots are static, one set per instantiation, so every input after the first
// is loaded over what the previous one left there.
template <typename Table, typename Instantane>
void aller_retour(const char* chemin, const uint8_t* octets, size_t taille) {
  ecrire_fichier(chemin, octets, taille);
  static Table premiere, seconde;
  static Instantane instantane_premiere, instantane_seconde;
  exiger(charger(premiere, instantane_premiere) >= 0, "premier chargement");
  exiger(lignes_finies(premiere), "lignes chargées finies");
  exiger(enregistrer(premiere, instantane_premiere) == 0, "première sauvegarde");
  const std::string premier = lire_fichier(chemin);
  const Reliquat& reliquat = instantane_premiere.reliquat;
  // Without a remainder the size is 0: the tail comparison below then covers nothing and all of
  // the saved file counts as lines.
  const size_t taille_reliquat = reliquat.present() ? static_cast<size_t>(reliquat.fin - reliquat.debut) : 0;
  // Must hold before the subtraction on the next line, which is unsigned and would wrap around.
  exiger(premier.size() >= taille_reliquat, "reliquat contenu");
  const std::string lignes = premier.substr(0, premier.size() - taille_reliquat);
  // The remainder has to be the end of the input: with 10 input bytes and a remainder of 4, bytes
  // 6 to 9 must close the saved file.
  exiger(premier.compare(lignes.size(), std::string::npos,
                         reinterpret_cast<const char*>(octets) + (taille - taille_reliquat),
                         taille_reliquat) == 0,
         "reliquat recopié tel quel");
  // The search stops before the remainder, whose arbitrary bytes may well spell inf or nan.
  exiger(lignes.find("inf") == std::string::npos && lignes.find("nan") == std::string::npos,
         "ni inf ni nan dans les lignes écrites");
  exiger(charger(seconde, instantane_seconde) >= 0, "second chargement");
  exiger(enregistrer(seconde, instantane_seconde) == 0, "seconde sauvegarde");
  exiger(lire_fichier(chemin) == premier, "seconde sauvegarde identique à la première");
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  entrer_dans_un_dossier_neuf();
  rendre_le_programme_muet();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* octets, size_t taille) {
  aller_retour<TableArticles, InstantaneArticles>(CHEMIN_ARTICLES, octets, taille);
  aller_retour<TableClients, InstantaneClients>(CHEMIN_CLIENTS, octets, taille);
  return 0;
}
