// Chargement et sauvegarde du catalogue et du registre dans leurs fichiers texte.
#include "donnees/fichiers.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <span>
#include <string_view>

#include "donnees/ecriture_atomique.h"
#include "donnees/emplacement.h"
#include "donnees/fusion.h"
#include "plateforme/reprise.h"

namespace {

// Texte d'une sauvegarde : autant de lignes qu'une fusion peut en rendre.
constexpr size_t CAPACITE_TEXTE = CAPACITE_FUSION * LONGUEUR_LIGNE_MAX;

// Ce qu'une lecture de fichier a trouvé en plus des lignes.
struct Releve {
  Identite identite;            // le fichier lu, à son ouverture
  int64_t ligne_illisible = 0;  // numéro de l'enregistrement illisible, 0 s'il n'y en a pas
  bool plein = false;           // un enregistrement entier suivait la dernière ligne rangée
};

// Un fichier qui n'existe pas : ni illisible, ni lu.
bool absent(const EchecDonnees& echec) {
  return echec.cause == CAUSE_SYSTEME && echec.operation == OPERATION_OUVRIR_EN_LECTURE &&
         echec.numero_erreur == ENOENT;
}

template <typename Ligne>
std::span<const Ligne> lignes_de(const Instantane<Ligne>& instantane) {
  return {instantane.lignes.data(), static_cast<size_t>(instantane.nb_lignes)};
}

// Vrai quand les octets [marque, debut) de `fichier` sont exactement le texte
// que la sauvegarde écrirait pour `lignes`, formé ligne à ligne sans être
// assemblé et comparé par blocs de TAILLE_BLOC_COMPARAISON. Une erreur de
// lecture compte comme une différence.
template <typename Ligne>
bool lignes_deja_ecrites(Poignee fichier, int64_t marque, int64_t debut, std::span<const Ligne> lignes) {
  char bloc[TAILLE_BLOC_COMPARAISON];
  size_t lus = 0, compares = 0;  // octets du bloc lu, et déjà comparés
  int64_t position = marque;     // fin du bloc lu dans le fichier, après la marque d'ordre
  for (const Ligne& l : lignes) {
    char texte[LONGUEUR_LIGNE_MAX];
    const char* reste = texte;
    size_t taille = Regles<Ligne>::formater_ligne(texte, l);
    while (taille > 0) {
      if (compares == lus) {
        const int64_t a_lire = debut - position;
        if (a_lire <= 0) return false;  // le texte dépasse les lignes du fichier
        const size_t voulus = static_cast<size_t>(std::min<int64_t>(a_lire, TAILLE_BLOC_COMPARAISON));
        if (lire(fichier, position, bloc, voulus, lus) != 0 || lus == 0) return false;
        position += static_cast<int64_t>(lus);
        compares = 0;
      }
      const size_t morceau = std::min(taille, lus - compares);
      if (std::memcmp(bloc + compares, reste, morceau) != 0) return false;
      compares += morceau;
      reste += morceau;
      taille -= morceau;
    }
  }
  return compares == lus && position == debut;
}

// Lit au plus `capacite` enregistrements de `chemin` dans `lignes` (leur
// nombre dans `nb`). En cas de réussite, `fichier` est le fichier lu, encore
// ouvert, et `suite` ses octets laissés hors des lignes, [debut, fin), fin
// étant la taille du fichier à l'ouverture ; debut == fin quand tout a été
// lu. Une marque d'ordre UTF-8 en tête est sautée (suite.marque). Le fichier
// est ouvert sans blocage et vérifié avant toute lecture : un tube ne fait pas
// attendre. Rend l'échec, daté de `etape`, `nb` valant alors 0 et `fichier`
// fermé.
template <typename Ligne>
EchecDonnees lire_lignes(const char* chemin, EtapeDonnees etape, int32_t capacite, std::span<Ligne> lignes,
                         int32_t& nb, Fichier& fichier, Reliquat& suite, Releve& releve) {
  nb = 0;
  EtatFichier etat;
  if (const EchecDonnees echec = ouvrir_fichier_de_donnees(chemin, etape, fichier, etat); echec.echoue()) {
    return echec;
  }
  releve.identite = etat.identite;
  Entree entree;
  ouvrir_entree(entree, fichier.poignee(), nullptr);
  entree.a_lire = etat.identite.taille;
  const int marque = sauter_marque_utf8(entree);
  capacite = std::clamp(capacite, 0, CAPACITE_TABLE);
  int64_t debut = marque;
  while (sauter_blancs(entree)) {
    debut = entree.consommes;
    const int64_t ligne = entree.fins_de_ligne + 1;
    Ligne enregistrement;
    const bool entier = Regles<Ligne>::lire_enregistrement(entree, enregistrement);
    if (entree.erreur != 0) break;
    if (!entier) {
      releve.ligne_illisible = ligne;
      break;
    }
    if (nb >= capacite) {
      releve.plein = true;
      break;
    }
    lignes[nb++] = enregistrement;
  }
  if (entree.erreur != 0) {
    nb = 0;
    fermer(fichier);
    return echec_systeme(etape, OPERATION_LIRE, entree.erreur);
  }
  if (releve.ligne_illisible == 0 && !releve.plein) debut = entree.consommes;
  suite.marque = marque;
  suite.debut = debut;
  suite.fin = std::max<int64_t>(etat.identite.taille, debut);
  return {};
}

// Vrai quand le chargement de `chemin` a échoué d'une façon qu'un partage
// réseau rend un instant, pendant qu'une autre machine remplace le fichier :
// ESTALE (NFS), EINVAL (une ouverture SMB pendant la rupture d'un bail) ;
// aussi ENOENT pour un fichier que le journal des sauvegardes du dossier dit
// écrit, ou, sans journal lisible, sur un partage ou dans une boutique qui a
// déjà enregistré (son entrée du verrou existe) : un client NFS qui remplace un fichier qu'il
// tient ouvert le fait en deux renommages, entre lesquels le nom manque, vu
// des autres clients comme du disque même du serveur. Sur un disque local, ni
// ESTALE ni EINVAL n'arrivent à une ouverture en lecture, et le fichier
// absent d'une boutique neuve l'est vraiment : aucune attente.
bool passager_au_chargement(const char* chemin, const EchecDonnees& echec) {
  if (echec_qui_passe(echec)) return true;
  if (!absent(echec)) return false;
  char verrou[LONGUEUR_CHEMIN_MAX];
  EtatFichier etat;
  const bool entree = chemin_du_verrou(chemin, verrou) && etat_du_chemin(verrou, etat) == 0 &&
                      etat.genre == GENRE_ORDINAIRE;
  // Le journal du dossier, lu sans verrou (coupé par une écriture en cours,
  // il ne se lit pas), décide partout : un fichier qu'il ne connaît pas n'a
  // jamais été écrit (une boutique neuve, un mot de passe seul), son absence
  // ne se réessaie pas, pas même sur un partage.
  if (entree) {
    JournalTenu tenu;
    Verrou ouvert;
    Identite identite;
    if (ouvrir_verrou(verrou, ouvert, identite) == 0) {
      tenu.verrou = &ouvert;
      lire_journal_tenu(tenu);
      if (tenu.journal.lu) {
        const char* const barre = std::strrchr(chemin, '/');
        return juger_relecture(suivi_de(tenu.journal, barre ? barre + 1 : chemin), false, {}, false) ==
               ABSENT_PASSAGER;
      }
    }
  }
  return entree || sur_un_partage_reseau(chemin);
}

// Place de travail d'une sauvegarde, tenue par elle le temps de son appel :
// les lignes de la session, celles du fichier relu, leur fusion et son texte.
template <typename Ligne>
struct EspaceSauvegarde {
  Ligne mien[CAPACITE_TABLE];
  Ligne leur[CAPACITE_TABLE];
  Ligne fusion[CAPACITE_FUSION];
  char texte[CAPACITE_TEXTE];
};

template <typename Ligne>
std::string_view texte_de(std::span<const Ligne> lignes, char (&texte)[CAPACITE_TEXTE]) {
  size_t taille = 0;
  for (const Ligne& l : lignes) taille += Regles<Ligne>::formater_ligne(texte + taille, l);
  return {texte, taille};
}

// Vrai quand la table a exactement les lignes `base`, champ par champ, bit à bit.
template <typename Ligne>
bool memes_lignes_que(const typename Regles<Ligne>::Table& table, std::span<const Ligne> base) {
  if (static_cast<size_t>(Regles<Ligne>::nombre(table)) != base.size()) return false;
  for (size_t i = 0; i < base.size(); ++i) {
    const Ligne mienne = Regles<Ligne>::ligne(table, static_cast<int32_t>(i));
    if (!memes_lignes<Ligne>({&mienne, 1}, base.subspan(i, 1))) return false;
  }
  return true;
}

// Les lignes de la session, recopiées de ses colonnes dans `place`.
template <typename Ligne>
std::span<const Ligne> lignes_de(const typename Regles<Ligne>::Table& table, Ligne (&place)[CAPACITE_TABLE]) {
  const int32_t nb = Regles<Ligne>::nombre(table);
  for (int32_t i = 0; i < nb; ++i) place[i] = Regles<Ligne>::ligne(table, i);
  return {place, static_cast<size_t>(nb)};
}

// Le fichier tel qu'il est maintenant, relu sous le verrou.
template <typename Ligne>
struct FichierActuel {
  std::span<const Ligne> lignes;
  Fichier fichier;         // le fichier relu, ouvert jusqu'à la recopie de sa suite
  Reliquat reliquat;       // ses octets hors des lignes
  Suite suite;             // ce reliquat, à recopier après les lignes ; ferme `fichier`
  SuiteRelue genre_de_suite = SANS_SUITE;  // ce reliquat comparé à celui du chargement
  bool present = false;    // faux quand il a disparu depuis le chargement
};

// Vrai quand le texte serait exactement les octets du fichier relu, reliquat
// et marque d'ordre à part : le réécrire ne changerait que sa marque.
template <typename Ligne>
bool deja_ecrit(const FichierActuel<Ligne>& lu, std::string_view texte) {
  return lu.reliquat.marque + static_cast<int64_t>(texte.size()) == lu.reliquat.debut &&
         commence_par(lu.fichier.poignee(), lu.reliquat.marque, texte);
}

// Vrai quand la session n'a rien changé à la table chargée et que, soit le
// fichier a été effacé depuis (la session n'a rien à y remettre), soit il est
// resté tel qu'elle l'a chargé (même identité), déjà au format écrit (la
// fusion rendrait ses octets mêmes) : il n'y a ni à le relire sous le verrou,
// ni à l'écrire. Le cas d'une session qui ne change rien : peu de mémoire,
// rien d'assemblé, aucun fichier ouvert.
template <typename Ligne>
bool rien_a_ecrire(const char* chemin, const typename Regles<Ligne>::Table& table,
                   const Instantane<Ligne>& instantane) {
  const std::span<const Ligne> base = lignes_de(instantane);
  if (instantane.etat != FICHIER_CHARGE || !memes_lignes_que<Ligne>(table, base)) return false;
  EtatFichier etat;
  if (const int erreur = etat_du_chemin(chemin, etat); erreur != 0) return erreur == ENOENT;
  return etat.identite == instantane.identite && instantane.reliquat.au_format;
}

// Vrai quand la relecture a échoué d'une façon qui peut n'être que passagère :
// ESTALE, EINVAL et une version remplacée toujours ; ENOENT pour un fichier
// que le journal du dossier dit écrit (`journal_lu`, `suivi`), ou, sans
// journal (une boutique d'avant), pour un fichier que le chargement a lu :
// son absence ferait écrire la session par-dessus le changement d'une autre
// machine. Un fichier absent que le journal ne connaît pas est pris tel quel.
template <typename Ligne>
bool a_reessayer(const EchecDonnees& echec, const Instantane<Ligne>& instantane, bool journal_lu,
                 const SuiviFichier* suivi) {
  if (echec.cause == CAUSE_VERSION_REMPLACEE) return true;
  if (!echec.echoue() || echec.cause != CAUSE_SYSTEME) return false;
#ifdef ESTALE
  if (echec.numero_erreur == ESTALE) return true;
#endif
  if (echec.numero_erreur == EINVAL) return true;  // une ouverture SMB pendant la rupture d'un bail
  if (!absent(echec)) return false;
  const JugementRelecture jugement = juger_relecture(suivi, false, {}, false);
  return journal_lu ? jugement == ABSENT_PASSAGER : instantane.etat == FICHIER_CHARGE;
}

// Vrai quand le fichier relu, ouvert dans `fichier`, est d'après le journal
// une version plus ancienne que la dernière écrite et que son dossier est sur
// un partage (`partage`) : la copie d'un cache. Sur un disque local, c'est un
// fichier remis d'une sauvegarde, fusionné comme un fichier changé à la main ;
// de même une empreinte qui ne peut être prise.
bool copie_perimee(const SuiviFichier* suivi, bool partage, const Fichier& fichier, int64_t taille) {
  if (suivi == nullptr) return false;
  Version relu;
  if (empreinte_du_fichier(fichier.poignee(), taille, relu) != 0) return false;
  return juger_relecture(suivi, true, relu, partage) == RELU_PERIME;
}

// Relit `cible` par son chemin dans `place`, en réessayant un échec passager
// (a_reessayer) ou une copie périmée (copie_perimee), `dossier` (le sien)
// revu avant chaque nouvel essai ; disparu, il compte comme inchangé : ses
// lignes sont celles de l'instantané, et `reliquat_abandonne` dit qu'il
// gardait un reliquat que plus rien ne garde. Relu, il reste ouvert dans
// `actuel` jusqu'au remplacement, qui le ferme. Sa suite est celle du
// chargement s'il a gardé l'identité du fichier chargé ; sinon elle compte
// comme nouvelle, la fusion gardant alors ce qui est dans le fichier
// maintenant. Rend l'échec de la relecture : ESTALE, une version remplacée
// (CAUSE_VERSION_REMPLACEE) ou une copie périmée (CAUSE_COPIE_PERIMEE) qui durent.
template <typename Ligne>
EchecDonnees relire(const char* cible, const Dossier& dossier, const Instantane<Ligne>& instantane,
                    const Journal* journal, Ligne (&place)[CAPACITE_TABLE], FichierActuel<Ligne>& actuel,
                    bool& reliquat_abandonne) {
  const bool journal_lu = journal != nullptr && journal->lu;
  const char* const barre = std::strrchr(cible, '/');
  const SuiviFichier* const suivi = journal_lu ? suivi_de(*journal, barre ? barre + 1 : cible) : nullptr;
  // Demandé une fois, et seulement pour un fichier que le journal suit.
  const bool partage = suivi != nullptr && sur_un_partage_reseau(cible);
  int32_t nb = 0;
  Releve releve;
  EchecDonnees echec;
  Reprise reprise = commencer_reprise(REPRISE_RELECTURE);
  for (;;) {
    releve = Releve{};
    echec = lire_lignes<Ligne>(cible, ETAPE_RELECTURE, CAPACITE_TABLE, place, nb, actuel.fichier,
                               actuel.reliquat, releve);
    if (!echec.echoue() && copie_perimee(suivi, partage, actuel.fichier, releve.identite.taille)) {
      fermer(actuel.fichier);
      echec = {ETAPE_RELECTURE, CAUSE_COPIE_PERIMEE, OPERATION_AUCUNE, 0};
    }
    const bool perime = echec.cause == CAUSE_COPIE_PERIMEE;
    if (!(perime || a_reessayer(echec, instantane, journal_lu, suivi)) || !reprendre(reprise)) break;
    revalider_dossier(dossier);  // son nom mène peut-être, maintenant, à la dernière version
  }
  if (absent(echec)) {
    // Disparu : inchangé, la session y écrit ses lignes ; un reliquat gardé
    // au chargement ne l'est plus.
    actuel.lignes = lignes_de(instantane);
    reliquat_abandonne = instantane.etat == FICHIER_CHARGE && instantane.reliquat.present();
    return {};
  }
  if (echec.echoue()) return echec;
  actuel.lignes = {place, static_cast<size_t>(nb)};
  actuel.suite = {&actuel.fichier, actuel.reliquat.debut, actuel.reliquat.fin};
  const bool meme_version = instantane.etat == FICHIER_CHARGE && releve.identite == instantane.identite;
  actuel.genre_de_suite = !actuel.reliquat.present() ? SANS_SUITE : meme_version ? SUITE_DE_BASE : SUITE_NOUVELLE;
  actuel.present = true;
  return {};
}

// Refus d'écrire dans un dossier dont le partage réseau, par une option de
// son montage, peut montrer une version périmée à la relecture ou ne
// verrouiller que pour cette machine ; aucun échec ailleurs.
EchecDonnees echec_du_partage(const char* cible) {
  ReserveDuDossier reserve;
  reserve_du_dossier(cible, reserve);
  switch (reserve.reserve) {
    case RESERVE_LECTURE_ANCIENNE:
      return {ETAPE_PARTAGE, CAUSE_LECTURE_ANCIENNE, OPERATION_AUCUNE, 0, reserve.option};
    case RESERVE_VERROU_LOCAL:
      return {ETAPE_PARTAGE, CAUSE_VERROU_LOCAL, OPERATION_AUCUNE, 0, reserve.option};
    case RESERVE_VERROU_SANS_OPTION:
      return {ETAPE_PARTAGE, CAUSE_VERROU_SANS_OPTION, OPERATION_AUCUNE, 0, reserve.option};
    case RESERVE_VERROU_FUSE:
      return {ETAPE_PARTAGE, CAUSE_VERROU_FUSE, OPERATION_AUCUNE, 0, reserve.option};
    case RESERVE_AUCUNE:
      break;
  }
  return {};
}

}  // namespace

