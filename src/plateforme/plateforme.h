// Couche du système : la seule porte du programme vers le système d'exploitation
// (fichiers, verrou des sauvegardes, signaux, terminal), sous la console et les données.
//
// Chaque opération qui peut échouer renvoie 0 ou le numéro d'erreur du système
// (une valeur de errno : ENOENT, EIO, ...), qu'elle ne signale jamais elle-même ;
// errno n'est pas à lire après coup. Un appel interrompu par un signal (EINTR)
// est repris à l'intérieur de la couche. Aucun type du système n'apparaît ici :
// les poignées sont des valeurs opaques que seule la mise en œuvre comprend
// (plateforme_posix.cpp, plateforme_windows.cpp et console_windows.cpp,
// derrière ce même en-tête).
#pragma once

#include <cstddef>
#include <cstdint>

// Plus long chemin que le programme manie, zéro final compris.
constexpr int LONGUEUR_CHEMIN_MAX = 4096;

// Attente sans limite de durée, pour verrouiller.
constexpr int32_t ATTENTE_SANS_FIN = -1;

// Lecture à la position courante du fichier, pour lire.
constexpr int64_t POSITION_COURANTE = -1;

// ---------------------------------------------------------------------------
// Les opérations de fichier, nommées : ce qu'un appelant dit avoir échoué, et
// ce que voit l'observateur des tests (plateforme/observation.h).
enum OperationSysteme {
  OPERATION_AUCUNE,  // pas une opération du système
  OPERATION_OUVRIR_EN_LECTURE,
  OPERATION_ETAT_DU_CHEMIN,
  OPERATION_LIRE_LIEN,
  OPERATION_LIRE,
  OPERATION_ATTENDRE_LECTURE,
  OPERATION_ECRIRE,
  OPERATION_COPIER,
  OPERATION_CREER,
  OPERATION_CHANGER_DROITS,
  OPERATION_CHANGER_PROPRIETAIRE,
  OPERATION_FORCER,
  OPERATION_FERMER,
  OPERATION_REMPLACER,
  OPERATION_EFFACER,
  OPERATION_OUVRIR_DOSSIER,
  OPERATION_IDENTITE_DU_DOSSIER,
  OPERATION_VERROUILLER,
  OPERATION_FORCER_DOSSIER,
  OPERATION_CREER_DOSSIER,
  OPERATION_CHEMIN_CANONIQUE,
  OPERATION_OUVRIR_VERROU,
  OPERATION_CREER_VERROU,
  OPERATION_REVALIDER_DOSSIER,
  OPERATION_VERROUILLER_EN_PARTAGE,
  OPERATION_ETAT_DU_VERROU,
  OPERATION_LIRE_VERROU,
  OPERATION_ECRIRE_VERROU,
  OPERATION_FORCER_VERROU,
  OPERATION_LISTER_DOSSIER,
  NOMBRE_OPERATIONS,
};

// ---------------------------------------------------------------------------
// Poignées

// Un fichier ouvert, désigné sans être possédé : ce que reçoivent les
// lectures et les écritures. -1 : aucun fichier.
struct Poignee {
  intptr_t valeur = -1;
};

// Accès de la mise en œuvre aux poignées que possèdent Fichier et Dossier ;
// défini par elle seule.
struct AccesPlateforme;

// Un fichier ouvert et possédé : un seul propriétaire le ferme, il n'est
// jamais copié. Fermé à sa destruction (l'échec éventuel de la fermeture est
// alors perdu : fermer le dit, pour qui veut le savoir).
class Fichier {
 public:
  Fichier() = default;
  ~Fichier();
  Fichier(const Fichier&) = delete;
  Fichier& operator=(const Fichier&) = delete;

  bool ouvert() const { return valeur_ != -1; }
  Poignee poignee() const { return {valeur_}; }

  // Ferme le fichier tenu, s'il y en a un, et prend celui de `autre`, qui
  // reste sans fichier.
  void prendre(Fichier& autre);

