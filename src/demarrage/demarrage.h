// Choix de l'interface au démarrage du programme.
#pragma once

#include <cstdint>

constexpr int32_t INTERFACE_RESPONSABLE = 1;
constexpr int32_t INTERFACE_CLIENT = 2;

// Déroule le programme entier : choix de l'interface, puis une seule session.
// Renvoie le statut de fin : 0, 3 quand une sauvegarde a échoué, 4 quand la
// sortie standard a échoué après les sauvegardes (les statuts 1 et 2 passent
// par terminer).
int lancer_boutique();

// Affiche le choix, lit jusqu'à obtenir 1 ou 2, le confirme et le renvoie.
// Rien n'est jeté après le nombre accepté.
int32_t choixInterface();
