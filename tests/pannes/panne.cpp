// Bibliothèque préchargée (LD_PRELOAD) par les tests de pannes seulement : fait
// échouer une étape de la lecture ou de la sauvegarde d'un fichier de données,
// ou la sortie standard une fois un fichier remplacé. Sans ses variables, elle
// ne change rien.
//   BOUTIQUE_PANNE          étape en panne, sur le fichier BOUTIQUE_PANNE_FICHIER :
//     creation | ecriture | synchronisation | fermeture | renommage
//                           sur "<fichier>.tmp-<tirage>" (et son renommage, EIO) ;
//     occupe                le renommage de "<fichier>.tmp-<tirage>" : EBUSY, un
//                           fichier qu'un autre programme tient, les
//                           BOUTIQUE_PANNE_FOIS premiers (un par défaut) ;
//     occupe_lecture        de même pour l'ouverture en lecture seule du fichier ;
//     ouverture             toute ouverture en lecture seule du fichier : EACCES ;
//     lecture               le premier read() du fichier : EIO ;
//     relecture             sa deuxième ouverture en lecture seule : EIO ;
//     verification          l'ouverture en lecture seule de "<fichier>.tmp-<tirage>" : EIO ;
//     dossier_eio | dossier_einval | dossier_enotsup
//                           la mise sur disque (fsync, fdatasync) du dossier
//                           qui suit le renommage de "<fichier>.tmp-<tirage>" : EIO,
//                           EINVAL ou ENOTSUP ;
//     proprietaire          tout changement de propriétaire (fchown) : EPERM ;
//     tenu                  tout renommage sur un fichier que le processus
//                           tient encore ouvert : EACCES, comme sur un partage
//                           SMB.
//     remplace              à chaque réouverture en lecture seule du fichier
//                           (sa relecture sous le verrou, et ses essais), son
//                           fstat dit 0 lien, comme une version déjà remplacée
//                           qu'un partage réseau montre encore ; les
//                           BOUTIQUE_PANNE_FOIS premières seulement, si donné.
//     nom_vide              le renommage de "<fichier>.tmp-<tirage>" efface d'abord sa
//                           cible, puis échoue (EACCES), comme les deux pas d'un
//                           client SMB dont le second échoue ; les
//                           BOUTIQUE_PANNE_FOIS premiers (un par défaut).
//     verrou_creation | verrou_ouverture | verrou_pose
//                           la création (open avec O_CREAT) ou l'ouverture
//                           (sans O_CREAT) de toute entrée nommée "verrou", ou
//                           toute pose d'un verrou OFD (F_OFD_SETLK,
//                           F_OFD_SETLKW) : l'erreur BOUTIQUE_PANNE_ERRNO.
//     verrou_exclusif_tenu | verrou_partage_tenu
//                           les BOUTIQUE_PANNE_FOIS premières poses d'un
//                           verrou OFD exclusif (F_WRLCK), ou partagé
//                           (F_RDLCK) : EAGAIN, comme un verrou qu'une autre
//                           machine tient ; F_OFD_SETLKW rend de même EAGAIN.
//   BOUTIQUE_PANNE_FICHIER  nom du fichier visé, par exemple client.txt
//   BOUTIQUE_PANNE_ERRNO    ENOLCK, EOPNOTSUPP ou EINVAL, pour les étapes du verrou
//   BOUTIQUE_PANNE_FOIS     nombre de réouvertures en panne, pour remplace, ou de
//                           renommages, pour nom_vide
//   BOUTIQUE_PANNE_SORTIE   nom d'un fichier : une fois "<fichier>.tmp-<tirage>" renommé,
//                           chaque write() sur la sortie standard échoue (EIO).
//   BOUTIQUE_MONTAGES       nom d'un fichier lu à la place de /proc/self/mountinfo.
//   BOUTIQUE_TEMPS_VIRTUEL  donné : les pauses (nanosleep) ne dorment pas, elles
//                           avancent l'horloge monotone (clock_gettime) d'autant.
#include <cctype>
#include <cerrno>
#include <cstdarg>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <dirent.h>
#include <dlfcn.h>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace {

int descripteur_vise = -1;    // le temporaire visé, ouvert
int occupations = 0;          // ouvertures ou renommages dits occupés (occupe, occupe_lecture)
int descripteur_donnee = -1;  // le fichier de données visé, ouvert en lecture
int ouvertures_donnee = 0;    // ouvertures en lecture seule du fichier visé
bool lecture_echouee = false;
bool sortie_coupee = false;
bool dossier_a_forcer = false;  // "<fichier>.tmp" vient d'être renommé
int remplacements_dits = 0;     // réouvertures dites remplacées (remplace)