 private:
  friend struct AccesPlateforme;
  intptr_t valeur_ = -1;
};

// Ferme `fichier` s'il est ouvert ; il est fermé dans tous les cas. Renvoie 0
// ou le numéro d'erreur de la fermeture (une écriture différée qui échoue).
int fermer(Fichier& fichier);

// L'entrée, la sortie et la sortie d'erreur standard du processus, jamais
// fermées par le programme.
Poignee poignee_entree_standard();
Poignee poignee_sortie_standard();
Poignee poignee_erreur_standard();

// ---------------------------------------------------------------------------
// Processus

// À appeler au lancement, avant toute lecture ou écriture : une sortie fermée
// ou une limite de taille de fichier font échouer l'écriture (EPIPE, EFBIG)
// au lieu de tuer le processus (SIGPIPE et SIGXFSZ ignorés) ; là où le
// système distingue texte et octets, les flux standard passent en octets.
// Sous Windows, tient aussi jusqu'à la fin du processus un mutex nommé
// (plateforme_windows.cpp) : l'installeur et le désinstalleur y voient qu'un
// comptoir tourne et refusent de remplacer ou d'effacer boutique.exe.
void preparer_le_processus();

// Termine le processus avec `statut` : le seul point de sortie du programme.
// Là où une fenêtre de console a été ouverte pour le programme seul (lancé
// depuis un raccourci ou l'explorateur de Windows) et où ses flux standard
// sont tous cette console, écrit d'abord une invite et attend Entrée, la fin
// de l'entrée ou la fermeture de la fenêtre : le dernier message reste
// lisible. Le statut ne change pas ; ailleurs, termine tout de suite.
[[noreturn]] void quitter_le_processus(int statut);

// Plus de fichier core, et plus d'inspection de la mémoire du processus par
// les autres processus du même utilisateur (prctl PR_SET_DUMPABLE) ; là où le
// système n'a rien de tel, ne fait rien.
void rendre_non_copiable();

// Efface `taille` octets à `octets` d'une façon que le compilateur ne retire
// pas (explicit_bzero) : un secret comparé ne reste pas en mémoire.
void effacer_secret(void* octets, size_t taille);

// Attend `millisecondes`, en reprenant l'attente après un signal qui l'interrompt.
void patienter(int32_t millisecondes);

// Remplit les `taille` octets à `octets` depuis la source aléatoire du
// système, en attendant au besoin qu'elle soit prête. Renvoie 0 ou le numéro
// d'erreur.
int tirer_au_hasard(void* octets, size_t taille);

// Texte du système pour le numéro d'erreur `numero_erreur` (strerror), celui
// des messages du programme ; valable jusqu'à l'appel suivant.
const char* texte_d_erreur(int numero_erreur);

// Prend dans l'environnement la langue et le codage des textes du système
// (texte_d_erreur) : ceux de l'utilisateur quand leur codage est UTF-8, comme
// les textes du programme ; sinon, ou sans locale utilisable, ceux de "C".
// L'écriture des nombres ne change pas. À appeler au lancement, après
// preparer_le_processus ; là où le système n'a rien de tel, ne fait rien.
void adopter_la_langue_du_systeme();

// Instant d'une horloge qui ne recule jamais, en millisecondes : de quoi
// mesurer une attente, pas dater.
int64_t instant_ms();

// ---------------------------------------------------------------------------
// État d'un fichier

enum GenreFichier {
  GENRE_ORDINAIRE,
  GENRE_DOSSIER,
  GENRE_SPECIAL,  // tube, périphérique, socket...
};

// Ce qui distingue une version d'un fichier d'une autre : le même fichier, de
// même taille, ni modifié ni touché depuis.
struct Identite {
  uint64_t dispositif = 0, inode = 0;
  int64_t taille = 0;
  int64_t modification_ns = 0, changement_ns = 0;

  bool operator==(const Identite&) const = default;
};

