// Les deux noms d'une glibc récente que la libstdc++ statique du compilateur
// demande, fournis au programme de publication, lié contre la glibc 2.31
// (cmake/glibc-2.31.cmake) : sans eux, il ne se lierait pas, et avec ceux de
// la glibc de la machine, il ne tournerait que sur une glibc 2.36 ou plus.
#include <sys/random.h>

#include <cerrno>
#include <cstdint>
#include <cstdlib>

extern "C" {

// Lu par libstdc++ (glibc 2.32 et plus) pour se passer des opérations
// atomiques dans un programme à un seul fil. Toujours nul ici : les compteurs
// de libstdc++ restent atomiques, ce qui est juste dans tous les cas.
char __libc_single_threaded = 0;

// Pour std::random_device (glibc 2.36 et plus), que le programme n'emploie
// pas mais que libstdc++ lie avec ses chaînes : un nombre tiré du noyau, comme
// le fait la glibc, qui s'arrête aussi quand le noyau n'en donne pas.
uint32_t arc4random(void) {
  uint32_t nombre = 0;
  for (;;) {
    const ssize_t lus = getrandom(&nombre, sizeof nombre, 0);
    if (lus == static_cast<ssize_t>(sizeof nombre)) return nombre;
    if (lus >= 0 || errno != EINTR) std::abort();
  }
}
}
