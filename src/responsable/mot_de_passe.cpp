// Choix du mot de passe responsable (boutique --mot-de-passe) : donnee/mdp.txt écrit chiffré.
#include "responsable/mot_de_passe.h"

#include <cerrno>
#include <charconv>
#include <cstdint>
#include <cstring>
#include <string_view>

#include "console/console.h"
#include "console/ecriture.h"
#include "console/terminal.h"
#include "donnees/ecriture_atomique.h"
#include "donnees/emplacement.h"
#include "magasin/magasin.h"
#include "plateforme/plateforme.h"
#include "responsable/connexion.h"

namespace {

constexpr char DOSSIER_DONNEE[] = "donnee";
constexpr int DROITS_MDP = 0600;
// Décalages tirés : 0 et les multiples de 26 laisseraient les lettres en clair.
constexpr int32_t DECALAGE_MIN = 1;
constexpr int32_t DECALAGE_MAX = 25;
// Le mot chiffré, une espace, le décalage (deux chiffres au plus), la fin de ligne.
constexpr int TAILLE_CONTENU_MAX = TAILLE_MOT_MAX + 1 + 2 + 1;

constexpr char INVITE_NOUVEAU[] = "Nouveau mot de passe responsable : ";
constexpr char INVITE_CONFIRMATION[] = "Confirmer le nouveau mot de passe : ";
constexpr char REFUS_VIDE[] = "ERREUR : le mot de passe ne peut pas être vide.\n";
constexpr char REFUS_TROP_LONG[] =
    "ERREUR : le mot de passe ne doit pas dépasser 19 octets (une lettre accentuée en compte "
    "deux).\n";
constexpr char REFUS_BLANC[] =
    "ERREUR : le mot de passe ne doit contenir aucun blanc (espace, tabulation).\n";
constexpr char REFUS_DIFFERENTS[] = "ERREUR : les deux mots de passe ne sont pas identiques.\n";

// Crée le dossier `chemin` s'il n'existe pas encore, et force alors sur le
// disque le dossier courant qui le reçoit. Renvoie 0, aussi quand il existait
// déjà, ou le numéro d'erreur.
int creer_dossier_au_besoin(const char* chemin) {
  if (const int numero_erreur = creer_dossier(chemin); numero_erreur != 0) {
    return numero_erreur == EEXIST ? 0 : numero_erreur;
  }
  Dossier courant;
  if (const int numero_erreur = ouvrir_dossier(".", courant); numero_erreur != 0) return numero_erreur;
  return forcer_dossier(courant);
}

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

// Vrai quand la connexion pourrait lire donnee/mdp.txt. Un mot vide n'y est
// jamais accepté (le mot enregistré a au moins un octet) : le décodage ne dit
// que si le fichier est utilisable.
bool fichier_mdp_utilisable() {
  Mot vide = {};
  return decodageMDP(vide) != FICHIER_MDP_INUTILISABLE;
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

// Écrit dans `contenu` le mot chiffré, une espace, le décalage et une fin de
// ligne, comme la connexion les lit ; renvoie le nombre d'octets.
size_t composer(const Mot& chiffre, int32_t decalage, char (&contenu)[TAILLE_CONTENU_MAX]) {
  size_t taille = static_cast<size_t>(chiffre.taille);
  std::memcpy(contenu, chiffre.octets, taille);
  contenu[taille++] = ' ';
  taille = static_cast<size_t>(std::to_chars(contenu + taille, contenu + sizeof contenu - 1,
                                             decalage).ptr - contenu);
  contenu[taille++] = '\n';
  return taille;
}

// Relecture du temporaire avant le renommage, par le décodage de la
// connexion : le nouveau mot (`contexte`) doit y être accepté.
bool redonne_le_mot(const char* temporaire, const void* contexte) {
  Mot essai = *static_cast<const Mot*>(contexte);
  return decoder_fichier_mdp(temporaire, essai) == CONNEXION_ACCEPTEE;  // essai effacé
}

// Enregistre `contenu` dans donnee/mdp.txt : dossier créé au besoin, bout de
// la chaîne de liens, verrou des sauvegardes du dossier (attendu comme au départ d'une
// session, sans retenir de signal), puis, les signaux de fin retenus,
// remplacement atomique en 0600 avec relecture de `nouveau`. Renvoie true, ou
// false après avoir signalé l'échec sur la sortie d'erreur ; l'ancien fichier
// est alors intact.
bool ecrire_fichier_mdp(std::string_view contenu, const Mot& nouveau) {
  if (const int numero_erreur = creer_dossier_au_besoin(DOSSIER_DONNEE); numero_erreur != 0) {
    signaler_errno(DOSSIER_DONNEE, numero_erreur);
    return false;
  }
  char cible[LONGUEUR_CHEMIN_MAX];
  if (const EchecDonnees echec = resoudre_liens(CHEMIN_MDP, cible); echec.echoue()) {
    signaler_errno(CHEMIN_MDP, echec.numero_erreur);
    return false;
  }
  VerrousDepart verrous;
  EchecDonnees echec;
  const int rang = ajouter_dossier_de(verrous, cible, echec);
  if (rang >= 0) {
    attendre_les_verrous(verrous);
    echec = verrous.echecs[rang];
  }
  if (echec.etape == ETAPE_VERROU) {
    signaler("%s : non enregistré, le verrou %s n'a pas pu être pris : %s\n", CHEMIN_MDP, echec.chemin,
             texte_d_erreur(echec.numero_erreur));
    return false;
  }
  if (echec.echoue()) {
    signaler_errno(CHEMIN_MDP, echec.numero_erreur);
    return false;
  }
  Precautions precautions;
  precautions.droits = DROITS_MDP;
  precautions.verifier = redonne_le_mot;
  precautions.contexte = &nouveau;
  const SignauxDeFinRetenus retenus;
  echec = remplacer_fichier(cible, verrous.dossiers[rang], contenu, Suite{}, precautions);
  lacher_verrous(verrous);  // avant que les signaux soient lâchés
  if (echec.etape == ETAPE_VERIFICATION) {
    signaler("%s : relu, le fichier écrit ne redonne pas le nouveau mot de passe ; rien n'est "
             "changé.\n",
             CHEMIN_MDP);
    return false;
  }
  if (echec.echoue()) {
    signaler_errno(CHEMIN_MDP, echec.numero_erreur);
    return false;
  }
  return true;
}

// Chiffre `nouveau` et l'enregistre ; renvoie true, ou false après avoir
// signalé l'échec. Ce qui a tenu le mot chiffré est effacé.
bool enregistrer(const Mot& nouveau) {
  Mot chiffre;
  const Chiffrement issue = chiffrer(nouveau, chiffre);
  if (issue.numero_erreur != 0) {
    signaler("Source aléatoire du système : %s\n", texte_d_erreur(issue.numero_erreur));
    return false;
  }
  if (issue.sans_decalage) {
    signaler("%s : aucun décalage ne donne un mot chiffré sans blanc ; rien n'est changé.\n",
             CHEMIN_MDP);
    return false;
  }
  char contenu[TAILLE_CONTENU_MAX];
  const size_t taille = composer(chiffre, issue.decalage, contenu);
  effacer_secret(&chiffre, sizeof chiffre);
  commencer_les_sauvegardes();
  const bool enregistre = ecrire_fichier_mdp({contenu, taille}, nouveau);
  effacer_secret(contenu, sizeof contenu);
  return enregistre;
}

}  // namespace

int changer_mot_de_passe() {
  initialiser_console();
  rendre_non_copiable();
  if (fichier_mdp_utilisable()) {
    if (affichageConnexion() != CONNEXION_ACCEPTEE) {
      return finir_sortie(STATUT_MOT_DE_PASSE_REFUSE);
    }
    vider_ligne();  // le reste de la ligne du mot actuel
  }
  Saisies saisies;
  saisir_nouveau_mot_ou_terminer(saisies);
  const bool enregistre = enregistrer(saisies.nouveau);
  effacer(saisies);
  if (!enregistre) return finir_sortie(STATUT_ECHEC_SAUVEGARDE);
  ecrire_texte("Mot de passe enregistré dans donnee/mdp.txt.\n");
  return finir_sortie(STATUT_NORMAL);
}