bool echec_qui_passe(const EchecDonnees& echec) {
  if (!echec.echoue() || echec.cause != CAUSE_SYSTEME) return false;
#ifdef ESTALE
  if (echec.numero_erreur == ESTALE) return true;
#endif
  return echec.numero_erreur == EINVAL || echec.numero_erreur == EBUSY || echec.numero_erreur == EWOULDBLOCK;
}

EchecDonnees ouvrir_fichier_de_donnees(const char* chemin, EtapeDonnees etape, Fichier& fichier, EtatFichier& etat) {
  if (const int erreur = ouvrir_en_lecture(chemin, fichier, etat); erreur != 0) {
    // ENXIO : une socket, ou un périphérique sans pilote, qui ne s'ouvre même pas.
    if (erreur == ENXIO) return {etape, CAUSE_PAS_ORDINAIRE, OPERATION_OUVRIR_EN_LECTURE, 0};
    return echec_systeme(etape, OPERATION_OUVRIR_EN_LECTURE, erreur);
  }
  EchecDonnees echec;
  if (etat.genre == GENRE_DOSSIER) {
    echec = echec_systeme(etape, OPERATION_OUVRIR_EN_LECTURE, EISDIR);
  } else if (etat.genre != GENRE_ORDINAIRE) {
    echec = {etape, CAUSE_PAS_ORDINAIRE, OPERATION_OUVRIR_EN_LECTURE, 0};
  }
  if (etape == ETAPE_RELECTURE && etat.liens == 0) {
    // Un fichier que plus aucun nom ne désigne : une version déjà remplacée,
    // qu'un partage réseau montre encore.
    echec = {etape, CAUSE_VERSION_REMPLACEE, OPERATION_OUVRIR_EN_LECTURE, 0};
  }
  if (echec.echoue()) fermer(fichier);
  return echec;
}

