// Lecteur de jetons (entiers, décimaux, mots) sur un fichier ouvert ou un texte, en mémoire bornée.
#include "console/lecteur.h"

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstring>

namespace {

bool est_chiffre(int c) { return c >= '0' && c <= '9'; }

// Ramène les octets non consommés en tête du tampon et le complète par une
// lecture. Renvoie false quand rien de plus ne peut être lu.
bool recharger(Entree& e) {
  if (e.a_lire == 0) e.fin_atteinte = true;
  if (e.fin_atteinte) return false;
  // Le début d'un décimal en cours reste devant `debut` s'il y est encore et
  // tient dans la moitié du tampon : la virgule qui le suivrait pourra le citer.
  int garde = 0;
  if (e.marque >= 0) {
    const int64_t recul = e.consommes - e.marque;
    if (recul <= e.debut && recul <= TAILLE_TAMPON_LECTURE / 2) garde = static_cast<int>(recul);
  }
  const int depart = e.debut - garde;
  const int restants = e.fin - depart;
  std::memmove(e.tampon.data(), e.tampon.data() + depart, restants);
  e.debut = garde;
  e.fin = restants;
  // Une taille connue borne aussi la lecture : rien au-delà n'entre dans les lignes.
  size_t voulus = e.tampon.size() - static_cast<size_t>(e.fin);
  if (e.a_lire > 0) voulus = static_cast<size_t>(std::min<int64_t>(e.a_lire, static_cast<int64_t>(voulus)));
  size_t lus;
  int erreur = 0;
  if (e.memoire != nullptr) {
    // Un texte en mémoire se lit comme un fichier de sa taille, sans attente.
    lus = voulus;
    std::memcpy(e.tampon.data() + e.fin, e.memoire, lus);
    e.memoire += lus;
  } else {
    if (e.avant_attente != nullptr) e.avant_attente();
    erreur = lire(e.source, POSITION_COURANTE, e.tampon.data() + e.fin, voulus, lus);
    // Une entrée non bloquante (héritée telle) encore vide n'est pas finie : on
    // attend qu'elle ait de quoi être lue, comme une entrée bloquante.
    while (erreur == EAGAIN && (erreur = attendre_lecture(e.source)) == 0) {
      erreur = lire(e.source, POSITION_COURANTE, e.tampon.data() + e.fin, voulus, lus);
    }
  }
  if (erreur != 0 || lus == 0) {
    e.erreur = erreur;
    e.fin_atteinte = true;
    return false;
  }
  e.fin += static_cast<int>(lus);
  e.haut = std::max(e.haut, e.fin);
  if (e.a_lire > 0) e.a_lire = std::max<int64_t>(e.a_lire - static_cast<int64_t>(lus), 0);
  return true;
}

// Octet à `decalage` (0 à 2) du premier non consommé, ou -1 s'il n'existe pas.
int regarder_a(Entree& e, int decalage) {
  while (e.debut + decalage >= e.fin) {
    if (!recharger(e)) return -1;
  }
  return static_cast<unsigned char>(e.tampon[e.debut + decalage]);
}

void avancer(Entree& e, int nombre = 1) {
  e.debut += nombre;
  e.consommes += nombre;
}

// Chiffres significatifs d'un décimal, valeur = 0.chiffres × 10^exposant.
// Au-delà de CHIFFRES_MAX, seul compte qu'un chiffre non nul ait été vu :
// 800 chiffres suffisent à décider de l'arrondi d'un double.
constexpr int CHIFFRES_MAX = 800;
constexpr int64_t EXPOSANT_LIMITE = 1000;  // au-delà, zéro ou infini d'office
// Un exposant écrit cesse de grandir à EXPOSANT_SATURE : dix fois la borne
// plus un chiffre tient encore sur 64 bits. Le décalage que la mantisse y
// ajoute compte un par chiffre lu ; tant qu'il reste sous EXPOSANT_SATURE −
// EXPOSANT_LIMITE (plus de 800 Pio de chiffres), l'exposant saturé donne le
// même zéro ou le même infini que l'exposant exact, et la somme des deux tient
// sur 64 bits.
constexpr int64_t EXPOSANT_SATURE = (INT64_MAX - 9) / 10;

struct Mantisse {
  char chiffres[CHIFFRES_MAX];
  int nb = 0;
  bool reste_non_nul = false;
  int64_t exposant = 0;
};

void ajouter_chiffre(Mantisse& m, int c, bool partie_entiere) {
  if (m.nb == 0 && c == '0') {
    if (!partie_entiere) --m.exposant;
    return;
  }
  if (partie_entiere) ++m.exposant;
  if (m.nb < CHIFFRES_MAX) {
    m.chiffres[m.nb++] = static_cast<char>(c);
  } else if (c != '0') {
    m.reste_non_nul = true;
  }
}

// Lit "[eE][+-]?C+" s'il est entier et l'ajoute à l'exposant ; sinon ne consomme rien.
void lire_exposant(Entree& e, Mantisse& m) {
  int c = regarder_a(e, 0);
  if (c != 'e' && c != 'E') return;
  int longueur = 1;
  const int signe = regarder_a(e, 1);
  if (signe == '+' || signe == '-') longueur = 2;
  if (!est_chiffre(regarder_a(e, longueur))) return;
  avancer(e, longueur);
  int64_t exposant = 0;
  while (est_chiffre(c = regarder_a(e, 0))) {
    exposant = std::min(exposant * 10 + (c - '0'), EXPOSANT_SATURE);
    avancer(e);
  }
  m.exposant += signe == '-' ? -exposant : exposant;
}

// Convertit la mantisse avec un arrondi correct. Renvoie false si le
// résultat n'est pas fini dans le type T.
template <typename T>
bool convertir(const Mantisse& m, bool negatif, T& valeur) {
  T absolu = 0;
  if (m.nb > 0 && m.exposant > EXPOSANT_LIMITE) return false;
  if (m.nb > 0 && m.exposant >= -EXPOSANT_LIMITE) {
    char texte[CHIFFRES_MAX + 16];  // sans remise à zéro : seul "0." est à poser
    texte[0] = '0';
    texte[1] = '.';
    int taille = 2;
    std::memcpy(texte + taille, m.chiffres, m.nb);
    taille += m.nb;
    if (m.reste_non_nul) texte[taille++] = '1';
    texte[taille++] = 'e';
    const char* fin = std::to_chars(texte + taille, texte + sizeof texte, m.exposant).ptr;
    const auto resultat = std::from_chars(texte, fin, absolu);
    if (resultat.ec == std::errc::result_out_of_range) {
      if (m.exposant > 0) return false;
      absolu = 0;  // plus petit que la moitié du plus petit dénormal
    }
    if (!std::isfinite(absolu)) return false;
  }
  valeur = negatif ? -absolu : absolu;
  return true;
}

// Fin des chiffres commençant à `p`, ou nullptr s'ils vont jusqu'au bout du tampon.
const char* apres_chiffres(const char* p, const char* limite) {
  while (p < limite && est_chiffre(*p)) ++p;
  return p < limite ? p : nullptr;
}

// Le cas courant : un décimal entier dans le tampon et suivi d'un autre octet,
// converti sur place. Renvoie false, sans rien consommer, quand il faut la
// lecture générale (jeton au bout du tampon, absent, ou hors limites).
template <typename T>
bool lire_decimal_en_place(Entree& e, T& valeur) {
  const char* const debut = e.tampon.data() + e.debut;
  const char* const limite = e.tampon.data() + e.fin;
  const bool signe = *debut == '+' || *debut == '-';
  const char* const nombre = debut + signe;
  const char* fin = apres_chiffres(nombre, limite);
  if (fin == nullptr) return false;
  bool chiffre_vu = fin > nombre;
  if (*fin == '.') {
    const char* const decimales = fin + 1;
    fin = apres_chiffres(decimales, limite);
    if (fin == nullptr) return false;
    chiffre_vu = chiffre_vu || fin > decimales;
  }
  if (!chiffre_vu) return false;
  if (*fin == 'e' || *fin == 'E') {
    const char* exposant = fin + 1;
    if (exposant < limite && (*exposant == '+' || *exposant == '-')) ++exposant;
    if (exposant == limite) return false;
    if (est_chiffre(*exposant)) fin = apres_chiffres(exposant, limite);
    if (fin == nullptr) return false;
  }
  T absolu;
  const auto resultat = std::from_chars(nombre, fin, absolu);
  if (resultat.ec != std::errc() || resultat.ptr != fin || !std::isfinite(absolu)) return false;
  valeur = *debut == '-' ? -absolu : absolu;
  avancer(e, static_cast<int>(fin - debut));
  return true;
}

// Lit un décimal qui commence au premier octet non consommé, un non-blanc.
template <typename T>
Lecture lire_jeton_decimal(Entree& e, T& valeur) {
  if (lire_decimal_en_place(e, valeur)) return LECTURE_OK;
  int c = regarder_a(e, 0);
  const bool negatif = c == '-';
  if (c == '+' || c == '-') avancer(e);
  Mantisse m;
  bool chiffre_vu = false;
  while (est_chiffre(c = regarder_a(e, 0))) {
    chiffre_vu = true;
    ajouter_chiffre(m, c, true);
    avancer(e);
  }
  if (c == '.' && (chiffre_vu || est_chiffre(regarder_a(e, 1)))) {
    avancer(e);
    while (est_chiffre(c = regarder_a(e, 0))) {
      chiffre_vu = true;
      ajouter_chiffre(m, c, false);
      avancer(e);
    }
  }
  if (!chiffre_vu) return LECTURE_ABSENTE;
  lire_exposant(e, m);
  return convertir(m, negatif, valeur) ? LECTURE_OK : LECTURE_ABSENTE;
}

// Lit un décimal et retient où est son texte quand il est lu.
template <typename T>
Lecture lire_decimal_de(Entree& e, T& valeur) {
  e.decimal_debut = e.decimal_fin = -1;
  if (!sauter_blancs(e)) return LECTURE_FIN;
  const int64_t debut = e.consommes;
  e.marque = debut;
  const Lecture lecture = lire_jeton_decimal(e, valeur);
  e.marque = -1;
  if (lecture == LECTURE_OK) {
    e.decimal_debut = debut;
    e.decimal_fin = e.consommes;
  }
  return lecture;
}

}  // namespace

