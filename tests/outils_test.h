// Outils communs aux tests unitaires : entrée sur un texte, dossier de travail temporaire.
#pragma once

#include <string>

#include "console/lecteur.h"
#include "plateforme/plateforme.h"

// Une entrée qui lit une copie de `texte` en mémoire, par blocs comme un fichier.
class EntreeTexte {
 public:
  explicit EntreeTexte(const std::string& texte);
  Entree& entree() { return entree_; }
  // Ce qui n'a pas encore été consommé.
  std::string reste();

 private:
  std::string texte_;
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

// Le temps virtuel des attentes, que donne un observateur (instant_ms et
// patienter, plateforme/observation.h) : l'instant part de 0, chaque pause
// le fait avancer sans dormir, et les pauses sont comptées.
struct TempsVirtuel {
  static int64_t maintenant;
  static int64_t pauses;
  static void remettre() { maintenant = pauses = 0; }
  static int64_t instant() { return maintenant; }
  static void patienter(int32_t millisecondes) {
    maintenant += millisecondes;
    ++pauses;
  }
};
