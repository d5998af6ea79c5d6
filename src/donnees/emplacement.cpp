// Où s'écrit vraiment un fichier de données : le bout de sa chaîne de liens
// symboliques, et les verrous des dossiers que les sauvegardes d'un départ touchent.
#include "donnees/emplacement.h"

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace {

// Autant de liens que le noyau en suit avant de répondre ELOOP.
constexpr int LIENS_MAX = 40;

// Longueur du dossier de `chemin`, barre finale exclue (0 : dossier courant).
size_t longueur_dossier(const char* chemin) {
  const char* barre = std::strrchr(chemin, '/');
  if (barre == nullptr) return 0;
  return barre == chemin ? 1 : static_cast<size_t>(barre - chemin);
}

EchecDonnees echec_des_liens(OperationSysteme operation, int numero_erreur) {
  return echec_systeme(ETAPE_LIENS, operation, numero_erreur);
}

}  // namespace

EchecDonnees resoudre_liens(const char* chemin, char (&cible)[LONGUEUR_CHEMIN_MAX]) {
  const size_t longueur = std::strlen(chemin);
  if (longueur >= sizeof cible) return echec_des_liens(OPERATION_AUCUNE, ENAMETOOLONG);
  std::memcpy(cible, chemin, longueur + 1);
  for (int liens = 0;; ++liens) {
    char lien[LONGUEUR_CHEMIN_MAX];
    int64_t taille;
    if (const int numero_erreur = lire_lien(cible, lien, sizeof lien, taille); numero_erreur != 0) {
      if (numero_erreur == ENOENT) return {};  // rien au bout : la sauvegarde le créera
      return echec_des_liens(OPERATION_LIRE_LIEN, numero_erreur);
    }
    if (taille < 0) return {};
    if (liens == LIENS_MAX) return echec_des_liens(OPERATION_AUCUNE, ELOOP);
    // Une cible relative part du dossier du lien.
    const size_t garde = lien[0] == '/' ? 0 : longueur_dossier(cible);
    const bool barre = garde > 0 && cible[garde - 1] != '/';
    const size_t taille_lien = static_cast<size_t>(taille);
    if (garde + barre + taille_lien >= sizeof cible) return echec_des_liens(OPERATION_AUCUNE, ENAMETOOLONG);
    if (barre) cible[garde] = '/';
    std::memcpy(cible + garde + barre, lien, taille_lien);
    cible[garde + barre + taille_lien] = '\0';
  }
}

namespace {

// Ouvre le fichier verrou `chemin` du rang `rang`, le crée s'il manque ;
// rend 0 ou l'échec (ETAPE_VERROU) de l'opération qui n'a pu se faire.
EchecDonnees ouvrir_ou_creer(VerrousDepart& verrous, int rang) {
  const char* const chemin = verrous.chemins[rang];
  Verrou& verrou = verrous.verrous[rang];
  Identite& identite = verrous.identites[rang];
  OperationSysteme operation = OPERATION_OUVRIR_VERROU;
  int numero_erreur = ouvrir_verrou(chemin, verrou, identite);
  // Absent : créé. Créé par une autre session entre-temps : ouvert.
  if (numero_erreur == ENOENT) {
    operation = OPERATION_CREER_VERROU;
    numero_erreur = creer_verrou(chemin, verrou, identite);
    if (numero_erreur == EEXIST) {
      operation = OPERATION_OUVRIR_VERROU;
      numero_erreur = ouvrir_verrou(chemin, verrou, identite);
    }
  }
  if (numero_erreur == 0) return {};
  EchecDonnees echec = echec_systeme(ETAPE_VERROU, operation, numero_erreur);
  echec.chemin = chemin;
  return echec;
}

// Vrai quand l'identité `a` passe avant `b` : dispositif, puis inode.
bool avant(const Identite& a, const Identite& b) {
  return a.dispositif != b.dispositif ? a.dispositif < b.dispositif : a.inode < b.inode;
}

}  // namespace

bool chemin_du_verrou(const char* fichier, char (&chemin)[LONGUEUR_CHEMIN_MAX]) {
  const size_t longueur = longueur_dossier(fichier);
  if (longueur + 1 + sizeof NOM_VERROU > LONGUEUR_CHEMIN_MAX) return false;
  size_t garde = 0;
  if (longueur > 0) {
    std::memcpy(chemin, fichier, longueur);
    garde = longueur;
    if (chemin[garde - 1] != '/') chemin[garde++] = '/';
  }
  std::memcpy(chemin + garde, NOM_VERROU, sizeof NOM_VERROU);
  return true;
}