void ouvrir_entree(Entree& entree, Poignee source, void (*avant_attente)()) {
  entree.source = source;
  entree.avant_attente = avant_attente;
  entree.fin_atteinte = false;
  entree.erreur = 0;
  entree.debut = entree.fin = entree.haut = 0;
  entree.consommes = 0;
  entree.fins_de_ligne = 0;
  entree.a_lire = -1;
  entree.memoire = nullptr;
  entree.marque = entree.decimal_debut = entree.decimal_fin = -1;
}

void ouvrir_entree_texte(Entree& entree, const char* octets, size_t taille) {
  ouvrir_entree(entree, Poignee{}, nullptr);
  entree.memoire = octets;
  entree.a_lire = static_cast<int64_t>(taille);
}

int regarder(Entree& entree) { return regarder_a(entree, 0); }

int sauter_marque_utf8(Entree& e) {
  constexpr int MARQUE[] = {0xEF, 0xBB, 0xBF};
  for (int i = 0; i < 3; ++i) {
    if (regarder_a(e, i) != MARQUE[i]) return 0;
  }
  avancer(e, 3);
  return 3;
}

bool sauter_blancs(Entree& e) {
  for (;;) {
    const int c = regarder_a(e, 0);
    if (c < 0) return false;
    if (!est_blanc(c)) return true;
    if (c == '\n') ++e.fins_de_ligne;
    avancer(e);
  }
}

