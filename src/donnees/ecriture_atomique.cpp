// Remplacement atomique d'un fichier : le fichier lu ensuite est l'ancien ou le nouveau, entier.
#include "donnees/ecriture_atomique.h"

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "plateforme/reprise.h"

namespace {

// Donne au temporaire le propriétaire et le groupe du fichier qu'il remplace,
// s'il existe (d'abord : le changer peut retirer les bits setuid et setgid).
// Là où le système refuse l'utilisateur (le sauveur n'est pas root), le
// groupe seul, qu'un membre du groupe peut donner ; refusé aussi, le
// temporaire reste au sauveur, sans échec. Puis les droits du fichier
// remplacé, moins et plus ceux que `precautions` dit, ou pour un nouveau
// fichier ceux qu'elle impose ; `remplace` dit qu'il y a un fichier à
// remplacer. Rend 0 ou le numéro d'erreur du changement de droits.
int poser_droits(const char* cible, Poignee temporaire, const Precautions& precautions, bool& remplace) {
  EtatFichier etat;
  remplace = etat_du_chemin(cible, etat) == 0 && etat.genre == GENRE_ORDINAIRE;
  if (remplace) {
    if (changer_proprietaire(temporaire, etat.proprietaire, etat.groupe) != 0) {
      changer_proprietaire(temporaire, PROPRIETAIRE_INCHANGE, etat.groupe);
    }
    return changer_droits(temporaire,
                          (etat.droits & ~precautions.droits_retires) | precautions.droits_ajoutes);
  }
  if (precautions.droits_nouveau >= 0) {
    return changer_droits(temporaire, static_cast<uint32_t>(precautions.droits_nouveau));
  }
  return 0;
}

// Ajoute à `version` les octets [debut, fin) de `source`, lus par blocs (un
// fichier plus court arrête à sa fin, comme copier_plage). Rend 0 ou le numéro
// d'erreur de la lecture.
int empreinte_de_plage(Poignee source, int64_t debut, int64_t fin, Version& version) {
  char bloc[TAILLE_BLOC_COMPARAISON];
  for (int64_t position = debut; position < fin;) {
    const size_t voulus = static_cast<size_t>(std::min<int64_t>(fin - position, sizeof bloc));
    size_t lus;
    if (const int erreur = lire(source, position, bloc, voulus, lus); erreur != 0) return erreur;
    if (lus == 0) break;
    version.empreinte = continuer_empreinte(version.empreinte, bloc, lus);
    version.taille += static_cast<int64_t>(lus);
    position += static_cast<int64_t>(lus);
  }
  return 0;
}

// Écrit le contenu puis la suite dans le temporaire ouvert, le force sur le
// disque et le ferme ; `version` reçoit sa taille et son empreinte, et
// `version_sure` devient faux quand l'empreinte n'a pu être prise ; `remplace`
// dit que la cible existait (poser_droits).
EchecDonnees ecrire_temporaire(const char* cible, Fichier& temporaire, std::string_view contenu,
                               const Suite& suite, const Precautions& precautions, Version& version,
                               bool& version_sure, bool& remplace) {
  const Poignee fichier = temporaire.poignee();
  if (const int erreur = poser_droits(cible, fichier, precautions, remplace); erreur != 0) {
    return echec_systeme(ETAPE_ECRITURE, OPERATION_CHANGER_DROITS, erreur);
  }
  if (const int erreur = ecrire_tout(fichier, contenu.data(), contenu.size()); erreur != 0) {
    return echec_systeme(ETAPE_ECRITURE, OPERATION_ECRIRE, erreur);
  }
  version = {static_cast<int64_t>(contenu.size()), continuer_empreinte(EMPREINTE_VIDE, contenu.data(), contenu.size())};
  // Recopie dans le noyau, sans passer par la mémoire du programme, jusqu'à la
  // taille que le fichier avait à sa lecture ; puis le fichier relu est fermé,
  // bien avant le renommage qui le remplace. L'empreinte de la suite se prend
  // sur les mêmes octets, lus à part.
  if (suite.fichier != nullptr) {
    if (suite.fichier->ouvert() && suite.debut < suite.fin) {
      // Une empreinte qui ne peut être prise laisse la version inconnue : le
      // journal ne la notera pas, la suivante verra un fichier changé à la main.
      if (empreinte_de_plage(suite.fichier->poignee(), suite.debut, suite.fin, version) != 0) version_sure = false;
      if (const int erreur = copier_plage(suite.fichier->poignee(), suite.debut, suite.fin, fichier);
          erreur != 0) {
        return echec_systeme(ETAPE_ECRITURE, OPERATION_COPIER, erreur);
      }
    }
    if (const int erreur = fermer(*suite.fichier); erreur != 0) {
      return echec_systeme(ETAPE_RELECTURE, OPERATION_FERMER, erreur);
    }
  }
  if (const int erreur = forcer(fichier); erreur != 0) {
    return echec_systeme(ETAPE_SYNCHRONISATION, OPERATION_FORCER, erreur);
  }
  if (const int erreur = fermer(temporaire); erreur != 0) {
    return echec_systeme(ETAPE_FERMETURE, OPERATION_FERMER, erreur);
  }
  return {};
}

// Le nom du fichier `chemin` dans son dossier.
std::string_view nom_dans_dossier(const char* chemin) {
  const char* barre = std::strrchr(chemin, '/');
  return barre == nullptr ? std::string_view(chemin) : std::string_view(barre + 1);
}

// Longueur du dossier de `chemin`, barre comprise (0 : dossier courant).
size_t longueur_du_dossier(const char* chemin) {
  return static_cast<size_t>(nom_dans_dossier(chemin).data() - chemin);
}

// Chiffres tirés au hasard d'un nom de temporaire.
constexpr size_t CHIFFRES_TEMPORAIRE = 8;
constexpr char SUFFIXE_TEMPORAIRE[] = ".tmp";

// Met dans `temporaire` un nom propre à cette sauvegarde :
// "<cible>.tmp-<8 chiffres hexadécimaux tirés au hasard>". Un renommage tardif
// d'une session tuée ne peut ainsi ni publier ni déplacer le temporaire d'une
// autre. Sans hasard, l'instant en tient lieu (l'exclusivité de la création
// reste le garde-fou).
void nommer_temporaire(const char* cible, char (&temporaire)[LONGUEUR_TEMPORAIRE_MAX]) {
  uint32_t tirage = 0;
  if (tirer_au_hasard(&tirage, sizeof tirage) != 0) tirage = static_cast<uint32_t>(instant_ms() * 2654435761u);
  const size_t longueur = std::strlen(cible);
  std::memcpy(temporaire, cible, longueur);
  size_t fin = longueur;
  std::memcpy(temporaire + fin, SUFFIXE_TEMPORAIRE, sizeof SUFFIXE_TEMPORAIRE - 1);
  fin += sizeof SUFFIXE_TEMPORAIRE - 1;
  temporaire[fin++] = '-';
  constexpr char CHIFFRES[] = "0123456789abcdef";
  for (size_t i = 0; i < CHIFFRES_TEMPORAIRE; ++i) temporaire[fin++] = CHIFFRES[(tirage >> (28 - 4 * i)) & 0xf];
  temporaire[fin] = '\0';
}

// Vrai quand `entree` est un temporaire de `nom` : "<nom>.tmp" (d'une version
// d'avant du programme) ou "<nom>.tmp-<8 chiffres hexadécimaux>".
bool temporaire_de(std::string_view entree, std::string_view nom) {
  if (entree.size() < nom.size() + 4 || entree.substr(0, nom.size()) != nom) return false;
  entree.remove_prefix(nom.size());
  if (entree == SUFFIXE_TEMPORAIRE) return true;
  if (entree.size() != 5 + CHIFFRES_TEMPORAIRE || entree.substr(0, 5) != ".tmp-") return false;
  for (const char c : entree.substr(5)) {
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
  }
  return true;
}

// L'attente d'un renommage dont la cible a disparu (REPRISE_NOM_VIDE) est
// dite au bout d'une seconde.
constexpr int64_t ATTENTE_RENOMMAGE_DITE_MS = 1000;

// Le temporaire gardé par un remplacement dont le nom est resté vide, nommé
// par l'échec qui le dit (un seul remplacement à la fois).
char temporaire_garde[LONGUEUR_TEMPORAIRE_MAX];

// Renomme `temporaire` en `cible`. Un échec alors que la cible, qui existait
// (`remplace`), n'est plus là (elle a disparu entre-temps : le nom serait
// vide) est réessayé, borné,
// l'attente annoncée une fois ; le temporaire n'est jamais effacé alors, même
// quand les essais s'épuisent (CAUSE_TEMPORAIRE_GARDE) : il peut être la
// seule copie du fichier. Un échec, la cible toujours là : le temporaire est
// effacé, l'ancien fichier reste. Rend l'échec.
EchecDonnees renommer(const char* temporaire, const char* cible, bool remplace, JournalTenu* tenu) {
  Reprise reprise = commencer_reprise(REPRISE_NOM_VIDE);
  bool dit = false;
  for (;;) {
    const int erreur = remplacer(temporaire, cible);
    if (erreur == 0) return {};
    EtatFichier etat;
    if (!remplace || etat_du_chemin(cible, etat) != ENOENT) {
      effacer(temporaire);
      return echec_systeme(ETAPE_RENOMMAGE, OPERATION_REMPLACER, erreur);
    }
    if (!dit && ecoule_ms(reprise) >= ATTENTE_RENOMMAGE_DITE_MS && tenu != nullptr &&
        tenu->annoncer_attente != nullptr) {
      tenu->annoncer_attente(cible);
      dit = true;
    }
    if (!reprendre(reprise)) {
      std::memcpy(temporaire_garde, temporaire, std::strlen(temporaire) + 1);
      EchecDonnees echec = {ETAPE_RENOMMAGE, CAUSE_TEMPORAIRE_GARDE, OPERATION_REMPLACER, erreur};
      echec.chemin = temporaire_garde;
      return echec;
    }
  }
}

// Écrit le journal de `tenu` qui annonce le remplacement de `cible` par
// `temporaire`, de version `version`, et le force : la sauvegarde suivante
// pourra le mener à son terme si celle-ci meurt en chemin.
EchecDonnees annoncer_remplacement(JournalTenu* tenu, const char* cible, const char* temporaire,
                                   const Version& version) {
  if (tenu == nullptr || tenu->verrou == nullptr) return {};
  const std::string_view nom = nom_dans_dossier(cible);
  const std::string_view nom_temporaire = nom_dans_dossier(temporaire);
  // Un nom que le journal ne sait pas écrire : remplacé sans annonce, comme
  // dans une boutique sans journal.
  if (!annoncer_en_cours(tenu->journal, nom, nom_temporaire, version)) return {};
  return ecrire_journal_tenu(*tenu, true);
}

// Le remplacement fait (`fait`) ou abandonné, le journal le dit ; pas forcé :
// perdu, la sauvegarde suivante retrouve l'issue en regardant les fichiers.
void clore_remplacement(JournalTenu* tenu, const char* cible, const Version& version, bool fait) {
  if (tenu == nullptr || tenu->verrou == nullptr) return;
  EnCours* en_cours = en_cours_de(tenu->journal, nom_dans_dossier(cible));
  if (en_cours == nullptr) return;
  if (fait) noter_version(tenu->journal, nom_dans_dossier(cible), version);
  en_cours->present = false;
  ecrire_journal_tenu(*tenu, false);
}

}  // namespace

