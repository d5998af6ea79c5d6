// Le journal des sauvegardes d'un dossier, tenu dans son fichier verrou.
#include "donnees/journal.h"

#include <algorithm>
#include <charconv>
#include <cstring>

namespace {

// Turns the journal between sealed text and a fixed-size Journal, and judges reread files against
// it. Reading checks the seal over the whole text first, then feeds the lines one by one to
// lire_ligne; one bad line discards everything. Writing emits the same lines from the structure
// and computes the seal last. Between the two, noter_version and annoncer_en_cours update the
// structure in memory, and juger_relecture compares a reread version with the tracked ones.
// Nothing here opens a file or takes a lock.
constexpr std::string_view ENTETE = "boutique-journal 1";
constexpr uint64_t PREMIER_FNV = 1099511628211ull;

// Le mot suivant de `ligne` (jusqu'au blanc), retiré de `ligne`.
std::string_view mot_suivant(std::string_view& ligne) {
  // Two blanks in a row give an empty word, which the name and number readers refuse.
  const size_t blanc = ligne.find(' ');
  const std::string_view mot = ligne.substr(0, blanc);
  ligne.remove_prefix(blanc == std::string_view::npos ? ligne.size() : blanc + 1);
  return mot;
}

// The whole word must be digits of the base: an empty word, a sign, trailing characters or a value
// beyond 64 bits all fail.
bool lire_nombre(std::string_view mot, uint64_t& valeur, int base = 10) {
  if (mot.empty()) return false;
  const auto [fin, erreur] = std::from_chars(mot.data(), mot.data() + mot.size(), valeur, base);
  return erreur == std::errc{} && fin == mot.data() + mot.size();
}

// "<taille>:<empreinte>".
bool lire_version(std::string_view mot, Version& version) {
  const size_t deux_points = mot.find(':');
  uint64_t taille, empreinte;
  // The size is compared only once it has been read, and must fit the signed field it is cast to.
  // In "12:00000000000000ff" the colon is at 2 and 19 - 2 - 1 = 16 digits follow, so the
  // hexadecimal part cannot overflow.
  if (deux_points == std::string_view::npos || !lire_nombre(mot.substr(0, deux_points), taille) ||
      mot.size() - deux_points - 1 != 16 || !lire_nombre(mot.substr(deux_points + 1), empreinte, 16) ||
      taille > static_cast<uint64_t>(INT64_MAX)) {
    return false;
  }
  version = {static_cast<int64_t>(taille), empreinte};
  return true;
}

bool copier_nom(std::string_view mot, char (&nom)[LONGUEUR_NOM_JOURNAL]) {
  if (!nom_journalisable(mot)) return false;
  std::memcpy(nom, mot.data(), mot.size());
  nom[mot.size()] = '\0';
  return true;
}

// Analyse une ligne (sans son saut) ; faux quand elle n'est pas du format.
bool lire_ligne(std::string_view ligne, Journal& journal) {
  const std::string_view genre = mot_suivant(ligne);
  if (genre == "compteur") return lire_nombre(ligne, journal.compteur);
  if (genre == "fichier") {
    // Refuses a line beyond the array instead of dropping it, so the journal is taken whole or not
    // at all.
    if (journal.nb_fichiers == FICHIERS_SUIVIS) return false;
    SuiviFichier& suivi = journal.fichiers[journal.nb_fichiers];
    suivi = {};
    if (!copier_nom(mot_suivant(ligne), suivi.nom)) return false;
    while (!ligne.empty()) {
      if (suivi.nb_versions == VERSIONS_GARDEES) return false;
      if (!lire_version(mot_suivant(ligne), suivi.versions[suivi.nb_versions++])) return false;
    }
    ++journal.nb_fichiers;
    // A tracked file has at least one version, which lets juger_relecture read versions[0]
    // unchecked.
    return suivi.nb_versions > 0;
  }
  if (genre == "en_cours") {
    EnCours lu;
    // A second replacement for the same name is refused here, because annoncer_en_cours would
    // silently overwrite the first.
    if (!copier_nom(mot_suivant(ligne), lu.nom) || !copier_nom(mot_suivant(ligne), lu.temporaire) ||
        !lire_version(mot_suivant(ligne), lu.version) || !ligne.empty() || en_cours_de(journal, lu.nom) != nullptr) {
      return false;
    }
    return annoncer_en_cours(journal, lu.nom, lu.temporaire, lu.version);
  }
  return false;
}

// Ajoute `texte` à `sortie` à la place `taille`, sans dépasser TAILLE_JOURNAL_MAX.
void ajouter(char (&sortie)[TAILLE_JOURNAL_MAX], size_t& taille, std::string_view texte) {
  // Text that does not fit is cut without any error. The format stays well below the limit: with
  // full arrays, 63-byte names and 19-digit sizes it takes 2434 bytes.
  const size_t place = std::min(texte.size(), TAILLE_JOURNAL_MAX - taille);
  std::memcpy(sortie + taille, texte.data(), place);
  taille += place;
}

void ajouter_nombre(char (&sortie)[TAILLE_JOURNAL_MAX], size_t& taille, uint64_t valeur, int base,
                    int chiffres) {
  // Enough for the 20 decimal digits of the largest 64-bit value; a much smaller base would need
  // more room.
  char texte[24];
  const auto fin = std::to_chars(texte, texte + sizeof texte, valeur, base).ptr;
  // Pads on the left: ff with chiffres at 16 gets 14 zeros first, giving the fixed width
  // lire_version demands.
  for (int manque = chiffres - static_cast<int>(fin - texte); manque > 0; --manque) ajouter(sortie, taille, "0");
  ajouter(sortie, taille, {texte, static_cast<size_t>(fin - texte)});
}

void ajouter_version(char (&sortie)[TAILLE_JOURNAL_MAX], size_t& taille, const Version& version) {
  ajouter(sortie, taille, " ");
  ajouter_nombre(sortie, taille, static_cast<uint64_t>(version.taille), 10, 0);
  ajouter(sortie, taille, ":");
  ajouter_nombre(sortie, taille, version.empreinte, 16, 16);
}

}  // namespace

