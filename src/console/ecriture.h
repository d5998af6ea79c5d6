// Sortie standard du programme : un tampon à lui, vidé seulement avant une
// attente de l'entrée, avant un message d'erreur et à la fin ; textes formatés
// à l'octet près comme printf mais sans son coût : seules les conversions %d
// (int), %s (texte), %.2f (float ou double) et %% existent, et un format qui
// en demande une autre, ou dont les valeurs ne vont pas avec ses conversions,
// ne compile pas.
#pragma once

#include <cstddef>
#include <string_view>
#include <type_traits>

// Plus longue écriture d'un double par "%.2f" (DBL_MAX : 309 chiffres), signe,
// point, décimales et zéro final compris.
constexpr size_t TAILLE_DECIMAL_MAX = 320;

// Ajoute `texte` à la sortie standard.
void ecrire_texte(std::string_view texte);

// Écrit sur la sortie standard tout ce qui attend dans le tampon (errno gardé).
// À la première écriture en échec, la réaction choisie est appelée avec son
// numéro d'erreur ; ensuite plus rien n'est écrit et le texte est perdu.
void vider_sortie();

// Choisit la réaction au premier échec d'écriture de la sortie standard, et
// oublie un échec passé.
void reagir_aux_echecs_de_sortie(void (*reaction)(int numero_erreur));

// Numéro d'erreur de la première écriture en échec sur la sortie standard, 0 sinon.
int erreur_de_sortie();

// Écrit `valeur` comme "%.2f" (arrondi exact au plus près, égalités vers le
// chiffre pair) dans `texte`, de TAILLE_DECIMAL_MAX octets ; rend la longueur.
size_t ecrire_decimal_2(double valeur, char* texte);

// Vérification des formats, faite par le compilateur. Chacune de ces
// fonctions n'est jamais définie : l'appeler pendant la vérification arrête
// la compilation, et son nom, cité dans le message, dit ce qui ne va pas.
void format_conversion_non_reconnue();
void format_valeur_de_mauvais_type();
void format_valeur_manquante();
void format_valeur_en_trop();

enum GenreValeur { VALEUR_ENTIERE, VALEUR_DECIMALE, VALEUR_TEXTE, VALEUR_AUTRE };

// Conversion qui peut écrire une valeur de type T (T déjà décomposé : pas de
// référence, de const, ni de tableau).
template <typename T>
consteval GenreValeur genre_de() {
  if constexpr (std::is_same_v<T, int>) return VALEUR_ENTIERE;
  if constexpr (std::is_same_v<T, float> || std::is_same_v<T, double>) return VALEUR_DECIMALE;
  if constexpr (std::is_same_v<T, const char*> || std::is_same_v<T, char*>) return VALEUR_TEXTE;
  return VALEUR_AUTRE;
}

// Parcourt `format` et confronte chaque conversion, dans l'ordre, à la valeur
// qui lui revient ; un écart arrête la compilation.
template <typename... Valeurs>
consteval void verifier_format(const char* format) {
  // Une case de plus que de valeurs : un tableau vide n'existe pas.
  constexpr GenreValeur genres[] = {genre_de<Valeurs>()..., VALEUR_AUTRE};
  size_t utilisees = 0;
  for (const char* c = format; *c != '\0'; ++c) {
    if (*c != '%') continue;
    GenreValeur attendu = VALEUR_AUTRE;
    if (c[1] == '%') {
      ++c;
      continue;
    }
    if (c[1] == 'd') {
      attendu = VALEUR_ENTIERE;
      c += 1;
    } else if (c[1] == 's') {
      attendu = VALEUR_TEXTE;
      c += 1;
    } else if (c[1] == '.' && c[2] == '2' && c[3] == 'f') {
      attendu = VALEUR_DECIMALE;
      c += 3;
    } else {
      format_conversion_non_reconnue();
    }
    if (utilisees == sizeof...(Valeurs)) format_valeur_manquante();
    if (genres[utilisees] != attendu) format_valeur_de_mauvais_type();
    ++utilisees;
  }
  if (utilisees != sizeof...(Valeurs)) format_valeur_en_trop();
}

// Un format vérifié pour des valeurs de types `Valeurs`. Le constructeur est
// exécuté par le compilateur : le texte doit être connu à la compilation.
template <typename... Valeurs>
struct Format {
  const char* texte;
  consteval Format(const char* format) : texte(format) { verifier_format<Valeurs...>(format); }
};

// Une valeur passée au format : l'entier d'un %d, le décimal d'un %.2f (un
// float y est élargi en double, comme printf le reçoit), le texte d'un %s.
union ValeurFormat {
  int entier;
  double decimal;
  const char* texte;
  ValeurFormat(int valeur) : entier(valeur) {}
  ValeurFormat(double valeur) : decimal(valeur) {}
  ValeurFormat(const char* valeur) : texte(valeur) {}
};

// Corps d'ecrire et de formater : le format a été vérifié et `valeurs` tient
// une valeur par conversion, dans l'ordre. À n'appeler que par eux.
void ecrire_valeurs(const char* format, const ValeurFormat* valeurs);
size_t formater_valeurs(char* tampon, size_t capacite, const char* format,
                        const ValeurFormat* valeurs);

// Ajoute le format rempli à la sortie standard.
template <typename... Valeurs>
void ecrire(Format<std::type_identity_t<Valeurs>...> format, Valeurs... valeurs) {
  // La dernière case, jamais lue, évite un tableau vide quand il n'y a pas de valeur.
  const ValeurFormat tableau[] = {ValeurFormat(valeurs)..., ValeurFormat(0)};
  ecrire_valeurs(format.texte, tableau);
}

// Remplit `tampon` (`capacite` octets au moins 1, zéro final compris) comme
// ecrire ; rend le nombre d'octets écrits sans le zéro final, le texte étant
// tronqué à capacite - 1 octets.
template <typename... Valeurs>
size_t formater(char* tampon, size_t capacite, Format<std::type_identity_t<Valeurs>...> format,
                Valeurs... valeurs) {
  const ValeurFormat tableau[] = {ValeurFormat(valeurs)..., ValeurFormat(0)};
  return formater_valeurs(tampon, capacite, format.texte, tableau);
}
