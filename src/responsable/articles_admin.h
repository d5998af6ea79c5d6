// Administration du catalogue : lister, montrer, ajouter, supprimer et modifier des articles.
#pragma once

#include <cstdint>
#include <span>

#include "donnees/tables.h"

// Issue d'un ajout au catalogue.
enum AjoutArticle {
  ARTICLE_AJOUTE = 0,
  ARTICLE_EXISTANT = -1,
  ARTICLE_CATALOGUE_PLEIN = -2,
};

// Affiche toutes les lignes du catalogue.
void affichArticles(const TableArticles& articles);

// Demande une référence et affiche la première ligne qui la porte.
void affichUnArticle(const TableArticles& articles);

// Demande les quatre valeurs, puis ajoute l'article en fin de catalogue.
// Renvoie ARTICLE_AJOUTE, ou ARTICLE_CATALOGUE_PLEIN ("Tableau plein !") quand nb_articles
// vaut `capacite`, ou ARTICLE_EXISTANT quand la référence y est déjà ; les
// refus s'écrivent sur la sortie d'erreur et ne changent rien.
AjoutArticle ajouterArticle(TableArticles& articles, int32_t capacite);
void affichAjoutArticle(int32_t& ref, float& poids, float& volume, float& prix);

// Demande une référence et retire sa première ligne ; les suivantes remontent.
void supprimerArticle(TableArticles& articles);
void affichSupprimerArticle(int32_t& ref);

// Demande une référence et les trois nouvelles valeurs, puis remplace poids,
// volume et prix de la première ligne qui porte la référence.
void modifierArticle(TableArticles& articles);
void affichModifierArticle(int32_t& ref, float& poids, float& volume, float& prix);

// Met dans `index` la première ligne de `refs` (parmi `nb`) qui vaut `ref`, ou
// -1 après avoir écrit "\t Article non trouvé.\n" sur la sortie d'erreur.
void rechercheRefArticle(std::span<const int32_t> refs, int32_t ref, int32_t& index, int32_t nb);