struct EtatFichier {
  GenreFichier genre = GENRE_ORDINAIRE;
  Identite identite;
  uint32_t droits = 0;        // bits de droits (07777), 0 là où le système n'en a pas
  uint32_t proprietaire = 0;  // utilisateur et groupe propriétaires, 0 là où le système n'en a pas
  uint32_t groupe = 0;
  // Noms qui mènent au fichier ; 0 : effacé, ou remplacé par un renommage,
  // depuis qu'il a été trouvé (un partage réseau peut encore en montrer une
  // version ainsi remplacée par une autre machine).
  uint32_t liens = 1;
};

// Remplit `etat` pour le fichier au bout de `chemin` (liens suivis), sans
// l'ouvrir. Renvoie 0 ou le numéro d'erreur (ENOENT : rien à ce chemin).
int etat_du_chemin(const char* chemin, EtatFichier& etat);

// Si `chemin` est lui-même un lien symbolique, met sa cible telle qu'écrite
// dans `cible` (zéro final compris, au plus `capacite` octets) et sa longueur
// dans `longueur` ; sinon met -1 dans `longueur`. Renvoie 0 ou le numéro
// d'erreur (ENOENT : rien à ce chemin ; ENAMETOOLONG : cible trop longue).
// Là où le système n'a pas de liens, `longueur` vaut toujours -1.
int lire_lien(const char* chemin, char* cible, size_t capacite, int64_t& longueur);

// ---------------------------------------------------------------------------
// Lecture et écriture

// Ouvre `chemin` en lecture dans `fichier`, sans attendre (un tube sans
// écrivain ou un périphérique ne bloquent pas l'ouverture ni les lectures),
// sans le transmettre aux programmes lancés, et remplit `etat` du fichier
// ouvert. Un dossier ou un fichier spécial est ouvert aussi : `etat.genre` le
// dit, à l'appelant de ne pas le lire. Le fichier que tenait `fichier` est
// d'abord fermé. Renvoie 0 ou le numéro d'erreur ; `fichier` reste alors
// fermé (ENOENT : rien à ce chemin ; ENXIO : socket ou périphérique sans pilote).
int ouvrir_en_lecture(const char* chemin, Fichier& fichier, EtatFichier& etat);

// Un seul appel de lecture : au plus `taille` octets de `source`, à
// `position` (sans déplacer la position courante) ou à la position courante
// (POSITION_COURANTE, qui avance alors), dans `octets` ; leur nombre dans
// `lus`, 0 en fin de fichier. Renvoie 0 ou le numéro d'erreur, `lus` valant
// alors 0 ; EAGAIN quand `source`, non bloquant, n'a rien à donner (voir
// attendre_lecture).
int lire(Poignee source, int64_t position, void* octets, size_t taille, size_t& lus);

// Attend que `source` ait de quoi être lu (ou soit à sa fin). Renvoie 0 ou le
// numéro d'erreur.
int attendre_lecture(Poignee source);

// Écrit les `taille` octets entiers dans `destination` : reprend après une
// écriture partielle, attend qu'une destination non bloquante pleine se vide
// (EAGAIN), et compte comme une erreur (EIO) une écriture qui n'écrit rien.
// Renvoie 0 ou le numéro d'erreur ; ce qui précède l'échec a pu être écrit.
int ecrire_tout(Poignee destination, const void* octets, size_t taille);

// Ajoute à `destination` les octets [debut, fin) de `source`, copiés dans le
// système quand il le sait (copy_file_range), sinon par blocs. Un fichier
// source plus court que `fin` arrête la copie à sa fin, sans erreur. Renvoie 0
// ou le numéro d'erreur.
int copier_plage(Poignee source, int64_t debut, int64_t fin, Poignee destination);

// Crée `chemin`, qui ne doit pas exister, et l'ouvre en écriture dans
// `fichier` (fermant celui qu'il tenait) ; ses droits sont `droits` moins le
// masque du processus. Renvoie 0 ou le numéro d'erreur, `fichier` restant
// alors fermé (EEXIST : le chemin existe déjà).
int creer_exclusif(const char* chemin, Fichier& fichier, uint32_t droits = 0666);