int empreinte_du_fichier(Poignee fichier, int64_t taille, Version& version) {
  version = {};
  return empreinte_de_plage(fichier, 0, taille, version);
}

EchecDonnees remplacer_fichier(const char* cible, const Dossier& dossier, std::string_view contenu,
                               const Suite& suite, const Precautions& precautions, JournalTenu* tenu) {
  char temporaire[LONGUEUR_TEMPORAIRE_MAX];
  EchecDonnees echec;
  Version version;
  bool version_sure = true;
  bool remplace = false;  // la cible existait quand le temporaire a été écrit
  {
    Fichier fichier;
    // Des droits imposés le sont dès la création : un secret n'est jamais
    // lisible par d'autres, même un instant.
    const uint32_t creation =
        precautions.droits_nouveau >= 0 ? static_cast<uint32_t>(precautions.droits_nouveau) : 0666;
    int erreur = EEXIST;
    for (int essai = 0; essai < 3 && erreur == EEXIST; ++essai) {
      nommer_temporaire(cible, temporaire);
      erreur = creer_exclusif(temporaire, fichier, creation);
    }
    if (erreur != 0) {
      if (suite.fichier != nullptr) fermer(*suite.fichier);
      return echec_systeme(ETAPE_CREATION, OPERATION_CREER, erreur);
    }
    echec = ecrire_temporaire(cible, fichier, contenu, suite, precautions, version, version_sure, remplace);
  }  // le temporaire est fermé ici, même après un échec
  // Le fichier de la suite aussi, quelle que soit l'étape qui a échoué.
  if (suite.fichier != nullptr) fermer(*suite.fichier);
  if (!echec.echoue() && precautions.verifier != nullptr &&
      !precautions.verifier(temporaire, contenu)) {
    echec = {ETAPE_VERIFICATION, CAUSE_SYSTEME, OPERATION_AUCUNE, 0};
  }
  // Le journal dit le remplacement avant qu'il se fasse.
  if (!version_sure) tenu = nullptr;
  if (!echec.echoue()) echec = annoncer_remplacement(tenu, cible, temporaire, version);
  if (echec.echoue()) {
    effacer(temporaire);
    if (tenu != nullptr) {
      if (EnCours* en_cours = en_cours_de(tenu->journal, nom_dans_dossier(cible))) en_cours->present = false;
    }
    return echec;
  }
  echec = renommer(temporaire, cible, remplace, tenu);
  if (echec.cause == CAUSE_TEMPORAIRE_GARDE) return echec;  // le journal garde le remplacement à finir
  clore_remplacement(tenu, cible, version, !echec.echoue());
  if (echec.echoue()) return echec;
  // EINVAL, ENOTSUP : le système de fichiers ne sait pas forcer un dossier ;
  // le fichier est remplacé, il n'y a rien de plus à faire.
  if (const int erreur = forcer_dossier(dossier); erreur != 0 && erreur != EINVAL && erreur != ENOTSUP) {
    return echec_systeme(ETAPE_DOSSIER, OPERATION_FORCER_DOSSIER, erreur);
  }
  return {};
}