bool panne(const char* etape) {
  const char* demandee = std::getenv("BOUTIQUE_PANNE");
  return demandee != nullptr && std::strcmp(demandee, etape) == 0;
}

// Vrai tant que le fichier visé doit encore être dit occupé (occupe,
// occupe_lecture), BOUTIQUE_PANNE_FOIS fois (une par défaut).
bool occupations_restantes() {
  const char* fois = std::getenv("BOUTIQUE_PANNE_FOIS");
  return occupations++ < (fois != nullptr ? std::atoi(fois) : 1);
}

// Vrai si `chemin` finit par "/<nom><suffixe>" ou vaut "<nom><suffixe>".
bool designe(const char* chemin, const char* nom, const char* suffixe) {
  if (nom == nullptr || chemin == nullptr) return false;
  const std::string attendu = std::string(nom) + suffixe;
  const size_t taille = std::strlen(chemin);
  if (taille < attendu.size() || std::strcmp(chemin + taille - attendu.size(), attendu.c_str()) != 0) {
    return false;
  }
  return taille == attendu.size() || chemin[taille - attendu.size() - 1] == '/';
}

// Vrai si `chemin` est un temporaire de `nom` : "<nom>.tmp-<8 chiffres
// hexadécimaux>", le nom propre à chaque sauvegarde.
bool designe_temporaire(const char* chemin, const char* nom) {
  if (nom == nullptr || chemin == nullptr) return false;
  const size_t taille = std::strlen(chemin);
  constexpr size_t CHIFFRES = 8;
  if (taille < CHIFFRES + 1 || chemin[taille - CHIFFRES - 1] != '-') return false;
  for (size_t i = taille - CHIFFRES; i < taille; ++i) {
    if (!std::isxdigit(static_cast<unsigned char>(chemin[i]))) return false;
  }
  const std::string sans_tirage(chemin, taille - CHIFFRES - 1);
  return designe(sans_tirage.c_str(), nom, ".tmp");
}

bool est_temporaire_vise(const char* chemin) {
  return designe_temporaire(chemin, std::getenv("BOUTIQUE_PANNE_FICHIER"));
}

bool est_donnee_visee(const char* chemin) {
  return designe(chemin, std::getenv("BOUTIQUE_PANNE_FICHIER"), "");
}

template <typename Fonction>
Fonction reelle(const char* nom) {
  return reinterpret_cast<Fonction>(dlsym(RTLD_NEXT, nom));
}

int echouer(int numero) {
  errno = numero;
  return -1;
}

// Vrai quand un descripteur du processus désigne le fichier ordinaire `chemin`.
bool tenu_ouvert(const char* chemin) {
  struct stat cible;
  if (stat(chemin, &cible) != 0 || !S_ISREG(cible.st_mode)) return false;
  DIR* descripteurs = opendir("/proc/self/fd");
  if (descripteurs == nullptr) return false;
  bool tenu = false;
  while (const dirent* entree = readdir(descripteurs)) {
    struct stat etat;
    const int fd = std::atoi(entree->d_name);
    if (entree->d_name[0] != '.' && fd != dirfd(descripteurs) && fstat(fd, &etat) == 0 &&
        etat.st_dev == cible.st_dev && etat.st_ino == cible.st_ino) {
      tenu = true;
    }
  }
  closedir(descripteurs);
  return tenu;
}

// L'erreur que nomme BOUTIQUE_PANNE_ERRNO (EIO pour une autre).
int erreur_du_verrou() {
  const char* nom = std::getenv("BOUTIQUE_PANNE_ERRNO");
  if (nom == nullptr) return EIO;
  if (std::strcmp(nom, "ENOLCK") == 0) return ENOLCK;
  if (std::strcmp(nom, "EOPNOTSUPP") == 0) return EOPNOTSUPP;
  if (std::strcmp(nom, "EINVAL") == 0) return EINVAL;
  return EIO;
}

