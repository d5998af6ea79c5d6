// Choix du mot de passe responsable (boutique --mot-de-passe) : donnee/mdp.txt écrit chiffré.
#include "responsable/mot_de_passe.h"

#include <cstdint>
#include <cstring>

#include "console/console.h"
#include "console/ecriture.h"
#include "console/terminal.h"
#include "donnees/mot_de_passe.h"
#include "magasin/magasin.h"
#include "plateforme/plateforme.h"
#include "responsable/connexion.h"

namespace {

// Décalages tirés : 0 et les multiples de 26 laisseraient les lettres en clair.
constexpr int32_t DECALAGE_MIN = 1;
constexpr int32_t DECALAGE_MAX = 25;

constexpr char INVITE_NOUVEAU[] = "Nouveau mot de passe responsable : ";
constexpr char INVITE_CONFIRMATION[] = "Confirmer le nouveau mot de passe : ";
constexpr char REFUS_VIDE[] = "ERREUR : le mot de passe ne peut pas être vide.\n";
constexpr char REFUS_TROP_LONG[] =
    "ERREUR : le mot de passe ne doit pas dépasser 19 octets (une lettre accentuée en compte "
    "deux).\n";
constexpr char REFUS_BLANC[] =
    "ERREUR : le mot de passe ne doit contenir aucun blanc (espace, tabulation).\n";
constexpr char REFUS_DIFFERENTS[] = "ERREUR : les deux mots de passe ne sont pas identiques.\n";

bool contient_blanc(const Mot& mot) {
  for (int i = 0; i < mot.taille; ++i) {
    if (est_blanc(mot.octets[i])) return true;
  }
  return false;
}

// Texte du refus d'une ligne de `longueur` octets dont `mot` garde les
// premiers, ou nullptr quand elle fait un mot de passe acceptable.
const char* refus_du_mot(const Mot& mot, int64_t longueur) {
  if (longueur == 0) return REFUS_VIDE;
  if (longueur > TAILLE_MOT_MAX) return REFUS_TROP_LONG;
  if (contient_blanc(mot)) return REFUS_BLANC;
  return nullptr;
}

// Les deux saisies du nouveau mot, effacées ensemble.
struct Saisies {
  Mot nouveau;
  Mot confirmation;
};

void effacer(Saisies& saisies) { effacer_secret(&saisies, sizeof saisies); }

// Affiche `invite` et lit une ligne sans écho dans `mot` ; renvoie sa longueur.
// En fin d'entrée, efface les saisies et termine le programme (statut 2).
int64_t lire_saisie_ou_terminer(const char* invite, Mot& mot, Saisies& saisies) {
  ecrire_texte(invite);
  int64_t longueur = 0;
  if (lire_ligne_secrete(mot, longueur) == LECTURE_FIN) {
    effacer(saisies);
    terminer_fin_entree();
  }
  return longueur;
}

// Demande le nouveau mot puis sa confirmation, et recommence après chaque
// refus, jusqu'à deux saisies identiques d'un mot acceptable, laissé dans
// `saisies.nouveau` ; la confirmation est effacée.
void saisir_nouveau_mot_ou_terminer(Saisies& saisies) {
  for (;;) {
    const int64_t longueur = lire_saisie_ou_terminer(INVITE_NOUVEAU, saisies.nouveau, saisies);
    if (const char* refus = refus_du_mot(saisies.nouveau, longueur); refus != nullptr) {
      ecrire_texte(refus);
      continue;
    }
    lire_saisie_ou_terminer(INVITE_CONFIRMATION, saisies.confirmation, saisies);
    const bool identiques = saisies.confirmation.taille == saisies.nouveau.taille &&
                            std::memcmp(saisies.confirmation.octets, saisies.nouveau.octets,
                                        static_cast<size_t>(saisies.nouveau.taille)) == 0;
    effacer_secret(&saisies.confirmation, sizeof saisies.confirmation);
    if (identiques) return;
    ecrire_texte(REFUS_DIFFERENTS);
  }
}

// Ce que --mot-de-passe trouve à donnee/mdp.txt.
enum FichierTrouve {
  TROUVE_ABSENT,         // rien au bout de ses liens : une boutique neuve
  TROUVE_UTILISABLE,     // la connexion le lit : le mot actuel sera demandé
  TROUVE_INUTILISABLE,   // existe, mais la connexion ne le lit pas : jamais remplacé
};

// Ce qu'il y a au bout de `chemin`, lu comme la connexion le lit.
FichierTrouve fichier_mdp_trouve(const char* chemin) {
  MotDePasseChiffre lu;
  const EchecDonnees echec = lire_mot_de_passe(chemin, lu);
  effacer_secret(&lu, sizeof lu);
  if (!echec.echoue()) return TROUVE_UTILISABLE;
  return mot_de_passe_absent(echec) ? TROUVE_ABSENT : TROUVE_INUTILISABLE;
}

// Tire un entier uniforme de 0 à `nombre` - 1 (nombre > 0) dans `tirage`.
// Renvoie 0 ou le numéro d'erreur de la source aléatoire.
int tirer(uint32_t nombre, uint32_t& tirage) {
  // Au-delà de `limite`, le reste de la division favoriserait les petits tirages.
  const uint32_t limite = UINT32_MAX - UINT32_MAX % nombre;
  for (;;) {
    uint32_t brut;
    if (const int numero_erreur = tirer_au_hasard(&brut, sizeof brut); numero_erreur != 0) {
      return numero_erreur;
    }
    if (brut < limite) {
      tirage = brut % nombre;
      return 0;
    }
  }
}

// Issue du chiffrement du nouveau mot.
struct Chiffrement {
  int numero_erreur = 0;      // de la source aléatoire, 0 sinon
  bool sans_decalage = false;  // aucun décalage ne donne un mot sans blanc
  int32_t decalage = 0;
};

// Tire un décalage parmi ceux de DECALAGE_MIN à DECALAGE_MAX dont le mot
// chiffré ne tient aucun blanc (le fichier se relit alors en un seul mot), et
// met dans `chiffre` le nouveau mot chiffré par lui.
Chiffrement chiffrer(const Mot& nouveau, Mot& chiffre) {
  Chiffrement issue;
  int32_t possibles[DECALAGE_MAX - DECALAGE_MIN + 1];
  uint32_t nombre = 0;
  for (int32_t decalage = DECALAGE_MIN; decalage <= DECALAGE_MAX; ++decalage) {
    chiffre = nouveau;
    dechiffrerCesar(chiffre.octets, chiffre.taille, decalage);
    if (!contient_blanc(chiffre)) possibles[nombre++] = decalage;
  }
  effacer_secret(&chiffre, sizeof chiffre);
  if (nombre == 0) {
    issue.sans_decalage = true;
    return issue;
  }
  uint32_t tirage = 0;
  issue.numero_erreur = tirer(nombre, tirage);
  if (issue.numero_erreur != 0) return issue;
  issue.decalage = possibles[tirage];
  chiffre = nouveau;
  dechiffrerCesar(chiffre.octets, chiffre.taille, issue.decalage);
  return issue;
}

// Chiffre `nouveau` et l'enregistre (magasin/) ; rend l'issue, un échec ou
// une mise sur disque non confirmée ayant été dits. Ce qui a tenu le mot
// chiffré est effacé.
Sauvegarde enregistrer(const Mot& nouveau) {
  MotDePasseChiffre chiffre;
  const Chiffrement issue = chiffrer(nouveau, chiffre.chiffre);
  if (issue.numero_erreur != 0 || issue.sans_decalage) {
    signaler_chiffrement_impossible(issue.numero_erreur);
    return SAUVEGARDE_ECHOUEE;
  }
  chiffre.decalage = issue.decalage;
  commencer_les_sauvegardes();
  const Sauvegarde issue_sauvegarde = sauvegarder_mot_de_passe(chiffre);
  effacer_secret(&chiffre, sizeof chiffre);
  return issue_sauvegarde;
}

}  // namespace

