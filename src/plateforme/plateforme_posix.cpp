// Couche du système pour POSIX (Linux) : fichiers, verrou des sauvegardes,
// signaux, terminal. Le seul fichier du programme qui parle au système directement.
#include <algorithm>
#include <cerrno>
#include <climits>  // PATH_MAX
#include <clocale>
#include <csignal>
#include <cstdio>  // rename
#include <cstdlib>  // getenv, realpath
#include <cstring>
#include <ctime>
#include <dirent.h>
#include <fcntl.h>
#include <initializer_list>
#include <iterator>
#include <langinfo.h>
#include <poll.h>
#include <sys/prctl.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>  // major, minor
#include <termios.h>
#include <unistd.h>

#include "plateforme/commun.h"
#include "plateforme/montages.h"
#include "plateforme/reprise.h"


namespace {

// Bloc de la recopie par lecture et écriture, quand le noyau ne sait pas copier seul.
constexpr size_t TAILLE_BLOC_COPIE = 1 << 16;

int fd_de(Poignee poignee) { return static_cast<int>(poignee.valeur); }

// Ferme `fd` sans rien dire, errno gardé : une fermeture dont personne n'attend l'issue.
void fermer_en_silence(int fd) {
  if (fd < 0) return;
  const int numero_erreur = errno;
  close(fd);
  errno = numero_erreur;
}

int64_t nanosecondes(const struct timespec& instant) {
  return static_cast<int64_t>(instant.tv_sec) * 1'000'000'000 + instant.tv_nsec;
}

void remplir_etat(const struct stat& etat, EtatFichier& resultat) {
  resultat.genre = S_ISREG(etat.st_mode)   ? GENRE_ORDINAIRE
                   : S_ISDIR(etat.st_mode) ? GENRE_DOSSIER
                                           : GENRE_SPECIAL;
  resultat.identite = {static_cast<uint64_t>(etat.st_dev), static_cast<uint64_t>(etat.st_ino),
                       static_cast<int64_t>(etat.st_size), nanosecondes(etat.st_mtim),
                       nanosecondes(etat.st_ctim)};
  resultat.droits = static_cast<uint32_t>(etat.st_mode & 07777);
  resultat.proprietaire = static_cast<uint32_t>(etat.st_uid);
  resultat.groupe = static_cast<uint32_t>(etat.st_gid);
  resultat.liens = static_cast<uint32_t>(etat.st_nlink);
}

// Le corps d'ecrire_tout, aussi pour la recopie par blocs.
int ecrire_tout_sur(int fd, const char* octets, size_t taille) {
  while (taille > 0) {
    const ssize_t ecrits = write(fd, octets, taille);
    if (ecrits > 0) {
      octets += ecrits;
      taille -= static_cast<size_t>(ecrits);
      continue;
    }
    if (ecrits == 0) return EIO;
    if (errno == EINTR) continue;
    // Une destination non bloquante et pleine n'est pas en échec : on attend qu'elle se vide.
    if (errno == EAGAIN || errno == EWOULDBLOCK) {
      struct pollfd attente = {fd, POLLOUT, 0};
      if (poll(&attente, 1, -1) >= 0 || errno == EINTR) continue;
    }
    return errno;
  }
  return 0;
}

// Recopie [position, fin) de `source` dans `destination` par lecture et écriture.
int recopier_par_blocs(int source, off_t position, off_t fin, int destination) {
  char bloc[TAILLE_BLOC_COPIE];
  while (position < fin) {
    const size_t voulus = static_cast<size_t>(std::min<off_t>(fin - position, TAILLE_BLOC_COPIE));
    const ssize_t lus = pread(source, bloc, voulus, position);
    if (lus < 0 && errno == EINTR) continue;
    if (lus < 0) return errno;
    if (lus == 0) return 0;  // fichier raccourci depuis sa lecture : la copie s'arrête là
    if (const int erreur = ecrire_tout_sur(destination, bloc, static_cast<size_t>(lus)); erreur != 0) {
      return erreur;
    }
    position += lus;
  }
  return 0;
}

int copier_dans_le_noyau(int source, off_t position, off_t fin, int destination) {
  while (position < fin) {
    const ssize_t copies =
        copy_file_range(source, &position, destination, nullptr, static_cast<size_t>(fin - position), 0);
    if (copies > 0) continue;
    if (copies == 0) return 0;  // fichier raccourci : la copie s'arrête là
    if (errno == EINTR) continue;
    if (errno == EXDEV || errno == EINVAL || errno == ENOSYS || errno == EOPNOTSUPP ||
        errno == EBADF) {
      return recopier_par_blocs(source, position, fin, destination);
    }
    return errno;
  }
  return 0;
}

// Le verrou du premier octet, exclusif (F_WRLCK) ou partagé (F_RDLCK),
// propre à la description de fichier ouverte (OFD) : ni un autre descripteur
// du processus fermé, ni un fils ne le lâchent ou ne le partagent, et il
// exclut aussi les verrous POSIX classiques d'un autre processus (ceux de
// Wine pour LockFileEx, ceux de NFS).
struct flock premier_octet(short genre) {
  struct flock zone = {};
  zone.l_type = genre;
  zone.l_whence = SEEK_SET;
  zone.l_start = 0;
  zone.l_len = 1;
  return zone;
}

// Vrai quand l'échec d'un essai dit seulement que le verrou est tenu par un autre.
bool tenu_ailleurs(int numero_erreur) { return numero_erreur == EAGAIN || numero_erreur == EACCES; }

// Pose le verrou de `fd` par essais (F_OFD_SETLK) jusqu'à l'échéance de
// `reprise` (plateforme/reprise.h) : ni minuterie ni signal, de sorte que le
// masque des signaux hérité n'y change rien, et qu'un signal de fin, jamais
// retenu ici, termine le processus pendant une pause. Rend 0, ETIMEDOUT ou
// le numéro d'erreur.
int verrouiller_par_essais(int fd, short genre, Reprise& reprise) {
  for (;;) {
    struct flock zone = premier_octet(genre);
    if (fcntl(fd, F_OFD_SETLK, &zone) == 0) return 0;
    if (errno != EINTR && !tenu_ailleurs(errno)) return errno;
    if (!reprendre(reprise)) return ETIMEDOUT;
  }
}

// open(chemin, options, droits) sans blocage, réessayé tant qu'un bail
// (lease) sur le fichier le refuse (EWOULDBLOCK), comme ceux qu'un serveur
// NFS pose pour les délégations de ses clients ; l'ouverture refusée en
// demande la rupture, qu'une ouverture suivante trouve faite. Au plus le
// budget REPRISE_BAIL. Rend le descripteur, ou -1 avec errno.
int ouvrir_sans_bloquer(const char* chemin, int options, mode_t droits) {
  Reprise reprise = commencer_reprise(REPRISE_BAIL);
  for (;;) {
    const int fd = open(chemin, options | O_NONBLOCK, droits);
    if (fd >= 0 || errno != EWOULDBLOCK) return fd;
    if (!reprendre(reprise)) {
      errno = EWOULDBLOCK;
      return -1;
    }
  }
}

// Ce que la table des montages (/proc/self/mountinfo) dit du dispositif
// `dispositif`, lue par blocs, ses lignes entières quelle que soit leur
// longueur : la table d'une machine chargée de montages peut peser des
// centaines de Kio. Sans table lisible : ni partage ni réserve.
MontageDuDossier montage_du_dispositif(dev_t dispositif) {
  LecteurDeMontages lecteur;
  commencer_montages(lecteur, major(dispositif), minor(dispositif));
  const int fd = open("/proc/self/mountinfo", O_RDONLY | O_CLOEXEC);
  if (fd < 0) return {};
  char bloc[4096];
  for (;;) {
    const ssize_t lus = read(fd, bloc, sizeof bloc);
    if (lus < 0 && errno == EINTR) continue;
    if (lus < 0) {
      fermer_en_silence(fd);
      return {};
    }
    if (lus == 0) break;
    lire_montages(lecteur, bloc, static_cast<size_t>(lus));
  }
  fermer_en_silence(fd);
  return finir_montages(lecteur);
}

// Vrai quand le fichier ouvert `fd` est sur un partage réseau (NFS, SMB) :
// l'attente de son verrou dans le noyau y dépend de rappels du serveur (NFS
// v3 : le serveur doit joindre le gestionnaire de verrous du client ; SMB :
// une réponse qui peut tarder des minutes), qu'une attente par essais
// n'attend pas.
bool sur_un_partage(int fd) {
  struct stat etat;
  return fstat(fd, &etat) == 0 && montage_du_dispositif(etat.st_dev).partage;
}

// Ouvre le fichier existant `chemin` avec `options` (O_RDWR ou O_RDONLY) sans
// jamais ouvrir autre chose qu'un fichier ordinaire : le nom est d'abord
// ouvert comme un simple chemin (O_PATH, ce qui n'ouvre ni périphérique ni
// tube), son genre vérifié, puis ce même fichier rouvert par
// /proc/self/fd ; sans /proc, par son nom, son identité vérifiée ensuite. Rend
// le descripteur, ou -1 avec errno (EISDIR, EINVAL : pas un fichier ordinaire).
int ouvrir_fichier_ordinaire(const char* chemin, int options) {
  const int repere = open(chemin, O_PATH | O_CLOEXEC);
  if (repere < 0) return -1;
  struct stat avant;
  const int numero_erreur = fstat(repere, &avant) != 0 ? errno
                            : S_ISREG(avant.st_mode)   ? 0
                            : S_ISDIR(avant.st_mode)   ? EISDIR
                                                       : EINVAL;
  if (numero_erreur != 0) {
    fermer_en_silence(repere);
    errno = numero_erreur;
    return -1;
  }
  char par_proc[32];
  std::snprintf(par_proc, sizeof par_proc, "/proc/self/fd/%d", repere);
  int fd = ouvrir_sans_bloquer(par_proc, options | O_CLOEXEC | O_NOCTTY, 0);
  if (fd < 0 && errno == ENOENT) {
    // Pas de /proc : par le nom, puis le même fichier exigé.
    fd = ouvrir_sans_bloquer(chemin, options | O_CLOEXEC | O_NOCTTY, 0);
    struct stat apres;
    if (fd >= 0 && (fstat(fd, &apres) != 0 || apres.st_dev != avant.st_dev || apres.st_ino != avant.st_ino)) {
      fermer_en_silence(fd);
      fd = -1;
      errno = EAGAIN;  // le nom a changé entre-temps : à reprendre
    }
  }
  fermer_en_silence(repere);
  return fd;
}

// Ouvre (`options` : O_RDWR ou O_RDONLY) ou crée (O_CREAT | O_EXCL en plus) le
// fichier verrou `chemin` pour ouvrir_verrou, ouvrir_verrou_en_lecture et
// creer_verrou ; rend 0 ou le numéro d'erreur.
int ouvrir_fichier_verrou(const char* chemin, int options, Verrou& verrou, Identite& identite) {
  // Créé : un nouveau fichier ordinaire, ouvert directement ; O_NONBLOCK
  // pour un bail éventuel. Sinon, jamais rien d'autre qu'un fichier ordinaire.
  const int fd = (options & O_CREAT) != 0 ? ouvrir_sans_bloquer(chemin, options | O_CLOEXEC, 0666)
                                          : ouvrir_fichier_ordinaire(chemin, options);
  if (fd < 0) return errno;
  struct stat etat;
  int numero_erreur = fstat(fd, &etat) != 0 ? errno : S_ISREG(etat.st_mode) ? 0 : EINVAL;
  // Créé : lisible et inscriptible par tous, quel que soit le masque.
  if (numero_erreur == 0 && (options & O_CREAT) != 0) fchmod(fd, 0666);
  if (numero_erreur != 0) {
    fermer_en_silence(fd);
    return numero_erreur;
  }
  EtatFichier rempli;
  remplir_etat(etat, rempli);
  identite = rempli.identite;
  AccesPlateforme::valeur(verrou) = fd;
  return 0;
}

constexpr int SIGNAUX_DE_FIN[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGTSTP};

// Ce que l'écho coupé doit rétablir, aussi depuis un gestionnaire de signal.
constexpr int SIGNAUX_QUI_TERMINENT[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT};
int terminal_sans_echo = -1;
struct termios reglages_d_origine, reglages_sans_echo;
struct sigaction actions_d_origine[std::size(SIGNAUX_QUI_TERMINENT)];
struct sigaction action_d_origine_arret;
struct sigaction action_arret;  // celle de Ctrl-Z pendant que l'écho est coupé

// Rétablit le terminal puis laisse le signal produire son effet ordinaire.
void retablir_et_relancer(int signal) {
  tcsetattr(terminal_sans_echo, TCSANOW, &reglages_d_origine);
  std::signal(signal, SIG_DFL);
  std::raise(signal);
}

// Ctrl-Z (SIGTSTP) pendant que l'écho est coupé : rétablit le terminal,
// s'arrête comme SIGTSTP le veut, puis, à la reprise (SIGCONT), coupe de
// nouveau l'écho. Le shell a pu remettre ses propres réglages entre-temps.
void arreter_puis_reprendre(int) {
  const int numero_erreur = errno;
  tcsetattr(terminal_sans_echo, TCSANOW, &reglages_d_origine);
  std::signal(SIGTSTP, SIG_DFL);
  sigset_t arret;
  sigemptyset(&arret);
  sigaddset(&arret, SIGTSTP);
  sigprocmask(SIG_UNBLOCK, &arret, nullptr);
  std::raise(SIGTSTP);  // le processus s'arrête ici, jusqu'à SIGCONT
  sigaction(SIGTSTP, &action_arret, nullptr);
  tcsetattr(terminal_sans_echo, TCSANOW, &reglages_sans_echo);
  errno = numero_erreur;
}

void proteger_contre_les_signaux() {
  struct sigaction action = {};
  action.sa_handler = retablir_et_relancer;
  sigemptyset(&action.sa_mask);
  for (size_t i = 0; i < std::size(SIGNAUX_QUI_TERMINENT); ++i) {
    sigaction(SIGNAUX_QUI_TERMINENT[i], &action, &actions_d_origine[i]);
  }
  // Un SIGTSTP ignoré (processus lancé sans contrôle des travaux) le reste.
  action_arret = {};
  action_arret.sa_handler = arreter_puis_reprendre;
  action_arret.sa_flags = SA_RESTART;  // la lecture du mot reprend après l'arrêt
  sigemptyset(&action_arret.sa_mask);
  sigaction(SIGTSTP, nullptr, &action_d_origine_arret);
  if (action_d_origine_arret.sa_handler != SIG_IGN) sigaction(SIGTSTP, &action_arret, nullptr);
}

void lever_la_protection() {
  for (size_t i = 0; i < std::size(SIGNAUX_QUI_TERMINENT); ++i) {
    sigaction(SIGNAUX_QUI_TERMINENT[i], &actions_d_origine[i], nullptr);
  }
  sigaction(SIGTSTP, &action_d_origine_arret, nullptr);
}

// Nom de la locale que l'environnement donne à la catégorie de la variable
// `variable` (LC_ALL, puis cette variable, puis LANG), "C" sans aucune.
const char* locale_demandee(const char* variable) {
  for (const char* nom : {"LC_ALL", variable, "LANG"}) {
    const char* valeur = std::getenv(nom);
    if (valeur != nullptr && *valeur != '\0') return valeur;
  }
  return "C";
}

// Vrai pour les locales dont les messages sont ceux de "C" (C, POSIX,
// C.UTF-8...) : les charger ne changerait aucun texte, seulement le coût du démarrage.
bool messages_de_c(const char* locale) {
  return std::strcmp(locale, "C") == 0 || std::strcmp(locale, "POSIX") == 0 ||
         std::strncmp(locale, "C.", 2) == 0;
}

}  // namespace