// Pour changer_proprietaire : l'utilisateur propriétaire reste celui qu'il est.
constexpr uint32_t PROPRIETAIRE_INCHANGE = UINT32_MAX;

// Donne au fichier ouvert les droits `droits` (07777), ou pour
// changer_proprietaire l'utilisateur (PROPRIETAIRE_INCHANGE : le même) et le
// groupe (un refus du système est rendu comme les autres erreurs, à
// l'appelant d'en décider). Là où le système n'a rien de tel, ne font rien et
// renvoient 0.
int changer_droits(Poignee fichier, uint32_t droits);
int changer_proprietaire(Poignee fichier, uint32_t proprietaire, uint32_t groupe);

// Force sur le disque ce qui a été écrit dans le fichier (fsync). Renvoie 0
// ou le numéro d'erreur.
int forcer(Poignee fichier);

// Renomme `source` en `cible` d'un seul coup : un lecteur voit l'ancien
// fichier `cible` entier ou le nouveau entier, jamais rien entre les deux.
// Renvoie 0 ou le numéro d'erreur ; rien n'a changé en cas d'échec.
int remplacer(const char* source, const char* cible);

// Efface le fichier `chemin`. Renvoie 0 ou le numéro d'erreur (ENOENT : il
// n'existait pas).
int effacer(const char* chemin);

// Crée le dossier `chemin`, droits 0777 moins le masque du processus. Renvoie
// 0 ou le numéro d'erreur (EEXIST : le chemin existe déjà).
int creer_dossier(const char* chemin);

// ---------------------------------------------------------------------------
// Dossiers

// Un dossier ouvert et possédé, pour forcer sur le disque ses entrées après un
// renommage ; fermé à sa destruction.
class Dossier {
 public:
  Dossier() = default;
  ~Dossier();
  Dossier(const Dossier&) = delete;
  Dossier& operator=(const Dossier&) = delete;

  bool ouvert() const { return valeur_ != -1; }

 private:
  friend struct AccesPlateforme;
  intptr_t valeur_ = -1;
};

// Ouvre le dossier `chemin` dans `dossier` (fermant celui qu'il tenait).
// Renvoie 0 ou le numéro d'erreur.
int ouvrir_dossier(const char* chemin, Dossier& dossier);

// Met dans `canonique` (au plus `capacite` octets, zéro final compris) le
// chemin absolu du dossier `chemin`, sans lien symbolique, ni "." ni "..".
// Deux chemins canoniques différents peuvent encore mener au même dossier (un
// montage) : identite_du_dossier le dit. Renvoie 0 ou le numéro d'erreur
// (ENAMETOOLONG : `capacite` ne suffit pas).
int chemin_canonique(const char* chemin, char* canonique, size_t capacite);

// Identité du dossier ouvert (dispositif et inode : deux chemins du même
// dossier ont la même). Renvoie 0 ou le numéro d'erreur.
int identite_du_dossier(const Dossier& dossier, Identite& identite);

// Force sur le disque les entrées du dossier (un renommage fait dedans).
// Renvoie 0 ou le numéro d'erreur (EINVAL ou ENOTSUP : le système de
// fichiers ne sait pas forcer un dossier).
int forcer_dossier(const Dossier& dossier);

// Fait revoir au système les entrées du dossier ouvert : sur un partage
// réseau, un nom qu'une autre machine a remplacé mène ensuite au nouveau
// fichier plutôt qu'à celui que le client gardait en cache (NFS : l'ouverture
// du dossier lui-même redemande ses attributs au serveur). Renvoie 0 ou le
// numéro d'erreur ; là où le système n'a pas ce cache, ne fait rien.
int revalider_dossier(const Dossier& dossier);

// Ferme le dossier s'il est ouvert.
void fermer(Dossier& dossier);

// ---------------------------------------------------------------------------
// Partages réseau

