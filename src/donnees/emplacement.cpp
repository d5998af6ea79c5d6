// Où s'écrit vraiment un fichier de données : le bout de sa chaîne de liens
// symboliques, et le verrou du dossier qui le contient.
#include "donnees/emplacement.h"

#include <cerrno>
#include <cstring>

namespace {

// Autant de liens que le noyau en suit avant de répondre ELOOP.
constexpr int LIENS_MAX = 40;

// Longueur du dossier de `chemin`, barre finale exclue (0 : dossier courant).
size_t longueur_dossier(const char* chemin) {
  const char* barre = std::strrchr(chemin, '/');
  if (barre == nullptr) return 0;
  return barre == chemin ? 1 : static_cast<size_t>(barre - chemin);
}

EchecDonnees echec_des_liens(OperationSysteme operation, int numero_erreur) {
  return echec_systeme(ETAPE_LIENS, operation, numero_erreur);
}

}  // namespace

EchecDonnees resoudre_liens(const char* chemin, char (&cible)[LONGUEUR_CHEMIN_MAX]) {
  const size_t longueur = std::strlen(chemin);
  if (longueur >= sizeof cible) return echec_des_liens(OPERATION_AUCUNE, ENAMETOOLONG);
  std::memcpy(cible, chemin, longueur + 1);
  for (int liens = 0;; ++liens) {
    char lien[LONGUEUR_CHEMIN_MAX];
    int64_t taille;
    if (const int numero_erreur = lire_lien(cible, lien, sizeof lien, taille); numero_erreur != 0) {
      if (numero_erreur == ENOENT) return {};  // rien au bout : la sauvegarde le créera
      return echec_des_liens(OPERATION_LIRE_LIEN, numero_erreur);
    }
    if (taille < 0) return {};
    if (liens == LIENS_MAX) return echec_des_liens(OPERATION_AUCUNE, ELOOP);
    // Une cible relative part du dossier du lien.
    const size_t garde = lien[0] == '/' ? 0 : longueur_dossier(cible);
    const bool barre = garde > 0 && cible[garde - 1] != '/';
    const size_t taille_lien = static_cast<size_t>(taille);
    if (garde + barre + taille_lien >= sizeof cible) return echec_des_liens(OPERATION_AUCUNE, ENAMETOOLONG);
    if (barre) cible[garde] = '/';
    std::memcpy(cible + garde + barre, lien, taille_lien);
    cible[garde + barre + taille_lien] = '\0';
  }
}

EchecDonnees verrouiller_dossier_de(const char* cible, Dossier& dossier) {
  char nom[LONGUEUR_CHEMIN_MAX] = ".";
  const size_t longueur = longueur_dossier(cible);
  if (longueur > 0) {
    std::memcpy(nom, cible, longueur);
    nom[longueur] = '\0';
  }
  if (const int numero_erreur = ouvrir_dossier(nom, dossier); numero_erreur != 0) {
    return echec_systeme(ETAPE_VERROU, OPERATION_OUVRIR_DOSSIER, numero_erreur);
  }
  if (const int numero_erreur = verrouiller_dossier(dossier, ATTENTE_SANS_FIN); numero_erreur != 0) {
    fermer(dossier);
    return echec_systeme(ETAPE_VERROU, OPERATION_VERROUILLER, numero_erreur);
  }
  return {};
}
