// Remplacement atomique d'un fichier : le fichier lu ensuite est l'ancien ou le nouveau, entier.
#include "donnees/ecriture_atomique.h"

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdio>  // rename
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "console/console.h"
#include "console/ecriture.h"

namespace {

constexpr int LONGUEUR_CHEMIN_MAX = 256;
constexpr int TAILLE_BLOC_COPIE = 1 << 16;

// Signaux qui terminent le programme : retardés pour ne jamais laisser de temporaire.
class SignauxRetardes {
 public:
  SignauxRetardes() {
    sigset_t retardes;
    sigemptyset(&retardes);
    for (int signal : {SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGTSTP}) sigaddset(&retardes, signal);
    sigprocmask(SIG_BLOCK, &retardes, &avant_);
  }
  ~SignauxRetardes() {
    const int numero_erreur = errno;
    sigprocmask(SIG_SETMASK, &avant_, nullptr);
    errno = numero_erreur;
  }

 private:
  sigset_t avant_;
};

bool ecrire_tout(int fd, const char* octets, size_t taille) {
  while (taille > 0) {
    const ssize_t ecrits = write(fd, octets, taille);
    if (ecrits < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    octets += ecrits;
    taille -= static_cast<size_t>(ecrits);
  }
  return true;
}

bool recopier_reliquat(int fd, const Reliquat& reliquat) {
  static char bloc[TAILLE_BLOC_COPIE];
  if (reliquat.fd < 0) return true;
  off_t position = reliquat.debut;
  for (;;) {
    const ssize_t lus = pread(reliquat.fd, bloc, sizeof bloc, position);
    if (lus < 0 && errno == EINTR) continue;
    if (lus < 0) return false;
    if (lus == 0) return true;
    if (!ecrire_tout(fd, bloc, static_cast<size_t>(lus))) return false;
    position += lus;
  }
}

// Donne au temporaire les droits du fichier qu'il remplace, s'il existe.
bool garder_droits(const char* chemin, int fd) {
  struct stat etat;
  if (stat(chemin, &etat) != 0 || !S_ISREG(etat.st_mode)) return true;
  return fchmod(fd, etat.st_mode & 07777) == 0;
}

bool synchroniser_dossier(const char* chemin) {
  char dossier[LONGUEUR_CHEMIN_MAX] = ".";
  const char* barre = std::strrchr(chemin, '/');
  if (barre != nullptr) {
    const size_t longueur = std::min(static_cast<size_t>(barre - chemin), sizeof dossier - 1);
    std::memcpy(dossier, chemin, longueur);
    dossier[longueur] = '\0';
  }
  const int fd = open(dossier, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return false;
  const bool synchronise = fsync(fd) == 0;
  const int numero_erreur = errno;
  close(fd);
  errno = numero_erreur;
  return synchronise;
}

}  // namespace

EcritureFichier remplacer_fichier(const char* chemin, std::string_view contenu,
                                  const Reliquat& reliquat) {
  SignauxRetardes signaux;
  char temporaire[LONGUEUR_CHEMIN_MAX];
  formater(temporaire, sizeof temporaire, "%s.tmp", chemin);
  unlink(temporaire);  // reste éventuel d'un programme tué en pleine sauvegarde
  const int fd = open(temporaire, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
  if (fd < 0) return ECHEC_OUVERTURE;
  bool reussi = garder_droits(chemin, fd) && ecrire_tout(fd, contenu.data(), contenu.size()) &&
                recopier_reliquat(fd, reliquat) && fsync(fd) == 0;
  int numero_erreur = errno;
  if (close(fd) != 0 && reussi) {
    reussi = false;
    numero_erreur = errno;
  }
  if (reussi && rename(temporaire, chemin) != 0) {
    reussi = false;
    numero_erreur = errno;
  }
  if (!reussi) {
    unlink(temporaire);
    signaler_errno(chemin, numero_erreur);
    return ECHEC_APRES_OUVERTURE;
  }
  if (!synchroniser_dossier(chemin)) {
    signaler_errno(chemin, errno);
    return ECHEC_APRES_OUVERTURE;
  }
  return ECRITURE_REUSSIE;
}
