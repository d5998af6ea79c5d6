// Décalage de César du mot de passe, y compris les décalages négatifs et extrêmes et les octets nuls.
#include <gtest/gtest.h>

#include <cerrno>
#include <optional>
#include <string>

#include "outils_test.h"
#include "responsable/connexion.h"

namespace {

using namespace std::string_literals;

TEST(DechiffrerCesar, DecalageDansSaCasse) {
  const struct {
    std::string mot;
    int32_t decalage;
    std::string attendu;
  } cases[] = {
      {"abc", 1, "bcd"},
      {"xyzXYZ", 3, "abcABC"},
      {"Patron", 0, "Patron"},
      {"Patron", 52, "Patron"},
      {"a1-\xc3\xa9Z", 1, "b1-\xc3\xa9" "A"},
      {"a", -1, "`"},        // s = -1 : reste -1, octet 96
      {"b", -1, "a"},
      {"a", -26, "a"},       // s = -26 : reste 0
      {"z", -26, "`"},       // s = -1 : hors des lettres
      {"A", -1, "@"},
      {"a", -25, "H"},       // 97 − 25 = 72
      {"z", 2147483647, "w"},       // 25 + 2147483647 dépasse 32 bits ; reste 22
      {"a", -2147483647 - 1, "I"},  // reste -24 : 97 − 24 = 73
      // Un octet nul ne termine pas le mot : les lettres d'après sont décalées aussi.
      {"a\0b"s, 1, "b\0c"s},
      {"\0Zz"s, 2, "\0Bb"s},
      {"ab\0\0"s, 25, "za\0\0"s},
  };
  for (const auto& cas : cases) {
    std::string mot = cas.mot;
    dechiffrerCesar(mot.data(), static_cast<int>(mot.size()), cas.decalage);
    EXPECT_EQ(mot, cas.attendu) << testing::PrintToString(cas.mot) << " décalé de " << cas.decalage;
  }
}

// Le mot tapé est décalé et comparé sur toute sa longueur lue, octets nuls
// compris : un mot qui ne diffère qu'après un octet nul est refusé, un mot
// qui correspond est admis.
TEST(DecodageMDP, LongueurDuMotLuOctetsNulsCompris) {
  const struct {
    std::string fichier, tape;
    Connexion attendu;
  } cases[] = {
      {"b\0d 1\n"s, "a\0c"s, CONNEXION_ACCEPTEE},
      {"b\0d 1\n"s, "a\0d"s, CONNEXION_MOT_INCORRECT},
      {"b\0d 1\n"s, "a\0"s, CONNEXION_MOT_INCORRECT},
      {"b\0 1\n"s, "a\0"s, CONNEXION_ACCEPTEE},
      {"b 1\n"s, "a\0"s, CONNEXION_MOT_INCORRECT},
      {"Sdwurq 3\n"s, "Patron"s, CONNEXION_ACCEPTEE},
      {"Sdwurq 3\n"s, "Patro"s, CONNEXION_MOT_INCORRECT},
      // Marque d'ordre UTF-8 en tête du fichier : sautée ; ailleurs, elle fait partie du mot.
      {"\xEF\xBB\xBFSdwurq\n3\n"s, "Patron"s, CONNEXION_ACCEPTEE},
      {"Sdwurq\xEF\xBB\xBF 3\n"s, "Patron"s, CONNEXION_MOT_INCORRECT},
      {"\xEF\xBB\xBF\xEF\xBB\xBFSdwurq 3\n"s, "\xEF\xBB\xBFPatron"s, CONNEXION_ACCEPTEE},
  };
  for (const auto& cas : cases) {
    DossierDonnees dossier;
    dossier.ecrire("donnee/mdp.txt", cas.fichier);
    Mot mot{};
    cas.tape.copy(mot.octets, cas.tape.size());
    mot.taille = static_cast<int>(cas.tape.size());
    EXPECT_EQ(decodageMDP(mot), cas.attendu)
        << "fichier " << testing::PrintToString(cas.fichier) << ", tapé "
        << testing::PrintToString(cas.tape);
  }
}

// Un fichier qui ne donne pas de mot suivi d'un décalage : inutilisable, et
// le défaut dit pourquoi (la connexion en fait son message).
TEST(DecodageMDP, DefautDuFichier) {
  const struct {
    const char* nom;
    std::optional<std::string> fichier;  // absent : rien à ce chemin
    DefautMdp defaut;
    int numero_erreur;
  } cases[] = {
      {"absent", std::nullopt, MDP_NON_LU, ENOENT},
#define MDP_INUTILISABLE(nom, contenu) {nom, std::string(contenu, sizeof(contenu) - 1), MDP_INDECODABLE, 0},
#include "mdp_inutilisables.h"
#undef MDP_INUTILISABLE
      {"mot de 19 octets", "abcdefghijklmnopqrs 3\n"s, MDP_SANS_DEFAUT, 0},
  };
  for (const auto& cas : cases) {
    DossierDonnees dossier;
    if (cas.fichier) dossier.ecrire("donnee/mdp.txt", *cas.fichier);
    Mot mot{};
    DefautFichierMdp defaut;
    const Connexion issue = decoder_fichier_mdp(CHEMIN_MDP, mot, defaut);
    EXPECT_EQ(issue, cas.defaut == MDP_SANS_DEFAUT ? CONNEXION_MOT_INCORRECT
                                                   : CONNEXION_FICHIER_INUTILISABLE)
        << cas.nom;
    EXPECT_EQ(defaut.defaut, cas.defaut) << cas.nom;
    EXPECT_EQ(defaut.numero_erreur, cas.numero_erreur) << cas.nom;
  }
}

}  // namespace
