// Remplacement atomique d'un fichier : le fichier lu ensuite est l'ancien ou le nouveau, entier.
#include "donnees/ecriture_atomique.h"

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace {

// Donne au temporaire le propriétaire et le groupe du fichier qu'il remplace,
// s'il existe (d'abord : le changer peut retirer les bits setuid et setgid).
// Là où le système refuse l'utilisateur (le sauveur n'est pas root), le
// groupe seul, qu'un membre du groupe peut donner ; refusé aussi, le
// temporaire reste au sauveur, sans échec. Puis les droits du fichier
// remplacé, moins et plus ceux que `precautions` dit, ou pour un nouveau
// fichier ceux qu'elle impose. Rend 0 ou le numéro d'erreur du changement de
// droits.
int poser_droits(const char* cible, Poignee temporaire, const Precautions& precautions) {
  EtatFichier etat;
  if (etat_du_chemin(cible, etat) == 0 && etat.genre == GENRE_ORDINAIRE) {
    if (changer_proprietaire(temporaire, etat.proprietaire, etat.groupe) != 0) {
      changer_proprietaire(temporaire, PROPRIETAIRE_INCHANGE, etat.groupe);
    }
    return changer_droits(temporaire,
                          (etat.droits & ~precautions.droits_retires) | precautions.droits_ajoutes);
  }
  if (precautions.droits_nouveau >= 0) {
    return changer_droits(temporaire, static_cast<uint32_t>(precautions.droits_nouveau));
  }
  return 0;
}

// Écrit le contenu puis la suite dans le temporaire ouvert, le force sur le
// disque et le ferme.
EchecDonnees ecrire_temporaire(const char* cible, Fichier& temporaire, std::string_view contenu,
                               const Suite& suite, const Precautions& precautions) {
  const Poignee fichier = temporaire.poignee();
  if (const int erreur = poser_droits(cible, fichier, precautions); erreur != 0) {
    return echec_systeme(ETAPE_ECRITURE, OPERATION_CHANGER_DROITS, erreur);
  }
  if (const int erreur = ecrire_tout(fichier, contenu.data(), contenu.size()); erreur != 0) {
    return echec_systeme(ETAPE_ECRITURE, OPERATION_ECRIRE, erreur);
  }
  // Recopie dans le noyau, sans passer par la mémoire du programme, jusqu'à la
  // taille que le fichier avait à sa lecture ; puis le fichier relu est fermé,
  // bien avant le renommage qui le remplace.
  if (suite.fichier != nullptr) {
    if (suite.fichier->ouvert() && suite.debut < suite.fin) {
      if (const int erreur = copier_plage(suite.fichier->poignee(), suite.debut, suite.fin, fichier);
          erreur != 0) {
        return echec_systeme(ETAPE_ECRITURE, OPERATION_COPIER, erreur);
      }
    }
    if (const int erreur = fermer(*suite.fichier); erreur != 0) {
      return echec_systeme(ETAPE_RELECTURE, OPERATION_FERMER, erreur);
    }
  }
  if (const int erreur = forcer(fichier); erreur != 0) {
    return echec_systeme(ETAPE_SYNCHRONISATION, OPERATION_FORCER, erreur);
  }
  if (const int erreur = fermer(temporaire); erreur != 0) {
    return echec_systeme(ETAPE_FERMETURE, OPERATION_FERMER, erreur);
  }
  return {};
}

}  // namespace

EchecDonnees remplacer_fichier(const char* cible, const Dossier& dossier, std::string_view contenu,
                               const Suite& suite, const Precautions& precautions) {
  char temporaire[LONGUEUR_CHEMIN_MAX + 4];
  const size_t longueur = std::strlen(cible);
  std::memcpy(temporaire, cible, longueur);
  std::memcpy(temporaire + longueur, ".tmp", 5);
  effacer(temporaire);  // reste d'une session tuée en pleine sauvegarde
  EchecDonnees echec;
  {
    Fichier fichier;
    // Des droits imposés le sont dès la création : un secret n'est jamais
    // lisible par d'autres, même un instant.
    const uint32_t creation =
        precautions.droits_nouveau >= 0 ? static_cast<uint32_t>(precautions.droits_nouveau) : 0666;
    if (const int erreur = creer_exclusif(temporaire, fichier, creation); erreur != 0) {
      if (suite.fichier != nullptr) fermer(*suite.fichier);
      return echec_systeme(ETAPE_CREATION, OPERATION_CREER, erreur);
    }
    echec = ecrire_temporaire(cible, fichier, contenu, suite, precautions);
  }  // le temporaire est fermé ici, même après un échec
  // Le fichier de la suite aussi, quelle que soit l'étape qui a échoué.
  if (suite.fichier != nullptr) fermer(*suite.fichier);
  if (!echec.echoue() && precautions.verifier != nullptr &&
      !precautions.verifier(temporaire, precautions.contexte)) {
    echec = {ETAPE_VERIFICATION, CAUSE_SYSTEME, OPERATION_AUCUNE, 0};
  }
  if (!echec.echoue()) {
    if (const int erreur = remplacer(temporaire, cible); erreur != 0) {
      echec = echec_systeme(ETAPE_RENOMMAGE, OPERATION_REMPLACER, erreur);
    }
  }
  if (echec.echoue()) {
    effacer(temporaire);
    return echec;
  }
  // EINVAL, ENOTSUP : le système de fichiers ne sait pas forcer un dossier ;
  // le fichier est remplacé, il n'y a rien de plus à faire.
  if (const int erreur = forcer_dossier(dossier); erreur != 0 && erreur != EINVAL && erreur != ENOTSUP) {
    return echec_systeme(ETAPE_DOSSIER, OPERATION_FORCER_DOSSIER, erreur);
  }
  return {};
}

bool commence_par(Poignee fichier, int64_t debut, std::string_view contenu) {
  char bloc[TAILLE_BLOC_COMPARAISON];
  int64_t position = debut;
  while (!contenu.empty()) {
    const size_t voulus = std::min(contenu.size(), sizeof bloc);
    size_t lus;
    if (lire(fichier, position, bloc, voulus, lus) != 0 || lus == 0 ||
        std::memcmp(bloc, contenu.data(), lus) != 0) {
      return false;
    }
    contenu.remove_prefix(lus);
    position += static_cast<int64_t>(lus);
  }
  return true;
}
