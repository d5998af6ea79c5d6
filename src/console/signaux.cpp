// Signaux du processus : ceux qui ne doivent jamais l'arrêter en pleine
// écriture, et ceux de fin, retenus pendant les sauvegardes du départ.
#include "console/signaux.h"

#include <cerrno>
#include <initializer_list>

void ignorer_signaux_d_ecriture() {
  signal(SIGPIPE, SIG_IGN);
  signal(SIGXFSZ, SIG_IGN);
}

SignauxDeFinRetenus::SignauxDeFinRetenus() {
  sigset_t retenus;
  sigemptyset(&retenus);
  for (int numero : {SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGTSTP}) sigaddset(&retenus, numero);
  sigprocmask(SIG_BLOCK, &retenus, &avant_);
}

SignauxDeFinRetenus::~SignauxDeFinRetenus() {
  const int numero_erreur = errno;
  sigprocmask(SIG_SETMASK, &avant_, nullptr);
  errno = numero_erreur;
}
