// Bibliothèque préchargée (LD_PRELOAD) par les tests de pannes seulement : fait
// échouer une étape de la sauvegarde d'un fichier de données.
//   BOUTIQUE_PANNE          creation | ecriture | synchronisation | fermeture | renommage
//   BOUTIQUE_PANNE_FICHIER  nom du fichier visé, par exemple client.txt
// Seules les opérations sur "<fichier>.tmp" (et son renommage) échouent.
#include <cerrno>
#include <cstdarg>
#include <cstdlib>
#include <cstring>
#include <dlfcn.h>
#include <fcntl.h>
#include <string>
#include <unistd.h>

namespace {

int descripteur_vise = -1;

bool panne(const char* etape) {
  const char* demandee = std::getenv("BOUTIQUE_PANNE");
  return demandee != nullptr && std::strcmp(demandee, etape) == 0;
}

bool est_temporaire_vise(const char* chemin) {
  const char* fichier = std::getenv("BOUTIQUE_PANNE_FICHIER");
  if (fichier == nullptr || chemin == nullptr) return false;
  const std::string attendu = std::string("/") + fichier + ".tmp";
  const size_t taille = std::strlen(chemin);
  return taille >= attendu.size() && std::strcmp(chemin + taille - attendu.size(), attendu.c_str()) == 0;
}

template <typename Fonction>
Fonction reelle(const char* nom) {
  return reinterpret_cast<Fonction>(dlsym(RTLD_NEXT, nom));
}

int echouer(int numero) {
  errno = numero;
  return -1;
}

int ouvrir(const char* nom_reel, int dossier, const char* chemin, int options, mode_t mode) {
  if (est_temporaire_vise(chemin) && (options & O_CREAT) && panne("creation")) return echouer(EACCES);
  using Openat = int (*)(int, const char*, int, ...);
  const int fd = reelle<Openat>(nom_reel)(dossier, chemin, options, mode);
  if (fd >= 0 && est_temporaire_vise(chemin)) descripteur_vise = fd;
  return fd;
}

mode_t mode_de(int options, va_list arguments) {
  return (options & O_CREAT) ? static_cast<mode_t>(va_arg(arguments, int)) : 0;
}

}  // namespace

extern "C" {

int open(const char* chemin, int options, ...) {
  va_list arguments;
  va_start(arguments, options);
  const mode_t mode = mode_de(options, arguments);
  va_end(arguments);
  return ouvrir("openat", AT_FDCWD, chemin, options, mode);
}

int open64(const char* chemin, int options, ...) {
  va_list arguments;
  va_start(arguments, options);
  const mode_t mode = mode_de(options, arguments);
  va_end(arguments);
  return ouvrir("openat64", AT_FDCWD, chemin, options, mode);
}

ssize_t write(int fd, const void* octets, size_t taille) {
  if (fd == descripteur_vise && panne("ecriture")) return echouer(ENOSPC);
  return reelle<ssize_t (*)(int, const void*, size_t)>("write")(fd, octets, taille);
}

int fsync(int fd) {
  if (fd == descripteur_vise && panne("synchronisation")) return echouer(EIO);
  return reelle<int (*)(int)>("fsync")(fd);
}

int close(int fd) {
  const int resultat = reelle<int (*)(int)>("close")(fd);
  if (fd != descripteur_vise) return resultat;
  descripteur_vise = -1;
  return panne("fermeture") ? echouer(EDQUOT) : resultat;
}

int rename(const char* ancien, const char* nouveau) {
  if (est_temporaire_vise(ancien) && panne("renommage")) return echouer(EBUSY);
  return reelle<int (*)(const char*, const char*)>("rename")(ancien, nouveau);
}

}  // extern "C"
