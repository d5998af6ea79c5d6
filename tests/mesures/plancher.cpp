// Repère du démarrage : les appels système du responsable qui quitte aussitôt
// sans rien changer, dans son ordre, sans rien analyser ni formater.
//
// Signaux d'écriture ignorés et langue prise de l'environnement, premier
// écran, lecture de l'entrée et des trois fichiers (sans blocage, vérifiés par
// fstat, les deux fichiers de données restant ouverts), deuxième écran ; puis,
// pour chaque table : identité du fichier relue, octets comparés sur le
// descripteur du chargement, rien d'écrit ni verrouillé ; les signaux de fin
// retenus puis lâchés ; enfin le dernier écran. La comparaison, les signaux et
// la langue passent par le code même du programme (sa couche du système, où
// une poignée POSIX est le descripteur) ; le reste appelle le système directement.
#include <algorithm>
#include <fcntl.h>
#include <string_view>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "donnees/ecriture_atomique.h"
#include "plateforme/plateforme.h"

namespace {

// Un descripteur fermé à la fin de sa portée.
struct Descripteur {
  int fd = -1;
  Descripteur() = default;
  explicit Descripteur(int ouvert) : fd(ouvert) {}
  ~Descripteur() {
    if (fd >= 0) close(fd);
  }
  Descripteur(const Descripteur&) = delete;
  Descripteur& operator=(const Descripteur&) = delete;
};

constexpr size_t TAILLE_MAX = 1 << 16;
// Octets des trois écrans de la session mesurée : choix de l'interface, menu
// du responsable, confirmations des deux sauvegardes.
constexpr size_t ECRANS[] = {151, 824, 83};

// Un seul read de `fd` dans `octets`, comme la console qui remplit son tampon :
// la session a trouvé ses réponses sans lire jusqu'à la fin. Rend le nombre lu.
size_t lire_une_fois(int fd, char* octets) {
  const ssize_t lus = read(fd, octets, TAILLE_MAX);
  return lus > 0 ? static_cast<size_t>(lus) : 0;
}

// Lit `fd` jusqu'à sa taille connue, au plus TAILLE_MAX octets, comme le
// chargement qui s'arrête là sans dernier read ; rend le nombre lu.
size_t lire_tout(int fd, char* octets, size_t taille_connue) {
  const size_t voulus = std::min(taille_connue, TAILLE_MAX);
  size_t taille = 0;
  ssize_t lus;
  while (taille < voulus && (lus = read(fd, octets + taille, TAILLE_MAX - taille)) > 0) {
    taille += static_cast<size_t>(lus);
  }
  return taille;
}

// Ouvre un fichier de données comme le chargement (sans blocage, vérifié par
// fstat) et le lit en entier ; `fichier` reste ouvert. Rend le nombre lu, 0 en échec.
size_t lire_donnee(const char* chemin, Descripteur& fichier, char* octets) {
  fichier.fd = open(chemin, O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  struct stat etat;
  if (fichier.fd < 0 || fstat(fichier.fd, &etat) != 0 || !S_ISREG(etat.st_mode)) return 0;
  return lire_tout(fichier.fd, octets, static_cast<size_t>(etat.st_size));
}

// Ce que fait la sauvegarde d'une table que la session n'a pas changée, dont
// le fichier n'a pas bougé depuis le chargement : son identité relue par stat,
// ses octets comparés sur le descripteur gardé du chargement. Rend vrai si
// rien n'est à écrire.
bool sauvegarder_inchange(const char* chemin, const Descripteur& fichier, std::string_view contenu) {
  struct stat etat;
  return stat(chemin, &etat) == 0 && commence_par(Poignee{fichier.fd}, 0, contenu);
}

bool ecrire_ecran(const char* octets, size_t taille) {
  return write(STDOUT_FILENO, octets, taille) == static_cast<ssize_t>(taille);
}

char entree[TAILLE_MAX], mot_de_passe[TAILLE_MAX], articles[TAILLE_MAX], clients[TAILLE_MAX];

}  // namespace

int main() {
  preparer_le_processus();
  adopter_la_langue_du_systeme();
  bool reussi = ecrire_ecran(articles, ECRANS[0]);
  lire_une_fois(STDIN_FILENO, entree);
  prctl(PR_SET_DUMPABLE, 0);  // la connexion rend le processus non copiable avant la saisie
  isatty(STDIN_FILENO);  // la saisie du mot de passe regarde si l'entrée est un terminal
  {
    const Descripteur fichier(open("donnee/mdp.txt", O_RDONLY | O_NONBLOCK | O_CLOEXEC));
    struct stat etat;
    if (fstat(fichier.fd, &etat) == 0 && S_ISREG(etat.st_mode)) lire_une_fois(fichier.fd, mot_de_passe);
  }
  {
    // Les fichiers de données restent ouverts jusqu'à la fin de la session.
    Descripteur fichier_clients, fichier_articles;
    const size_t taille_articles = lire_donnee("donnee/articles.txt", fichier_articles, articles);
    const size_t taille_clients = lire_donnee("donnee/client.txt", fichier_clients, clients);
    reussi &= ecrire_ecran(articles, ECRANS[1]);
    reussi &= sauvegarder_inchange("donnee/articles.txt", fichier_articles, {articles, taille_articles});
    reussi &= sauvegarder_inchange("donnee/client.txt", fichier_clients, {clients, taille_clients});
    const SignauxDeFinRetenus retenus;  // aucun verrou à prendre : aussitôt lâchés
  }
  reussi &= ecrire_ecran(articles, ECRANS[2]);
  return reussi ? 0 : 1;
}
