// Où s'écrit vraiment un fichier de données : le bout de sa chaîne de liens
// symboliques, et les verrous des dossiers que les sauvegardes d'un départ touchent.
#pragma once

#include "donnees/echec.h"
#include "donnees/journal.h"
#include "plateforme/plateforme.h"

// Met dans `cible` le chemin du fichier auquel mène `chemin` en suivant ses
// liens symboliques (un lien pendant mène à sa cible, qui n'existe pas encore).
// Rend un échec à l'étape ETAPE_LIENS : ELOOP pour une boucle de liens,
// ENAMETOOLONG, ou l'échec de lire_lien autre qu'une absence.
EchecDonnees resoudre_liens(const char* chemin, char (&cible)[LONGUEUR_CHEMIN_MAX]);

// Dossiers qu'un départ peut avoir à verrouiller : un par table enregistrée.
constexpr int DOSSIERS_DEPART_MAX = 2;

// Nom du fichier qui porte le verrou des sauvegardes, dans le dossier de
// chaque fichier de données.
constexpr char NOM_VERROU[] = "verrou";

// Met dans `chemin` le fichier verrou du dossier qui contient `fichier` :
// "<dossier>/verrou", ou "verrou" dans le dossier courant. Faux, `chemin`
// indéfini, quand il ne tiendrait pas dans LONGUEUR_CHEMIN_MAX octets.
bool chemin_du_verrou(const char* fichier, char (&chemin)[LONGUEUR_CHEMIN_MAX]);

// Le journal d'un dossier dont le verrou est tenu (donnees/journal.h) : lu par
// la poignée verrouillée dès le verrou pris, changé par chaque remplacement,
// réécrit par lui.
struct JournalTenu {
  Verrou* verrou = nullptr;  // la poignée verrouillée ; nul : pas de journal à tenir
  const char* chemin = nullptr;  // le fichier verrou, nommé par un échec de son écriture
  Journal journal;           // tel que les remplacements de ce départ le laissent
  // Ce que le fichier verrou tenait au dernier regard : son journal (lu) et
  // son compteur. Une autre valeur plus tard : une autre sauvegarde est passée.
  bool vu = false;
  uint64_t compteur_vu = 0;
  bool regarde = false;  // le fichier verrou a pu être lu au moins une fois
  // Dite une fois quand un remplacement attend que son nom se libère (nul : rien).
  void (*annoncer_attente)(const char* cible) = nullptr;
};

// Lit le journal du fichier verrou tenu dans `tenu` ; un fichier vide,
// illisible, trop long ou d'un autre format donne un journal non lu.
void lire_journal_tenu(JournalTenu& tenu);

// Réécrit le journal de `tenu`, son compteur avancé, et le force sur le disque
// si `forcer`. Le fichier verrou est d'abord relu : un compteur qui n'est plus
// celui du dernier regard dit qu'une autre sauvegarde a écrit pendant que ce
// départ croyait tenir le verrou (un verrou perdu au redémarrage d'un
// serveur) : rien n'est écrit, échec CAUSE_VERROU_PERDU (une relecture
// impossible ne prouve rien et laisse écrire). Rend l'échec (ETAPE_JOURNAL).
EchecDonnees ecrire_journal_tenu(JournalTenu& tenu, bool forcer);

// Les verrous exclusifs des sauvegardes d'un départ, un par fichier verrou
// distinct (même dispositif et même inode : le même fichier, par quelque
// chemin qu'on y arrive, lien, montage ou lettre de lecteur), posés dans
// l'ordre de leurs identités : deux sessions qui en veulent plusieurs les
// prennent dans le même ordre et ne s'attendent jamais l'une l'autre en rond.
// Chacun garde aussi son dossier ouvert, pour le forcer sur le disque après
// le renommage. Les verrous tombent à la destruction, ou par lacher_verrous.
struct VerrousDepart {
  int nb = 0;
  Dossier dossiers[DOSSIERS_DEPART_MAX];
  Verrou verrous[DOSSIERS_DEPART_MAX];
  Identite identites[DOSSIERS_DEPART_MAX];  // des fichiers verrous
  JournalTenu journaux[DOSSIERS_DEPART_MAX];  // lus dès le verrou pris
  char chemins[DOSSIERS_DEPART_MAX][LONGUEUR_CHEMIN_MAX];  // des fichiers verrous, tels que nommés
  bool tenus[DOSSIERS_DEPART_MAX] = {};
  // Verrou impossible (ETAPE_VERROU, le chemin du fichier verrou dans
  // l'échec) : dossier et verrou fermés, rien ne s'enregistre sous ce rang.
  EchecDonnees echecs[DOSSIERS_DEPART_MAX];
};

