// Ajout d'une ligne au panier, sous les limites de charge, de volume et de budget.
#pragma once

#include "client/panier.h"
#include "client/session_client.h"
#include "donnees/tables.h"

// Demande une référence du catalogue et une quantité positive ou nulle, puis
// refuse la ligne (panier plein, limite de la session dépassée, valeur non
// finie) avec un avertissement, ou crédite la cagnotte du client de
// TAUX_CAGNOTTE du prix de la ligne, ajoute la ligne au panier et affiche son
// résumé. Un budget ≤ 0 ne limite rien.
void ajouter_article_au_panier(const SessionClient& session, const TableArticles& articles,
                               TableClients& clients, Panier& panier);
