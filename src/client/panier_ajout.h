// Ajout d'une ligne au panier, sous les limites de charge, de volume et de budget.
#pragma once

#include <cstdint>

#include "client/panier.h"
#include "donnees/tables.h"

// Demande une référence du catalogue et une quantité, puis refuse la ligne
// (panier plein, limite dépassée, valeur non finie) avec un avertissement, ou
// crédite la cagnotte du client de TAUX_CAGNOTTE du prix de la ligne, ajoute
// la ligne au panier et affiche son résumé. Un budget ≤ 0 ne limite rien.
void ajouter_article_au_panier(int32_t num_client, const TableArticles& articles,
                               TableClients& clients, float volume_max, float charge_max,
                               Panier& panier, float budget);
