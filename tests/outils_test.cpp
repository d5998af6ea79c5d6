// Outils communs aux tests unitaires : entrée sur un texte, dossier de travail temporaire.
#include "outils_test.h"

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <vector>

namespace fs = std::filesystem;

EntreeTexte::EntreeTexte(const std::string& texte) : texte_(texte) {
  // Opened on the member copy, not on the argument, so a test may pass a temporary string.
  ouvrir_entree_texte(entree_, texte_.data(), texte_.size());
}

std::string EntreeTexte::reste() {
  std::string texte;
  int c;
  // regarder does not advance, hence the increment of debut below. The rest is therefore consumed,
  // and a second call returns "".
  while ((c = regarder(entree_)) >= 0) {
    texte.push_back(static_cast<char>(c));
    ++entree_.debut;
  }
  return texte;
}

DossierDonnees::DossierDonnees() : origine_(fs::current_path().string()) {
  static std::mt19937_64 tirage{std::random_device{}()};
  do {
    // create_directory returns false when the name already exists, which draws another number.
    racine_ = (fs::temp_directory_path() / ("boutique-test-" + std::to_string(tirage()))).string();
  } while (!fs::create_directory(racine_));
  fs::create_directory(racine_ + "/donnee");
  // The current directory belongs to the whole process, so nested instances must be destroyed in
  // reverse order.
  fs::current_path(racine_);
}

DossierDonnees::~DossierDonnees() {
  // Leave the folder before deleting it: Windows refuses to remove a current directory.
  fs::current_path(origine_);
  fs::remove_all(racine_);
}

void DossierDonnees::ecrire(const std::string& chemin, const std::string& contenu) {
  std::ofstream(chemin, std::ios::binary) << contenu;
}

// A missing file reads as "", just like an empty one.
std::string DossierDonnees::lire(const std::string& chemin) const {
  std::ifstream fichier(chemin, std::ios::binary);
  std::stringstream texte;
  texte << fichier.rdbuf();
  return texte.str();
}

std::string DossierDonnees::lister() const {
  std::vector<std::string> noms;
  for (const auto& entree : fs::directory_iterator("donnee")) {
    const std::string nom = entree.path().filename().string();
    // L'entrée qui porte le verrou des sauvegardes et leur journal, et elle seule.
    if (nom == "verrou" && fs::is_regular_file(entree.path())) continue;
    noms.push_back(nom);
  }
  // directory_iterator guarantees no order.
  std::sort(noms.begin(), noms.end());
  std::string liste;
  for (const auto& nom : noms) liste += (liste.empty() ? "" : " ") + nom;
  return liste;
}

// Shared by all tests of the program, so call remettre before relying on zero.
int64_t TempsVirtuel::maintenant = 0;
int64_t TempsVirtuel::pauses = 0;
