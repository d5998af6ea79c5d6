// Sortie standard du programme : un tampon à lui, vidé seulement avant une
// attente de l'entrée, avant un message d'erreur et à la fin ; textes formatés
// à l'octet près comme printf mais sans son coût : seules les conversions %d
// (int), %s (const char*), %.2f (double) et %% sont reconnues, tout autre texte
// du format est recopié tel quel.
#pragma once

#include <cstddef>
#include <string_view>

// Plus longue écriture d'un double par "%.2f" (DBL_MAX : 309 chiffres), signe,
// point, décimales et zéro final compris.
constexpr size_t TAILLE_DECIMAL_MAX = 320;

// Ajoute `texte` à la sortie standard.
void ecrire_texte(std::string_view texte);

// Ajoute le format rempli à la sortie standard.
void ecrire(const char* format, ...) __attribute__((format(printf, 1, 2)));

// Écrit sur le descripteur 1 tout ce qui attend dans le tampon (errno gardé).
// À la première écriture en échec, la réaction choisie est appelée avec son
// errno ; ensuite plus rien n'est écrit et le texte est perdu.
void vider_sortie();

// Choisit la réaction au premier échec d'écriture de la sortie standard, et
// oublie un échec passé.
void reagir_aux_echecs_de_sortie(void (*reaction)(int numero_erreur));

// errno de la première écriture en échec sur la sortie standard, 0 sinon.
int erreur_de_sortie();

// Remplit `tampon` (`capacite` octets au moins 1, zéro final compris) comme
// ecrire ; rend le nombre d'octets écrits sans le zéro final, le texte étant
// tronqué à capacite - 1 octets.
size_t formater(char* tampon, size_t capacite, const char* format, ...)
    __attribute__((format(printf, 3, 4)));

// Écrit `valeur` comme "%.2f" (arrondi exact au plus près, égalités vers le
// chiffre pair) dans `texte`, de TAILLE_DECIMAL_MAX octets ; rend la longueur.
size_t ecrire_decimal_2(double valeur, char* texte);