template <typename Ligne>
void preparer_sauvegarde(const typename Regles<Ligne>::Table& table, const Instantane<Ligne>& instantane,
                         SauvegardePreparee& preparee, bool verrou_voulu) {
  const char* const chemin = Regles<Ligne>::chemin;
  preparee.echec = {};
  preparee.rien_a_ecrire = false;
  if (instantane.etat == FICHIER_ILLISIBLE) {
    preparee.echec = {ETAPE_REFUS, CAUSE_NON_LU_AU_CHARGEMENT, OPERATION_AUCUNE, 0};
  } else if (!verrou_voulu && rien_a_ecrire<Ligne>(chemin, table, instantane)) {
    preparee.rien_a_ecrire = true;
  } else {
    preparee.echec = resoudre_liens(chemin, preparee.cible);
    if (!preparee.echec.echoue()) preparee.echec = echec_du_partage(preparee.cible);
  }
}

// La sauvegarde proprement dite, sous le verrou : relecture, fusion,
// remplacement. Jamais fondue dans son appelant : sa place de travail
// (quelques dizaines de Kio de pile) n'est prise que par une sauvegarde qui
// peut écrire, pas par celle d'une session sans changement. Le fichier relu
// est fermé avant que le temporaire le remplace.
template <typename Ligne>
[[gnu::noinline]] EchecDonnees enregistrer_prepare(const typename Regles<Ligne>::Table& table,
                                                   const Instantane<Ligne>& instantane,
                                                   const SauvegardePreparee& preparee, const Dossier& dossier,
                                                   JournalTenu* tenu, bool* reliquat_abandonne) {
  const char* const cible = preparee.cible;
  remettre_en_ordre(cible, dossier, tenu);
  EspaceSauvegarde<Ligne> espace;
  const std::span<const Ligne> mien = lignes_de<Ligne>(table, espace.mien);
  FichierActuel<Ligne> actuel;
  bool abandonne = false;
  const Journal* const journal = tenu != nullptr && tenu->verrou != nullptr ? &tenu->journal : nullptr;
  if (const EchecDonnees echec = relire(cible, dossier, instantane, journal, espace.leur, actuel, abandonne);
      echec.echoue()) {
    return echec;
  }
  if (reliquat_abandonne != nullptr) *reliquat_abandonne = abandonne;
  const int32_t nb_fusion =
      fusionner<Ligne>(lignes_de(instantane), mien, actuel.lignes, actuel.genre_de_suite, espace.fusion);
  const std::string_view texte =
      texte_de(std::span<const Ligne>(espace.fusion, static_cast<size_t>(nb_fusion)), espace.texte);
  // Un fichier qui ne changerait pas n'est pas réécrit.
  if (actuel.present && deja_ecrit(actuel, texte)) {
    fermer(actuel.fichier);
    return {};
  }
  return remplacer_fichier(cible, dossier, texte, actuel.suite, {}, tenu);
}

