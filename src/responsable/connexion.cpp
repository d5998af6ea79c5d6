// Connexion du responsable : un seul essai de mot de passe, vérifié par décalage de César.
#include "responsable/connexion.h"

#include <cerrno>
#include <cstring>

#include "console/console.h"
#include "console/ecriture.h"
#include "console/lecteur.h"
#include "console/terminal.h"
#include "plateforme/plateforme.h"

namespace {

// Pause après un mot de passe faux sur un terminal, comme login : essayer
// des mots à la main en devient lent.
constexpr int32_t PAUSE_APRES_REFUS_MS = 2000;

// Lit le mot enregistré et le décalage, après la marque d'ordre UTF-8
// éventuelle ; renvoie false si le fichier n'a pas cette forme, `erreur`
// recevant alors le numéro d'erreur d'une lecture en échec (0 sinon). Ce que
// le tampon de lecture a reçu du mot est effacé.
bool lire_fichier_mdp(Poignee fichier, Mot& mot, int32_t& decalage, int& erreur) {
  Entree entree;
  ouvrir_entree(entree, fichier, nullptr);
  sauter_marque_utf8(entree);
  bool lisible = lire_mot(entree, mot) == LECTURE_OK;
  if (lisible) {
    const int suivant = regarder(entree);
    const bool mot_entier = suivant < 0 || est_blanc(suivant);
    lisible = mot_entier && entree.erreur == 0 && lire_entier(entree, decalage) == LECTURE_OK;
  }
  erreur = lisible ? 0 : entree.erreur;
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

Connexion decoder_fichier_mdp(const char* chemin, Mot& mot, DefautFichierMdp& defaut) {
  Connexion resultat = CONNEXION_FICHIER_INUTILISABLE;
  defaut = {};
  Mot enregistre;
  // Ouvert sans blocage et vérifié : un tube ou un périphérique est inutilisable.
  {
    Fichier fichier;
    EtatFichier etat;
    int32_t decalage;
    int erreur = 0;
    if (const int ouverture = ouvrir_en_lecture(chemin, fichier, etat); ouverture != 0) {
      // ENXIO : une socket, ou un périphérique sans pilote, qui ne s'ouvre même pas.
      defaut = ouverture == ENXIO ? DefautFichierMdp{MDP_PAS_ORDINAIRE, 0}
                                  : DefautFichierMdp{MDP_NON_LU, ouverture};
    } else if (etat.genre == GENRE_DOSSIER) {
      defaut = {MDP_NON_LU, EISDIR};
    } else if (etat.genre != GENRE_ORDINAIRE) {
      defaut = {MDP_PAS_ORDINAIRE, 0};
    } else if (!lire_fichier_mdp(fichier.poignee(), enregistre, decalage, erreur)) {
      defaut = erreur != 0 ? DefautFichierMdp{MDP_NON_LU, erreur} : DefautFichierMdp{MDP_INDECODABLE, 0};
    } else {
      dechiffrerCesar(mot.octets, mot.taille, decalage);
      const bool egaux = mot.taille == enregistre.taille &&
                         std::memcmp(mot.octets, enregistre.octets, mot.taille) == 0;
      resultat = egaux ? CONNEXION_ACCEPTEE : CONNEXION_MOT_INCORRECT;
    }
  }
  // Comparés ou non, les deux mots ne restent pas en mémoire.
  effacer_secret(mot.octets, sizeof mot.octets);
  effacer_secret(enregistre.octets, sizeof enregistre.octets);
  return resultat;
}

Connexion decodageMDP(Mot& mot) {
  DefautFichierMdp defaut;
  return decoder_fichier_mdp(CHEMIN_MDP, mot, defaut);
}

namespace {

// Dit sur la sortie d'erreur ce qui rend donnee/mdp.txt inutilisable.
void signaler_defaut(const DefautFichierMdp& defaut) {
  switch (defaut.defaut) {
    case MDP_NON_LU:
      signaler("%s : %s\n", CHEMIN_MDP, texte_d_erreur(defaut.numero_erreur));
      break;
    case MDP_PAS_ORDINAIRE:
      signaler("%s : ce n'est pas un fichier ordinaire.\n", CHEMIN_MDP);
      break;
    case MDP_INDECODABLE:
      signaler("%s : aucun mot de passe lisible (un mot d'au plus 19 octets, puis le décalage).\n",
               CHEMIN_MDP);
      break;
    case MDP_SANS_DEFAUT:
      break;
  }
}

}  // namespace

Connexion affichageConnexion() {
  // Avant que le mot soit lu : plus de fichier core, et plus de ptrace ni de
  // /proc/<pid>/mem pour les autres processus du même utilisateur.
  rendre_non_copiable();
  ecrire_texte("Entrer le mot de passe responsable : ");
  Mot mot;
  lire_mot_secret_ou_terminer(mot);
  DefautFichierMdp defaut;
  switch (decoder_fichier_mdp(CHEMIN_MDP, mot, defaut)) {
    case CONNEXION_ACCEPTEE:
      ecrire_texte("+--------------------------------------------+\n"
                   "|| Mot de passe correct, bienvenue patron ! ||\n"
                   "+--------------------------------------------+\n");
      return CONNEXION_ACCEPTEE;
    case CONNEXION_FICHIER_INUTILISABLE:
      signaler_defaut(defaut);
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
