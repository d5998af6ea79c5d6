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

// Donne au temporaire les droits demandés, ou à défaut (-1) ceux du fichier
// qu'il remplace, s'il existe.
bool poser_droits(const char* cible, int fd, int droits) {
  if (droits >= 0) return fchmod(fd, static_cast<mode_t>(droits)) == 0;
  struct stat etat;
  if (stat(cible, &etat) != 0 || !S_ISREG(etat.st_mode)) return true;
  return fchmod(fd, etat.st_mode & 07777) == 0;
}

ResultatRemplacement echec(EtapeRemplacement etape, int numero_erreur) {
  return {etape, numero_erreur};
}

}  // namespace

ResultatRemplacement remplacer_fichier(const char* cible, int fd_dossier, std::string_view contenu,
                                       const Suite& suite, const Precautions& precautions) {
  char temporaire[LONGUEUR_CHEMIN_MAX + 4];
  const size_t longueur = std::strlen(cible);
  std::memcpy(temporaire, cible, longueur);
  std::memcpy(temporaire + longueur, ".tmp", 5);
  unlink(temporaire);  // reste d'une session tuée en pleine sauvegarde
  const mode_t creation = precautions.droits >= 0 ? static_cast<mode_t>(precautions.droits) : 0666;
  Descripteur fichier(open(temporaire, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, creation));
  if (!fichier.ouvert()) return echec(ETAPE_CREATION, errno);
  EtapeRemplacement etape = REMPLACEMENT_REUSSI;
  if (!poser_droits(cible, fichier.fd(), precautions.droits) ||
      !ecrire_tout(fichier.fd(), contenu.data(), contenu.size()) ||
      !recopier_suite(fichier.fd(), suite)) {
    etape = ETAPE_ECRITURE;
  } else if (fsync(fichier.fd()) != 0) {
    etape = ETAPE_SYNCHRONISATION;
  } else if (close(fichier.liberer()) != 0) {
    etape = ETAPE_FERMETURE;
  } else if (precautions.verifier != nullptr &&
             !precautions.verifier(temporaire, precautions.contexte)) {
    etape = ETAPE_VERIFICATION;
    errno = 0;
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

bool commence_par(int fd, std::string_view contenu) {
  char bloc[4096];
  off_t position = 0;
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
