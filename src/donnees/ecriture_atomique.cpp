// Remplacement atomique d'un fichier : le fichier lu ensuite est l'ancien ou le nouveau, entier.
#include "donnees/ecriture_atomique.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>  // rename
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "donnees/descripteur.h"
#include "donnees/emplacement.h"

namespace {

constexpr size_t TAILLE_BLOC = 1 << 16;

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

// Recopie par lecture et écriture, quand le noyau ne sait pas copier seul.
bool recopier_par_blocs(int fd, int source, off_t position, off_t fin) {
  static char bloc[TAILLE_BLOC];
  while (position < fin) {
    const size_t voulus = static_cast<size_t>(std::min<off_t>(fin - position, TAILLE_BLOC));
    const ssize_t lus = pread(source, bloc, voulus, position);
    if (lus < 0 && errno == EINTR) continue;
    if (lus < 0) return false;
    if (lus == 0) return true;  // fichier raccourci depuis sa lecture : la suite s'arrête là
    if (!ecrire_tout(fd, bloc, static_cast<size_t>(lus))) return false;
    position += lus;
  }
  return true;
}

// Recopie la suite dans le noyau (copy_file_range), sans passer par la
// mémoire du programme, jusqu'à la taille que le fichier avait à sa lecture.
bool recopier_suite(int fd, const Suite& suite) {
  if (suite.fd < 0) return true;
  off_t position = suite.debut;
  const off_t fin = suite.fin;
  while (position < fin) {
    const ssize_t copies =
        copy_file_range(suite.fd, &position, fd, nullptr, static_cast<size_t>(fin - position), 0);
    if (copies > 0) continue;
    if (copies == 0) return true;
    if (errno == EINTR) continue;
    if (errno == EXDEV || errno == EINVAL || errno == ENOSYS || errno == EOPNOTSUPP ||
        errno == EBADF) {
      return recopier_par_blocs(fd, suite.fd, position, fin);
    }
    return false;
  }
  return true;
}

// Donne au temporaire les droits du fichier qu'il remplace, s'il existe.
bool garder_droits(const char* cible, int fd) {
  struct stat etat;
  if (stat(cible, &etat) != 0 || !S_ISREG(etat.st_mode)) return true;
  return fchmod(fd, etat.st_mode & 07777) == 0;
}

ResultatRemplacement echec(EtapeRemplacement etape, int numero_erreur) {
  return {etape, numero_erreur};
}

}  // namespace

ResultatRemplacement remplacer_fichier(const char* cible, int fd_dossier, std::string_view contenu,
                                       const Suite& suite) {
  char temporaire[LONGUEUR_CHEMIN_MAX + 4];
  const size_t longueur = std::strlen(cible);
  std::memcpy(temporaire, cible, longueur);
  std::memcpy(temporaire + longueur, ".tmp", 5);
  unlink(temporaire);  // reste d'une session tuée en pleine sauvegarde
  Descripteur fichier(open(temporaire, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666));
  if (!fichier.ouvert()) return echec(ETAPE_CREATION, errno);
  EtapeRemplacement etape = REMPLACEMENT_REUSSI;
  if (!garder_droits(cible, fichier.fd()) || !ecrire_tout(fichier.fd(), contenu.data(), contenu.size()) ||
      !recopier_suite(fichier.fd(), suite)) {
    etape = ETAPE_ECRITURE;
  } else if (fsync(fichier.fd()) != 0) {
    etape = ETAPE_SYNCHRONISATION;
  } else if (close(fichier.liberer()) != 0) {
    etape = ETAPE_FERMETURE;
  } else if (rename(temporaire, cible) != 0) {
    etape = ETAPE_RENOMMAGE;
  }
  if (etape != REMPLACEMENT_REUSSI) {
    const int numero_erreur = errno;
    fichier.fermer();
    unlink(temporaire);
    return echec(etape, numero_erreur);
  }
  if (fsync(fd_dossier) != 0) return echec(ETAPE_DOSSIER, errno);
  return {REMPLACEMENT_REUSSI, 0};
}

bool commence_par(int fd, int64_t debut, std::string_view contenu) {
  char bloc[4096];
  off_t position = debut;
  while (!contenu.empty()) {
    const size_t voulus = std::min(contenu.size(), sizeof bloc);
    const ssize_t lus = pread(fd, bloc, voulus, position);
    if (lus < 0 && errno == EINTR) continue;
    if (lus <= 0 || std::memcmp(bloc, contenu.data(), static_cast<size_t>(lus)) != 0) return false;
    contenu.remove_prefix(static_cast<size_t>(lus));
    position += lus;
  }
  return true;
}

namespace {

// Lit exactement `taille` octets de `fd` à `position` ; false en erreur ou fin de fichier.
bool lire_a(int fd, char* octets, size_t taille, off_t position) {
  while (taille > 0) {
    const ssize_t lus = pread(fd, octets, taille, position);
    if (lus < 0 && errno == EINTR) continue;
    if (lus <= 0) return false;
    octets += lus;
    taille -= static_cast<size_t>(lus);
    position += lus;
  }
  return true;
}

}  // namespace

bool memes_octets(int fd_a, int64_t debut_a, int fd_b, int64_t debut_b, int64_t taille) {
  constexpr size_t TAILLE_COMPAREE = 1 << 14;
  char bloc_a[TAILLE_COMPAREE], bloc_b[TAILLE_COMPAREE];
  while (taille > 0) {
    const size_t voulus = static_cast<size_t>(std::min<int64_t>(taille, TAILLE_COMPAREE));
    if (!lire_a(fd_a, bloc_a, voulus, debut_a) || !lire_a(fd_b, bloc_b, voulus, debut_b) ||
        std::memcmp(bloc_a, bloc_b, voulus) != 0) {
      return false;
    }
    debut_a += static_cast<int64_t>(voulus);
    debut_b += static_cast<int64_t>(voulus);
    taille -= static_cast<int64_t>(voulus);
  }
  return true;
}
