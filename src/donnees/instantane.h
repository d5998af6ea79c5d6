// Ce qu'une sauvegarde doit savoir du chargement de sa table : l'état du
// fichier, ses lignes telles que lues, son identité et le texte laissé de côté.
// Possédé par la session à côté de la table, rempli au chargement, remis à la sauvegarde.
#pragma once

#include <array>
#include <cstdint>

#include "donnees/tables.h"
#include "plateforme/plateforme.h"

// Texte d'un fichier de données que le chargement a laissé hors de la table :
// les octets [debut, fin) du fichier lu (fin : sa taille à l'ouverture).
// Aucun fichier ne reste ouvert entre le chargement et la sauvegarde : celle-ci
// relit le fichier par son chemin, sous le verrou, et reconnaît la version
// chargée à son identité (Instantane::identite) ; une autre version compte sa
// suite comme nouvelle. debut == fin quand tout le fichier est entré dans la
// table. Les lignes lues sont les octets [marque, debut) : marque vaut 3 quand
// le fichier commence par la marque d'ordre UTF-8, qu'aucune sauvegarde ne
// réécrit. `au_format` dit que ces octets sont exactement le texte que la
// sauvegarde écrirait pour les lignes lues.
struct Reliquat {
  int64_t marque = 0;
  int64_t debut = 0;
  int64_t fin = 0;
  bool au_format = false;

  bool present() const { return debut < fin; }
};

// Ce que le chargement a appris du fichier d'une table.
enum EtatChargement {
  FICHIER_ABSENT,     // pas de fichier : la table part vide, la sauvegarde le crée
  FICHIER_CHARGE,     // fichier lu (éventuellement avec un reliquat)
  FICHIER_ILLISIBLE,  // fichier présent mais illisible : jamais écrit par-dessus
};

// Les lignes d'une table telles que le chargement les a lues, pour que la
// sauvegarde distingue ce que la session a changé de ce qu'une autre a écrit.
template <typename Ligne>
struct Instantane {
  EtatChargement etat = FICHIER_ABSENT;
  std::array<Ligne, CAPACITE_TABLE> lignes;
  int32_t nb_lignes = 0;
  Reliquat reliquat;  // ce que le chargement a laissé hors de la table
  Identite identite;  // le fichier chargé tel qu'il était, à reconnaître à la sauvegarde
};

using InstantaneArticles = Instantane<Article>;
using InstantaneClients = Instantane<Client>;
