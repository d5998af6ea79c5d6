// Connexion du responsable : un seul essai de mot de passe, vérifié par décalage de César.
#include "responsable/connexion.h"

#include <cstring>

#include "console/console.h"
#include "console/ecriture.h"
#include "console/lecteur.h"
#include "console/terminal.h"
#include "donnees/mot_de_passe.h"
#include "magasin/magasin.h"
#include "plateforme/plateforme.h"

namespace {

// Pause après un mot de passe faux sur un terminal, comme login : essayer
// des mots à la main en devient lent.
constexpr int32_t PAUSE_APRES_REFUS_MS = 2000;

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

namespace {

// Compare `mot`, chiffré par le décalage enregistré à `chemin`, au mot
// enregistré ; met dans `echec` pourquoi le fichier est inutilisable. Les
// deux mots sont effacés ensuite, comparés ou non.
Connexion comparer_au_fichier(const char* chemin, Mot& mot, EchecDonnees& echec) {
  MotDePasseChiffre enregistre;
  echec = lire_mot_de_passe(chemin, enregistre);
  Connexion resultat = CONNEXION_FICHIER_INUTILISABLE;
  if (!echec.echoue()) {
    dechiffrerCesar(mot.octets, mot.taille, enregistre.decalage);
    const bool egaux = mot.taille == enregistre.chiffre.taille &&
                       std::memcmp(mot.octets, enregistre.chiffre.octets, mot.taille) == 0;
    resultat = egaux ? CONNEXION_ACCEPTEE : CONNEXION_MOT_INCORRECT;
  }
  effacer_secret(mot.octets, sizeof mot.octets);
  effacer_secret(&enregistre, sizeof enregistre);
  return resultat;
}

}  // namespace

Connexion decoder_fichier_mdp(const char* chemin, Mot& mot, DefautFichierMdp& defaut) {
  EchecDonnees echec;
  const Connexion resultat = comparer_au_fichier(chemin, mot, echec);
  defaut = {};
  if (!echec.echoue()) return resultat;
  if (echec.cause == CAUSE_PAS_ORDINAIRE) {
    defaut = {MDP_PAS_ORDINAIRE, 0};
  } else if (echec.cause == CAUSE_PAS_MOT_DE_PASSE) {
    defaut = {MDP_INDECODABLE, 0};
  } else {
    defaut = {MDP_NON_LU, echec.numero_erreur};
  }
  return resultat;
}

Connexion decodageMDP(Mot& mot) {
  DefautFichierMdp defaut;
  return decoder_fichier_mdp(CHEMIN_MDP, mot, defaut);
}

Connexion affichageConnexion() {
  // Avant que le mot soit lu : plus de fichier core, et plus de ptrace ni de
  // /proc/<pid>/mem pour les autres processus du même utilisateur.
  rendre_non_copiable();
  ecrire_texte("Entrer le mot de passe responsable : ");
  Mot mot;
  lire_mot_secret_ou_terminer(mot);
  EchecDonnees echec;
  switch (comparer_au_fichier(CHEMIN_MDP, mot, echec)) {
    case CONNEXION_ACCEPTEE:
      ecrire_texte("+--------------------------------------------+\n"
                   "|| Mot de passe correct, bienvenue patron ! ||\n"
                   "+--------------------------------------------+\n");
      return CONNEXION_ACCEPTEE;
    case CONNEXION_FICHIER_INUTILISABLE:
      signaler_mot_de_passe_illisible(echec);
      ecrire_texte("\t Problème ouverture fichier !\n");
      return CONNEXION_FICHIER_INUTILISABLE;
    case CONNEXION_MOT_INCORRECT:
      break;
  }
  ecrire_texte("+--------------------------------------------------+\n"
               "|| \tMot de passe incorrect, Au revoir ! \t||\n"
               "+--------------------------------------------------+\n");
  if (est_un_terminal(poignee_entree_standard())) {
    vider_sortie();
    patienter(PAUSE_APRES_REFUS_MS);
  }
  return CONNEXION_MOT_INCORRECT;
}