// ---------------------------------------------------------------------------
// Poignées

// errno gardé : une destruction ne touche pas à celui d'un appelant.
int liberer_fichier(intptr_t& valeur) {
  if (valeur == -1) return 0;
  const int fd = static_cast<int>(valeur);
  valeur = -1;
  const int numero_erreur = errno;
  // Pas de reprise après EINTR : le descripteur est déjà libéré.
  const int resultat = close(fd) == 0 ? 0 : errno;
  errno = numero_erreur;
  return resultat;
}

Poignee poignee_entree_standard() { return {STDIN_FILENO}; }
Poignee poignee_sortie_standard() { return {STDOUT_FILENO}; }
Poignee poignee_erreur_standard() { return {STDERR_FILENO}; }

// ---------------------------------------------------------------------------
// Processus

void preparer_le_processus() {
  std::signal(SIGPIPE, SIG_IGN);
  std::signal(SIGXFSZ, SIG_IGN);
}

void quitter_le_processus(int statut) { std::exit(statut); }

void rendre_non_copiable() { prctl(PR_SET_DUMPABLE, 0, 0, 0, 0); }

void effacer_secret(void* octets, size_t taille) { explicit_bzero(octets, taille); }

void patienter_systeme(int32_t millisecondes) {
  struct timespec reste = {millisecondes / 1000, static_cast<long>(millisecondes % 1000) * 1'000'000};
  while (nanosleep(&reste, &reste) != 0 && errno == EINTR) {
  }
}