int changer_mot_de_passe() {
  initialiser_console();
  rendre_non_copiable();
  const FichierTrouve trouve = fichier_mdp_trouve(CHEMIN_MDP);
  if (trouve == TROUVE_INUTILISABLE) {
    signaler_mot_de_passe_inutilisable();
    return finir_sortie(STATUT_MOT_DE_PASSE_REFUSE);
  }
  if (trouve == TROUVE_UTILISABLE) {
    if (affichageConnexion() != CONNEXION_ACCEPTEE) {
      return finir_sortie(STATUT_MOT_DE_PASSE_REFUSE);
    }
    vider_ligne();  // le reste de la ligne du mot actuel
  }
  Saisies saisies;
  saisir_nouveau_mot_ou_terminer(saisies);
  const Sauvegarde issue = enregistrer(saisies.nouveau);
  effacer(saisies);
  if (issue == SAUVEGARDE_ECHOUEE) return finir_sortie(STATUT_ECHEC_SAUVEGARDE);
  // Remplacé, même sans confirmation de la mise sur disque : le nouveau mot
  // est celui qui ouvre désormais.
  ecrire_texte("Mot de passe enregistré dans donnee/mdp.txt.\n");
  return finir_sortie(issue == SAUVEGARDE_REUSSIE ? STATUT_NORMAL : STATUT_ECHEC_SAUVEGARDE);
}
