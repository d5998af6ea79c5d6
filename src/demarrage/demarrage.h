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

// La borne (--borne) : l'interface client seule, un client après l'autre
// jusqu'à la fin de l'entrée standard, sans chemin vers le responsable.
// Renvoie le statut de la journée : 0, 3 quand une sauvegarde a échoué, 4
// quand la sortie standard a échoué après des sauvegardes (1 ne se rend pas :
// un client suspendu est seulement refusé ; 2 passe par terminer).
int lancer_borne();

// Affiche le choix, lit jusqu'à obtenir 1 ou 2, le confirme et le renvoie.
// Rien n'est jeté après le nombre accepté.
int32_t choixInterface();
