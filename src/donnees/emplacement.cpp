// Où s'écrit vraiment un fichier de données : le bout de sa chaîne de liens
// symboliques, et le verrou du dossier qui le contient.
#include "donnees/emplacement.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>

namespace {

// Autant de liens que le noyau en suit avant de répondre ELOOP.
constexpr int LIENS_MAX = 40;

// Longueur du dossier de `chemin`, barre finale exclue (0 : dossier courant).
size_t longueur_dossier(const char* chemin) {
  const char* barre = std::strrchr(chemin, '/');
  if (barre == nullptr) return 0;
  return barre == chemin ? 1 : static_cast<size_t>(barre - chemin);
}

}  // namespace

int resoudre_liens(const char* chemin, char (&cible)[LONGUEUR_CHEMIN_MAX]) {
  const size_t longueur = std::strlen(chemin);
  if (longueur >= sizeof cible) return ENAMETOOLONG;
  std::memcpy(cible, chemin, longueur + 1);
  for (int liens = 0;; ++liens) {
    struct stat etat;
    if (lstat(cible, &etat) != 0) return errno == ENOENT ? 0 : errno;
    if (!S_ISLNK(etat.st_mode)) return 0;
    if (liens == LIENS_MAX) return ELOOP;
    char lien[LONGUEUR_CHEMIN_MAX];
    const ssize_t taille = readlink(cible, lien, sizeof lien);
    if (taille < 0) return errno;
    if (static_cast<size_t>(taille) >= sizeof lien) return ENAMETOOLONG;
    // Une cible relative part du dossier du lien.
    const size_t garde = lien[0] == '/' ? 0 : longueur_dossier(cible);
    const bool barre = garde > 0 && cible[garde - 1] != '/';
    if (garde + barre + static_cast<size_t>(taille) >= sizeof cible) return ENAMETOOLONG;
    if (barre) cible[garde] = '/';
    std::memcpy(cible + garde + barre, lien, static_cast<size_t>(taille));
    cible[garde + barre + static_cast<size_t>(taille)] = '\0';
  }
}

int verrouiller_dossier(const char* cible, Descripteur& dossier) {
  char nom[LONGUEUR_CHEMIN_MAX] = ".";
  const size_t longueur = longueur_dossier(cible);
  if (longueur > 0) {
    std::memcpy(nom, cible, longueur);
    nom[longueur] = '\0';
  }
  dossier.prendre(open(nom, O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (!dossier.ouvert()) return errno;
  while (flock(dossier.fd(), LOCK_EX) != 0) {
    if (errno != EINTR) {
      const int numero_erreur = errno;
      dossier.fermer();
      return numero_erreur;
    }
  }
  return 0;
}