int tirer_au_hasard(void* octets, size_t taille) {
  char* suite = static_cast<char*>(octets);
  while (taille > 0) {
    const ssize_t lus = getrandom(suite, taille, 0);
    if (lus < 0) {
      if (errno == EINTR) continue;
      return errno;
    }
    suite += lus;
    taille -= static_cast<size_t>(lus);
  }
  return 0;
}

const char* texte_d_erreur(int numero_erreur) { return std::strerror(numero_erreur); }

// Le codage d'abord : avec LC_MESSAGES seul, glibc transcrit en ASCII les
// messages traduits (« accordée » devient « accord?e »).
void adopter_la_langue_du_systeme() {
  if (messages_de_c(locale_demandee("LC_MESSAGES"))) return;
  if (std::setlocale(LC_CTYPE, "") == nullptr) return;
  if (std::strcmp(nl_langinfo(CODESET), "UTF-8") != 0) {
    std::setlocale(LC_CTYPE, "C");
    return;
  }
  std::setlocale(LC_MESSAGES, "");
}

int64_t instant_du_systeme_ms() {
  struct timespec maintenant;
  clock_gettime(CLOCK_MONOTONIC, &maintenant);
  return nanosecondes(maintenant) / 1'000'000;
}

// ---------------------------------------------------------------------------
// État d'un fichier

