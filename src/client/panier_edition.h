// Retrait, changement de quantité et vidage des lignes du panier, avec la correction de la cagnotte.
#pragma once

#include <cstdint>

#include "client/panier.h"
#include "client/session_client.h"
#include "donnees/tables.h"

// Demande une référence du panier et retire sa première ligne (supprimer_article).
void supprimer_article_du_panier(Panier& panier, TableClients& clients,
                                 const SessionClient& session, const TableArticles& articles);

// Retire la première ligne de référence `ref` et reprend son crédit sur la
// cagnotte du client ; sans effet quand aucune ligne ne la porte. Une reprise
// qui rendrait la cagnotte non finie la laisse telle quelle.
void supprimer_article(Panier& panier, int32_t ref, const SessionClient& session,
                       TableClients& clients, const TableArticles& articles);

// Demande une référence du panier et une nouvelle quantité positive ou
// nulle, puis compare la ligne ainsi changée aux limites de la session comme
// l'ajout. Une limite dépassée donne l'avertissement de l'ajout ; sinon la
// cagnotte est corrigée de TAUX_CAGNOTTE du prix des unités ajoutées ou
// retirées et la quantité de la première ligne qui porte la référence
// change. Refuse aussi, avec son message, une correction qui ne serait pas
// finie. Un refus ne change ni la quantité ni la cagnotte.
void modifier_quantite_article_panier(Panier& panier, TableClients& clients,
                                      const SessionClient& session, const TableArticles& articles);

// Retire toutes les lignes, de la première à la dernière, chacune avec sa correction.
void reinitialiser_panier(Panier& panier, TableClients& clients, const SessionClient& session,
                          const TableArticles& articles);