Lecture lire_entier(Entree& e, int32_t& valeur) {
  e.decimal_debut = e.decimal_fin = -1;
  if (!sauter_blancs(e)) return LECTURE_FIN;
  int c = regarder_a(e, 0);
  const bool negatif = c == '-';
  if (c == '+' || c == '-') avancer(e);
  if (!est_chiffre(regarder_a(e, 0))) return LECTURE_ABSENTE;
  const int64_t limite = negatif ? -static_cast<int64_t>(INT32_MIN) : INT32_MAX;
  int64_t absolu = 0;
  bool hors_limites = false;
  while (est_chiffre(c = regarder_a(e, 0))) {
    absolu = absolu * 10 + (c - '0');
    if (absolu > limite) {
      hors_limites = true;
      absolu = limite;  // garde le calcul borné sur une suite de chiffres sans fin
    }
    avancer(e);
  }
  if (hors_limites) return LECTURE_ABSENTE;
  valeur = static_cast<int32_t>(negatif ? -absolu : absolu);
  return LECTURE_OK;
}

Lecture lire_decimal(Entree& entree, float& valeur) { return lire_decimal_de(entree, valeur); }

Lecture lire_decimal(Entree& entree, double& valeur) { return lire_decimal_de(entree, valeur); }

bool virgule_apres_decimal(const Entree& e, VirguleLaissee& virgule) {
  if (e.decimal_debut < 0 || e.decimal_fin != e.consommes) return false;
  const int64_t longueur = e.decimal_fin - e.decimal_debut;
  if (longueur > e.debut) return false;  // début du jeton déjà sorti du tampon
  const char* const octets = e.tampon.data();
  if (e.debut + 1 >= e.fin || octets[e.debut] != ',' || !est_chiffre(octets[e.debut + 1])) {
    return false;
  }
  int fin = e.debut + 1;
  while (fin < e.fin && est_chiffre(octets[fin])) ++fin;
  virgule = {e.debut - static_cast<int>(longueur), e.debut, fin};
  return true;
}