int etat_du_chemin(const char* chemin, EtatFichier& etat) {
  AppelSysteme appel = appel_de(OPERATION_ETAT_DU_CHEMIN, chemin);
  return observee(appel, [&] {
    struct stat etat_systeme;
    if (stat(chemin, &etat_systeme) != 0) return errno;
    remplir_etat(etat_systeme, etat);
    return 0;
  });
}

int lire_lien(const char* chemin, char* cible, size_t capacite, int64_t& longueur) {
  longueur = -1;
  AppelSysteme appel = appel_de(OPERATION_LIRE_LIEN, chemin);
  return observee(appel, [&] {
    struct stat etat;
    if (lstat(chemin, &etat) != 0) return errno;
    if (!S_ISLNK(etat.st_mode)) return 0;
    const ssize_t taille = readlink(chemin, cible, capacite);
    if (taille < 0) return errno;
    if (static_cast<size_t>(taille) >= capacite) return ENAMETOOLONG;
    cible[taille] = '\0';
    longueur = taille;
    return 0;
  });
}

// ---------------------------------------------------------------------------
// Lecture et écriture

int ouvrir_en_lecture(const char* chemin, Fichier& fichier, EtatFichier& etat) {
  Fichier ancien;
  ancien.prendre(fichier);  // fermé en quittant : `fichier` reste fermé en cas d'échec
  AppelSysteme appel = appel_de(OPERATION_OUVRIR_EN_LECTURE, chemin);
  return observee(appel, [&] {
    const int fd = ouvrir_sans_bloquer(chemin, O_RDONLY | O_CLOEXEC, 0);
    if (fd < 0) return errno;
    struct stat etat_systeme;
    if (fstat(fd, &etat_systeme) != 0) {
      const int numero_erreur = errno;
      fermer_en_silence(fd);
      return numero_erreur;
    }
    remplir_etat(etat_systeme, etat);
    AccesPlateforme::valeur(fichier) = fd;
    appel.poignee = {fd};
    return 0;
  });
}

