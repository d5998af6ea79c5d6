// Fuzzing du lecteur de jetons : des octets quelconques lus par une suite de
// lectures d'entiers, de décimaux, de mots, de lignes et de vidages de ligne.
// Chaque valeur lue est vérifiée contre strtol/strtof/strtod ou le texte
// consommé, la virgule dite derrière un décimal contre l'entrée, et les
// octets consommés plus ceux qui restent font toujours l'entrée.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <sys/mman.h>
#include <unistd.h>

#include "banc.h"
#include "console/lecteur.h"

namespace {

bool est_blanc(char c) { return std::strchr(" \t\n\v\f\r", c) != nullptr && c != '\0'; }

// Texte du jeton consommé entre deux positions, blancs de tête exclus.
std::string jeton(const uint8_t* octets, int64_t avant, int64_t apres) {
  while (avant < apres && est_blanc(static_cast<char>(octets[avant]))) ++avant;
  return std::string(reinterpret_cast<const char*>(octets) + avant, apres - avant);
}

void verifier_position(const Entree& e, int fd, size_t taille) {
  const off_t lus_du_fichier = lseek(fd, 0, SEEK_CUR);
  const int64_t en_tampon = e.fin - e.debut;
  exiger(e.consommes + en_tampon == lus_du_fichier, "consommés + en tampon = lus");
  exiger(lus_du_fichier <= static_cast<off_t>(taille), "rien lu au-delà de l'entrée");
}

// Lit un décimal de type T ; s'il est lu, il est fini et égal à ce que donne
// `reference` (strtof ou strtod) sur le texte consommé.
template <typename T>
void verifier_decimal(Entree& e, const uint8_t* octets, int64_t avant,
                      T (*reference)(const char*, char**)) {
  T valeur;
  if (lire_decimal(e, valeur) != LECTURE_OK) return;
  exiger(std::isfinite(valeur), "décimal fini");
  const std::string texte = jeton(octets, avant, e.consommes);
  exiger(reference(texte.c_str(), nullptr) == valeur, "décimal = strtof/strtod");
  // Une virgule dite : le texte cité est le jeton consommé, suivi dans l'entrée
  // d'une virgule et de chiffres ; rien n'est consommé pour le dire.
  VirguleLaissee v;
  if (virgule_apres_decimal(e, v)) {
    exiger(std::string(e.tampon.data() + v.debut, e.tampon.data() + v.virgule) == texte,
           "virgule : texte lu cité");
    const char* suite = reinterpret_cast<const char*>(octets) + e.consommes;
    const std::string cite(e.tampon.data() + v.virgule, e.tampon.data() + v.fin);
    exiger(cite.size() >= 2 && cite[0] == ',' && std::string(suite, cite.size()) == cite,
           "virgule : suite citée");
    for (size_t i = 1; i < cite.size(); ++i) exiger(cite[i] >= '0' && cite[i] <= '9', "chiffres cités");
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* octets, size_t taille) {
  const int fd = memfd_create("entree", 0);
  if (write(fd, octets, taille) != static_cast<ssize_t>(taille)) std::abort();
  lseek(fd, 0, SEEK_SET);
  static Entree e;
  ouvrir_entree(e, Poignee{fd}, nullptr);  // sous POSIX, la poignée d'un fichier est son descripteur
  const unsigned graine = taille > 0 ? octets[0] : 0;
  for (unsigned etape = graine; regarder(e) >= 0; ++etape) {
    const int64_t avant = e.consommes;
    switch (etape % 6) {
      case 0: {
        int32_t valeur;
        if (lire_entier(e, valeur) == LECTURE_OK) {
          const std::string texte = jeton(octets, avant, e.consommes);
          exiger(std::strtoll(texte.c_str(), nullptr, 10) == valeur, "entier = strtoll");
        }
        break;
      }
      case 1:
        verifier_decimal<float>(e, octets, avant, std::strtof);
        break;
      case 2:
        verifier_decimal<double>(e, octets, avant, std::strtod);
        break;
      case 3: {
        Mot mot;
        if (lire_mot(e, mot) == LECTURE_OK) {
          exiger(mot.taille >= 1 && mot.taille <= TAILLE_MOT_MAX, "taille du mot");
          exiger(mot.octets[mot.taille] == '\0', "mot terminé");
          for (int i = 0; i < mot.taille; ++i) exiger(!est_blanc(mot.octets[i]), "mot sans blanc");
          exiger(jeton(octets, avant, e.consommes) == std::string(mot.octets, mot.taille),
                 "mot = texte consommé");
        }
        break;
      }
      case 4: {
        Mot mot;
        int64_t longueur;
        if (lire_ligne(e, mot, longueur) == LECTURE_OK) {
          // Consommé : la ligne, puis "\r\n", "\n" ou rien à la fin de l'entrée.
          std::string ligne(reinterpret_cast<const char*>(octets) + avant, e.consommes - avant);
          if (ligne.ends_with("\r\n")) {
            ligne.resize(ligne.size() - 2);
          } else if (ligne.ends_with('\n')) {
            ligne.pop_back();
          }
          exiger(ligne.find('\n') == std::string::npos, "une seule ligne");
          exiger(static_cast<int64_t>(ligne.size()) == longueur, "longueur de la ligne");
          exiger(mot.taille == std::min<int64_t>(longueur, TAILLE_MOT_MAX), "octets gardés");
          exiger(std::string(mot.octets, mot.taille) == ligne.substr(0, mot.taille),
                 "début de la ligne gardé");
        }
        break;
      }
      default:
        vider_ligne(e);
        break;
    }
    exiger(e.consommes >= avant, "la position n'avance qu'en avant");
    verifier_position(e, fd, taille);
  }
  exiger(e.consommes == static_cast<int64_t>(taille), "toute l'entrée consommée à la fin");
  close(fd);
  return 0;
}