// The result can be passed back in to go on: hashing "a" then "b" equals hashing "ab" at once. The
// multiplication wraps modulo 2^64, as FNV-1a expects.
uint64_t continuer_empreinte(uint64_t empreinte, const void* octets, size_t taille) {
  const unsigned char* octet = static_cast<const unsigned char*>(octets);
  for (size_t i = 0; i < taille; ++i) {
    empreinte ^= octet[i];
    empreinte *= PREMIER_FNV;
  }
  return empreinte;
}

bool nom_journalisable(std::string_view nom) {
  if (nom.empty() || nom.size() >= LONGUEUR_NOM_JOURNAL) return false;
  for (const char c : nom) {
    // Unsigned, so that bytes from 0x80 up, as in accented UTF-8 names, are not taken for negative
    // values below the blank.
    const unsigned char u = static_cast<unsigned char>(c);
    if (u <= ' ' || u == 0x7f || c == '/' || c == '\\') return false;
  }
  return true;
}

void lire_journal(std::string_view octets, Journal& journal) {
  journal = {};
  // La dernière ligne, "fin <empreinte>", scelle tout ce qui la précède.
  const size_t fin = octets.rfind("fin ");
  if (fin == std::string_view::npos || (fin > 0 && octets[fin - 1] != '\n') || octets.back() != '\n') return;
  uint64_t sceau;
  // Skips the 4 characters of "fin " and leaves out the final line break, hence the 5.
  if (!lire_nombre(octets.substr(fin + 4, octets.size() - fin - 5), sceau, 16) ||
      sceau != continuer_empreinte(EMPREINTE_VIDE, octets.data(), fin)) {
    return;
  }
  std::string_view reste = octets.substr(0, fin);
  bool entete = false;
  while (!reste.empty()) {
    const size_t saut = reste.find('\n');
    const std::string_view ligne = reste.substr(0, saut);
    // A line break is always found: the check on the byte before "fin " ensures that the remaining
    // text ends with one.
    reste.remove_prefix(saut + 1);
    if (!entete) {
      if (ligne != ENTETE) return;
      entete = true;
    } else if (!lire_ligne(ligne, journal)) {
      journal = {};
      return;
    }
  }
  // Set only at the end, so a journal refused on the way stays unread; a seal with nothing before
  // it leaves it false too.
  journal.lu = entete;
}

