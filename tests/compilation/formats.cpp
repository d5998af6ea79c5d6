// Formats donnés à l'écriture formatée, un par valeur de CAS : le cas 0 n'a
// que des formats que le module sait écrire et doit compiler ; chacun des
// autres doit être refusé par le compilateur, avec le nom de la vérification
// qui échoue dans le message.
#include <cstdint>

#include "console/ecriture.h"

void essayer([[maybe_unused]] char* texte, [[maybe_unused]] size_t taille) {
  [[maybe_unused]] const int32_t entier = 42;
  [[maybe_unused]] const float simple = 1.5f;
  [[maybe_unused]] const char* nom = "donnee/client.txt";
#if CAS == 0
  formater(texte, taille, "\t %d\t  %.2f\t %.2f\t %.2f\n", entier, simple, 2.0, simple);
  formater(texte, taille, "%s.tmp", nom);
  formater(texte, taille, "[%d] %s 100 %%", entier, "texte");
  ecrire("Sans valeur\n");
#elif CAS == 1
  formater(texte, taille, "[%.1f] [%5d]", 3.14, 42);
#elif CAS == 2
  formater(texte, taille, "%ld", 42L);
#elif CAS == 3
  formater(texte, taille, "%u %x", 1u, 2u);
#elif CAS == 4
  formater(texte, taille, "reste 100 %");
#elif CAS == 5
  formater(texte, taille, "%d", simple);
#elif CAS == 6
  formater(texte, taille, "%.2f", entier);
#elif CAS == 7
  formater(texte, taille, "%s", entier);
#elif CAS == 8
  formater(texte, taille, "%d", int64_t{1});
#elif CAS == 9
  formater(texte, taille, "%d %d", entier);
#elif CAS == 10
  formater(texte, taille, "%d", entier, entier);
#elif CAS == 11
  ecrire("%d\n");
#elif CAS == 12
  const char* variable = texte;
  ecrire(variable);
#endif
}
