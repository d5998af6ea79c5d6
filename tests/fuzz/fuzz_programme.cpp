// Fuzzing du programme entier : des octets quelconques comme entrée standard
// d'une session sur un petit jeu de données (de la borne, --borne, quand le
// premier octet est « b »). Aucun plantage, aucun rapport des
// sanitizers, aucune boucle sans fin, et les fichiers laissés se rechargent
// entiers, sans texte écarté ni valeur non finie, sans temporaire abandonné ;
// à la fin de chaque session, tout fichier qu'elle avait ouvert est refermé.
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <string_view>
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include "banc.h"
#include "console/console.h"
#include "console/ecriture.h"
#include "demarrage/demarrage.h"
#include "donnees/fichiers.h"
#include "magasin/magasin.h"

namespace {

constexpr int DESCRIPTEURS_SUIVIS = 256;
bool ouvert_avant[DESCRIPTEURS_SUIVIS];  // descripteurs du banc

// La fin d'une session, lancée par la fin que le banc choisit pour terminer
// à la place de celle du processus : elle remonte la pile jusqu'au banc en détruisant ce que la
// session possède (fichiers tenus ouverts, signaux retenus), là où un saut
// par-dessus les destructeurs les aurait laissés.
struct FinDeSession {};

void ecrire_texte(const char* chemin, std::string_view texte) {
  ecrire_fichier(chemin, texte.data(), texte.size());
}

void preparer_donnees() {
  ecrire_texte(CHEMIN_ARTICLES,
               "\t 12\t  1.50\t 2.00\t 3.00\n\t 7\t  1.50\t 2.00\t 3.25\n\t 20\t  0.50\t 1.00\t 2.50\n");
  ecrire_texte(CHEMIN_CLIENTS, "5 10.00 0\n12 12.30 0\n6 1.00 1\n8 0.00 2\n");
  ecrire_texte("donnee/mdp.txt", "Sdwurq 3\n");
}

bool ouvert(int fd) { return fcntl(fd, F_GETFD) != -1; }

void noter_descripteurs_du_banc() {
  for (int fd = 0; fd < DESCRIPTEURS_SUIVIS; ++fd) ouvert_avant[fd] = ouvert(fd);
}

// Les fichiers que la session a tenus ouverts (reliquats, verrou) ont été
// fermés par leurs propriétaires, détruits à sa fin.
void verifier_descripteurs_fermes() {
  for (int fd = 0; fd < DESCRIPTEURS_SUIVIS; ++fd) {
    exiger(ouvert_avant[fd] || !ouvert(fd), "fichiers de la session fermés à sa fin");
  }
}

void verifier_donnees() {
  TableArticles articles;
  InstantaneArticles instantane_articles;
  TableClients clients;
  InstantaneClients instantane_clients;
  exiger(chargementArticles(articles, instantane_articles, CAPACITE_TABLE) >= 0, "catalogue relu");
  exiger(charger_clients(clients, instantane_clients, CAPACITE_TABLE) >= 0, "registre relu");
  exiger(!instantane_articles.reliquat.present() && !instantane_clients.reliquat.present(),
         "fichiers relus entiers");
  for (int i = 0; i < articles.nb_articles; ++i) {
    exiger(std::isfinite(articles.poids[i]) && std::isfinite(articles.volume[i]) &&
               std::isfinite(articles.prix[i]),
           "article fini");
  }
  for (int i = 0; i < clients.nb_clients; ++i) {
    exiger(std::isfinite(clients.cagnotte[i]), "cagnotte finie");
  }
  struct stat etat;
  exiger(stat("donnee/client.txt.tmp", &etat) != 0 && stat("donnee/articles.txt.tmp", &etat) != 0,
         "aucun temporaire abandonné");
}

// La fin choisie pour terminer : la session s'arrête et le banc reprend la main.
void finir_la_session(int) { throw FinDeSession{}; }

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  entrer_dans_un_dossier_neuf();
  rendre_le_programme_muet();
  choisir_la_fin(finir_la_session);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* octets, size_t taille) {
  preparer_donnees();
  const int entree = memfd_create("entree", 0);
  if (write(entree, octets, taille) != static_cast<ssize_t>(taille)) std::abort();
  lseek(entree, 0, SEEK_SET);
  dup2(entree, STDIN_FILENO);
  close(entree);
  noter_descripteurs_du_banc();
  try {
    if (taille > 0 && octets[0] == 'b') {
      lancer_borne();
    } else {
      lancer_boutique();
    }
  } catch (const FinDeSession&) {
  }
  verifier_descripteurs_fermes();
  verifier_donnees();
  return 0;
}
