// Bibliothèque préchargée (LD_PRELOAD) par les mesures : compte les appels à
// malloc, calloc, realloc et aligned_alloc du processus et écrit leur nombre,
// à la sortie, dans le fichier nommé par BOUTIQUE_ALLOCATIONS.
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <dlfcn.h>
#include <fcntl.h>
#include <unistd.h>

namespace {

std::atomic<long> allocations{0};

template <typename Fonction>
Fonction reelle(const char* nom) {
  static_assert(sizeof(Fonction) == sizeof(void*));
  return reinterpret_cast<Fonction>(dlsym(RTLD_NEXT, nom));
}

// Le premier calloc vient de dlsym lui-même : servi depuis une réserve fixe.
alignas(16) char reserve[4096];
size_t reserve_utilisee = 0;

bool vient_de_la_reserve(void* bloc) {
  return bloc >= static_cast<void*>(reserve) && bloc < static_cast<void*>(reserve + sizeof reserve);
}

__attribute__((destructor)) void ecrire_compte() {
  const char* chemin = std::getenv("BOUTIQUE_ALLOCATIONS");
  if (chemin == nullptr) return;
  const int fd = open(chemin, O_WRONLY | O_CREAT | O_TRUNC, 0644);
  if (fd < 0) return;
  char texte[32];
  const int taille = std::snprintf(texte, sizeof texte, "%ld\n", allocations.load());
  if (write(fd, texte, static_cast<size_t>(taille)) != taille) {
    // rien à faire de plus : le lecteur verra un compte absent
  }
  close(fd);
}

}  // namespace

extern "C" {

void* malloc(size_t taille) {
  static auto suivant = reelle<void* (*)(size_t)>("malloc");
  ++allocations;
  return suivant(taille);
}

void* calloc(size_t nombre, size_t taille) {
  static void* (*suivant)(size_t, size_t) = nullptr;
  static bool en_recherche = false;
  if (suivant == nullptr) {
    if (en_recherche) {
      void* bloc = reserve + reserve_utilisee;
      reserve_utilisee += (nombre * taille + 15) & ~size_t{15};
      return bloc;
    }
    en_recherche = true;
    suivant = reelle<void* (*)(size_t, size_t)>("calloc");
  }
  ++allocations;
  return suivant(nombre, taille);
}

void* realloc(void* bloc, size_t taille) {
  static auto suivant = reelle<void* (*)(void*, size_t)>("realloc");
  ++allocations;
  return suivant(bloc, taille);
}

void* aligned_alloc(size_t alignement, size_t taille) {
  static auto suivant = reelle<void* (*)(size_t, size_t)>("aligned_alloc");
  ++allocations;
  return suivant(alignement, taille);
}

void free(void* bloc) {
  static auto suivant = reelle<void (*)(void*)>("free");
  if (vient_de_la_reserve(bloc)) return;
  suivant(bloc);
}

}  // extern "C"
