// Fuzzing des fichiers de données : des octets quelconques comme articles.txt
// et client.txt. Charger, enregistrer, recharger, réenregistrer : la seconde
// sauvegarde est identique à la première, les lignes écrites ne contiennent
// jamais inf ni nan, et le texte laissé de côté est recopié tel quel.
#include <cmath>
#include <cstdint>
#include <unistd.h>

#include "banc.h"
#include "donnees/fichiers.h"

namespace {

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

int32_t charger(TableArticles& t) { return chargementArticles(t, CAPACITE_TABLE); }
int32_t charger(TableClients& t) { return charger_clients(t, CAPACITE_TABLE); }
int enregistrer(const TableArticles& t) { return sauvegardArticles(t); }
int enregistrer(const TableClients& t) { return sauvegarde_clients(t); }

template <typename Table>
void aller_retour(const char* chemin, const uint8_t* octets, size_t taille) {
  ecrire_fichier(chemin, octets, taille);
  static Table premiere, seconde;
  exiger(charger(premiere) >= 0, "premier chargement");
  exiger(lignes_finies(premiere), "lignes chargées finies");
  exiger(enregistrer(premiere) == 0, "première sauvegarde");
  const std::string premier = lire_fichier(chemin);
  const Reliquat& reliquat = premiere.origine.reliquat;
  const size_t taille_reliquat = reliquat.present() ? static_cast<size_t>(reliquat.fin - reliquat.debut) : 0;
  exiger(premier.size() >= taille_reliquat, "reliquat contenu");
  const std::string lignes = premier.substr(0, premier.size() - taille_reliquat);
  exiger(premier.compare(lignes.size(), std::string::npos,
                         reinterpret_cast<const char*>(octets) + (taille - taille_reliquat),
                         taille_reliquat) == 0,
         "reliquat recopié tel quel");
  exiger(lignes.find("inf") == std::string::npos && lignes.find("nan") == std::string::npos,
         "ni inf ni nan dans les lignes écrites");
  exiger(charger(seconde) >= 0, "second chargement");
  exiger(enregistrer(seconde) == 0, "seconde sauvegarde");
  exiger(lire_fichier(chemin) == premier, "seconde sauvegarde identique à la première");
  premiere.origine.reliquat.fichier.fermer();
  seconde.origine.reliquat.fichier.fermer();
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  entrer_dans_un_dossier_neuf();
  rendre_le_programme_muet();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* octets, size_t taille) {
  aller_retour<TableArticles>(CHEMIN_ARTICLES, octets, taille);
  aller_retour<TableClients>(CHEMIN_CLIENTS, octets, taille);
  return 0;
}