Lecture lire_mot(Entree& e, Mot& mot) {
  if (!sauter_blancs(e)) return LECTURE_FIN;
  mot.taille = 0;
  int c;
  while (mot.taille < TAILLE_MOT_MAX && (c = regarder_a(e, 0)) >= 0 && !est_blanc(c)) {
    mot.octets[mot.taille++] = static_cast<char>(c);
    avancer(e);
  }
  mot.octets[mot.taille] = '\0';
  return LECTURE_OK;
}

Lecture lire_ligne(Entree& e, Mot& mot, int64_t& longueur) {
  mot.taille = 0;
  mot.octets[0] = '\0';
  longueur = 0;
  int c = regarder_a(e, 0);
  if (c < 0) return LECTURE_FIN;
  for (; c >= 0 && c != '\n'; c = regarder_a(e, 0)) {
    if (c == '\r' && regarder_a(e, 1) == '\n') {
      avancer(e);
      break;
    }
    if (mot.taille < TAILLE_MOT_MAX) mot.octets[mot.taille++] = static_cast<char>(c);
    ++longueur;
    avancer(e);
  }
  if (regarder_a(e, 0) == '\n') {
    avancer(e);
    ++e.fins_de_ligne;
  }
  mot.octets[mot.taille] = '\0';
  return LECTURE_OK;
}

void vider_ligne(Entree& e) {
  for (;;) {
    const char* debut = e.tampon.data() + e.debut;
    const void* fin_de_ligne = std::memchr(debut, '\n', e.fin - e.debut);
    if (fin_de_ligne != nullptr) {
      avancer(e, static_cast<int>(static_cast<const char*>(fin_de_ligne) - debut) + 1);
      ++e.fins_de_ligne;
      return;
    }
    avancer(e, e.fin - e.debut);
    if (!recharger(e)) return;
  }
}

void effacer_octets_lus(Entree& e) {
  effacer_secret(e.tampon.data(), static_cast<size_t>(e.debut));
  if (e.haut > e.fin) effacer_secret(e.tampon.data() + e.fin, static_cast<size_t>(e.haut - e.fin));
}