int lire(Poignee source, int64_t position, void* octets, size_t taille, size_t& lus) {
  lus = 0;
  AppelSysteme appel = appel_de(OPERATION_LIRE);
  appel.poignee = source;
  appel.position = position;
  appel.taille = static_cast<int64_t>(taille);
  return observee(appel, [&] {
    ssize_t n;
    do {
      n = position == POSITION_COURANTE ? read(fd_de(source), octets, taille)
                                        : pread(fd_de(source), octets, taille, position);
    } while (n < 0 && errno == EINTR);
    if (n < 0) return errno;
    lus = static_cast<size_t>(n);
    return 0;
  });
}

int attendre_lecture(Poignee source) {
  AppelSysteme appel = appel_de(OPERATION_ATTENDRE_LECTURE);
  appel.poignee = source;
  return observee(appel, [&] {
    struct pollfd attente = {fd_de(source), POLLIN, 0};
    while (poll(&attente, 1, -1) < 0) {
      if (errno != EINTR) return errno;
    }
    return 0;
  });
}

int ecrire_tout(Poignee destination, const void* octets, size_t taille) {
  AppelSysteme appel = appel_de(OPERATION_ECRIRE);
  appel.poignee = destination;
  appel.taille = static_cast<int64_t>(taille);
  return observee(appel, [&] {
    return ecrire_tout_sur(fd_de(destination), static_cast<const char*>(octets), taille);
  });
}

int copier_plage(Poignee source, int64_t debut, int64_t fin, Poignee destination) {
  AppelSysteme appel = appel_de(OPERATION_COPIER);
  appel.poignee = destination;
  appel.source = source;
  appel.position = debut;
  appel.taille = fin - debut;
  return observee(appel, [&] {
    return copier_dans_le_noyau(fd_de(source), static_cast<off_t>(debut), static_cast<off_t>(fin),
                                fd_de(destination));
  });
}

int creer_exclusif(const char* chemin, Fichier& fichier, uint32_t droits) {
  Fichier ancien;
  ancien.prendre(fichier);  // fermé en quittant : `fichier` reste fermé en cas d'échec
  AppelSysteme appel = appel_de(OPERATION_CREER, chemin);
  return observee(appel, [&] {
    const int fd = open(chemin, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, static_cast<mode_t>(droits));
    if (fd < 0) return errno;
    AccesPlateforme::valeur(fichier) = fd;
    appel.poignee = {fd};
    return 0;
  });
}

int changer_droits(Poignee fichier, uint32_t droits) {
  AppelSysteme appel = appel_de(OPERATION_CHANGER_DROITS);
  appel.poignee = fichier;
  return observee(appel, [&] { return fchmod(fd_de(fichier), static_cast<mode_t>(droits)) == 0 ? 0 : errno; });
}

int changer_proprietaire(Poignee fichier, uint32_t proprietaire, uint32_t groupe) {
  AppelSysteme appel = appel_de(OPERATION_CHANGER_PROPRIETAIRE);
  appel.poignee = fichier;
  // -1 : fchown laisse l'utilisateur tel qu'il est.
  const uid_t utilisateur =
      proprietaire == PROPRIETAIRE_INCHANGE ? static_cast<uid_t>(-1) : static_cast<uid_t>(proprietaire);
  return observee(appel, [&] {
    return fchown(fd_de(fichier), utilisateur, static_cast<gid_t>(groupe)) == 0 ? 0 : errno;
  });
}

int forcer(Poignee fichier) {
  AppelSysteme appel = appel_de(OPERATION_FORCER);
  appel.poignee = fichier;
  return observee(appel, [&] {
    while (fsync(fd_de(fichier)) != 0) {
      if (errno != EINTR) return errno;
    }
    return 0;
  });
}

int remplacer(const char* source, const char* cible) {
  AppelSysteme appel = appel_de(OPERATION_REMPLACER, source, cible);
  return observee(appel, [&] { return std::rename(source, cible) == 0 ? 0 : errno; });
}

int effacer(const char* chemin) {
  AppelSysteme appel = appel_de(OPERATION_EFFACER, chemin);
  return observee(appel, [&] { return unlink(chemin) == 0 ? 0 : errno; });
}

int creer_dossier(const char* chemin) {
  AppelSysteme appel = appel_de(OPERATION_CREER_DOSSIER, chemin);
  return observee(appel, [&] { return mkdir(chemin, 0777) == 0 ? 0 : errno; });
}

// ---------------------------------------------------------------------------
// Dossiers

Dossier::~Dossier() { fermer(*this); }

