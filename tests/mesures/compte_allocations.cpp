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

// Les calloc de dlsym, pendant la recherche des fonctions de la libc, sont
// servis depuis une réserve fixe.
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

// Fonctions de la libc que celles-ci remplacent, trouvées au premier appel.
// Des variables simples plutôt que des statiques locales : rien ici ne doit
// dépendre de libstdc++, dont le chargement allouerait.
void* (*malloc_suivant)(size_t) = nullptr;
void* (*calloc_suivant)(size_t, size_t) = nullptr;
void* (*realloc_suivant)(void*, size_t) = nullptr;
void* (*aligned_alloc_suivant)(size_t, size_t) = nullptr;
void (*free_suivant)(void*) = nullptr;
bool en_recherche = false;

void trouver_les_suivantes() {
  en_recherche = true;
  malloc_suivant = reelle<decltype(malloc_suivant)>("malloc");
  calloc_suivant = reelle<decltype(calloc_suivant)>("calloc");
  realloc_suivant = reelle<decltype(realloc_suivant)>("realloc");
  aligned_alloc_suivant = reelle<decltype(aligned_alloc_suivant)>("aligned_alloc");
  free_suivant = reelle<decltype(free_suivant)>("free");
  en_recherche = false;
}

}  // namespace

extern "C" {

void* malloc(size_t taille) {
  if (malloc_suivant == nullptr) trouver_les_suivantes();
  ++allocations;
  return malloc_suivant(taille);
}

void* calloc(size_t nombre, size_t taille) {
  if (en_recherche) {
    const size_t arrondi = (nombre * taille + 15) & ~size_t{15};
    if (arrondi > sizeof reserve - reserve_utilisee) return nullptr;
    void* bloc = reserve + reserve_utilisee;
    reserve_utilisee += arrondi;
    return bloc;
  }
  if (calloc_suivant == nullptr) trouver_les_suivantes();
  ++allocations;
  return calloc_suivant(nombre, taille);
}

void* realloc(void* bloc, size_t taille) {
  if (realloc_suivant == nullptr) trouver_les_suivantes();
  ++allocations;
  return realloc_suivant(bloc, taille);
}

void* aligned_alloc(size_t alignement, size_t taille) {
  if (aligned_alloc_suivant == nullptr) trouver_les_suivantes();
  ++allocations;
  return aligned_alloc_suivant(alignement, taille);
}

void free(void* bloc) {
  if (bloc == nullptr || vient_de_la_reserve(bloc)) return;
  if (free_suivant == nullptr) trouver_les_suivantes();
  free_suivant(bloc);
}

}  // extern "C"
