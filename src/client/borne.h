// La borne en libre service : l'interface client, un client après l'autre,
// sans chemin vers celle du responsable.
#pragma once

// Sert les clients l'un après l'autre jusqu'à la fin de l'entrée standard à
// l'invite du numéro : chacun est une session entière (client_a_la_borne),
// un client suspendu est refusé et le suivant demandé, une sauvegarde en
// échec est dite à l'écran. Sur un terminal, l'écran est effacé entre deux
// clients, après une pause pour lire la fin du précédent. Rend le statut de
// la journée : 0, ou 3 quand au moins une sauvegarde a échoué ou n'a pas été
// confirmée (retenu aussi pour une fin en cours de client, statut 2 sinon).
int servir_les_clients();