int ouvrir_dossier(const char* chemin, Dossier& dossier) {
  fermer(dossier);
  AppelSysteme appel = appel_de(OPERATION_OUVRIR_DOSSIER, chemin);
  return observee(appel, [&] {
    const int fd = open(chemin, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return errno;
    AccesPlateforme::valeur(dossier) = fd;
    appel.poignee = {fd};
    return 0;
  });
}

int chemin_canonique(const char* chemin, char* canonique, size_t capacite) {
  AppelSysteme appel = appel_de(OPERATION_CHEMIN_CANONIQUE, chemin);
  return observee(appel, [&] {
    char resolu[PATH_MAX];
    if (realpath(chemin, resolu) == nullptr) return errno;
    const size_t longueur = std::strlen(resolu);
    if (longueur >= capacite) return ENAMETOOLONG;
    std::memcpy(canonique, resolu, longueur + 1);
    return 0;
  });
}

int identite_du_dossier(const Dossier& dossier, Identite& identite) {
  AppelSysteme appel = appel_de(OPERATION_IDENTITE_DU_DOSSIER);
  appel.poignee = {AccesPlateforme::valeur(dossier)};
  return observee(appel, [&] {
    struct stat etat_systeme;
    if (fstat(static_cast<int>(AccesPlateforme::valeur(dossier)), &etat_systeme) != 0) return errno;
    EtatFichier etat;
    remplir_etat(etat_systeme, etat);
    identite = etat.identite;
    return 0;
  });
}

int forcer_dossier(const Dossier& dossier) {
  AppelSysteme appel = appel_de(OPERATION_FORCER_DOSSIER);
  appel.poignee = {AccesPlateforme::valeur(dossier)};
  return observee(appel, [&] {
    while (fsync(static_cast<int>(AccesPlateforme::valeur(dossier))) != 0) {
      if (errno != EINTR) return errno;
    }
    return 0;
  });
}

int revalider_dossier(const Dossier& dossier) {
  AppelSysteme appel = appel_de(OPERATION_REVALIDER_DOSSIER);
  appel.poignee = {AccesPlateforme::valeur(dossier)};
  return observee(appel, [&] {
    // Une ouverture de « . » depuis le dossier : le client NFS revalide alors
    // le dossier auprès du serveur (cohérence à l'ouverture), et un nom
    // changé depuis n'est plus pris dans son cache.
    const int fd = openat(static_cast<int>(AccesPlateforme::valeur(dossier)), ".",
                          O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return errno;
    fermer_en_silence(fd);
    return 0;
  });
}

void fermer(Dossier& dossier) {
  intptr_t& valeur = AccesPlateforme::valeur(dossier);
  fermer_en_silence(static_cast<int>(valeur));
  valeur = -1;
}

// ---------------------------------------------------------------------------
// Verrou des sauvegardes

Verrou::~Verrou() { fermer(*this); }

int ouvrir_verrou(const char* chemin, Verrou& verrou, Identite& identite) {
  fermer(verrou);
  AppelSysteme appel = appel_de(OPERATION_OUVRIR_VERROU, chemin);
  return observee(appel, [&] { return ouvrir_fichier_verrou(chemin, O_RDWR, verrou, identite); });
}

// Ouvert en lecture-écriture comme pour l'exclusif, là où c'est permis, et
// seulement sinon en lecture seule : sur NFS v4, une ouverture en lecture
// seule vaut au client une délégation de lecture, et le client Linux pose
// alors localement, sans le dire au serveur, le verrou exclusif qu'une autre
// session de la même machine prend sur sa propre ouverture en écriture
// (mesuré : deux sessions de deux clients sous l'exclusif à la fois). Rien
// n'est écrit par cette ouverture.
int ouvrir_verrou_en_lecture(const char* chemin, Verrou& verrou, Identite& identite) {
  fermer(verrou);
  AppelSysteme appel = appel_de(OPERATION_OUVRIR_VERROU, chemin);
  return observee(appel, [&] {
    const int numero_erreur = ouvrir_fichier_verrou(chemin, O_RDWR, verrou, identite);
    if (numero_erreur != EACCES && numero_erreur != EROFS && numero_erreur != EPERM) return numero_erreur;
    return ouvrir_fichier_verrou(chemin, O_RDONLY, verrou, identite);
  });
}

int creer_verrou(const char* chemin, Verrou& verrou, Identite& identite) {
  fermer(verrou);
  AppelSysteme appel = appel_de(OPERATION_CREER_VERROU, chemin);
  return observee(appel, [&] { return ouvrir_fichier_verrou(chemin, O_RDWR | O_CREAT | O_EXCL, verrou, identite); });
}

namespace {

// Pose le verrou `genre` (F_WRLCK, F_RDLCK) de `fd`, pour verrouiller et
// verrouiller_en_partage.
int poser_verrou(int fd, short genre, int32_t attente_max_ms) {
  if (attente_max_ms != ATTENTE_SANS_FIN) {
    Reprise reprise = commencer_reprise(REPRISE_VERROU_BORNE, attente_max_ms);
    return verrouiller_par_essais(fd, genre, reprise);
  }
  // Sans fin sur un partage : par essais, sans fin ; chaque essai est une
  // demande au serveur, et un signal de fin termine pendant les pauses.
  if (sur_un_partage(fd)) {
    Reprise reprise = commencer_reprise(REPRISE_VERROU_PARTAGE);
    return verrouiller_par_essais(fd, genre, reprise);
  }
  // Sans fin sur un disque local : l'attente du noyau (F_OFD_SETLKW), qui
  // paraît dans /proc/locks et donne le verrou au premier qui l'attend.
  Reprise reprise = commencer_reprise(REPRISE_VERROU_NOYAU);
  for (;;) {
    struct flock zone = premier_octet(genre);
    if (fcntl(fd, F_OFD_SETLKW, &zone) == 0) return 0;
    if (errno == EINTR) continue;
    // EAGAIN : une attente que le noyau rend sans verrou, vue sur le disque
    // d'un serveur NFS dont un client tenait le même verrou ; elle reprend.
    if (errno != EAGAIN) return errno;
    reprendre(reprise);
  }
}

}  // namespace

int verrouiller(Verrou& verrou, int32_t attente_max_ms) {
  AppelSysteme appel = appel_de(OPERATION_VERROUILLER);
  appel.poignee = {AccesPlateforme::valeur(verrou)};
  return observee(appel, [&] {
    return poser_verrou(static_cast<int>(AccesPlateforme::valeur(verrou)), F_WRLCK, attente_max_ms);
  });
}

int verrouiller_en_partage(Verrou& verrou, int32_t attente_max_ms) {
  AppelSysteme appel = appel_de(OPERATION_VERROUILLER_EN_PARTAGE);
  appel.poignee = {AccesPlateforme::valeur(verrou)};
  return observee(appel, [&] {
    return poser_verrou(static_cast<int>(AccesPlateforme::valeur(verrou)), F_RDLCK, attente_max_ms);
  });
}

int etat_du_verrou(const Verrou& verrou, EtatFichier& etat) {
  AppelSysteme appel = appel_de(OPERATION_ETAT_DU_VERROU);
  appel.poignee = {AccesPlateforme::valeur(verrou)};
  return observee(appel, [&] {
    struct stat etat_systeme;
    if (fstat(static_cast<int>(AccesPlateforme::valeur(verrou)), &etat_systeme) != 0) return errno;
    remplir_etat(etat_systeme, etat);
    return 0;
  });
}

void fermer(Verrou& verrou) {
  intptr_t& valeur = AccesPlateforme::valeur(verrou);
  fermer_en_silence(static_cast<int>(valeur));
  valeur = -1;
}

// ---------------------------------------------------------------------------
// Partages réseau

namespace {

// Met dans `dossier` le dossier qui contient le fichier `chemin` ("." sans
// barre) ; faux quand il ne tiendrait pas.
bool dossier_de(const char* chemin, char (&dossier)[LONGUEUR_CHEMIN_MAX]) {
  const char* const barre = std::strrchr(chemin, '/');
  if (barre == nullptr) {
    std::strcpy(dossier, ".");
    return true;
  }
  const size_t longueur = barre == chemin ? 1 : static_cast<size_t>(barre - chemin);
  if (longueur >= sizeof dossier) return false;
  std::memcpy(dossier, chemin, longueur);
  dossier[longueur] = '\0';
  return true;
}

// Ce que la table des montages dit du dispositif du dossier qui contient le
// fichier `chemin` ; rien quand ce dossier ne peut être vu.
MontageDuDossier montage_du_dossier(const char* chemin) {
  char dossier[LONGUEUR_CHEMIN_MAX];
  struct stat etat;
  if (!dossier_de(chemin, dossier) || stat(dossier, &etat) != 0) return {};
  return montage_du_dispositif(etat.st_dev);
}

}  // namespace

bool partage_du_systeme(const char* chemin) { return montage_du_dossier(chemin).partage; }

void reserve_du_dossier(const char* chemin, ReserveDuDossier& reserve) {
  reserve = montage_du_dossier(chemin).reserve;
}

// ---------------------------------------------------------------------------
// Signaux de fin

SignauxDeFinRetenus::SignauxDeFinRetenus() {
  sigset_t retenus, avant;
  sigemptyset(&retenus);
  for (int numero : SIGNAUX_DE_FIN) sigaddset(&retenus, numero);
  sigprocmask(SIG_BLOCK, &retenus, &avant);
  for (size_t i = 0; i < std::size(SIGNAUX_DE_FIN); ++i) {
    if (sigismember(&avant, SIGNAUX_DE_FIN[i]) == 1) deja_retenus_ |= uint32_t{1} << i;
  }
}

SignauxDeFinRetenus::~SignauxDeFinRetenus() {
  const int numero_erreur = errno;
  sigset_t a_lacher;
  sigemptyset(&a_lacher);
  for (size_t i = 0; i < std::size(SIGNAUX_DE_FIN); ++i) {
    if ((deja_retenus_ & (uint32_t{1} << i)) == 0) sigaddset(&a_lacher, SIGNAUX_DE_FIN[i]);
  }
  sigprocmask(SIG_UNBLOCK, &a_lacher, nullptr);
  errno = numero_erreur;
}

// ---------------------------------------------------------------------------
// Terminal

bool est_un_terminal(Poignee flux) { return isatty(fd_de(flux)) == 1; }

void effacer_l_ecran(Poignee flux) {
  // Curseur en haut, écran effacé, puis ce qui a défilé au-delà (xterm, VTE,
  // la console de Linux) ; un échec ne change rien à la session.
  static constexpr char EFFACEMENT[] = "\x1b[H\x1b[2J\x1b[3J";
  if (est_un_terminal(flux)) ecrire_tout(flux, EFFACEMENT, sizeof EFFACEMENT - 1);
}

EchoCoupe::EchoCoupe(Poignee flux) {
  const int fd = fd_de(flux);
  if (tcgetattr(fd, &reglages_d_origine) != 0) return;
  terminal_sans_echo = fd;
  reglages_sans_echo = reglages_d_origine;
  reglages_sans_echo.c_lflag &= ~static_cast<tcflag_t>(ECHO | ECHONL);
  proteger_contre_les_signaux();
  tcsetattr(fd, TCSANOW, &reglages_sans_echo);
  coupe_ = true;
}

EchoCoupe::~EchoCoupe() {
  if (!coupe_) return;
  tcsetattr(terminal_sans_echo, TCSANOW, &reglages_d_origine);
  lever_la_protection();
}

// ---------------------------------------------------------------------------
// Contenu du fichier verrou, entrées d'un dossier

int lire_verrou(Verrou& verrou, void* octets, size_t taille, size_t& lus) {
  lus = 0;
  AppelSysteme appel = appel_de(OPERATION_LIRE_VERROU);
  appel.poignee = {AccesPlateforme::valeur(verrou)};
  appel.taille = static_cast<int64_t>(taille);
  return observee(appel, [&] {
    const int fd = static_cast<int>(AccesPlateforme::valeur(verrou));
    while (lus < taille) {
      const ssize_t n = pread(fd, static_cast<char*>(octets) + lus, taille - lus, static_cast<off_t>(lus));
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) return errno;
      lus += static_cast<size_t>(n);
      // Moins que demandé, d'un fichier ordinaire : sa fin.
      if (n == 0 || lus < taille) break;
    }
    return 0;
  });
}

int ecrire_verrou(Verrou& verrou, const void* octets, size_t taille) {
  AppelSysteme appel = appel_de(OPERATION_ECRIRE_VERROU);
  appel.poignee = {AccesPlateforme::valeur(verrou)};
  appel.taille = static_cast<int64_t>(taille);
  return observee(appel, [&] {
    const int fd = static_cast<int>(AccesPlateforme::valeur(verrou));
    // Le premier octet, celui que couvrent les verrous, n'est écrit que s'il
    // change (voir ecrire_verrou) : le journal commence toujours de même.
    size_t ecrits = 0;
    char premier = 0;
    if (taille > 0 && pread(fd, &premier, 1, 0) == 1 && premier == *static_cast<const char*>(octets)) ecrits = 1;
    while (ecrits < taille) {
      const ssize_t n =
          pwrite(fd, static_cast<const char*>(octets) + ecrits, taille - ecrits, static_cast<off_t>(ecrits));
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) return errno;
      if (n == 0) return EIO;
      ecrits += static_cast<size_t>(n);
    }
    while (ftruncate(fd, static_cast<off_t>(taille)) != 0) {
      if (errno != EINTR) return errno;
    }
    return 0;
  });
}

