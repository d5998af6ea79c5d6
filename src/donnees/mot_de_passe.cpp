// Le fichier du mot de passe responsable, donnee/mdp.txt : son seul lecteur et son seul écrivain.
#include "donnees/mot_de_passe.h"

#include <cerrno>
#include <charconv>
#include <cstring>
#include <string_view>

#include "donnees/ecriture_atomique.h"
#include "donnees/fichiers.h"
#include "plateforme/plateforme.h"
#include "plateforme/reprise.h"

namespace {

// Le mot chiffré, une espace, le décalage (signe et dix chiffres au plus), la fin de ligne.
constexpr size_t TAILLE_TEXTE_MAX = TAILLE_MOT_MAX + 1 + 11 + 1;

// Un nouveau fichier du mot de passe n'est lisible que de son propriétaire ;
// un fichier remplacé perd les droits des autres, et son propriétaire peut
// toujours le lire et l'écrire.
constexpr int DROITS_NOUVEAU = 0600;
constexpr uint32_t DROITS_RETIRES = 07777 & ~0660u;
constexpr uint32_t DROITS_AJOUTES = 0600;

// Lit le mot et le décalage de `fichier`, ouvert, après la marque d'ordre
// UTF-8 éventuelle ; rend l'échec de cette lecture.
EchecDonnees lire_texte(Poignee fichier, MotDePasseChiffre& lu) {
  Entree entree;
  ouvrir_entree(entree, fichier, nullptr);
  sauter_marque_utf8(entree);
  bool lisible = lire_mot(entree, lu.chiffre) == LECTURE_OK;
  if (lisible) {
    const int suivant = regarder(entree);
    const bool mot_entier = suivant < 0 || est_blanc(suivant);
    lisible = mot_entier && entree.erreur == 0 && lire_entier(entree, lu.decalage) == LECTURE_OK;
  }
  const int erreur = lisible ? 0 : entree.erreur;
  effacer_octets_lus(entree);
  if (erreur != 0) return echec_systeme(ETAPE_CHARGEMENT, OPERATION_LIRE, erreur);
  if (!lisible) return {ETAPE_CHARGEMENT, CAUSE_PAS_MOT_DE_PASSE, OPERATION_AUCUNE, 0};
  return {};
}

EchecDonnees lire_une_fois(const char* chemin, MotDePasseChiffre& lu) {
  Fichier fichier;
  EtatFichier etat;
  if (const EchecDonnees echec = ouvrir_fichier_de_donnees(chemin, ETAPE_CHARGEMENT, fichier, etat);
      echec.echoue()) {
    return echec;
  }
  return lire_texte(fichier.poignee(), lu);  // fermé en sortant, sans échec qui compte
}

// Le texte du fichier pour `mot`, dans `texte`.
std::string_view composer(const MotDePasseChiffre& mot, char (&texte)[TAILLE_TEXTE_MAX]) {
  size_t taille = static_cast<size_t>(mot.chiffre.taille);
  std::memcpy(texte, mot.chiffre.octets, taille);
  texte[taille++] = ' ';
  taille = static_cast<size_t>(std::to_chars(texte + taille, texte + sizeof texte - 1, mot.decalage).ptr - texte);
  texte[taille++] = '\n';
  return {texte, taille};
}

// Relecture du temporaire avant le renommage : il doit se lire en un mot de
// passe dont le texte est exactement `contenu`, celui qui vient d'être écrit.
bool redonne_le_contenu(const char* temporaire, std::string_view contenu) {
  MotDePasseChiffre relu;
  char texte[TAILLE_TEXTE_MAX];
  const bool redonne = !lire_une_fois(temporaire, relu).echoue() && composer(relu, texte) == contenu;
  effacer_secret(&relu, sizeof relu);
  effacer_secret(texte, sizeof texte);
  return redonne;
}

}  // namespace

EchecDonnees lire_mot_de_passe(const char* chemin, MotDePasseChiffre& lu) {
  EchecDonnees echec;
  Reprise reprise = commencer_reprise(REPRISE_CHARGEMENT);
  do {
    echec = lire_une_fois(chemin, lu);
  } while (echec_qui_passe(echec) && reprendre(reprise));
  return echec;
}

bool mot_de_passe_absent(const EchecDonnees& echec) {
  return echec.cause == CAUSE_SYSTEME && echec.operation == OPERATION_OUVRIR_EN_LECTURE &&
         (echec.numero_erreur == ENOENT || echec.numero_erreur == ENOTDIR);
}

EchecDonnees remplacer_mot_de_passe(const char* cible, const Dossier& dossier, const MotDePasseChiffre& nouveau,
                                    JournalTenu* tenu) {
  remettre_en_ordre(cible, dossier, tenu);
  // Le fichier en place a pu changer depuis que --mot-de-passe l'a regardé.
  MotDePasseChiffre en_place;
  const EchecDonnees lecture = lire_mot_de_passe(cible, en_place);
  effacer_secret(&en_place, sizeof en_place);
  if (lecture.echoue() && !mot_de_passe_absent(lecture)) {
    return {ETAPE_REFUS, CAUSE_PAS_MOT_DE_PASSE, OPERATION_AUCUNE, 0};
  }
  Precautions precautions;
  precautions.droits_nouveau = DROITS_NOUVEAU;
  precautions.droits_retires = DROITS_RETIRES;
  precautions.droits_ajoutes = DROITS_AJOUTES;
  precautions.verifier = redonne_le_contenu;
  char texte[TAILLE_TEXTE_MAX];
  const EchecDonnees echec = remplacer_fichier(cible, dossier, composer(nouveau, texte), Suite{}, precautions, tenu);
  effacer_secret(texte, sizeof texte);
  return echec;
}
