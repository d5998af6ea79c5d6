// Lecture des jetons : valeur lue et texte laissé dans l'entrée, pour chaque forme de saisie.
#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <random>
#include <string>
#include <tuple>
#include <utility>

#include "console/lecteur.h"
#include "outils_test.h"

namespace {

// Gives the result as text, so that a failed comparison prints a name rather than a number.
// LECTURE_FIN falls under default.
const char* nom(Lecture lecture) {
  switch (lecture) {
    case LECTURE_OK: return "OK";
    case LECTURE_ABSENTE: return "ABSENTE";
    default: return "FIN";
  }
}

// One input with the expected outcome; reste is what must still be unread after the call, and
// valeur counts only for LECTURE_OK.
struct CasEntier {
  const char* texte;
  Lecture lecture;
  int32_t valeur;
  const char* reste;
};

// A refused number is still consumed when it had the form of one: "-2147483649x" leaves "x". A
// sign with no digit behind it is consumed too, so "+ 3" leaves " 3", whereas "abc" and ".5" stay
// whole. Input made up of blanks alone is used up and gives LECTURE_FIN, not LECTURE_ABSENTE.
TEST(LectureEntier, ValeurEtReste) {
  const CasEntier cases[] = {
      {"+2", LECTURE_OK, 2, ""},
      {"  42abc", LECTURE_OK, 42, "abc"},
      {"1.5", LECTURE_OK, 1, ".5"},
      {"2,5", LECTURE_OK, 2, ",5"},
      {"1e5x", LECTURE_OK, 1, "e5x"},
      {"007\n", LECTURE_OK, 7, "\n"},
      {"\n\n \t\v\f-13 9", LECTURE_OK, -13, " 9"},
      {"12\r\n", LECTURE_OK, 12, "\r\n"},
      {"2147483647", LECTURE_OK, 2147483647, ""},
      {"-2147483648 ", LECTURE_OK, INT32_MIN, " "},
      {"2147483648", LECTURE_ABSENTE, 0, ""},
      {"-2147483649x", LECTURE_ABSENTE, 0, "x"},
      {"99999999999", LECTURE_ABSENTE, 0, ""},
      {"-", LECTURE_ABSENTE, 0, ""},
      {"-x", LECTURE_ABSENTE, 0, "x"},
      {"+ 3", LECTURE_ABSENTE, 0, " 3"},
      {"abc\n", LECTURE_ABSENTE, 0, "abc\n"},
      {".5", LECTURE_ABSENTE, 0, ".5"},
      {"", LECTURE_FIN, 0, ""},
      {" \n\r\n\t", LECTURE_FIN, 0, ""},
  };
  for (const auto& cas : cases) {
    EntreeTexte texte(cas.texte);
    // Starting from 0 and expecting 0 on failure catches a reader that would store a clamped or
    // partial value.
    int32_t valeur = 0;
    const Lecture lecture = lire_entier(texte.entree(), valeur);
    EXPECT_STREQ(nom(lecture), nom(cas.lecture)) << "entrée " << testing::PrintToString(cas.texte);
    EXPECT_EQ(valeur, cas.lecture == LECTURE_OK ? cas.valeur : 0) << cas.texte;
    EXPECT_EQ(texte.reste(), cas.reste) << "entrée " << testing::PrintToString(cas.texte);
  }
}

struct CasDecimal {
  const char* texte;
  Lecture lecture;
  float valeur;
  const char* reste;
};

// An exponent without digits is not part of the number: "1e+x" reads 1 and gives "e+x" back. Too
// large a value is refused, as with 3.40282357e38, which rounds past FLT_MAX, while too small a
// one is accepted as 0, as with 1e-50. Hexadecimal, inf and nan are not recognised, so "0x1p3"
// reads 0 and stops at the x.
TEST(LectureDecimal, SimplePrecision) {
  const CasDecimal cases[] = {
      {"1.5", LECTURE_OK, 1.5f, ""},
      {"2,5", LECTURE_OK, 2.0f, ",5"},
      {"1e5x", LECTURE_OK, 1e5f, "x"},
      {"1e+x", LECTURE_OK, 1.0f, "e+x"},
      {"1e", LECTURE_OK, 1.0f, "e"},
      {"1E-2\n", LECTURE_OK, 0.01f, "\n"},
      {"2.5e+1", LECTURE_OK, 25.0f, ""},
      {".5", LECTURE_OK, 0.5f, ""},
      {"5.", LECTURE_OK, 5.0f, ""},
      {"5.x", LECTURE_OK, 5.0f, "x"},
      {"-.5", LECTURE_OK, -0.5f, ""},
      {"+0012.50", LECTURE_OK, 12.5f, ""},
      {"0.1", LECTURE_OK, 0.1f, ""},
      {"1.005", LECTURE_OK, 1.005f, ""},
      {"0x1p3", LECTURE_OK, 0.0f, "x1p3"},
      {"3.4028235e38", LECTURE_OK, FLT_MAX, ""},
      {"1e-40", LECTURE_OK, 1e-40f, ""},
      {"1e-50", LECTURE_OK, 0.0f, ""},
      {"3.40282357e38", LECTURE_ABSENTE, 0, ""},
      {"1e39", LECTURE_ABSENTE, 0, ""},
      {"-1e39 ", LECTURE_ABSENTE, 0, " "},
      {".", LECTURE_ABSENTE, 0, "."},
      {"-", LECTURE_ABSENTE, 0, ""},
      {"+.e1", LECTURE_ABSENTE, 0, ".e1"},
      {"inf", LECTURE_ABSENTE, 0, "inf"},
      {"nan", LECTURE_ABSENTE, 0, "nan"},
      {"abc", LECTURE_ABSENTE, 0, "abc"},
      {"", LECTURE_FIN, 0, ""},
      {"\r\n  \n", LECTURE_FIN, 0, ""},
  };
  // Chaque cas deux fois : le jeton au bout de l'entrée, puis suivi d'une fin de ligne.
  for (const auto& cas : cases) {
    for (const std::string suite : {"", "\n"}) {
      const std::string entree = cas.texte + suite;
      EntreeTexte texte(entree);
      // 0 is a legitimate result here, so -7 serves as the mark of a variable left untouched by a
      // failed read.
      float valeur = -7;
      const Lecture lecture = lire_decimal(texte.entree(), valeur);
      EXPECT_STREQ(nom(lecture), nom(cas.lecture)) << "entrée " << testing::PrintToString(entree);
      EXPECT_EQ(valeur, cas.lecture == LECTURE_OK ? cas.valeur : -7) << entree;
      // The added line end is itself a blank: a read that reaches the end of the input has
      // consumed it, any other leaves it behind the expected rest.
      const std::string reste = cas.lecture == LECTURE_FIN ? "" : cas.reste + suite;
      EXPECT_EQ(texte.reste(), reste) << "entrée " << testing::PrintToString(entree);
    }
  }
}

// Ce que la virgule derrière un nombre lu laisse voir : le texte avec la
// virgule et ses chiffres, et le texte lu ; vide quand il n'y a rien à dire.
struct CasVirgule {
  // A std::string and not a pointer, because one case is built by putting nearly a whole buffer of
  // blanks in front.
  std::string texte;
  bool decimal;  // lu comme décimal, sinon comme entier
  const char* avec_virgule;
  const char* lu;
};

// Something is reported only if a decimal was really read and a digit touches the comma.
// "0.5,25,7" quotes "0.5,25" and stops at the second comma; "1e39,5" says nothing, since 1e39 does
// not fit in a float.
TEST(LectureDecimal, VirguleSuivieDUnChiffre) {
  // One byte short of the buffer: when a fill takes the whole buffer, it ends on the 1 of "12,90"
  // and the rest arrives with the next one.
  const std::string blancs(TAILLE_TAMPON_LECTURE - 1, ' ');
  const CasVirgule cases[] = {
      {"12,90\n", true, "12,90", "12"},
      {"  -3,5 x", true, "-3,5", "-3"},
      {"1e2,5", true, "1e2,5", "1e2"},
      {"0.5,25,7", true, "0.5,25", "0.5"},
      {"12,\n", true, "", ""},
      {"12,", true, "", ""},
      {"12,x", true, "", ""},
      {"12, 5", true, "", ""},
      {",5", true, "", ""},
      {"1e39,5", true, "", ""},
      {"12.90", true, "", ""},
      {"12,90", false, "", ""},
      // Le jeton à cheval sur deux remplissages reste cité en entier.
      {blancs + "12,90", true, "12,90", "12"},
  };
  for (const auto& cas : cases) {
    EntreeTexte texte(cas.texte);
    Entree& e = texte.entree();
    float reel;
    int32_t entier;
    if (cas.decimal) {
      lire_decimal(e, reel);
    } else {
      lire_entier(e, entier);
    }
    VirguleLaissee v{};
    std::string avec_virgule, lu;
    if (virgule_apres_decimal(e, v)) {
      // debut, virgule and fin are offsets into e.tampon, so the text is copied out before any
      // further read can refill the buffer.
      avec_virgule.assign(e.tampon.data() + v.debut, e.tampon.data() + v.fin);
      lu.assign(e.tampon.data() + v.debut, e.tampon.data() + v.virgule);
    }
    // Drops the leading blanks, which would otherwise flood the message of the straddling case.
    // Each case holds a non-blank character, so the position found is valid.
    const std::string quoi = testing::PrintToString(cas.texte.substr(cas.texte.find_first_not_of(' ')));
    EXPECT_EQ(avec_virgule, cas.avec_virgule) << quoi << (cas.decimal ? " décimal" : " entier");
    EXPECT_EQ(lu, cas.lu) << quoi;
  }
  // Rien n'est dit une fois un autre nombre lu, même sans rien consommer.
  EntreeTexte texte("12,90");
  float reel;
  int32_t entier;
  ASSERT_EQ(lire_decimal(texte.entree(), reel), LECTURE_OK);
  // The refused read consumes nothing and the comma still directly follows the 12, so the position
  // alone cannot tell that the decimal is no longer the last number asked for.
  ASSERT_EQ(lire_entier(texte.entree(), entier), LECTURE_ABSENTE);
  VirguleLaissee v;
  EXPECT_FALSE(virgule_apres_decimal(texte.entree(), v));
  EXPECT_EQ(texte.reste(), ",90");
}

// The limits are those of double: 1e39, refused as a float, is accepted here, and the refusal
// comes at 1e309. 4.9e-324 is the smallest subnormal and must not be flushed to 0, whereas 1e-400
// does become 0.
TEST(LectureDecimal, DoublePrecision) {
  const struct {
    const char* texte;
    Lecture lecture;
    double valeur;
  } cases[] = {
      {"0.1", LECTURE_OK, 0.1},
      {"1e39", LECTURE_OK, 1e39},
      {"1.7976931348623157e308", LECTURE_OK, DBL_MAX},
      {"1e309", LECTURE_ABSENTE, 0},
      {"4.9e-324", LECTURE_OK, 4.9e-324},
      {"1e-400", LECTURE_OK, 0.0},
  };
  for (const auto& cas : cases) {
    for (const std::string suite : {"", " "}) {
      EntreeTexte texte(cas.texte + suite);
      double valeur = -7;
      EXPECT_STREQ(nom(lire_decimal(texte.entree(), valeur)), nom(cas.lecture)) << cas.texte;
      EXPECT_EQ(valeur, cas.lecture == LECTURE_OK ? cas.valeur : -7) << cas.texte;
    }
  }
}

// Un décimal au bout de l'entrée passe par la lecture générale, le même suivi
// d'un blanc est converti sur place : les deux doivent lire la même valeur et
// laisser le même reste, sur des jetons tirés au hasard.
TEST(LectureDecimal, SurPlaceCommeLectureGenerale) {
  // The seed is fixed and the standard defines the sequence of mt19937, so a failing token comes
  // back at every run.
  std::mt19937 hasard(12345);
  const char* const morceaux[] = {"", "+", "-", "0", "7", "123", "000000000000000000001", ".",
                                  ".5", "e", "E-", "e+", "e39", "e-46", "e400", "x", "9999999"};
  constexpr int ESSAIS = 20000;
  for (int essai = 0; essai < ESSAIS; ++essai) {
    std::string jeton;
    // Counting down to 0 inclusive joins one to five pieces. For example "-", "7", ".5" and "e39"
    // give "-7.5e39", refused as a float but read as a double; the empty piece lets the whole
    // token be empty.
    for (int k = hasard() % 5; k >= 0; --k) jeton += morceaux[hasard() % std::size(morceaux)];
    for (const auto* type : {"float", "double"}) {
      EntreeTexte au_bout(jeton);
      EntreeTexte suivi(jeton + " ");
      double valeur_au_bout = -7, valeur_suivi = -7;
      Lecture lecture_au_bout, lecture_suivi;
      if (std::string_view(type) == "float") {
        float a = -7, b = -7;
        lecture_au_bout = lire_decimal(au_bout.entree(), a);
        lecture_suivi = lire_decimal(suivi.entree(), b);
        // Widening a float to double is exact, so the comparisons below lose nothing.
        valeur_au_bout = a;
        valeur_suivi = b;
      } else {
        lecture_au_bout = lire_decimal(au_bout.entree(), valeur_au_bout);
        lecture_suivi = lire_decimal(suivi.entree(), valeur_suivi);
      }
      // One side becomes a std::string so that the texts are compared and not the pointers.
      ASSERT_EQ(nom(lecture_au_bout), std::string(nom(lecture_suivi))) << type << " " << jeton;
      // -0.0 equals 0.0 for ==, so a sign lost on "-0" would show up only here.
      ASSERT_EQ(std::signbit(valeur_au_bout), std::signbit(valeur_suivi)) << type << " " << jeton;
      ASSERT_EQ(valeur_au_bout, valeur_suivi) << type << " " << jeton;
      // An empty token followed by a blank is a blank input: the read consumes the blank and
      // reaches the end. Otherwise the blank must still be there after the same rest.
      const std::string reste_suivi = lecture_suivi == LECTURE_FIN ? "" : au_bout.reste() + " ";
      ASSERT_EQ(suivi.reste(), reste_suivi) << type << " " << jeton;
    }
  }
}

// 1 + 2^-53 est exactement à mi-chemin entre 1 et le double suivant : l'arrondi
// au pair donne 1, mais un chiffre non nul loin derrière doit faire monter.
TEST(LectureDecimal, ArrondiDecideParUnChiffreLointain) {
  const std::string milieu = "1.00000000000000011102230246251565404236316680908203125";
  double valeur;
  EntreeTexte exact(milieu);
  ASSERT_EQ(lire_decimal(exact.entree(), valeur), LECTURE_OK);
  EXPECT_EQ(valeur, 1.0);
  // The 1 lies more than 5000 digits away, so a reader that simply dropped distant digits would
  // see the exact midpoint and answer 1.
  EntreeTexte au_dela(milieu + std::string(5000, '0') + "1");
  ASSERT_EQ(lire_decimal(au_dela.entree(), valeur), LECTURE_OK);
  EXPECT_EQ(valeur, std::nextafter(1.0, 2.0));
  EXPECT_EQ(au_dela.reste(), "");
}

// L'exposant compense exactement le décalage d'une mantisse aussi longue
// qu'on veut : la valeur ne dépend pas du nombre de zéros écrits. Chaque jeton
// est lu en float et en double, au bout de l'entrée (lecture générale) et
// suivi d'un blanc (converti sur place quand il tient dans le tampon) : les
// deux chemins doivent donner la même valeur et le même reste.
TEST(LectureDecimal, ExposantExactQuelleQueSoitLaMantisse) {
  const std::string long_(100000, '0');  // plus long que le tampon de lecture
  const std::string moyen(60000, '0');   // tient dans le tampon
  const std::string enorme(30, '9');     // exposant au-delà de 64 bits
  // In the first case, 99999 zeros put the 1 at the 100000th decimal place, and e100000 brings it
  // back to exactly 1. In the fourth, the 1 stands at place 100001 and E+100002 gives -10. Zeros
  // at the head of an exponent change nothing, and an exponent too long for 64 bits must still
  // overflow or vanish according to its sign.
  const struct {
    std::string texte;
    Lecture lecture;
    double valeur;
  } cases[] = {
      {"0." + long_.substr(1) + "1e100000", LECTURE_OK, 1},
      {"1" + long_ + "e-100000", LECTURE_OK, 1},
      {"0." + long_.substr(1) + "25e100000", LECTURE_OK, 2.5},
      {"-0." + long_ + "1E+100002", LECTURE_OK, -10},
      {"0." + moyen + "1e60001", LECTURE_OK, 1},
      {"1" + moyen + "e-60000", LECTURE_OK, 1},
      {"0." + std::string(20000, '0') + "1e20002", LECTURE_OK, 10},
      {"1e" + long_ + "5", LECTURE_OK, 1e5},
      {"1e" + moyen + "5", LECTURE_OK, 1e5},
      {"0." + long_ + "1e" + enorme, LECTURE_ABSENTE, 0},
      {"0." + moyen + "1e6553600", LECTURE_ABSENTE, 0},
      {"1" + long_ + "e-" + enorme, LECTURE_OK, 0},
      {"1" + moyen + "e-6553600", LECTURE_OK, 0},
  };
  // The second argument serves for its type alone, float or double. The value comes back as a
  // double so that both calls return the same tuple type, which the braced list of the loop below
  // requires.
  const auto lire = [](const std::string& texte, auto type) {
    EntreeTexte entree(texte);
    decltype(type) valeur = -7;
    const Lecture lecture = lire_decimal(entree.entree(), valeur);
    return std::tuple{lecture, static_cast<double>(valeur), entree.reste()};
  };
  for (const auto& cas : cases) {
    for (const std::string suite : {"", " "}) {
      for (const auto& [type, lu] : {std::pair{"float", lire(cas.texte + suite, 0.0f)},
                                     std::pair{"double", lire(cas.texte + suite, 0.0)}}) {
        const auto& [lecture, valeur, reste] = lu;
        // Only the first 8 and last 12 bytes are shown, since the tokens run to tens of thousands
        // of bytes; that length also keeps size() - 12 from wrapping.
        const std::string quoi = std::string(type) + " " + cas.texte.substr(0, 8) + "…" +
                                 cas.texte.substr(cas.texte.size() - 12) + " (" +
                                 std::to_string(cas.texte.size()) + " octets)" +
                                 (suite.empty() ? " au bout" : " suivi d'un blanc");
        EXPECT_STREQ(nom(lecture), nom(cas.lecture)) << quoi;
        // Every expected value, -7 included, is exact in float, so one table serves both
        // precisions.
        EXPECT_EQ(valeur, cas.lecture == LECTURE_OK ? cas.valeur : -7) << quoi;
        // Even a refused number is consumed to its last digit, leaving nothing but the added
        // blank.
        EXPECT_EQ(reste, suite) << quoi;
      }
    }
  }
}

// Length alone never decides the outcome. A million nines are refused for their magnitude, yet
// consumed with their fraction, so the next read starts cleanly at " 4".
TEST(LectureDecimal, LignesTresLonguesEnMemoireBornee) {
  const std::string million(1000000, '9');
  float reel;
  int32_t entier;
  EntreeTexte grand_entier(million + " 4");
  EXPECT_EQ(lire_entier(grand_entier.entree(), entier), LECTURE_ABSENTE);
  EXPECT_EQ(grand_entier.reste(), " 4");
  EntreeTexte grand_decimal(million + ".5 4");
  EXPECT_EQ(lire_decimal(grand_decimal.entree(), reel), LECTURE_ABSENTE);
  EXPECT_EQ(grand_decimal.reste(), " 4");
  // Here the digits run on without the value growing: it is far below the smallest float, so the
  // read succeeds with 0.
  EntreeTexte minuscule("0." + std::string(1000000, '0') + "1x");
  ASSERT_EQ(lire_decimal(minuscule.entree(), reel), LECTURE_OK);
  EXPECT_EQ(reel, 0.0f);
  EXPECT_EQ(minuscule.reste(), "x");
  // Zeros at the head weigh nothing, so a digit count taken as a magnitude would wrongly refuse
  // this 2.5.
  EntreeTexte long_mais_fini("0000" + std::string(1000000, '0') + "2.5e-0");
  ASSERT_EQ(lire_decimal(long_mais_fini.entree(), reel), LECTURE_OK);
  EXPECT_EQ(reel, 2.5f);
  // An exponent of 100000 nines fits in no integer type; it must be refused without wrapping and
  // consumed up to the "!".
  EntreeTexte exposant_enorme("1e" + std::string(100000, '9') + "!");
  EXPECT_EQ(lire_decimal(exposant_enorme.entree(), reel), LECTURE_ABSENTE);
  EXPECT_EQ(exposant_enorme.reste(), "!");
}

// The limit counts bytes, not characters: the accented word takes 5. A longer word is cut at 19
// bytes and its end stays in the input, so the next read would take "tuvwxyz" as a word of its
// own.
TEST(LectureMot, AuPlusDixNeufOctets) {
  const struct {
    const char* texte;
    Lecture lecture;
    const char* mot;
    const char* reste;
  } cases[] = {
      {"  secret reste", LECTURE_OK, "secret", " reste"},
      {"\n\nmot\n", LECTURE_OK, "mot", "\n"},
      {"abcdefghijklmnopqrstuvwxyz", LECTURE_OK, "abcdefghijklmnopqrs", "tuvwxyz"},
      {"\xc3\xa9t\xc3\xa9", LECTURE_OK, "\xc3\xa9t\xc3\xa9", ""},
      {"1 choix", LECTURE_OK, "1", " choix"},
      {" \r\n", LECTURE_FIN, "", ""},
  };
  for (const auto& cas : cases) {
    EntreeTexte texte(cas.texte);
    // Zeroed beforehand, so the end-of-input case can expect an empty word whether or not the read
    // writes to it.
    Mot mot{};
    EXPECT_EQ(lire_mot(texte.entree(), mot), cas.lecture) << cas.texte;
    EXPECT_STREQ(mot.octets, cas.mot);
    EXPECT_EQ(mot.taille, static_cast<int>(std::string(cas.mot).size()));
    EXPECT_EQ(texte.reste(), cas.reste) << cas.texte;
  }
}

// Unlike lire_mot, the part beyond 19 bytes is consumed and lost, but longueur still counts it: 26
// letters give 19 kept and a length of 26, which lets a caller notice the cut. The line end is
// consumed without being counted. A "\r" belongs to it only right before "\n": "fin\r" at the end
// of the input keeps its 4 bytes.
TEST(LectureLigne, LigneEntiereDontDixNeufOctetsGardes) {
  const struct {
    std::string texte;
    Lecture lecture;
    std::string mot;
    int64_t longueur;
    std::string reste;
  } cases[] = {
      {"secret\nsuite", LECTURE_OK, "secret", 6, "suite"},
      {"  un deux\t\nx", LECTURE_OK, "  un deux\t", 10, "x"},
      {"\nmot\n", LECTURE_OK, "", 0, "mot\n"},
      {"abc\r\nsuite", LECTURE_OK, "abc", 3, "suite"},
      {"a\rb\n", LECTURE_OK, "a\rb", 3, ""},
      {"fin\r", LECTURE_OK, "fin\r", 4, ""},
      {"sans fin de ligne", LECTURE_OK, "sans fin de ligne", 17, ""},
      {std::string("nul\0x\n", 6), LECTURE_OK, std::string("nul\0x", 5), 5, ""},
      {"abcdefghijklmnopqrstuvwxyz\nz", LECTURE_OK, "abcdefghijklmnopqrs", 26, "z"},
      {std::string(200000, 'x') + "\nfin", LECTURE_OK, std::string(19, 'x'), 200000, "fin"},
      {"", LECTURE_FIN, "", 0, ""},
  };
  for (const auto& cas : cases) {
    EntreeTexte texte(cas.texte);
    Mot mot{};
    // -1 is no possible length, so the 0 expected on empty input has to be written by lire_ligne
    // itself.
    int64_t longueur = -1;
    EXPECT_EQ(lire_ligne(texte.entree(), mot, longueur), cas.lecture) << cas.texte.substr(0, 30);
    // Built from the size, because a zero byte is ordinary content here: a C string comparison
    // would stop after 3 of the 5 bytes of the "nul" case.
    EXPECT_EQ(std::string(mot.octets, mot.taille), cas.mot) << cas.texte.substr(0, 30);
    EXPECT_EQ(mot.octets[mot.taille], '\0');
    EXPECT_EQ(longueur, cas.longueur) << cas.texte.substr(0, 30);
    EXPECT_EQ(texte.reste(), cas.reste) << cas.texte.substr(0, 30);
  }
}

// One call takes a single line end, so "\n\n" keeps its second one. With no line end left, it
// consumes up to the end of the input and stops there.
TEST(ViderLigne, JusquALaFinDeLigneOuDeLEntree) {
  const struct {
    std::string texte, reste;
  } cases[] = {
      {"abc\ndef", "def"},
      {"\n\n", "\n"},
      {"abc", ""},
      {"", ""},
      {std::string(200000, 'x') + "\nfin", "fin"},
  };
  for (const auto& cas : cases) {
    EntreeTexte texte(cas.texte);
    vider_ligne(texte.entree());
    EXPECT_EQ(texte.reste(), cas.reste) << cas.texte.substr(0, 20);
  }
}

TEST(Entree, CompteOctetsEtFinsDeLigne) {
  EntreeTexte texte("12\n\n 3.5 mot\nreste");
  Entree& e = texte.entree();
  int32_t entier;
  float reel;
  Mot mot;
  ASSERT_EQ(lire_entier(e, entier), LECTURE_OK);
  ASSERT_EQ(lire_decimal(e, reel), LECTURE_OK);
  // 2 bytes for "12", 2 line ends, 1 blank and 3 bytes for "3.5" make 8: the blanks skipped before
  // a token count as consumed.
  EXPECT_EQ(e.consommes, 8);
  EXPECT_EQ(e.fins_de_ligne, 2);
  ASSERT_EQ(lire_mot(e, mot), LECTURE_OK);
  vider_ligne(e);
  // " mot" adds 4 bytes and the line end 1, hence 13, and "reste" has not been touched.
  EXPECT_EQ(e.consommes, 13);
  EXPECT_EQ(e.fins_de_ligne, 3);
}

// Le compte des fins de ligne passe 2^31 sans déborder : les numéros de ligne
// des messages de chargement restent justes dans un fichier aussi long.
TEST(Entree, FinsDeLigneAuDelaDe32Bits) {
  EntreeTexte texte("\n 1\n\nsuite\nfin");
  Entree& e = texte.entree();
  // Setting the counter directly puts it at the edge of 32 bits without an input of two billion
  // lines.
  e.fins_de_ligne = INT32_MAX;
  int32_t entier;
  ASSERT_EQ(lire_entier(e, entier), LECTURE_OK);
  // The constant is widened before the addition; INT32_MAX + 1 computed in int would overflow. The
  // reads then cross one line end before the 1, two before "suite" and one after it, hence +1, +3
  // and +4.
  EXPECT_EQ(e.fins_de_ligne, int64_t{INT32_MAX} + 1);
  ASSERT_TRUE(sauter_blancs(e));
  EXPECT_EQ(e.fins_de_ligne, int64_t{INT32_MAX} + 3);
  vider_ligne(e);
  EXPECT_EQ(e.fins_de_ligne, int64_t{INT32_MAX} + 4);
  EXPECT_EQ(texte.reste(), "fin");
}
// Après un mot secret, tout ce que le tampon a reçu du mot est effacé, même
// le bout d'un remplissage précédent resté derrière les octets valides quand
// le mot est à cheval sur deux remplissages ; la suite se lit comme avant.
TEST(Entree, OctetsLusEffaces) {
  // With 2 blanks the word sits in one fill. With the other count, a first fill of the whole
  // buffer ends on "sec" and the next one starts with "ret", which is why the two halves are
  // searched for separately.
  for (const int blancs : {2, TAILLE_TAMPON_LECTURE - 3}) {
    EntreeTexte texte(std::string(blancs, ' ') + "secret 42 reste");
    Entree& e = texte.entree();
    Mot mot;
    ASSERT_EQ(lire_mot(e, mot), LECTURE_OK);
    EXPECT_STREQ(mot.octets, "secret");
    effacer_octets_lus(e);
    // The view runs to e.haut and not to e.fin, so that it also covers stale bytes behind the
    // valid ones. The text still to be read, " 42 reste", contains neither half, so a match can
    // come from the word alone.
    const std::string_view recu(e.tampon.data(), e.haut);
    EXPECT_EQ(recu.find("sec"), std::string_view::npos) << blancs;
    EXPECT_EQ(recu.find("ret"), std::string_view::npos) << blancs;
    int32_t entier;
    // The erasing must spare what has not been read yet: 42 and the rest have to come out intact.
    ASSERT_EQ(lire_entier(e, entier), LECTURE_OK);
    EXPECT_EQ(entier, 42);
    EXPECT_EQ(texte.reste(), " reste");
  }
}

// Un jeton à cheval sur deux remplissages du tampon : l'exposant incomplet et
// le mot se lisent comme au milieu du tampon.
TEST(Entree, JetonAChevalSurLeTampon) {
  // When a fill takes the whole buffer, the six offsets move the cut through "1e+5x": after the 5,
  // after the sign, after the e, after the 1, then just before the token and one blank ahead of
  // it.
  for (int decalage = TAILLE_TAMPON_LECTURE - 4; decalage <= TAILLE_TAMPON_LECTURE + 1; ++decalage) {
    const std::string blancs(decalage, ' ');
    float reel;
    EntreeTexte exposant(blancs + "1e+5x");
    ASSERT_EQ(lire_decimal(exposant.entree(), reel), LECTURE_OK) << decalage;
    EXPECT_EQ(reel, 1e5f) << decalage;
    EXPECT_EQ(exposant.reste(), "x") << decalage;
    // The "e+" has to be given back once the x shows that no digit follows, even when the x
    // arrives with a later fill than the sign.
    EntreeTexte incomplet(blancs + "2e+x");
    ASSERT_EQ(lire_decimal(incomplet.entree(), reel), LECTURE_OK) << decalage;
    EXPECT_EQ(reel, 2.0f) << decalage;
    EXPECT_EQ(incomplet.reste(), "e+x") << decalage;
    Mot mot;
    // At the first offset 4 letters end one fill and the other 15 come from the next; the limit of
    // 19 applies to the joined word, not to each part.
    EntreeTexte mot_long(blancs + "abcdefghijklmnopqrstuvwxyz");
    ASSERT_EQ(lire_mot(mot_long.entree(), mot), LECTURE_OK) << decalage;
    EXPECT_STREQ(mot.octets, "abcdefghijklmnopqrs") << decalage;
  }
}

}  // namespace
