// Signaux du processus : ceux qui ne doivent jamais l'arrêter en pleine
// écriture, et ceux de fin, retenus pendant les sauvegardes du départ.
#pragma once

#include <signal.h>

// Ignore SIGPIPE et SIGXFSZ : une sortie fermée ou une limite de taille de
// fichier font échouer l'écriture (EPIPE, EFBIG), que le programme signale,
// au lieu de le tuer en laissant un fichier temporaire.
void ignorer_signaux_d_ecriture();

// Tant qu'il existe, INT, TERM, HUP, QUIT et TSTP attendent : un Ctrl-C
// pendant les sauvegardes ne prend effet qu'après la dernière, jamais entre deux.
class SignauxDeFinRetenus {
 public:
  SignauxDeFinRetenus();
  ~SignauxDeFinRetenus();
  SignauxDeFinRetenus(const SignauxDeFinRetenus&) = delete;
  SignauxDeFinRetenus& operator=(const SignauxDeFinRetenus&) = delete;

 private:
  sigset_t avant_;
};