size_t ecrire_journal(const Journal& journal, char (&texte)[TAILLE_JOURNAL_MAX]) {
  size_t taille = 0;
  ajouter(texte, taille, ENTETE);
  ajouter(texte, taille, "\ncompteur ");
  ajouter_nombre(texte, taille, journal.compteur, 10, 0);
  ajouter(texte, taille, "\n");
  for (int i = 0; i < journal.nb_fichiers; ++i) {
    const SuiviFichier& suivi = journal.fichiers[i];
    ajouter(texte, taille, "fichier ");
    ajouter(texte, taille, suivi.nom);
    for (int k = 0; k < suivi.nb_versions; ++k) ajouter_version(texte, taille, suivi.versions[k]);
    ajouter(texte, taille, "\n");
  }
  for (const EnCours& en_cours : journal.en_cours) {
    if (!en_cours.present) continue;
    ajouter(texte, taille, "en_cours ");
    ajouter(texte, taille, en_cours.nom);
    ajouter(texte, taille, " ");
    ajouter(texte, taille, en_cours.temporaire);
    ajouter_version(texte, taille, en_cours.version);
    ajouter(texte, taille, "\n");
  }
  // Must come before "fin " is added, since lire_journal hashes only the bytes preceding that
  // word.
  const uint64_t sceau = continuer_empreinte(EMPREINTE_VIDE, texte, taille);
  ajouter(texte, taille, "fin ");
  ajouter_nombre(texte, taille, sceau, 16, 16);
  ajouter(texte, taille, "\n");
  return taille;
}

// The pointer aims into the journal's own array: when noter_version evicts a file, the slot may
// then hold another one.
const SuiviFichier* suivi_de(const Journal& journal, std::string_view nom) {
  if (!journal.lu) return nullptr;
  for (int i = 0; i < journal.nb_fichiers; ++i) {
    if (nom == journal.fichiers[i].nom) return &journal.fichiers[i];
  }
  return nullptr;
}

void noter_version(Journal& journal, std::string_view nom, const Version& version) {
  if (!nom_journalisable(nom)) return;
  // Needed before the search, as suivi_de finds nothing in a journal not marked as read.
  journal.lu = true;
  SuiviFichier* suivi = const_cast<SuiviFichier*>(suivi_de(journal, nom));
  if (suivi == nullptr) {
    if (journal.nb_fichiers == FICHIERS_SUIVIS) {
      // Plein : le premier suivi (le plus ancien ajouté) laisse sa place.
      for (int i = 1; i < FICHIERS_SUIVIS; ++i) journal.fichiers[i - 1] = journal.fichiers[i];
      --journal.nb_fichiers;
    }
    suivi = &journal.fichiers[journal.nb_fichiers++];
    *suivi = {};
    std::memcpy(suivi->nom, nom.data(), nom.size());
  }
  // With 4 versions, garde is 3: the loop moves 2 to 3, 1 to 2 and 0 to 1, and the oldest is lost.
  // Going downwards keeps each entry from being overwritten before it is copied.
  const int garde = std::min(suivi->nb_versions, VERSIONS_GARDEES - 1);
  for (int k = garde; k > 0; --k) suivi->versions[k] = suivi->versions[k - 1];
  suivi->versions[0] = version;
  suivi->nb_versions = garde + 1;
}

EnCours* en_cours_de(Journal& journal, std::string_view nom) {
  for (EnCours& en_cours : journal.en_cours) {
    if (en_cours.present && nom == en_cours.nom) return &en_cours;
  }
  return nullptr;
}

bool annoncer_en_cours(Journal& journal, std::string_view nom, std::string_view temporaire, const Version& version) {
  if (!nom_journalisable(nom) || !nom_journalisable(temporaire)) return false;
  EnCours* place = en_cours_de(journal, nom);
  // Takes the first free slot, and only when the name has none yet; once place is set, the loop
  // changes nothing.
  for (EnCours& libre : journal.en_cours) {
    if (place == nullptr && !libre.present) place = &libre;
  }
  if (place == nullptr) return false;
  *place = {};
  place->present = true;
  // No terminator is copied: the slot was just zeroed and accepted names are shorter than the
  // array.
  std::memcpy(place->nom, nom.data(), nom.size());
  std::memcpy(place->temporaire, temporaire.data(), temporaire.size());
  place->version = version;
  return true;
}

JugementRelecture juger_relecture(const SuiviFichier* suivi, bool present, const Version& relu,
                                  bool sur_un_partage) {
  if (!present) return suivi != nullptr ? ABSENT_PASSAGER : ABSENT_INCONNU;
  // The latest version is current wherever the folder is, so this precedes the test on the share.
  if (suivi == nullptr || suivi->versions[0] == relu) return RELU_ACTUEL;
  if (!sur_un_partage) return RELU_EDITE;
  // Starts at 1 because versions[0] has already been ruled out. With versions A, B, C, newest
  // first, rereading B gives RELU_PERIME on a share, but RELU_EDITE on a local disk.
  for (int k = 1; k < suivi->nb_versions; ++k) {
    if (suivi->versions[k] == relu) return RELU_PERIME;
  }
  return RELU_EDITE;
}