// Charge le fichier de la table dans la table et garde ses lignes dans
// l'instantané, en réessayant un échec passager (passager_au_chargement).
template <typename Ligne>
CompteRenduChargement charger_fichier(typename Regles<Ligne>::Table& table, Instantane<Ligne>& instantane,
                                      int32_t capacite) {
  Regles<Ligne>::vider(table);
  instantane.reliquat = Reliquat{};
  CompteRenduChargement compte;
  Releve releve;
  Fichier fichier;
  Reprise reprise = commencer_reprise(REPRISE_CHARGEMENT);
  bool passager = false;
  for (;;) {
    releve = Releve{};
    compte.echec = lire_lignes<Ligne>(Regles<Ligne>::chemin, ETAPE_CHARGEMENT, capacite, instantane.lignes,
                                      instantane.nb_lignes, fichier, instantane.reliquat, releve);
    passager = passager_au_chargement(Regles<Ligne>::chemin, compte.echec);
    if (!passager || !reprendre(reprise)) break;
  }
  compte.a_attendre = echec_qui_passe(compte.echec) ||
                      (passager && absent(compte.echec) && sur_un_partage_reseau(Regles<Ligne>::chemin));
  if (!compte.echec.echoue()) {
    // Comparé tant que le fichier est ouvert : une session qui ne change rien
    // saura sans le rouvrir s'il est déjà tel qu'elle l'écrirait.
    instantane.reliquat.au_format =
        lignes_deja_ecrites(fichier.poignee(), instantane.reliquat.marque, instantane.reliquat.debut,
                            lignes_de(instantane));
    // Fermé dès sa lecture : la sauvegarde le rouvrira par son chemin. Une
    // fermeture en échec ne change rien à ce qui a été lu.
    fermer(fichier);
  }
  if (compte.echec.echoue()) {
    instantane.etat = absent(compte.echec) ? FICHIER_ABSENT : FICHIER_ILLISIBLE;
    return compte;
  }
  instantane.etat = FICHIER_CHARGE;
  instantane.identite = releve.identite;
  compte.ligne_illisible = releve.ligne_illisible;
  compte.plein = releve.plein;
  for (int32_t i = 0; i < instantane.nb_lignes; ++i) Regles<Ligne>::ajouter(table, instantane.lignes[i]);
  compte.nb_lignes = Regles<Ligne>::nombre(table);
  return compte;
}