int ouvrir(const char* nom_reel, int dossier, const char* chemin, int options, mode_t mode) {
  if (const char* montages = std::getenv("BOUTIQUE_MONTAGES");
      montages != nullptr && std::strcmp(chemin, "/proc/self/mountinfo") == 0) {
    chemin = montages;
  }
  if (designe(chemin, "verrou", "")) {
    if ((options & O_CREAT) && panne("verrou_creation")) return echouer(erreur_du_verrou());
    if (!(options & O_CREAT) && panne("verrou_ouverture")) return echouer(erreur_du_verrou());
  }
  if (est_temporaire_vise(chemin) && (options & O_CREAT) && panne("creation")) return echouer(EACCES);
  if (est_temporaire_vise(chemin) && (options & O_ACCMODE) == O_RDONLY && panne("verification")) {
    return echouer(EIO);
  }
  const bool lecture_de_donnee =
      est_donnee_visee(chemin) && (options & O_ACCMODE) == O_RDONLY && !(options & O_CREAT);
  if (lecture_de_donnee) {
    ++ouvertures_donnee;
    if (panne("ouverture")) return echouer(EACCES);
    if (panne("relecture") && ouvertures_donnee == 2) return echouer(EIO);
    if (panne("occupe_lecture") && occupations_restantes()) return echouer(EBUSY);
  }
  using Openat = int (*)(int, const char*, int, ...);
  const int fd = reelle<Openat>(nom_reel)(dossier, chemin, options, mode);
  if (fd >= 0 && est_temporaire_vise(chemin)) descripteur_vise = fd;
  if (fd >= 0 && lecture_de_donnee) descripteur_donnee = fd;
  return fd;
}

mode_t mode_de(int options, va_list arguments) {
  const bool avec_mode = (options & O_CREAT) || (options & O_TMPFILE) == O_TMPFILE;
  return avec_mode ? static_cast<mode_t>(va_arg(arguments, int)) : 0;
}

}  // namespace

