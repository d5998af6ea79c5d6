// Sortie standard du programme : tampon, textes, nombres formatés comme printf.
#include "console/ecriture.h"

#include <bit>
#include <cerrno>
#include <charconv>
#include <cstdint>
#include <cstdio>
#include <cstring>

#include "plateforme/plateforme.h"

namespace {

constexpr size_t TAILLE_SORTIE = 1 << 16;
char sortie[TAILLE_SORTIE];
size_t octets_en_attente = 0;
int erreur_sortie = 0;
void (*reaction_a_l_echec)(int) = nullptr;

// Tampon [debut, fin) où le texte s'assemble. Plein, il se vide sur la sortie
// standard et se réutilise, ou bien, pour un texte borné, le texte s'arrête là.
struct Tampon {
  char* debut;
  char* fin;
  bool vers_la_sortie;
};

// Rend où continuer d'écrire une fois le tampon plein, ou nullptr s'il faut s'arrêter.
char* deborder(const Tampon& tampon, char* curseur) {
  if (!tampon.vers_la_sortie) return nullptr;
  octets_en_attente = static_cast<size_t>(curseur - tampon.debut);
  vider_sortie();
  return tampon.debut;
}

constexpr char DEUX_CHIFFRES[] =
    "00010203040506070809101112131415161718192021222324252627282930313233343536373839"
    "40414243444546474849505152535455565758596061626364656667686970717273747576777879"
    "8081828384858687888990919293949596979899";

// Écrit `valeur` en décimal dans `texte` (20 octets au moins) ; rend la fin du texte écrit.
char* ecrire_naturel(uint64_t valeur, char* texte) {
  return std::to_chars(texte, texte + 20, valeur).ptr;
}

size_t ecrire_entier(int valeur, char* texte) {
  return static_cast<size_t>(std::to_chars(texte, texte + 11, valeur).ptr - texte);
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

// Recopie `longueur` octets au curseur (quelques octets d'ordinaire : une
// boucle y coûte moins qu'un appel à memcpy) ; rend le nouveau curseur, ou nullptr
// si le texte s'arrête au bout du tampon.
char* copier(const Tampon& tampon, char* curseur, const char* octets, size_t longueur) {
  if (static_cast<size_t>(tampon.fin - curseur) >= longueur) {
    for (size_t i = 0; i < longueur; ++i) curseur[i] = octets[i];
    return curseur + longueur;
  }
  for (size_t i = 0; i < longueur; ++i) {
    if (curseur == tampon.fin && (curseur = deborder(tampon, curseur)) == nullptr) return nullptr;
    *curseur++ = octets[i];
  }
  return curseur;
}

// Remplit le tampon à partir de `curseur` selon le format, vérifié à la
// compilation, et ses valeurs ; rend la fin du texte écrit.
char* remplir(const Tampon& tampon, char* curseur, const char* format,
              const ValeurFormat* valeurs) {
  char* const fin = tampon.fin;
  char nombre[TAILLE_DECIMAL_MAX];
  for (;;) {
    while (*format != '%' && *format != '\0') {
      if (curseur == fin && (curseur = deborder(tampon, curseur)) == nullptr) return fin;
      *curseur++ = *format++;
    }
    if (*format == '\0') return curseur;
    // Un nombre s'écrit sur place quand il y a la place, sinon à côté puis recopié.
    char* const place = fin - curseur >= static_cast<ptrdiff_t>(TAILLE_DECIMAL_MAX) ? curseur : nombre;
    const char* morceau = format;  // octets à écrire
    size_t longueur = 1;
    size_t lus;  // octets du format consommés
    if (format[1] == 'd') {
      morceau = place;
      longueur = ecrire_entier((valeurs++)->entier, place);
      lus = 2;
    } else if (format[1] == 's') {
      morceau = (valeurs++)->texte;
      longueur = std::strlen(morceau);
      lus = 2;
    } else if (format[1] == '.') {  // "%.2f", seule conversion qui commence par un point
      morceau = place;
      longueur = ecrire_decimal_2((valeurs++)->decimal, place);
      lus = 4;
    } else {  // "%%"
      lus = 2;
    }
    format += lus;
    if (morceau == curseur) {
      curseur += longueur;
    } else if ((curseur = copier(tampon, curseur, morceau, longueur)) == nullptr) {
      return fin;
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
  std::memcpy(fin, DEUX_CHIFFRES + 2 * reste_centimes, 2);
  fin += 2;
  *fin = '\0';
  return static_cast<size_t>(fin - texte);
}

void ecrire_texte(std::string_view texte) {
  while (texte.size() > TAILLE_SORTIE - octets_en_attente) {
    const size_t place = TAILLE_SORTIE - octets_en_attente;
    std::memcpy(sortie + octets_en_attente, texte.data(), place);
    octets_en_attente = TAILLE_SORTIE;
    texte.remove_prefix(place);
    vider_sortie();
  }
  std::memcpy(sortie + octets_en_attente, texte.data(), texte.size());
  octets_en_attente += texte.size();
}

void ecrire_valeurs(const char* format, const ValeurFormat* valeurs) {
  const Tampon tampon{sortie, sortie + TAILLE_SORTIE, true};
  octets_en_attente = static_cast<size_t>(
      remplir(tampon, sortie + octets_en_attente, format, valeurs) - sortie);
}

void vider_sortie() {
  const int numero_erreur = errno;
  // Une sortie héritée non bloquante et pleine n'est pas inutilisable :
  // ecrire_tout attend qu'elle se vide.
  const int echec = erreur_sortie == 0 && octets_en_attente > 0
                        ? ecrire_tout(poignee_sortie_standard(), sortie, octets_en_attente)
                        : 0;
  octets_en_attente = 0;
  if (echec != 0) {
    erreur_sortie = echec;
    if (reaction_a_l_echec != nullptr) reaction_a_l_echec(echec);
  }
  errno = numero_erreur;
}

void reagir_aux_echecs_de_sortie(void (*reaction)(int numero_erreur)) {
  reaction_a_l_echec = reaction;
  erreur_sortie = 0;
}

int erreur_de_sortie() { return erreur_sortie; }

size_t formater_valeurs(char* texte, size_t capacite, const char* format,
                        const ValeurFormat* valeurs) {
  const Tampon tampon{texte, texte + capacite - 1, false};
  char* const fin = remplir(tampon, texte, format, valeurs);
  *fin = '\0';
  return static_cast<size_t>(fin - texte);
}