// Ajoute à `verrous` le dossier qui contient `cible` et son fichier verrou
// (NOM_VERROU, créé au besoin), ouverts mais pas encore verrouillés, à moins
// que ce fichier verrou n'y soit déjà ; rend son rang dans `verrous`, qui ne
// change plus. Un fichier verrou qui ne peut être ouvert ni créé a quand même
// son rang, avec son échec dans `echecs`. Quand le dossier lui-même ne
// s'ouvre pas (ETAPE_CREATION : le temporaire n'y serait pas créé non plus),
// rend -1 et met l'échec dans `echec`.
int ajouter_dossier_de(VerrousDepart& verrous, const char* cible, EchecDonnees& echec);

// Le dossier d'un rang de `verrous`, les verrous pris : ouvert, avec son
// journal, ou l'échec de son verrou (ETAPE_VERROU), auquel cas rien ne
// s'enregistre sous ce rang.
struct DossierTenu {
  const Dossier* dossier = nullptr;
  JournalTenu* journal = nullptr;
  EchecDonnees echec;
};
DossierTenu dossier_tenu(VerrousDepart& verrous, int rang);

// Pose, dans l'ordre des identités, les verrous de `verrous` qui ne sont ni
// tenus ni en échec, en attendant qu'une autre session lâche les siens au plus
// `attente_max_ms` millisecondes en tout (ATTENTE_SANS_FIN : sans limite).
// Aucun signal n'est retenu pendant l'attente. Un verrou impossible est noté
// dans `echecs` et les autres sont pris quand même. Rend 0 quand chacun est
// tenu ou en échec, ETIMEDOUT quand l'attente a duré `attente_max_ms`
// (rappeler pour attendre encore : les verrous déjà tenus le restent).
int prendre_verrous(VerrousDepart& verrous, int32_t attente_max_ms);

// Vrai quand l'un des verrous de `verrous` qui ne sont pas encore tenus est
// sur un partage réseau, où un poste éteint peut le tenir longtemps.
bool verrous_attendus_sur_un_partage(const VerrousDepart& verrous);

// Lâche tous les verrous : fichiers verrous et dossiers sont fermés.
void lacher_verrous(VerrousDepart& verrous);

// Vrai quand le verrou tenu l'est encore sur l'entrée que son nom désigne :
// le nom mène au fichier verrouillé (`erreur_du_nom` 0, même dispositif et
// même inode dans `du_nom` et `tenu`), qui a encore au moins un lien. Un nom
// retiré ou remplacé pendant qu'on attendait ou tenait le verrou rend faux :
// ce verrou n'exclut plus personne, il est à reprendre sur ce que le nom
// désigne maintenant. Un état qui n'a pu être lu que pour le fichier tenu
// (`erreur_du_tenu`) ne dit rien : vrai.
bool entree_encore_tenue(int erreur_du_nom, const EtatFichier& du_nom, int erreur_du_tenu,
                         const EtatFichier& tenu);

// Le verrou partagé qu'une lecture d'un fichier de données tient pendant que
// le fichier est ouvert : aucune sauvegarde ne le remplace pendant ce temps.
struct VerrouDeLecture {
  Verrou verrou;
  Identite identite;
  char chemin[LONGUEUR_CHEMIN_MAX] = {};  // le fichier verrou
  bool tenu = false;
};

// Ouvre en lecture, sans jamais le créer, le fichier verrou du dossier où
// mène `fichier` au bout de ses liens. Faux quand il manque ou ne s'ouvre
// pas (dossier en lecture seule, entrée qui n'est pas un fichier ordinaire) :
// la lecture se fait alors sans verrou, comme une session qui ne fait que
// regarder n'écrit rien.
bool ouvrir_verrou_de_lecture(VerrouDeLecture& lecture, const char* fichier);

// Pose le verrou partagé de `lecture`, ouvert, en attendant qu'une
// sauvegarde lâche l'exclusif au plus `attente_max_ms` millisecondes
// (ATTENTE_SANS_FIN : sans limite), repris sur la nouvelle entrée si son nom
// a changé entre-temps. Rend 0 quand il est tenu, ETIMEDOUT (rappeler pour
// attendre encore), ou le numéro d'erreur d'un verrou impossible, qui est
// alors fermé : la lecture se fait sans verrou.
int prendre_verrou_de_lecture(VerrouDeLecture& lecture, int32_t attente_max_ms);

// Vrai quand le verrou de `lecture` est sur un partage réseau.
bool verrou_de_lecture_sur_un_partage(const VerrouDeLecture& lecture);

// Lâche le verrou partagé, s'il est tenu ou ouvert.
void lacher_verrou_de_lecture(VerrouDeLecture& lecture);
