// Écriture formatée des textes du programme : %d, %s et %.2f comme printf.
#include "console/ecriture.h"

#include <bit>
#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <cstring>

namespace {

// Texte d'un appel à ecrire assemblé avant d'aller, d'un bloc, dans la sortie.
constexpr size_t TAILLE_TAMPON_ECRITURE = 1024;

// Tampon où le texte s'assemble ; quand il est plein, il se vide dans `flux`,
// ou bien, sans flux, le texte s'arrête là. Un octet reste pour le zéro final.
struct Destination {
  std::FILE* flux;
  char* tampon;
  size_t capacite;
  size_t taille;
};

void vider(Destination& destination) {
  fwrite_unlocked(destination.tampon, 1, destination.taille, destination.flux);
  destination.taille = 0;
}

void ajouter(Destination& destination, const char* octets, size_t nombre) {
  size_t place = destination.capacite - 1 - destination.taille;
  if (nombre > place && destination.flux != nullptr) {
    vider(destination);
    place = destination.capacite - 1;
    if (nombre > place) {
      fwrite_unlocked(octets, 1, nombre, destination.flux);
      return;
    }
  }
  if (nombre > place) nombre = place;
  std::memcpy(destination.tampon + destination.taille, octets, nombre);
  destination.taille += nombre;
}

// Écrit les chiffres de `valeur` et rend la fin du texte écrit.
char* ecrire_naturel(uint64_t valeur, char* texte) {
  char chiffres[20];
  int nombre = 0;
  do {
    chiffres[nombre++] = static_cast<char>('0' + valeur % 10);
    valeur /= 10;
  } while (valeur != 0);
  while (nombre > 0) *texte++ = chiffres[--nombre];
  return texte;
}

size_t ecrire_entier(int valeur, char* texte) {
  char* fin = texte;
  uint64_t grandeur = static_cast<uint64_t>(valeur);
  if (valeur < 0) {
    *fin++ = '-';
    grandeur = 0 - static_cast<uint64_t>(static_cast<int64_t>(valeur));
  }
  return static_cast<size_t>(ecrire_naturel(grandeur, fin) - texte);
}

// Centimes de mantisse × 2^-decalage, arrondis au plus près, égalité vers le pair.
uint64_t centimes_arrondis(uint64_t mantisse, int decalage) {
  if (decalage >= 64) return 0;  // moins d'un seizième de centime
  const uint64_t produit = mantisse * 100;  // mantisse < 2^53 : tient sur 64 bits
  uint64_t centimes = produit >> decalage;
  const uint64_t reste = produit & ((uint64_t{1} << decalage) - 1);
  const uint64_t moitie = uint64_t{1} << (decalage - 1);
  if (reste > moitie || (reste == moitie && (centimes & 1) != 0)) ++centimes;
  return centimes;
}

void remplir(Destination& destination, const char* format, va_list arguments) {
  char nombre[TAILLE_DECIMAL_MAX];
  while (*format != '\0') {
    const char* pourcent = strchrnul(format, '%');
    ajouter(destination, format, static_cast<size_t>(pourcent - format));
    format = pourcent;
    if (*format == '\0') return;
    if (format[1] == 'd') {
      ajouter(destination, nombre, ecrire_entier(va_arg(arguments, int), nombre));
      format += 2;
    } else if (format[1] == 's') {
      const char* texte = va_arg(arguments, const char*);
      ajouter(destination, texte, std::strlen(texte));
      format += 2;
    } else if (format[1] == '.' && format[2] == '2' && format[3] == 'f') {
      ajouter(destination, nombre, ecrire_decimal_2(va_arg(arguments, double), nombre));
      format += 4;
    } else if (format[1] == '%') {
      ajouter(destination, format, 1);
      format += 2;
    } else {
      ajouter(destination, format, 1);
      format += 1;
    }
  }
}

}  // namespace

size_t ecrire_decimal_2(double valeur, char* texte) {
  const uint64_t bits = std::bit_cast<uint64_t>(valeur);
  const int exposant_stocke = static_cast<int>((bits >> 52) & 0x7ff);
  uint64_t mantisse = bits & ((uint64_t{1} << 52) - 1);
  int exposant = -1074;
  if (exposant_stocke != 0) {
    mantisse |= uint64_t{1} << 52;
    exposant = exposant_stocke - 1075;
  }
  // valeur = ± mantisse × 2^exposant ; hors des entiers sur 63 bits, printf.
  if (exposant_stocke == 0x7ff || exposant > 10) {
    return static_cast<size_t>(std::snprintf(texte, TAILLE_DECIMAL_MAX, "%.2f", valeur));
  }
  char* fin = texte;
  if ((bits >> 63) != 0) *fin++ = '-';
  uint64_t unites = 0, reste_centimes = 0;
  if (exposant >= 0) {
    unites = mantisse << exposant;
  } else {
    const uint64_t centimes = centimes_arrondis(mantisse, -exposant);
    unites = centimes / 100;
    reste_centimes = centimes % 100;
  }
  fin = ecrire_naturel(unites, fin);
  *fin++ = '.';
  *fin++ = static_cast<char>('0' + reste_centimes / 10);
  *fin++ = static_cast<char>('0' + reste_centimes % 10);
  *fin = '\0';
  return static_cast<size_t>(fin - texte);
}

void ecrire(const char* format, ...) {
  char tampon[TAILLE_TAMPON_ECRITURE];
  Destination sortie{stdout, tampon, sizeof tampon, 0};
  va_list arguments;
  va_start(arguments, format);
  remplir(sortie, format, arguments);
  va_end(arguments);
  vider(sortie);
}

size_t formater(char* tampon, size_t capacite, const char* format, ...) {
  Destination destination{nullptr, tampon, capacite, 0};
  va_list arguments;
  va_start(arguments, format);
  remplir(destination, format, arguments);
  va_end(arguments);
  tampon[destination.taille] = '\0';
  return destination.taille;
}
