// Repère du démarrage : les appels système du responsable qui quitte aussitôt
// (lecture de l'entrée, des trois fichiers, deux sauvegardes atomiques par le
// code même du programme, un écran de texte), sans rien analyser ni formater.
#include <fcntl.h>
#include <string_view>
#include <unistd.h>

#include "donnees/ecriture_atomique.h"

namespace {

constexpr size_t TAILLE_MAX = 1 << 16;

// Lit au plus TAILLE_MAX octets de `fd` dans `octets` ; rend le nombre lu.
size_t lire(int fd, char* octets) {
  size_t taille = 0;
  ssize_t lus;
  while (taille < TAILLE_MAX && (lus = read(fd, octets + taille, TAILLE_MAX - taille)) > 0) {
    taille += static_cast<size_t>(lus);
  }
  return taille;
}

size_t lire_fichier(const char* chemin, char* octets) {
  const int fd = open(chemin, O_RDONLY | O_CLOEXEC);
  if (fd < 0) return 0;
  const size_t taille = lire(fd, octets);
  close(fd);
  return taille;
}

char entree[TAILLE_MAX], mot_de_passe[TAILLE_MAX], articles[TAILLE_MAX], clients[TAILLE_MAX];

}  // namespace

int main() {
  lire(STDIN_FILENO, entree);
  lire_fichier("donnee/mdp.txt", mot_de_passe);
  const size_t taille_articles = lire_fichier("donnee/articles.txt", articles);
  const size_t taille_clients = lire_fichier("donnee/client.txt", clients);
  const Reliquat sans_reliquat;
  const bool sauves =
      remplacer_fichier("donnee/articles.txt", {articles, taille_articles}, sans_reliquat) ==
          ECRITURE_REUSSIE &&
      remplacer_fichier("donnee/client.txt", {clients, taille_clients}, sans_reliquat) ==
          ECRITURE_REUSSIE;
  const ssize_t ecrits = write(STDOUT_FILENO, articles, 1000);
  return sauves && ecrits > 0 ? 0 : 1;
}