bool chargement_a_attendre(const CompteRenduChargement& compte) { return compte.a_attendre; }

template <typename Ligne>
EchecDonnees relire_sous_verrou(const Instantane<Ligne>& instantane, const SauvegardePreparee& preparee,
                                const Dossier& dossier, Ligne (&leur)[CAPACITE_TABLE], int32_t& nb,
                                SuiteRelue& suite, JournalTenu* tenu) {
  remettre_en_ordre(preparee.cible, dossier, tenu);
  Ligne place[CAPACITE_TABLE];
  FichierActuel<Ligne> actuel;
  bool abandonne = false;  // dit par la sauvegarde qui suit
  const Journal* const journal = tenu != nullptr && tenu->verrou != nullptr ? &tenu->journal : nullptr;
  const EchecDonnees echec = relire(preparee.cible, dossier, instantane, journal, place, actuel, abandonne);
  fermer(actuel.fichier);
  if (echec.echoue()) return echec;
  nb = static_cast<int32_t>(actuel.lignes.size());
  std::copy(actuel.lignes.begin(), actuel.lignes.end(), leur);
  suite = actuel.genre_de_suite;
  return {};
}

// Les deux tables du magasin.
template CompteRenduChargement charger_fichier<Article>(TableArticles&, InstantaneArticles&, int32_t);
template CompteRenduChargement charger_fichier<Client>(TableClients&, InstantaneClients&, int32_t);
template void preparer_sauvegarde<Article>(const TableArticles&, const InstantaneArticles&,
                                           SauvegardePreparee&, bool);
template void preparer_sauvegarde<Client>(const TableClients&, const InstantaneClients&, SauvegardePreparee&,
                                          bool);
template EchecDonnees enregistrer_prepare<Article>(const TableArticles&, const InstantaneArticles&,
                                                   const SauvegardePreparee&, const Dossier&, JournalTenu*,
                                                   bool*);
template EchecDonnees enregistrer_prepare<Client>(const TableClients&, const InstantaneClients&,
                                                  const SauvegardePreparee&, const Dossier&, JournalTenu*, bool*);
template EchecDonnees relire_sous_verrou<Client>(const InstantaneClients&, const SauvegardePreparee&,
                                                 const Dossier&, Client (&)[CAPACITE_TABLE], int32_t&,
                                                 SuiteRelue&, JournalTenu*);