namespace {

// Ce que la remise en ordre efface : les temporaires de `nom` dans `dossier`,
// sauf le nom fixe d'avant quand la cible manque (`garder_nom_fixe`).
struct Orphelins {
  const char* dossier;  // chemin du dossier, barre comprise, ou ""
  size_t longueur;
  std::string_view nom;
  bool garder_nom_fixe;
  bool garder_tout;          // aucun temporaire n'a pu être annoncé : la cible absente, tous restent
  std::string_view annonce;  // le temporaire que le journal annonce encore, gardé
};

void effacer_si_orphelin(const char* entree, void* contexte) {
  const Orphelins& orphelins = *static_cast<const Orphelins*>(contexte);
  if (orphelins.garder_tout || !temporaire_de(entree, orphelins.nom)) return;
  if (orphelins.garder_nom_fixe && std::strlen(entree) == orphelins.nom.size() + 4) return;
  if (entree == orphelins.annonce) return;
  char chemin[LONGUEUR_TEMPORAIRE_MAX];
  const size_t taille = std::strlen(entree);
  if (orphelins.longueur + taille >= sizeof chemin) return;
  std::memcpy(chemin, orphelins.dossier, orphelins.longueur);
  std::memcpy(chemin + orphelins.longueur, entree, taille + 1);
  effacer(chemin);
}

// Vrai quand le fichier `chemin` existe et a la version `version`.
bool a_la_version(const char* chemin, const Version& version) {
  Fichier fichier;
  EtatFichier etat;
  if (ouvrir_en_lecture(chemin, fichier, etat) != 0 || etat.genre != GENRE_ORDINAIRE) return false;
  Version lue;
  return empreinte_du_fichier(fichier.poignee(), etat.identite.taille, lue) == 0 && lue == version;
}

}  // namespace

