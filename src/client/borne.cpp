// La borne en libre service : l'interface client, un client après l'autre,
// sans chemin vers celle du responsable.
#include "client/borne.h"

#include "client/boucle_client.h"
#include "console/console.h"
#include "console/ecriture.h"
#include "plateforme/plateforme.h"

namespace {

// Le temps de lire "Au revoir !" ou un refus avant que l'écran s'efface.
constexpr int32_t PAUSE_ENTRE_CLIENTS_MS = 2000;

// Entre deux clients : la fin de la ligne du précédent jetée (ce qu'il a tapé
// d'avance n'est pas au suivant), puis, sur un terminal, une pause et l'écran
// effacé, pour que le suivant ne voie pas le panier du précédent.
void tourner_la_page() {
  vider_ligne();
  if (!est_un_terminal(poignee_sortie_standard())) return;
  vider_sortie();
  patienter(PAUSE_ENTRE_CLIENTS_MS);
  effacer_l_ecran(poignee_sortie_standard());
}

}  // namespace

int servir_les_clients() {
  bool echec = false;
  for (bool premier = true;; premier = false) {
    if (!premier) tourner_la_page();
    // Personne ne verrait plus rien : la journée s'arrête (finir_sortie le dit).
    if (erreur_de_sortie() != 0) break;
    ecrire_texte("Veuillez saisir votre numéro de client : ");
    if (!attendre_une_saisie()) break;
    commencer_une_session();
    switch (client_a_la_borne()) {
      case BORNE_NON_ENREGISTRE:
        ecrire_texte("Vos achats n'ont pas pu être enregistrés dans votre cagnotte : prévenez le "
                     "responsable.\n");
        retenir_un_echec_de_sauvegarde();
        echec = true;
        break;
      case BORNE_NON_CONFIRME:
        retenir_un_echec_de_sauvegarde();
        echec = true;
        break;
      case BORNE_ENREGISTRE:
      case BORNE_CLIENT_REFUSE:
        break;
    }
  }
  return echec ? STATUT_ECHEC_SAUVEGARDE : STATUT_NORMAL;
}