// Ce qu'un partage réseau, par les options de son montage, retire aux
// garanties d'une sauvegarde faite par plusieurs machines : relire sous le
// verrou la dernière version écrite, et que ce verrou exclue les autres machines.
enum ReservePartage {
  RESERVE_AUCUNE,            // disque local, ou partage monté sans option qui nuise
  RESERVE_LECTURE_ANCIENNE,  // une relecture peut rendre une version déjà remplacée ailleurs
  RESERVE_VERROU_LOCAL,      // le verrou ne vaut que pour les processus de cette machine
  RESERVE_VERROU_SANS_OPTION,  // de même, faute de l'option `option` (SMB sans « nolease »)
  RESERVE_VERROU_FUSE,         // de même : un montage FUSE (sshfs, smb:// d'un gestionnaire de fichiers)
};

struct ReserveDuDossier {
  ReservePartage reserve = RESERVE_AUCUNE;
  const char* option = "";  // l'option en cause (ou qui manque), telle que le système l'écrit ("nocto")
};

// Remplit `reserve` pour le système de fichiers du dossier qui contient le
// fichier `chemin` (qui peut ne pas exister) ; sous Linux, d'après les options
// de son montage (/proc/self/mountinfo). N'échoue jamais : ce qui ne peut être
// su (pas de table des montages, dossier introuvable) compte comme
// RESERVE_AUCUNE, et là où le système n'a rien de tel (Windows, dont les
// partages gardent leurs verrous et leurs versions au serveur), c'est toujours
// RESERVE_AUCUNE.
void reserve_du_dossier(const char* chemin, ReserveDuDossier& reserve);

// Vrai quand le dossier qui contient le fichier `chemin` (qui peut ne pas
// exister) est sur un partage réseau (POSIX : NFS, SMB, d'après la même table
// des montages que reserve_du_dossier), où un fichier qu'une autre machine
// remplace peut manquer un instant à son nom. Faux en cas de doute, et là où
// le système ne le dit pas.
bool sur_un_partage_reseau(const char* chemin);

// ---------------------------------------------------------------------------
// Verrou des sauvegardes

// Le fichier ordinaire, vide, qui porte le verrou des sauvegardes d'un
// dossier : un verrou exclusif sur son premier octet, que voient tous les
// processus de la machine, ceux des deux systèmes (POSIX : verrou de
// description de fichier ouverte, F_OFD_SETLK ; Windows : LockFileEx) et, à
// travers un partage qui garde les verrous d'octets (NFS, SMB), ceux des
// autres machines. Le verrou tombe quand le fichier est fermé (à sa
// destruction, ou quand le processus meurt) ; fermer un autre descripteur du
// même fichier ne le lâche pas.
class Verrou {
 public:
  Verrou() = default;
  ~Verrou();
  Verrou(const Verrou&) = delete;
  Verrou& operator=(const Verrou&) = delete;

  bool ouvert() const { return valeur_ != -1; }

 private:
  friend struct AccesPlateforme;
  intptr_t valeur_ = -1;
};

// Ouvre le fichier verrou `chemin`, qui existe déjà, dans `verrou` (fermant
// celui qu'il tenait), sans le verrouiller, et met dans `identite` son
// dispositif et son inode (sous Windows : numéro de série du volume et index
// du fichier), les mêmes par tout chemin qui y mène. Une entrée qui n'est pas
// un fichier ordinaire est refusée avant d'être ouverte (aucun périphérique
// ni tube n'est ouvert). Renvoie 0 ou le numéro d'erreur, `verrou` restant
// alors fermé (ENOENT : rien à ce chemin ; EISDIR : un dossier ; EINVAL : un
// autre fichier qui n'est pas ordinaire).
int ouvrir_verrou(const char* chemin, Verrou& verrou, Identite& identite);

// Comme ouvrir_verrou, de quoi poser le verrou partagé d'une session qui ne
// fait que lire : en lecture-écriture comme l'exclusif là où c'est permis
// (rien n'y est écrit), sinon en lecture seulement (un dossier
// en lecture seule où le fichier verrou existe).
int ouvrir_verrou_en_lecture(const char* chemin, Verrou& verrou, Identite& identite);