int ajouter_dossier_de(VerrousDepart& verrous, const char* cible, EchecDonnees& echec) {
  char nom[LONGUEUR_CHEMIN_MAX] = ".";
  const size_t longueur = longueur_dossier(cible);
  if (longueur > 0) {
    std::memcpy(nom, cible, longueur);
    nom[longueur] = '\0';
  }
  const int rang = verrous.nb;
  if (rang == DOSSIERS_DEPART_MAX) {
    echec = echec_systeme(ETAPE_CREATION, OPERATION_AUCUNE, ENFILE);
    return -1;
  }
  if (!chemin_du_verrou(cible, verrous.chemins[rang])) {
    echec = echec_systeme(ETAPE_CREATION, OPERATION_AUCUNE, ENAMETOOLONG);
    return -1;
  }
  Dossier& dossier = verrous.dossiers[rang];
  if (const int numero_erreur = ouvrir_dossier(nom, dossier); numero_erreur != 0) {
    echec = echec_systeme(ETAPE_CREATION, OPERATION_OUVRIR_DOSSIER, numero_erreur);
    return -1;
  }
  verrous.tenus[rang] = false;
  verrous.echecs[rang] = ouvrir_ou_creer(verrous, rang);
  if (verrous.echecs[rang].echoue()) {
    fermer(dossier);
    ++verrous.nb;
    return rang;
  }
  // Le même fichier verrou qu'une autre sauvegarde du départ : un seul verrou
  // pour les deux (deux verrous du même fichier s'excluraient l'un l'autre).
  for (int i = 0; i < rang; ++i) {
    const Identite& autre = verrous.identites[i];
    if (!verrous.echecs[i].echoue() && autre.dispositif == verrous.identites[rang].dispositif &&
        autre.inode == verrous.identites[rang].inode) {
      fermer(verrous.verrous[rang]);
      fermer(dossier);
      return i;
    }
  }
  ++verrous.nb;
  return rang;
}

bool entree_encore_tenue(int erreur_du_nom, const EtatFichier& du_nom, int erreur_du_tenu,
                         const EtatFichier& tenu) {
  if (erreur_du_tenu != 0) return true;
  if (erreur_du_nom != 0) return false;
  if (du_nom.identite.dispositif != tenu.identite.dispositif || du_nom.identite.inode != tenu.identite.inode) {
    return false;
  }
  return tenu.liens > 0;
}

namespace {

// Vrai quand le nom `chemin` mène encore au fichier que tient `verrou`.
bool nom_mene_au_verrou(const char* chemin, const Verrou& verrou) {
  EtatFichier du_nom, tenu;
  const int erreur_du_tenu = etat_du_verrou(verrou, tenu);
  const int erreur_du_nom = etat_du_chemin(chemin, du_nom);
  return entree_encore_tenue(erreur_du_nom, du_nom, erreur_du_tenu, tenu);
}

// Ce qui reste d'une attente de `attente_max_ms` commencée à `debut`.
int32_t reste_de(int32_t attente_max_ms, int64_t debut) {
  if (attente_max_ms == ATTENTE_SANS_FIN) return ATTENTE_SANS_FIN;
  return static_cast<int32_t>(std::max<int64_t>(attente_max_ms - (instant_ms() - debut), 0));
}

}  // namespace

DossierTenu dossier_tenu(VerrousDepart& verrous, int rang) {
  if (verrous.echecs[rang].echoue()) return {nullptr, nullptr, verrous.echecs[rang]};
  return {&verrous.dossiers[rang], &verrous.journaux[rang], {}};
}

int prendre_verrous(VerrousDepart& verrous, int32_t attente_max_ms) {
  // Les rangs dans l'ordre des identités (tri par insertion : deux au plus).
  int ordre[DOSSIERS_DEPART_MAX];
  for (int i = 0; i < verrous.nb; ++i) {
    int k = i;
    for (; k > 0 && avant(verrous.identites[i], verrous.identites[ordre[k - 1]]); --k) {
      ordre[k] = ordre[k - 1];
    }
    ordre[k] = i;
  }
  const int64_t debut = instant_ms();
  for (int k = 0; k < verrous.nb; ++k) {
    const int i = ordre[k];
    if (verrous.tenus[i] || verrous.echecs[i].echoue()) continue;
    const int numero_erreur = verrouiller(verrous.verrous[i], reste_de(attente_max_ms, debut));
    if (numero_erreur == ETIMEDOUT) return ETIMEDOUT;
    if (numero_erreur != 0) {
      fermer(verrous.verrous[i]);
      fermer(verrous.dossiers[i]);
      verrous.echecs[i] = echec_systeme(ETAPE_VERROU, OPERATION_VERROUILLER, numero_erreur);
      verrous.echecs[i].chemin = verrous.chemins[i];
      continue;
    }
    // Le verrou accordé, son entrée retirée ou remplacée entre-temps : il
    // n'exclut plus personne ; repris sur ce que le nom désigne maintenant
    // (créé au besoin), autant de fois qu'il le faut.
    if (!nom_mene_au_verrou(verrous.chemins[i], verrous.verrous[i])) {
      verrous.echecs[i] = ouvrir_ou_creer(verrous, i);
      if (verrous.echecs[i].echoue()) fermer(verrous.dossiers[i]);
      --k;
      continue;
    }
    verrous.tenus[i] = true;
    verrous.journaux[i] = JournalTenu{};
    verrous.journaux[i].verrou = &verrous.verrous[i];
    verrous.journaux[i].chemin = verrous.chemins[i];
    lire_journal_tenu(verrous.journaux[i]);
    // Le verrou tenu, le dossier revu : sur un partage réseau, la relecture
    // qui suit trouve par son nom le fichier que l'autre machine vient
    // d'écrire. Un échec n'empêche rien : la relecture vérifie encore ce
    // qu'elle ouvre (donnees/fichiers.h).
    revalider_dossier(verrous.dossiers[i]);
  }
  return 0;
}

