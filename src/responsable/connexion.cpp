// Connexion du responsable : un seul essai de mot de passe, vérifié par décalage de César.
#include "responsable/connexion.h"

#include <cstring>
#include <fcntl.h>
#include <unistd.h>

#include "console/ecriture.h"
#include "console/terminal.h"

namespace {

// Lit le mot enregistré et le décalage ; renvoie false si le fichier n'a pas cette forme.
bool lire_fichier_mdp(int fd, Mot& mot, int32_t& decalage) {
  Entree entree;
  ouvrir_entree(entree, fd, false);
  if (lire_mot(entree, mot) != LECTURE_OK) return false;
  const int suivant = regarder(entree);
  const bool mot_entier = suivant < 0 || std::strchr(" \t\n\v\f\r", suivant) != nullptr;
  return mot_entier && entree.erreur == 0 && lire_entier(entree, decalage) == LECTURE_OK;
}

char decaler(char octet, char base, int32_t decalage) {
  const int64_t somme = static_cast<int64_t>(octet) - base + decalage;
  return static_cast<char>(somme % 26 + base);
}

}  // namespace

void dechiffrerCesar(char* mot, int taille, int32_t decalage) {
  for (int i = 0; i < taille; ++i) {
    if (mot[i] >= 'a' && mot[i] <= 'z') {
      mot[i] = decaler(mot[i], 'a', decalage);
    } else if (mot[i] >= 'A' && mot[i] <= 'Z') {
      mot[i] = decaler(mot[i], 'A', decalage);
    }
  }
}

int decodageMDP(Mot& mot) {
  const int fd = open(CHEMIN_MDP, O_RDONLY | O_CLOEXEC);
  if (fd < 0) return FICHIER_MDP_INUTILISABLE;
  Mot enregistre;
  int32_t decalage;
  const bool lisible = lire_fichier_mdp(fd, enregistre, decalage);
  close(fd);
  if (!lisible) return FICHIER_MDP_INUTILISABLE;
  dechiffrerCesar(mot.octets, mot.taille, decalage);
  const bool egaux = mot.taille == enregistre.taille &&
                     std::memcmp(mot.octets, enregistre.octets, mot.taille) == 0;
  return egaux ? CONNEXION_ACCEPTEE : MOT_DE_PASSE_INCORRECT;
}

int affichageConnexion() {
  ecrire_texte("Entrer le mot de passe responsable : ");
  Mot mot;
  lire_mot_secret_ou_terminer(mot);
  switch (decodageMDP(mot)) {
    case CONNEXION_ACCEPTEE:
      ecrire_texte("+--------------------------------------------+\n"
                   "|| Mot de passe correct, bienvenue patron ! ||\n"
                   "+--------------------------------------------+\n");
      return CONNEXION_ACCEPTEE;
    case FICHIER_MDP_INUTILISABLE:
      ecrire_texte("\t Problème ouverture fichier !\n");
      return FICHIER_MDP_INUTILISABLE;
    default:
      ecrire_texte("+--------------------------------------------------+\n"
                   "|| \tMot de passe incorrect, Au revoir ! \t||\n"
                   "+--------------------------------------------------+\n");
      return MOT_DE_PASSE_INCORRECT;
  }
}
