// Repère du démarrage : les appels système du responsable qui quitte aussitôt
// sans rien changer (lecture de l'entrée et des trois fichiers, puis pour
// chaque table le verrou du dossier, la relecture et la comparaison par le
// code même du programme, un écran de texte), sans rien analyser ni formater.
#include <fcntl.h>
#include <string_view>
#include <unistd.h>

#include <sys/stat.h>

#include "donnees/descripteur.h"
#include "donnees/ecriture_atomique.h"
#include "donnees/emplacement.h"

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

// Ce que fait la sauvegarde d'un fichier inchangé : verrou du dossier, relecture, comparaison.
bool sauvegarder_inchange(const char* chemin, const char* octets, size_t taille) {
  Descripteur dossier;
  if (verrouiller_dossier(chemin, dossier) != 0) return false;
  char relu[TAILLE_MAX];
  Descripteur fichier(open(chemin, O_RDONLY | O_NONBLOCK | O_CLOEXEC));
  struct stat etat;
  if (!fichier.ouvert() || fstat(fichier.fd(), &etat) != 0) return false;
  return lire(fichier.fd(), relu) == taille && commence_par(fichier.fd(), {octets, taille});
}

}  // namespace

int main() {
  lire(STDIN_FILENO, entree);
  lire_fichier("donnee/mdp.txt", mot_de_passe);
  const size_t taille_articles = lire_fichier("donnee/articles.txt", articles);
  const size_t taille_clients = lire_fichier("donnee/client.txt", clients);
  const bool sauves = sauvegarder_inchange("donnee/articles.txt", articles, taille_articles) &&
                      sauvegarder_inchange("donnee/client.txt", clients, taille_clients);
  const ssize_t ecrits = write(STDOUT_FILENO, articles, 1000);
  return sauves && ecrits > 0 ? 0 : 1;
}
