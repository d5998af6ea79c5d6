// Outils communs aux tests unitaires : entrée sur un texte, dossier de travail temporaire.
#pragma once

#include <string>

#include "console/lecteur.h"
#include "plateforme/plateforme.h"

// Une entrée ouverte, par la couche du système, sur une copie de `texte` dans
// un fichier temporaire, effacé à la destruction.
class EntreeTexte {
 public:
  explicit EntreeTexte(const std::string& texte);
  ~EntreeTexte();
  Entree& entree() { return entree_; }
  // Ce qui n'a pas encore été consommé.
  std::string reste();

 private:
  std::string chemin_;
  Fichier fichier_;
  Entree entree_;
};

// Crée un dossier temporaire contenant `donnee/` et s'y place ; revient au
// dossier d'origine et efface tout à la destruction.
class DossierDonnees {
 public:
  DossierDonnees();
  ~DossierDonnees();
  void ecrire(const std::string& chemin, const std::string& contenu);
  std::string lire(const std::string& chemin) const;
  // Noms du dossier donnee/, triés, séparés par des blancs, sans l'entrée
  // vide du verrou des sauvegardes.
  std::string lister() const;

 private:
  std::string racine_;
  std::string origine_;
};
