// Descripteur de fichier possédé : un seul propriétaire le ferme, il n'est jamais copié.
#include "donnees/descripteur.h"

#include <cerrno>

void Descripteur::fermer() {
  if (fd_ < 0) return;
  const int numero_erreur = errno;
  close(fd_);
  fd_ = -1;
  errno = numero_erreur;
}
