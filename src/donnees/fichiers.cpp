// Chargement et sauvegarde du catalogue et du registre dans leurs fichiers texte.
#include "donnees/fichiers.h"

#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <string_view>
#include <sys/stat.h>
#include <unistd.h>

#include "console/console.h"
#include "console/ecriture.h"
#include "console/lecteur.h"
#include "donnees/ecriture_atomique.h"
#include "donnees/emplacement.h"
#include "donnees/fusion.h"

namespace {

// Plus longue ligne écrite : "%.2f" d'un float fini tient en 43 octets.
constexpr int LONGUEUR_LIGNE_MAX = 160;

bool lire_enregistrement(Entree& e, Article& a) {
  return lire_entier(e, a.ref) == LECTURE_OK && lire_decimal(e, a.poids) == LECTURE_OK &&
         lire_decimal(e, a.volume) == LECTURE_OK && lire_decimal(e, a.prix) == LECTURE_OK;
}

bool lire_enregistrement(Entree& e, Client& c) {
  return lire_entier(e, c.num_client) == LECTURE_OK && lire_decimal(e, c.cagnotte) == LECTURE_OK &&
         lire_entier(e, c.etat) == LECTURE_OK;
}

void ranger(TableArticles& t, const Article& a) { ajouter_article(t, a.ref, a.poids, a.volume, a.prix); }
void ranger(TableClients& t, const Client& c) { ajouter_client(t, c.num_client, c.cagnotte, c.etat); }

int32_t& nombre_de_lignes(TableArticles& t) { return t.nb_articles; }
int32_t& nombre_de_lignes(TableClients& t) { return t.nb_clients; }
int32_t nombre_de_lignes(const TableArticles& t) { return t.nb_articles; }
int32_t nombre_de_lignes(const TableClients& t) { return t.nb_clients; }

// Issue de la lecture d'un fichier de données.
enum IssueLecture {
  FICHIER_LU,
  FICHIER_MANQUANT,   // aucun fichier à ce chemin
  FICHIER_EN_ERREUR,  // ouverture ou lecture en échec, ou dossier : numero_erreur dit pourquoi
  FICHIER_SPECIAL,    // tube, périphérique ou socket : jamais lu
};

Identite identite_de(const struct stat& etat) {
  return {static_cast<uint64_t>(etat.st_dev), static_cast<uint64_t>(etat.st_ino),
          static_cast<int64_t>(etat.st_size),
          static_cast<int64_t>(etat.st_mtim.tv_sec) * 1'000'000'000 + etat.st_mtim.tv_nsec,
          static_cast<int64_t>(etat.st_ctim.tv_sec) * 1'000'000'000 + etat.st_ctim.tv_nsec};
}

// Ce qu'une lecture a trouvé en plus des lignes.
struct Constat {
  Identite identite;  // le fichier lu, à son ouverture
  int numero_erreur = 0;
  int64_t ligne_illisible = 0;  // numéro de l'enregistrement illisible, 0 s'il n'y en a pas
  bool plein = false;           // un enregistrement entier suivait la dernière ligne rangée
};

// Lit au plus `capacite` enregistrements de `chemin` dans `lignes` (leur
// nombre dans `nb`). En cas de réussite, `suite` garde le fichier ouvert et
// les octets laissés hors des lignes, [debut, fin), fin étant la taille du
// fichier à l'ouverture ; debut == fin quand tout a été lu. Une marque d'ordre
// UTF-8 en tête est sautée (suite.marque). Le fichier est ouvert sans blocage
// et vérifié avant toute lecture : un tube ne fait pas attendre.
template <typename Ligne>
IssueLecture lire_lignes(const char* chemin, int32_t capacite, std::span<Ligne> lignes,
                         int32_t& nb, Reliquat& suite, Constat& constat) {
  nb = 0;
  Descripteur fichier(open(chemin, O_RDONLY | O_NONBLOCK | O_CLOEXEC));
  if (!fichier.ouvert()) {
    constat.numero_erreur = errno;
    return errno == ENOENT ? FICHIER_MANQUANT : FICHIER_EN_ERREUR;
  }
  struct stat etat;
  if (fstat(fichier.fd(), &etat) != 0) {
    constat.numero_erreur = errno;
    return FICHIER_EN_ERREUR;
  }
  if (S_ISDIR(etat.st_mode)) {
    constat.numero_erreur = EISDIR;
    return FICHIER_EN_ERREUR;
  }
  if (!S_ISREG(etat.st_mode)) return FICHIER_SPECIAL;
  constat.identite = identite_de(etat);
  Entree entree;
  ouvrir_entree(entree, fichier.fd(), false);
  entree.a_lire = etat.st_size;
  const int marque = sauter_marque_utf8(entree);
  capacite = std::clamp(capacite, 0, CAPACITE_TABLE);
  int64_t debut = marque;
  while (sauter_blancs(entree)) {
    debut = entree.consommes;
    const int64_t ligne = entree.fins_de_ligne + 1;
    Ligne enregistrement;
    const bool entier = lire_enregistrement(entree, enregistrement);
    if (entree.erreur != 0) break;
    if (!entier) {
      constat.ligne_illisible = ligne;
      break;
    }
    if (nb >= capacite) {
      constat.plein = true;
      break;
    }
    lignes[nb++] = enregistrement;
  }
  if (entree.erreur != 0) {
    constat.numero_erreur = entree.erreur;
    nb = 0;
    return FICHIER_EN_ERREUR;
  }
  if (constat.ligne_illisible == 0 && !constat.plein) debut = entree.consommes;
  suite.marque = marque;
  suite.debut = debut;
  suite.fin = std::max<int64_t>(etat.st_size, debut);
  suite.fichier.prendre(fichier.liberer());
  return FICHIER_LU;
}

// Un tube, un périphérique ou une socket, au chargement comme à la relecture.
void signaler_pas_ordinaire(const char* chemin) {
  signaler("%s : ce n'est pas un fichier ordinaire.\n", chemin);
}

// Charge `chemin` dans la table et garde ses lignes comme origine de la sauvegarde.
template <typename Ligne, typename Table>
int32_t charger(const char* chemin, Table& table, int32_t capacite) {
  Origine<Ligne>& origine = table.origine;
  nombre_de_lignes(table) = 0;
  origine.reliquat.fichier.fermer();
  origine.reliquat.marque = origine.reliquat.debut = origine.reliquat.fin = 0;
  Constat constat;
  const IssueLecture issue =
      lire_lignes<Ligne>(chemin, capacite, origine.lignes, origine.nb_lignes, origine.reliquat, constat);
  switch (issue) {
    case FICHIER_MANQUANT:
    case FICHIER_EN_ERREUR:
      origine.etat = issue == FICHIER_MANQUANT ? FICHIER_ABSENT : FICHIER_ILLISIBLE;
      signaler_errno("fopen", constat.numero_erreur);
      return -1;
    case FICHIER_SPECIAL:
      origine.etat = FICHIER_ILLISIBLE;
      signaler_pas_ordinaire(chemin);
      return -1;
    case FICHIER_LU:
      break;
  }
  origine.etat = FICHIER_CHARGE;
  origine.identite = constat.identite;
  if (constat.ligne_illisible != 0) {
    signaler("%s : ligne %lld illisible, la suite du fichier est conservée telle quelle.\n",
             chemin, static_cast<long long>(constat.ligne_illisible));
  } else if (constat.plein) {
    signaler("Tableau plein");
  }
  for (int32_t i = 0; i < origine.nb_lignes; ++i) ranger(table, origine.lignes[i]);
  return nombre_de_lignes(table);
}

char texte_sauvegarde[CAPACITE_FUSION * LONGUEUR_LIGNE_MAX];

std::string_view texte_de(std::span<const Article> lignes) {
  size_t taille = 0;
  for (const Article& a : lignes) {
    taille += formater(texte_sauvegarde + taille, LONGUEUR_LIGNE_MAX, "\t %d\t  %.2f\t %.2f\t %.2f\n",
                       a.ref, a.poids, a.volume, a.prix);
  }
  return {texte_sauvegarde, taille};
}

std::string_view texte_de(std::span<const Client> lignes) {
  size_t taille = 0;
  for (const Client& c : lignes) {
    taille += formater(texte_sauvegarde + taille, LONGUEUR_LIGNE_MAX, "%d %.2f %d\n", c.num_client,
                       c.cagnotte, c.etat);
  }
  return {texte_sauvegarde, taille};
}

Suite suite_de(const Reliquat& reliquat) {
  if (!reliquat.present()) return Suite{};
  return {reliquat.fichier.fd(), reliquat.debut, reliquat.fin};
}

// Message d'un fichier temporaire qui n'a pu être créé : chaque table a le sien.
void signaler_creation(const TableArticles&, const char*, int) {
  signaler("\n Problème ouverture ficher\n");
}
void signaler_creation(const TableClients&, const char*, int numero_erreur) {
  signaler_errno("fopen", numero_erreur);
}

// Vrai quand les lignes du fichier lu (après sa marque d'ordre éventuelle)
// sont exactement `texte` : le réécrire ne changerait que sa marque.
bool lignes_deja_ecrites(const Reliquat& lu, std::string_view texte) {
  return lu.marque + static_cast<int64_t>(texte.size()) == lu.debut &&
         commence_par(lu.fichier.fd(), lu.marque, texte);
}

// Vrai quand la session n'a rien changé à la table chargée et que, soit le
// fichier a été effacé depuis (la session n'a rien à y remettre), soit il est
// resté tel qu'elle l'a chargé, déjà au format écrit (la fusion rendrait ses
// octets mêmes) : il n'y a ni à le relire sous le verrou, ni à l'écrire.
template <typename Ligne>
bool rien_a_ecrire(const char* chemin, const Origine<Ligne>& origine, std::span<const Ligne> mien) {
  const std::span<const Ligne> base{origine.lignes.data(), static_cast<size_t>(origine.nb_lignes)};
  if (origine.etat != FICHIER_CHARGE || !memes_lignes(mien, base)) return false;
  struct stat etat;
  if (stat(chemin, &etat) != 0) return errno == ENOENT;
  if (!(identite_de(etat) == origine.identite)) return false;
  return lignes_deja_ecrites(origine.reliquat, texte_de(base));
}

// Ce que la relecture a trouvé après les lignes, comparé à la suite que le
// chargement avait gardée : le même fichier, inchangé depuis (`meme_version`),
// a forcément la même. Une erreur de lecture compte comme une autre suite.
SuiteRelue suite_relue(const Reliquat& base, const Reliquat& leur, bool meme_version) {
  if (!leur.present()) return SANS_SUITE;
  if (!base.present() || base.fin - base.debut != leur.fin - leur.debut) return SUITE_NOUVELLE;
  if (meme_version) return SUITE_DE_BASE;
  return memes_octets(base.fichier.fd(), base.debut, leur.fichier.fd(), leur.debut, leur.fin - leur.debut)
             ? SUITE_DE_BASE
             : SUITE_NOUVELLE;
}

template <typename Ligne, typename Table>
int sauvegarder(const char* chemin, const Table& table) {
  const Origine<Ligne>& origine = table.origine;
  if (origine.etat == FICHIER_ILLISIBLE) {
    signaler("%s : non enregistré, ce fichier n'a pas pu être lu au chargement.\n", chemin);
    return -1;
  }
  Ligne mien[CAPACITE_TABLE];
  const int32_t nb_mien = nombre_de_lignes(table);
  for (int32_t i = 0; i < nb_mien; ++i) mien[i] = ligne(table, i);
  if (rien_a_ecrire<Ligne>(chemin, origine, {mien, static_cast<size_t>(nb_mien)})) return 0;
  char cible[LONGUEUR_CHEMIN_MAX];
  if (const int numero_erreur = resoudre_liens(chemin, cible); numero_erreur != 0) {
    signaler_errno(chemin, numero_erreur);
    return -1;
  }
  Descripteur dossier;
  if (const int numero_erreur = verrouiller_dossier(cible, dossier); numero_erreur != 0) {
    signaler_creation(table, chemin, numero_erreur);
    return -1;
  }
  // Le fichier tel qu'il est maintenant ; disparu, il compte comme inchangé.
  static Ligne leur[CAPACITE_TABLE];
  int32_t nb_leur = 0;
  Reliquat suite_leur;
  Constat constat;
  std::span<const Ligne> lignes_leur;
  Suite suite;
  SuiteRelue genre_de_suite = SANS_SUITE;
  bool present = false;
  switch (lire_lignes<Ligne>(cible, CAPACITE_TABLE, leur, nb_leur, suite_leur, constat)) {
    case FICHIER_MANQUANT:
      lignes_leur = {origine.lignes.data(), static_cast<size_t>(origine.nb_lignes)};
      suite = suite_de(origine.reliquat);
      genre_de_suite = origine.reliquat.present() ? SUITE_DE_BASE : SANS_SUITE;
      break;
    case FICHIER_EN_ERREUR:
      signaler_errno(chemin, constat.numero_erreur);
      return -1;
    case FICHIER_SPECIAL:
      signaler_pas_ordinaire(chemin);
      return -1;
    case FICHIER_LU:
      lignes_leur = {leur, static_cast<size_t>(nb_leur)};
      suite = suite_de(suite_leur);
      genre_de_suite = suite_relue(origine.reliquat, suite_leur, constat.identite == origine.identite);
      present = true;
      break;
  }
  static Ligne fusion[CAPACITE_FUSION];
  const int32_t nb_fusion =
      fusionner({origine.lignes.data(), static_cast<size_t>(origine.nb_lignes)},
                {mien, static_cast<size_t>(nb_mien)}, lignes_leur, genre_de_suite, fusion);
  const std::string_view texte = texte_de({fusion, static_cast<size_t>(nb_fusion)});
  // Un fichier qui ne changerait pas n'est pas réécrit.
  if (present && lignes_deja_ecrites(suite_leur, texte)) return 0;
  const ResultatRemplacement resultat = remplacer_fichier(cible, dossier.fd(), texte, suite);
  switch (resultat.etape) {
    case REMPLACEMENT_REUSSI:
      return 0;
    case ETAPE_CREATION:
      signaler_creation(table, chemin, resultat.numero_erreur);
      return -1;
    default:
      signaler_errno(chemin, resultat.numero_erreur);
      return -1;
  }
}

}  // namespace

int32_t chargementArticles(TableArticles& table, int32_t capacite) {
  return charger<Article>(CHEMIN_ARTICLES, table, capacite);
}

int32_t charger_clients(TableClients& table, int32_t capacite) {
  return charger<Client>(CHEMIN_CLIENTS, table, capacite);
}

void charger_tables(TableArticles& articles, TableClients& clients) {
  chargementArticles(articles, CAPACITE_TABLE);
  charger_clients(clients, CAPACITE_TABLE);
}

int sauvegardArticles(const TableArticles& table) { return sauvegarder<Article>(CHEMIN_ARTICLES, table); }

int sauvegarde_clients(const TableClients& table) { return sauvegarder<Client>(CHEMIN_CLIENTS, table); }