int forcer_verrou(Verrou& verrou) {
  AppelSysteme appel = appel_de(OPERATION_FORCER_VERROU);
  appel.poignee = {AccesPlateforme::valeur(verrou)};
  return observee(appel, [&] {
    return fsync(static_cast<int>(AccesPlateforme::valeur(verrou))) == 0 ? 0 : errno;
  });
}

int lister_dossier(const char* chemin, void (*pour_chaque)(const char* nom, void* contexte), void* contexte) {
  AppelSysteme appel = appel_de(OPERATION_LISTER_DOSSIER, chemin);
  return observee(appel, [&] {
    DIR* dossier = opendir(chemin);
    if (dossier == nullptr) return errno;
    int numero_erreur = 0;
    for (;;) {
      errno = 0;
      const dirent* entree = readdir(dossier);
      if (entree == nullptr) {
        numero_erreur = errno;
        break;
      }
      if (std::strcmp(entree->d_name, ".") == 0 || std::strcmp(entree->d_name, "..") == 0) continue;
      pour_chaque(entree->d_name, contexte);
    }
    closedir(dossier);
    return numero_erreur;
  });
}

// ---------------------------------------------------------------------------
// Borne et dossiers synchronisés

void preparer_la_borne() {
  // Un terminal POSIX ne met pas le programme en pause sur un clic : rien.
}

int dossier_synchronise(int, char*, size_t) {
  // Aucun client de nuage ne se déclare par le système : aucun dossier.
  return ENOENT;
}
