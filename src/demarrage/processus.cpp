// Préparation du processus avant toute écriture : signaux d'écriture ignorés, langue des textes du système.
#include "demarrage/processus.h"

#include <clocale>
#include <cstdlib>
#include <cstring>
#include <initializer_list>
#include <langinfo.h>

#include "console/signaux.h"

namespace {

// Nom de la locale que l'environnement donne à la catégorie `variable`
// (LC_ALL, puis la variable de la catégorie, puis LANG), "C" sans aucune.
const char* locale_demandee(const char* variable) {
  for (const char* nom : {"LC_ALL", variable, "LANG"}) {
    const char* valeur = std::getenv(nom);
    if (valeur != nullptr && *valeur != '\0') return valeur;
  }
  return "C";
}

// Vrai pour les locales dont les messages sont ceux de "C" (C, POSIX, C.UTF-8…) :
// les charger ne changerait aucun texte, seulement le coût du démarrage.
bool messages_de_c(const char* locale) {
  return std::strcmp(locale, "C") == 0 || std::strcmp(locale, "POSIX") == 0 ||
         std::strncmp(locale, "C.", 2) == 0;
}

// Le codage d'abord : sans lui, glibc transcrit en ASCII les messages traduits
// (« accordée » devient « accord?e »). Une locale absente laisse "C".
void adopter_la_langue_du_systeme() {
  if (messages_de_c(locale_demandee("LC_MESSAGES"))) return;
  if (std::setlocale(LC_CTYPE, "") == nullptr) return;
  if (std::strcmp(nl_langinfo(CODESET), "UTF-8") != 0) {
    std::setlocale(LC_CTYPE, "C");
    return;
  }
  std::setlocale(LC_MESSAGES, "");
}

}  // namespace

void preparer_processus() {
  ignorer_signaux_d_ecriture();
  adopter_la_langue_du_systeme();
}
