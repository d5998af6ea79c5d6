// Ce qui distingue le catalogue du registre, écrit une seule fois : pour chaque
// genre de ligne, sa table en colonnes, son fichier, sa clé, son format écrit et
// lu, et la façon dont deux changements d'une même ligne se combinent.
//
// Le chargement, la sauvegarde, la fusion et leurs messages sont écrits une
// fois pour toutes sur Regles<Ligne> ; Article et Client n'en sont que deux
// instances.
#pragma once

#include <bit>
#include <cmath>
#include <cstddef>
#include <cstdint>

#include "console/ecriture.h"
#include "console/lecteur.h"
#include "donnees/tables.h"

// Plus longue ligne écrite d'un fichier de données : "%.2f" d'un float fini
// tient en 43 octets.
constexpr size_t LONGUEUR_LIGNE_MAX = 160;

// Vrai quand les deux flottants ont les mêmes bits : une valeur relue du
// fichier est la même, ou elle a changé.
inline bool memes_bits(float a, float b) {
  return std::bit_cast<uint32_t>(a) == std::bit_cast<uint32_t>(b);
}

template <typename Ligne>
struct Regles;

template <>
struct Regles<Article> {
  using Table = TableArticles;
  static constexpr const char* chemin = "donnee/articles.txt";

  static int32_t cle(const Article& a) { return a.ref; }

  static bool identiques(const Article& a, const Article& b) {
    return a.ref == b.ref && memes_bits(a.poids, b.poids) && memes_bits(a.volume, b.volume) &&
           memes_bits(a.prix, b.prix);
  }

  // Un article changé des deux côtés prend ma version entière.
  static Article combiner(const Article&, const Article& mien, const Article&) { return mien; }

  static int32_t nombre(const Table& t) { return t.nb_articles; }
  static void vider(Table& t) { t.nb_articles = 0; }
  static Article ligne(const Table& t, int32_t i) { return {t.ref[i], t.poids[i], t.volume[i], t.prix[i]}; }
  static void ajouter(Table& t, const Article& a) { ajouter_article(t, a.ref, a.poids, a.volume, a.prix); }

  // Écrit la ligne du fichier dans `texte` (LONGUEUR_LIGNE_MAX octets) ; rend sa longueur.
  static size_t formater_ligne(char* texte, const Article& a) {
    return formater(texte, LONGUEUR_LIGNE_MAX, "\t %d\t  %.2f\t %.2f\t %.2f\n", a.ref, a.poids, a.volume,
                    a.prix);
  }

  // Lit un enregistrement entier, ses champs séparés de blancs ; false sinon.
  static bool lire_enregistrement(Entree& e, Article& a) {
    return lire_entier(e, a.ref) == LECTURE_OK && lire_decimal(e, a.poids) == LECTURE_OK &&
           lire_decimal(e, a.volume) == LECTURE_OK && lire_decimal(e, a.prix) == LECTURE_OK;
  }
};

template <>
struct Regles<Client> {
  using Table = TableClients;
  static constexpr const char* chemin = "donnee/client.txt";

  static int32_t cle(const Client& c) { return c.num_client; }

  static bool identiques(const Client& a, const Client& b) {
    return a.num_client == b.num_client && memes_bits(a.cagnotte, b.cagnotte) && a.etat == b.etat;
  }

  // Un client changé des deux côtés : mon état si je l'ai changé (sinon le
  // leur), et leur cagnotte plus ma variation, les crédits des deux sessions
  // s'ajoutant. Une somme hors des flottants finis garderait « inf » dans le
  // fichier : ma valeur reste alors.
  static Client combiner(const Client& base, const Client& mien, const Client& leur) {
    Client resultat = leur;
    if (mien.etat != base.etat) resultat.etat = mien.etat;
    const float cagnotte = static_cast<float>(
        static_cast<double>(leur.cagnotte) +
        (static_cast<double>(mien.cagnotte) - static_cast<double>(base.cagnotte)));
    resultat.cagnotte = std::isfinite(cagnotte) ? cagnotte : mien.cagnotte;
    return resultat;
  }

  static int32_t nombre(const Table& t) { return t.nb_clients; }
  static void vider(Table& t) { t.nb_clients = 0; }
  static Client ligne(const Table& t, int32_t i) { return {t.num_client[i], t.cagnotte[i], t.etat[i]}; }
  static void ajouter(Table& t, const Client& c) { ajouter_client(t, c.num_client, c.cagnotte, c.etat); }

  static size_t formater_ligne(char* texte, const Client& c) {
    return formater(texte, LONGUEUR_LIGNE_MAX, "%d %.2f %d\n", c.num_client, c.cagnotte, c.etat);
  }

  static bool lire_enregistrement(Entree& e, Client& c) {
    return lire_entier(e, c.num_client) == LECTURE_OK && lire_decimal(e, c.cagnotte) == LECTURE_OK &&
           lire_entier(e, c.etat) == LECTURE_OK;
  }
};