// Comme ouvrir_verrou, mais crée le fichier `chemin`, qui ne doit pas exister
// (EEXIST sinon). Sous POSIX, il est lisible et inscriptible par tous (0666,
// masque du processus ignoré : toute session qui peut enregistrer dans le
// dossier peut prendre son verrou, quel que soit l'utilisateur qui l'a créé) ;
// sous Windows, caché, avec les droits hérités du dossier et la lecture et
// l'écriture pour tous (sous Wine, 0666 sur le système hôte). Il n'est
// jamais effacé.
int creer_verrou(const char* chemin, Verrou& verrou, Identite& identite);

// Pose le verrou exclusif de `verrou`, en attendant qu'un autre le lâche : au
// plus `attente_max_ms` millisecondes, ou sans fin (ATTENTE_SANS_FIN).
//  - Sans fin sur un disque local, l'attente est celle du système : le verrou
//    va au premier qui l'attend.
//  - Bornée, ou sans fin sur un partage réseau (POSIX : NFS, SMB), dont
//    l'attente dans le noyau dépend de rappels du serveur qui peuvent ne
//    jamais venir, elle se fait par essais espacés, sans minuterie ni signal,
//    quel que soit le masque des signaux hérité.
// Les signaux ne sont pas retenus pendant l'attente : un signal de fin y
// termine le processus comme ailleurs. Renvoie 0 quand le verrou est tenu,
// ETIMEDOUT quand l'attente a duré `attente_max_ms` sans l'obtenir (rappeler
// pour attendre encore), ou le numéro d'erreur (ENOLCK, EOPNOTSUPP, EINVAL :
// le système de fichiers ne garde pas de tels verrous).
int verrouiller(Verrou& verrou, int32_t attente_max_ms);

// Comme verrouiller, mais le verrou partagé des lectures (POSIX : F_RDLCK ;
// Windows : LockFileEx sans LOCKFILE_EXCLUSIVE_LOCK) sur le même octet : des
// lecteurs le tiennent ensemble, aucun pendant qu'une sauvegarde tient
// l'exclusif. Même attente, mêmes résultats. Ne se pose pas sur un fichier
// verrou dont ce même `verrou` tient déjà l'exclusif (il le remplacerait).
int verrouiller_en_partage(Verrou& verrou, int32_t attente_max_ms);

// Remplit `etat` pour le fichier verrou ouvert (son identité, ses liens) :
// de quoi vérifier que son nom y mène encore. Renvoie 0 ou le numéro d'erreur.
int etat_du_verrou(const Verrou& verrou, EtatFichier& etat);

void fermer(Verrou& verrou);

// Le contenu du fichier verrou, lu et écrit par sa poignée (celle qui tient
// le verrou : le journal des sauvegardes, donnees/journal.h). lire_verrou met
// au plus `taille` octets depuis le début dans `octets`, leur nombre dans
// `lus` (le fichier plus long est coupé : `lus` vaut `taille`) ;
// ecrire_verrou remplace tout le contenu par les `taille` octets (écrits au
// début, puis le fichier coupé à leur fin), sans récrire le premier octet
// quand il ne change pas : c'est celui que couvrent les verrous ; un serveur
// SMB les applique aux écritures, et celle qui le couvrait a été refusée
// (EACCES) à la session qui tient l'exclusif pendant que d'autres
// demandaient le partagé, alors qu'aucun verrou ne couvre les suivants ;
// forcer_verrou le met sur le disque. Renvoient 0 ou le numéro d'erreur.
int lire_verrou(Verrou& verrou, void* octets, size_t taille, size_t& lus);
int ecrire_verrou(Verrou& verrou, const void* octets, size_t taille);
int forcer_verrou(Verrou& verrou);

// ---------------------------------------------------------------------------
// Entrées d'un dossier