extern "C" {

int open(const char* chemin, int options, ...) {
  va_list arguments;
  va_start(arguments, options);
  const mode_t mode = mode_de(options, arguments);
  va_end(arguments);
  return ouvrir("openat", AT_FDCWD, chemin, options, mode);
}

int open64(const char* chemin, int options, ...) {
  va_list arguments;
  va_start(arguments, options);
  const mode_t mode = mode_de(options, arguments);
  va_end(arguments);
  return ouvrir("openat64", AT_FDCWD, chemin, options, mode);
}

int openat(int dossier, const char* chemin, int options, ...) {
  va_list arguments;
  va_start(arguments, options);
  const mode_t mode = mode_de(options, arguments);
  va_end(arguments);
  return ouvrir("openat", dossier, chemin, options, mode);
}

int openat64(int dossier, const char* chemin, int options, ...) {
  va_list arguments;
  va_start(arguments, options);
  const mode_t mode = mode_de(options, arguments);
  va_end(arguments);
  return ouvrir("openat64", dossier, chemin, options, mode);
}

// Vrai quand le fstat de `fd` doit dire 0 lien (remplace) : une réouverture
// du fichier visé, dans la limite de BOUTIQUE_PANNE_FOIS.
bool dire_remplace(int fd) {
  if (fd != descripteur_donnee || ouvertures_donnee < 2 || !panne("remplace")) return false;
  const char* fois = std::getenv("BOUTIQUE_PANNE_FOIS");
  if (fois != nullptr && remplacements_dits >= std::atoi(fois)) return false;
  ++remplacements_dits;
  return true;
}

// Vrai tant que le renommage doit encore laisser le nom vide (nom_vide),
// BOUTIQUE_PANNE_FOIS fois (une par défaut).
bool noms_vides_restants() {
  static int laisses = 0;
  const char* fois = std::getenv("BOUTIQUE_PANNE_FOIS");
  return laisses++ < (fois != nullptr ? std::atoi(fois) : 1);
}

int fstat(int fd, struct stat* etat) {
  const int resultat = reelle<int (*)(int, struct stat*)>("fstat")(fd, etat);
  if (resultat == 0 && dire_remplace(fd)) etat->st_nlink = 0;
  return resultat;
}

int fstat64(int fd, struct stat64* etat) {
  const int resultat = reelle<int (*)(int, struct stat64*)>("fstat64")(fd, etat);
  if (resultat == 0 && dire_remplace(fd)) etat->st_nlink = 0;
  return resultat;
}

ssize_t read(int fd, void* octets, size_t taille) {
  if (fd == descripteur_donnee && panne("lecture") && !lecture_echouee) {
    lecture_echouee = true;
    return echouer(EIO);
  }
  return reelle<ssize_t (*)(int, void*, size_t)>("read")(fd, octets, taille);
}

ssize_t write(int fd, const void* octets, size_t taille) {
  if (fd == descripteur_vise && panne("ecriture")) return echouer(ENOSPC);
  if (fd == STDOUT_FILENO && sortie_coupee) return echouer(EIO);
  return reelle<ssize_t (*)(int, const void*, size_t)>("write")(fd, octets, taille);
}

// Erreur de la mise sur disque du dossier qui suit le renommage visé, 0 sinon.
int panne_du_dossier(int fd) {
  struct stat etat;
  if (!dossier_a_forcer || fstat(fd, &etat) != 0 || !S_ISDIR(etat.st_mode)) return 0;
  dossier_a_forcer = false;
  if (panne("dossier_eio")) return EIO;
  if (panne("dossier_einval")) return EINVAL;
  if (panne("dossier_enotsup")) return ENOTSUP;
  return 0;
}

int fsync(int fd) {
  if (fd == descripteur_vise && panne("synchronisation")) return echouer(EIO);
  if (const int numero = panne_du_dossier(fd); numero != 0) return echouer(numero);
  return reelle<int (*)(int)>("fsync")(fd);
}

int fdatasync(int fd) {
  if (fd == descripteur_vise && panne("synchronisation")) return echouer(EIO);
  if (const int numero = panne_du_dossier(fd); numero != 0) return echouer(numero);
  return reelle<int (*)(int)>("fdatasync")(fd);
}

// La pose d'un verrou OFD, en panne pour verrou_pose, et tenue ailleurs pour
// verrou_exclusif_tenu et verrou_partage_tenu ; les autres commandes passent.
int commander(const char* nom_reel, int fd, int commande, void* argument) {
  if (commande == F_OFD_SETLK || commande == F_OFD_SETLKW) {
    if (panne("verrou_pose")) return echouer(erreur_du_verrou());
    const short genre = static_cast<const struct flock*>(argument)->l_type;
    if (((genre == F_WRLCK && panne("verrou_exclusif_tenu")) || (genre == F_RDLCK && panne("verrou_partage_tenu"))) &&
        occupations_restantes()) {
      return echouer(EAGAIN);
    }
  }
  return reelle<int (*)(int, int, void*)>(nom_reel)(fd, commande, argument);
}

int fcntl(int fd, int commande, ...) {
  va_list arguments;
  va_start(arguments, commande);
  void* const argument = va_arg(arguments, void*);
  va_end(arguments);
  return commander("fcntl", fd, commande, argument);
}

int fcntl64(int fd, int commande, ...) {
  va_list arguments;
  va_start(arguments, commande);
  void* const argument = va_arg(arguments, void*);
  va_end(arguments);
  return commander("fcntl64", fd, commande, argument);
}

int fchown(int fd, uid_t proprietaire, gid_t groupe) {
  if (panne("proprietaire")) return echouer(EPERM);
  return reelle<int (*)(int, uid_t, gid_t)>("fchown")(fd, proprietaire, groupe);
}

int close(int fd) {
  const int resultat = reelle<int (*)(int)>("close")(fd);
  if (fd == descripteur_donnee) descripteur_donnee = -1;
  if (fd != descripteur_vise) return resultat;
  descripteur_vise = -1;
  return panne("fermeture") ? echouer(EDQUOT) : resultat;
}

int rename(const char* ancien, const char* nouveau) {
  if (est_temporaire_vise(ancien) && panne("renommage")) return echouer(EIO);
  if (est_temporaire_vise(ancien) && panne("occupe") && occupations_restantes()) return echouer(EBUSY);
  if (est_temporaire_vise(ancien) && panne("nom_vide") && noms_vides_restants()) {
    unlink(nouveau);
    return echouer(EACCES);
  }
  if (panne("tenu") && tenu_ouvert(nouveau)) return echouer(EACCES);
  const int resultat = reelle<int (*)(const char*, const char*)>("rename")(ancien, nouveau);
  if (resultat == 0 && designe_temporaire(ancien, std::getenv("BOUTIQUE_PANNE_SORTIE"))) {
    sortie_coupee = true;
  }
  if (resultat == 0 && est_temporaire_vise(ancien)) dossier_a_forcer = true;
  return resultat;
}

}  // extern "C"

// Le temps virtuel (BOUTIQUE_TEMPS_VIRTUEL) : l'avance faite par les pauses.
namespace {
int64_t avance_ns = 0;
bool temps_virtuel() { return std::getenv("BOUTIQUE_TEMPS_VIRTUEL") != nullptr; }
}  // namespace

int nanosleep(const struct timespec* duree, struct timespec* reste) {
  if (!temps_virtuel()) return reelle<int (*)(const struct timespec*, struct timespec*)>("nanosleep")(duree, reste);
  avance_ns += static_cast<int64_t>(duree->tv_sec) * 1'000'000'000 + duree->tv_nsec;
  return 0;
}

int clock_gettime(clockid_t horloge, struct timespec* instant) {
  const int resultat = reelle<int (*)(clockid_t, struct timespec*)>("clock_gettime")(horloge, instant);
  if (resultat != 0 || horloge != CLOCK_MONOTONIC || !temps_virtuel()) return resultat;
  const int64_t ns = static_cast<int64_t>(instant->tv_sec) * 1'000'000'000 + instant->tv_nsec + avance_ns;
  instant->tv_sec = ns / 1'000'000'000;
  instant->tv_nsec = ns % 1'000'000'000;
  return 0;
}