bool verrous_attendus_sur_un_partage(const VerrousDepart& verrous) {
  for (int i = 0; i < verrous.nb; ++i) {
    if (!verrous.tenus[i] && !verrous.echecs[i].echoue() && sur_un_partage_reseau(verrous.chemins[i])) return true;
  }
  return false;
}

void lacher_verrous(VerrousDepart& verrous) {
  for (int i = 0; i < verrous.nb; ++i) {
    fermer(verrous.verrous[i]);
    fermer(verrous.dossiers[i]);
    verrous.tenus[i] = false;
  }
}

bool ouvrir_verrou_de_lecture(VerrouDeLecture& lecture, const char* fichier) {
  char cible[LONGUEUR_CHEMIN_MAX];
  if (resoudre_liens(fichier, cible).echoue() || !chemin_du_verrou(cible, lecture.chemin)) return false;
  return ouvrir_verrou_en_lecture(lecture.chemin, lecture.verrou, lecture.identite) == 0;
}

int prendre_verrou_de_lecture(VerrouDeLecture& lecture, int32_t attente_max_ms) {
  const int64_t debut = instant_ms();
  while (lecture.verrou.ouvert()) {
    const int numero_erreur = verrouiller_en_partage(lecture.verrou, reste_de(attente_max_ms, debut));
    if (numero_erreur == ETIMEDOUT) return ETIMEDOUT;
    if (numero_erreur != 0) {
      fermer(lecture.verrou);
      return numero_erreur;
    }
    if (nom_mene_au_verrou(lecture.chemin, lecture.verrou)) {
      lecture.tenu = true;
      return 0;
    }
    // Repris sur la nouvelle entrée ; plus d'entrée : lu sans verrou, sans la créer.
    if (const int erreur = ouvrir_verrou_en_lecture(lecture.chemin, lecture.verrou, lecture.identite);
        erreur != 0) {
      return erreur;
    }
  }
  return EBADF;
}

bool verrou_de_lecture_sur_un_partage(const VerrouDeLecture& lecture) {
  return sur_un_partage_reseau(lecture.chemin);
}

void lacher_verrou_de_lecture(VerrouDeLecture& lecture) {
  fermer(lecture.verrou);
  lecture.tenu = false;
}

namespace {

// Le journal que tient maintenant le fichier verrou de `tenu` dans `journal` ;
// rend 0 ou le numéro d'erreur de la lecture.
int relire_fichier_verrou(JournalTenu& tenu, Journal& journal) {
  char octets[TAILLE_JOURNAL_MAX];
  size_t lus = 0;
  journal = {};
  if (const int numero_erreur = lire_verrou(*tenu.verrou, octets, sizeof octets, lus); numero_erreur != 0) {
    return numero_erreur;
  }
  // Plus long que tout journal écrit : ce n'en est pas un.
  if (lus < sizeof octets) lire_journal({octets, lus}, journal);
  return 0;
}

}  // namespace

void lire_journal_tenu(JournalTenu& tenu) {
  tenu.regarde = relire_fichier_verrou(tenu, tenu.journal) == 0;
  tenu.vu = tenu.journal.lu;
  tenu.compteur_vu = tenu.journal.compteur;
}

EchecDonnees ecrire_journal_tenu(JournalTenu& tenu, bool forcer) {
  if (tenu.verrou == nullptr) return {};
  Journal present;
  if (relire_fichier_verrou(tenu, present) == 0) {
    if (tenu.regarde && (present.lu != tenu.vu || present.compteur != tenu.compteur_vu)) {
      return {ETAPE_JOURNAL, CAUSE_VERROU_PERDU, OPERATION_AUCUNE, 0};
    }
    tenu.regarde = true;
    tenu.vu = present.lu;
    tenu.compteur_vu = present.compteur;
  }
  tenu.journal.lu = true;
  tenu.journal.compteur = tenu.compteur_vu + 1;
  char texte[TAILLE_JOURNAL_MAX];
  const size_t taille = ecrire_journal(tenu.journal, texte);
  if (const int numero_erreur = ecrire_verrou(*tenu.verrou, texte, taille); numero_erreur != 0) {
    // Ce qu'il tient maintenant n'est plus sûr : le prochain regard en décidera.
    tenu.regarde = false;
    EchecDonnees echec = echec_systeme(ETAPE_JOURNAL, OPERATION_ECRIRE_VERROU, numero_erreur);
    echec.chemin = tenu.chemin;
    return echec;
  }
  tenu.vu = true;
  tenu.compteur_vu = tenu.journal.compteur;
  if (forcer) {
    if (const int numero_erreur = forcer_verrou(*tenu.verrou); numero_erreur != 0) {
      EchecDonnees echec = echec_systeme(ETAPE_JOURNAL, OPERATION_FORCER_VERROU, numero_erreur);
      echec.chemin = tenu.chemin;
      return echec;
    }
  }
  return {};
}