namespace {

// Mène à son terme, ou oublie, le remplacement annoncé `en_cours`, dans le
// dossier dont `dossier_nomme` est le chemin (barre comprise, `longueur`
// octets, 0 : le dossier courant).
void reprendre_en_cours(EnCours& en_cours, const char* dossier_nomme, size_t longueur, const Dossier& dossier,
                        Journal& journal) {
  char cible[LONGUEUR_TEMPORAIRE_MAX], temporaire[LONGUEUR_TEMPORAIRE_MAX];
  std::memcpy(cible, dossier_nomme, longueur);
  std::memcpy(cible + longueur, en_cours.nom, std::strlen(en_cours.nom) + 1);
  std::memcpy(temporaire, dossier_nomme, longueur);
  std::memcpy(temporaire + longueur, en_cours.temporaire, std::strlen(en_cours.temporaire) + 1);
  EtatFichier etat;
  const bool cible_presente = etat_du_chemin(cible, etat) != ENOENT;
  const bool temporaire_present = etat_du_chemin(temporaire, etat) == 0;
  if (temporaire_present && !cible_presente) {
    // Une session morte entre l'effacement de la cible et le renommage : son
    // temporaire, complet, est mené à son terme ; incomplet, il reste annoncé.
    if (a_la_version(temporaire, en_cours.version) && remplacer(temporaire, cible) == 0) {
      noter_version(journal, en_cours.nom, en_cours.version);
      en_cours.present = false;
      forcer_dossier(dossier);
    }
  } else if (temporaire_present) {
    en_cours.present = false;  // jamais renommé : la cible est l'ancienne version
  } else {
    if (cible_presente && a_la_version(cible, en_cours.version)) noter_version(journal, en_cours.nom, en_cours.version);
    en_cours.present = false;
  }
}

}  // namespace

