// Mise en place d'une session client : identification, budget et limites du véhicule.
#pragma once

#include <cstdint>

#include "donnees/tables.h"

constexpr double SANS_BUDGET = -1;

struct SessionClient {
  int32_t num_client;
  double budget = SANS_BUDGET;  // euros ; SANS_BUDGET quand le client n'en veut pas
  float volume_max;             // litres libres dans le véhicule
  float charge_max;             // kg
};

// Remplit la session à partir de la console : un numéro que le registre
// contient, le budget si le client en veut un, puis le volume et la charge,
// tous strictement positifs. Ne change pas le registre. Un client suspendu
// termine le programme (statut 1) sans rien enregistrer.
void configurer_session_client(const TableClients& clients, SessionClient& session);

enum MiseEnPlace { CLIENT_ADMIS, CLIENT_REFUSE };

// Comme configurer_session_client, l'invite du numéro déjà affichée (la
// borne l'affiche avant le chargement) ; un client suspendu reçoit son
// message et CLIENT_REFUSE est rendu, sans rien d'autre.
MiseEnPlace identifier_a_la_borne(const TableClients& clients, SessionClient& session);
