// Une boutique placée dans un dossier qu'un client de nuage synchronise (OneDrive), dite une fois.
#include "demarrage/nuage.h"

#include "console/console.h"
#include "plateforme/plateforme.h"

namespace {

bool est_un_separateur(char c) { return c == '/' || c == '\\'; }

char minuscule_ascii(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

bool caracteres_egaux(char a, char b) {
  return (est_un_separateur(a) && est_un_separateur(b)) || minuscule_ascii(a) == minuscule_ascii(b);
}

bool deja_averti = false;

}  // namespace

bool est_dans_le_dossier(const char* chemin, const char* dossier) {
  if (dossier[0] == '\0') return false;
  size_t i = 0;
  for (; dossier[i] != '\0'; ++i) {
    if (!caracteres_egaux(chemin[i], dossier[i])) return false;
  }
  // Le dossier entier, puis la fin du chemin ou un séparateur : « C:\OneDrive »
  // ne contient pas « C:\OneDrive2 ».
  return est_un_separateur(dossier[i - 1]) || chemin[i] == '\0' || est_un_separateur(chemin[i]);
}

void avertir_si_dossier_synchronise() {
  if (deja_averti) return;
  deja_averti = true;
  char boutique[LONGUEUR_CHEMIN_MAX];
  if (chemin_canonique(".", boutique, sizeof boutique) != 0) return;
  for (int rang = 0; rang < DOSSIERS_SYNCHRONISES_MAX; ++rang) {
    char synchronise[LONGUEUR_CHEMIN_MAX];
    if (dossier_synchronise(rang, synchronise, sizeof synchronise) != 0) continue;
    // Sous sa forme canonique quand il existe, comme le dossier de travail.
    char canonique[LONGUEUR_CHEMIN_MAX];
    const char* dossier = chemin_canonique(synchronise, canonique, sizeof canonique) == 0 ? canonique : synchronise;
    if (!est_dans_le_dossier(boutique, dossier)) continue;
    signaler("Attention : la boutique (%s) est dans un dossier synchronisé par un client de nuage (%s). "
             "Pendant un envoi, il tient les fichiers de donnee/ et un enregistrement peut attendre ou échouer : "
             "placez la boutique hors de ce dossier.\n",
             boutique, dossier);
    return;
  }
}
