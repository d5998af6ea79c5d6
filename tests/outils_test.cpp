// Outils communs aux tests unitaires : entrée sur un texte, dossier de travail temporaire.
#include "outils_test.h"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <unistd.h>
#include <vector>

namespace fs = std::filesystem;

EntreeTexte::EntreeTexte(const std::string& texte) : fichier_(std::tmpfile()) {
  std::fwrite(texte.data(), 1, texte.size(), fichier_);
  std::fflush(fichier_);
  std::rewind(fichier_);
  ouvrir_entree(entree_, fileno(fichier_), false);
}

EntreeTexte::~EntreeTexte() { std::fclose(fichier_); }

std::string EntreeTexte::reste() {
  std::string texte;
  int c;
  while ((c = regarder(entree_)) >= 0) {
    texte.push_back(static_cast<char>(c));
    ++entree_.debut;
  }
  return texte;
}

DossierDonnees::DossierDonnees() : origine_(fs::current_path()) {
  char modele[] = "/tmp/boutique-test-XXXXXX";
  racine_ = mkdtemp(modele);
  fs::create_directory(racine_ + "/donnee");
  fs::current_path(racine_);
}

DossierDonnees::~DossierDonnees() {
  fs::current_path(origine_);
  fs::remove_all(racine_);
}

void DossierDonnees::ecrire(const std::string& chemin, const std::string& contenu) {
  std::ofstream(chemin, std::ios::binary) << contenu;
}

std::string DossierDonnees::lire(const std::string& chemin) const {
  std::ifstream fichier(chemin, std::ios::binary);
  std::stringstream texte;
  texte << fichier.rdbuf();
  return texte.str();
}

std::string DossierDonnees::lister() const {
  std::vector<std::string> noms;
  for (const auto& entree : fs::directory_iterator("donnee")) noms.push_back(entree.path().filename());
  std::sort(noms.begin(), noms.end());
  std::string liste;
  for (const auto& nom : noms) liste += (liste.empty() ? "" : " ") + nom;
  return liste;
}
