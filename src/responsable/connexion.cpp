// Connexion du responsable : un seul essai de mot de passe, vérifié par décalage de César.
#include "responsable/connexion.h"

#include <cstring>

#include "console/ecriture.h"
#include "console/terminal.h"
#include "plateforme/plateforme.h"

namespace {

// Pause après un mot de passe faux sur un terminal, comme login : essayer
// des mots à la main en devient lent.
constexpr int32_t PAUSE_APRES_REFUS_MS = 2000;

// Lit le mot enregistré et le décalage, après la marque d'ordre UTF-8
// éventuelle ; renvoie false si le fichier n'a pas cette forme. Ce que le
// tampon de lecture a reçu du mot est effacé.
bool lire_fichier_mdp(Poignee fichier, Mot& mot, int32_t& decalage) {
  Entree entree;
  ouvrir_entree(entree, fichier, nullptr);
  sauter_marque_utf8(entree);
  bool lisible = lire_mot(entree, mot) == LECTURE_OK;
  if (lisible) {
    const int suivant = regarder(entree);
    const bool mot_entier = suivant < 0 || std::strchr(" \t\n\v\f\r", suivant) != nullptr;
    lisible = mot_entier && entree.erreur == 0 && lire_entier(entree, decalage) == LECTURE_OK;
  }
  effacer_octets_lus(entree);
  return lisible;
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

int decoder_fichier_mdp(const char* chemin, Mot& mot) {
  int resultat = FICHIER_MDP_INUTILISABLE;
  Mot enregistre;
  // Ouvert sans blocage et vérifié : un tube ou un périphérique est inutilisable.
  {
    Fichier fichier;
    EtatFichier etat;
    int32_t decalage;
    if (ouvrir_en_lecture(chemin, fichier, etat) == 0 && etat.genre == GENRE_ORDINAIRE &&
        lire_fichier_mdp(fichier.poignee(), enregistre, decalage)) {
      dechiffrerCesar(mot.octets, mot.taille, decalage);
      const bool egaux = mot.taille == enregistre.taille &&
                         std::memcmp(mot.octets, enregistre.octets, mot.taille) == 0;
      resultat = egaux ? CONNEXION_ACCEPTEE : MOT_DE_PASSE_INCORRECT;
    }
  }
  // Comparés ou non, les deux mots ne restent pas en mémoire.
  effacer_secret(mot.octets, sizeof mot.octets);
  effacer_secret(enregistre.octets, sizeof enregistre.octets);
  return resultat;
}

int decodageMDP(Mot& mot) { return decoder_fichier_mdp(CHEMIN_MDP, mot); }

int affichageConnexion() {
  // Avant que le mot soit lu : plus de fichier core, et plus de ptrace ni de
  // /proc/<pid>/mem pour les autres processus du même utilisateur.
  rendre_non_copiable();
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
      if (est_un_terminal(poignee_entree_standard())) {
        vider_sortie();
        patienter(PAUSE_APRES_REFUS_MS);
      }
      return MOT_DE_PASSE_INCORRECT;
  }
}