void remettre_en_ordre(const char* cible, const Dossier& dossier, JournalTenu* tenu) {
  const std::string_view nom = nom_dans_dossier(cible);
  const size_t longueur = longueur_du_dossier(cible);
  // Les remplacements annoncés dans ce dossier, de quelque fichier qu'ils soient.
  if (tenu != nullptr && tenu->verrou != nullptr) {
    for (EnCours& en_cours : tenu->journal.en_cours) {
      if (en_cours.present) reprendre_en_cours(en_cours, cible, longueur, dossier, tenu->journal);
    }
  }
  EtatFichier etat;
  const bool cible_presente = etat_du_chemin(cible, etat) != ENOENT;
  // Tout autre temporaire de ce fichier est celui d'une session morte (un
  // temporaire n'existe que sous le verrou). Un temporaire tiré au hasard n'a
  // pu devenir la seule copie du fichier qu'annoncé au journal avant son
  // renommage, et l'annoncé vient d'être traité : il est effacé. Celui au nom
  // fixe d'une version d'avant du programme, qui n'annonçait rien, peut être
  // la seule copie d'une cible absente : il reste alors.
  char nom_dossier[LONGUEUR_TEMPORAIRE_MAX] = ".";
  if (longueur > 0) {
    std::memcpy(nom_dossier, cible, longueur);
    nom_dossier[longueur] = '\0';
  }
  // Un temporaire annoncé qui n'a pas la version annoncée n'est pas mis en
  // place, mais reste : rien ne dit qu'il ne soit pas la seule copie.
  const EnCours* annonce = tenu != nullptr ? en_cours_de(tenu->journal, nom) : nullptr;
  // Sans journal tenu, ou pour un nom qu'il ne sait pas écrire, un temporaire
  // gardé n'a pas pu être annoncé : la cible absente, aucun n'est effacé.
  const bool sans_annonce = tenu == nullptr || tenu->verrou == nullptr || !nom_journalisable(nom);
  Orphelins orphelins = {cible, longueur, nom, !cible_presente, !cible_presente && sans_annonce,
                         annonce != nullptr ? std::string_view(annonce->temporaire) : std::string_view()};
  lister_dossier(nom_dossier, effacer_si_orphelin, &orphelins);
}

bool commence_par(Poignee fichier, int64_t debut, std::string_view contenu) {
  char bloc[TAILLE_BLOC_COMPARAISON];
  int64_t position = debut;
  while (!contenu.empty()) {
    const size_t voulus = std::min(contenu.size(), sizeof bloc);
    size_t lus;
    if (lire(fichier, position, bloc, voulus, lus) != 0 || lus == 0 ||
        std::memcmp(bloc, contenu.data(), lus) != 0) {
      return false;
    }
    contenu.remove_prefix(lus);
    position += static_cast<int64_t>(lus);
  }
  return true;
}
