// Pièces communes aux bancs de fuzzing : invariants, dossier de travail, silence du programme.
#pragma once

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

// Flux où le banc écrit, quand le programme a été rendu muet.
inline std::FILE* sortie_du_banc = stderr;

inline void exiger(bool condition, const char* quoi) {
  if (!condition) {
    std::fprintf(sortie_du_banc, "invariant rompu : %s\n", quoi);
    std::abort();
  }
}

// Les messages du programme vont à /dev/null : sa sortie standard ici, et sa
// sortie d'erreur (le descripteur 2, où la couche écrit) par libFuzzer lancé
// avec -close_fd_mask=2, qui garde pour lui et pour les rapports des
// sanitizers une copie du descripteur 2 d'origine. Le banc écrit sur sa propre
// copie, prise ici, avant que libFuzzer ne lise ses options.
inline void rendre_le_programme_muet() {
  const int copie = dup(STDERR_FILENO);
  if (copie < 0 || (sortie_du_banc = fdopen(copie, "w")) == nullptr) std::abort();
  const int nul = open("/dev/null", O_WRONLY);
  if (nul < 0 || dup2(nul, STDOUT_FILENO) < 0) std::abort();
  close(nul);
}

// Se place dans un dossier neuf de /dev/shm qui contient donnee/.
inline void entrer_dans_un_dossier_neuf() {
  char modele[] = "/dev/shm/boutique-fuzz-XXXXXX";
  if (mkdtemp(modele) == nullptr || chdir(modele) != 0 || mkdir("donnee", 0755) != 0) std::abort();
}

inline void ecrire_fichier(const char* chemin, const void* octets, size_t taille) {
  const int fd = open(chemin, O_WRONLY | O_CREAT | O_TRUNC, 0644);
  exiger(fd >= 0 && write(fd, octets, taille) == static_cast<ssize_t>(taille), "écriture d'amorce");
  close(fd);
}

inline std::string lire_fichier(const char* chemin) {
  std::string texte;
  const int fd = open(chemin, O_RDONLY);
  char bloc[1 << 16];
  ssize_t lus;
  while ((lus = read(fd, bloc, sizeof bloc)) > 0) texte.append(bloc, lus);
  close(fd);
  return texte;
}
