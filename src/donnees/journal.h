// Le journal des sauvegardes d'un dossier, tenu dans son fichier verrou : ce que
// chaque sauvegarde y laisse sous le verrou exclusif (un compteur, la taille et
// l'empreinte des dernières versions de chaque fichier écrit, le remplacement en
// cours), et les règles qui en jugent une relecture.
//
// Un client de partage réseau peut montrer un moment une version qu'une autre
// machine a déjà remplacée ; le journal, lu par la poignée verrouillée, dit si
// la copie relue est la dernière écrite, une plus ancienne (périmée, sur un
// partage ; remise d'une sauvegarde, sur un disque local), ou aucune d'elles
// (éditée à la main). Il dit aussi quel temporaire un remplacement
// interrompu laissait derrière lui, pour que la sauvegarde suivante le mène à
// son terme, et si une autre sauvegarde est passée pendant qu'on croyait tenir
// le verrou.
//
// Format, en texte, dans le fichier verrou (tout autre contenu, un fichier vide
// ou coupé compte comme « pas de journal », comme dans une boutique d'avant) :
//   boutique-journal 1
//   compteur <n>                                  écritures du journal, en décimal
//   fichier <nom> <taille>:<empreinte> ...        la plus récente d'abord, au plus VERSIONS_GARDEES
//   en_cours <nom> <temporaire> <taille>:<empreinte>   un remplacement commencé, un par fichier au plus
//   fin <empreinte de tout ce qui précède>
// Les noms sont ceux des entrées du dossier (sans barre ni blanc), les
// empreintes FNV-1a de 64 bits en 16 chiffres hexadécimaux minuscules, chaque
// ligne finie par un saut de ligne. Les deux constructions (POSIX, Windows)
// lisent et écrivent ces mêmes octets.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

// Versions gardées par fichier, fichiers suivis par dossier, longueur d'un nom.
constexpr int VERSIONS_GARDEES = 4;
constexpr int FICHIERS_SUIVIS = 6;
constexpr size_t LONGUEUR_NOM_JOURNAL = 64;
// Plus long journal écrit : en-tête, compteur, chaque fichier avec ses
// versions, le remplacement en cours et la fin.
constexpr size_t TAILLE_JOURNAL_MAX = 4096;

// Empreinte d'un contenu : FNV-1a sur 64 bits, continuée bloc après bloc.
constexpr uint64_t EMPREINTE_VIDE = 14695981039346656037ull;
uint64_t continuer_empreinte(uint64_t empreinte, const void* octets, size_t taille);

// Une version d'un fichier : sa taille et son empreinte.
struct Version {
  int64_t taille = 0;
  uint64_t empreinte = EMPREINTE_VIDE;

  bool operator==(const Version&) const = default;
};

struct SuiviFichier {
  char nom[LONGUEUR_NOM_JOURNAL] = {};
  int nb_versions = 0;
  Version versions[VERSIONS_GARDEES];  // versions[0] : la dernière écrite
};

// Un remplacement commencé : le temporaire complet, forcé sur le disque, qui
// doit devenir `nom`.
struct EnCours {
  bool present = false;
  char nom[LONGUEUR_NOM_JOURNAL] = {};
  char temporaire[LONGUEUR_NOM_JOURNAL] = {};
  Version version;
};

struct Journal {
  bool lu = false;  // faux : pas de journal (fichier verrou vide, illisible ou d'un autre format)
  uint64_t compteur = 0;
  int nb_fichiers = 0;
  SuiviFichier fichiers[FICHIERS_SUIVIS];
  EnCours en_cours[FICHIERS_SUIVIS];  // ceux dont `present` est vrai
};

// Remplit `journal` depuis les octets du fichier verrou ; un contenu qui n'est
// pas un journal entier et intact donne un journal non lu (lu == false).
void lire_journal(std::string_view octets, Journal& journal);

// Écrit `journal` dans `texte` (TAILLE_JOURNAL_MAX octets) ; rend sa longueur.
size_t ecrire_journal(const Journal& journal, char (&texte)[TAILLE_JOURNAL_MAX]);

// Vrai quand `nom` peut figurer au journal : non vide, assez court, sans barre,
// blanc ni caractère de contrôle.
bool nom_journalisable(std::string_view nom);

// Le suivi de `nom`, ou nullptr.
const SuiviFichier* suivi_de(const Journal& journal, std::string_view nom);

// Met `version` en tête des versions de `nom` (les plus anciennes au-delà de
// VERSIONS_GARDEES oubliées), le suivi créé au besoin ; un journal plein
// oublie le fichier suivi le plus ancien. Le journal devient lu.
void noter_version(Journal& journal, std::string_view nom, const Version& version);

// Le remplacement commencé de `nom`, ou nullptr.
EnCours* en_cours_de(Journal& journal, std::string_view nom);

// Annonce le remplacement de `nom` par `temporaire`, de version `version`, à
// la place d'un remplacement de `nom` déjà annoncé ; faux quand le journal
// n'a plus de place (ou qu'un nom ne s'y écrit pas).
bool annoncer_en_cours(Journal& journal, std::string_view nom, std::string_view temporaire, const Version& version);

// Ce qu'est un fichier relu sous le verrou, au vu du journal.
enum JugementRelecture {
  RELU_ACTUEL,          // la dernière version écrite, ou un fichier que le journal ne suit pas
  RELU_PERIME,          // sur un partage, une version écrite avant la dernière : la copie d'un cache
  RELU_EDITE,           // aucune version écrite, ou une ancienne sur un disque local (un fichier
                        // restauré seul) : changé à la main, fusionné comme tout autre
  ABSENT_PASSAGER,      // manquant, mais le journal dit qu'il a été écrit : réessayé
  ABSENT_INCONNU,       // manquant et jamais écrit (boutique neuve, fichier retiré) : pris tel quel
};

// Juge une relecture : `present` dit si le fichier a été trouvé, `relu` sa
// version (ignorée s'il manque) ; `suivi` ce que le journal en sait (nullptr :
// rien, ou pas de journal) ; `sur_un_partage` si son dossier est sur un
// partage réseau, seul endroit où un cache peut montrer une version déjà
// remplacée : sur un disque local, une version ancienne y a été remise (une
// restauration d'un seul fichier) et compte comme éditée à la main.
JugementRelecture juger_relecture(const SuiviFichier* suivi, bool present, const Version& relu,
                                  bool sur_un_partage);