// Appelle `pour_chaque` avec le nom de chaque entrée du dossier `chemin` (ni
// "." ni ".."), dans un ordre quelconque ; `pour_chaque` peut effacer
// l'entrée qu'on lui donne. Renvoie 0 ou le numéro d'erreur.
int lister_dossier(const char* chemin, void (*pour_chaque)(const char* nom, void* contexte), void* contexte);

// ---------------------------------------------------------------------------
// Signaux de fin

// Tant qu'il existe, les signaux de fin (INT, TERM, HUP, QUIT, TSTP ; là où
// ils n'existent pas, ce qui en tient lieu, comme Ctrl-C) attendent : un
// Ctrl-C pendant les sauvegardes ne prend effet qu'après la dernière, jamais
// entre deux. À sa destruction, ceux qui n'étaient pas déjà retenus sont
// lâchés et un signal arrivé entre-temps prend effet.
class SignauxDeFinRetenus {
 public:
  SignauxDeFinRetenus();
  ~SignauxDeFinRetenus();
  SignauxDeFinRetenus(const SignauxDeFinRetenus&) = delete;
  SignauxDeFinRetenus& operator=(const SignauxDeFinRetenus&) = delete;

 private:
  friend struct AccesPlateforme;
  uint32_t deja_retenus_ = 0;  // signaux de fin retenus avant lui, un bit chacun
};

// ---------------------------------------------------------------------------
// Terminal

// Vrai quand `flux` est un terminal (une console où l'on tape).
bool est_un_terminal(Poignee flux);

// Efface l'écran du terminal `flux`, ce qu'on peut y faire défiler compris, et
// met le curseur en haut à gauche ; sans effet quand `flux` n'est pas un
// terminal. Ce qui attend d'être écrit sur `flux` doit l'avoir été avant.
void effacer_l_ecran(Poignee flux);

// Tant qu'il existe, ce qui est tapé sur le terminal `flux` ne s'affiche pas.
// Le terminal retrouve ses réglages à la destruction, et aussi quand un signal
// de fin termine le processus pendant ce temps. Un arrêt (Ctrl-Z, SIGTSTP)
// rétablit le terminal avant que le processus s'arrête, et l'écho est coupé
// de nouveau quand il reprend. Si les réglages du terminal n'ont pu être lus,
// rien n'est coupé : coupe() le dit.
class EchoCoupe {
 public:
  explicit EchoCoupe(Poignee flux);
  ~EchoCoupe();
  EchoCoupe(const EchoCoupe&) = delete;
  EchoCoupe& operator=(const EchoCoupe&) = delete;

  bool coupe() const { return coupe_; }

 private:
  friend struct AccesPlateforme;
  bool coupe_ = false;
};

// ---------------------------------------------------------------------------
// Borne

// À appeler au début d'une borne (boutique --borne), qui sert un client après
// l'autre sans personne devant la console : là où un clic dans la fenêtre
// met le programme en pause (Windows : le mode d'édition rapide de la
// console suspend ses écritures, le verrou des sauvegardes tenu s'il
// enregistrait), ce mode est coupé jusqu'à la fin du processus, où la console
// le retrouve (fin ordinaire, Ctrl-C, fenêtre fermée). Sans console, ou sous
// POSIX, ne fait rien.
void preparer_la_borne();

// ---------------------------------------------------------------------------
// Dossiers synchronisés par un client de nuage

// Nombre de dossiers que dossier_synchronise peut donner.
constexpr int DOSSIERS_SYNCHRONISES_MAX = 3;

// Met dans `dossier` (zéro final compris, au plus `capacite` octets) le
// dossier de rang `rang` (0 à DOSSIERS_SYNCHRONISES_MAX - 1) qu'un client de
// nuage synchronise pour le compte, tel que le système le donne (Windows :
// les variables OneDrive, OneDriveConsumer et OneDriveCommercial, qui
// peuvent nommer le même). Renvoie 0, ENOENT quand ce rang n'en donne aucun
// (POSIX : jamais), ENAMETOOLONG quand `capacite` ne suffit pas.
int dossier_synchronise(int rang, char* dossier, size_t capacite);
