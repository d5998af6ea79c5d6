// Point d'entrée : choix de l'interface, puis une seule session, puis la fin.
#include "client/boucle_client.h"
#include "console/console.h"
#include "demarrage/demarrage.h"
#include "responsable/boucle_resp.h"
#include "responsable/connexion.h"

// Les arguments de la ligne de commande sont ignorés. Renvoie le statut de
// fin : 0, ou 3 quand une sauvegarde a échoué (les statuts 1 et 2 terminent
// le programme là où ils se produisent).
int main() {
  initialiser_console();
  if (choixInterface() == INTERFACE_RESPONSABLE) {
    return affichageConnexion() == 0 ? global_resp() : STATUT_NORMAL;
  }
  return global_client();
}
