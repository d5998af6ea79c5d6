// Ce que partagent les deux fichiers de la couche du système pour Windows :
// plateforme_windows.cpp (fichiers, dossiers, processus) et
// console_windows.cpp (console, Ctrl-C, fin du processus). En-tête interne à
// src/plateforme/.
#pragma once

#include <windows.h>

#include <cstddef>

#include "plateforme/plateforme.h"

namespace couche_windows {

// Numéro errno d'une erreur Win32 ; EIO pour une erreur que rien d'autre ne dit.
int numero_de(DWORD code);

// Numéro errno de GetLastError().
int derniere_erreur();

// La poignée Win32 du fichier de la couche `poignee` (flux standard
// compris) pour y écrire ou l'interroger, ou INVALID_HANDLE_VALUE : pas de
// fichier, ou un fichier ordinaire ouvert en lecture, qui ne s'écrit pas.
HANDLE systeme_de(Poignee poignee);

// Vrai quand `poignee` est une console.
bool est_une_console(HANDLE poignee);

// Écrit les octets UTF-8 sur la console en UTF-16, jamais un caractère
// coupé en deux (un début de caractère attend la suite). Renvoie 0 ou le
// numéro d'erreur.
int ecrire_console(HANDLE console, const char* octets, size_t taille);

// Un appel de lecture de la console, rendu en UTF-8 : au plus `taille`
// octets dans `octets`, leur nombre dans `lus`, 0 en fin de l'entrée. Un mot
// tapé l'écho coupé est lu hors de l'historique. Renvoie 0 ou le numéro d'erreur.
int lire_console(HANDLE console, void* octets, size_t taille, size_t& lus);

// Met la console, s'il y en a une, en UTF-8 jusqu'à la fin du processus, et
// installe le gestionnaire de Ctrl-C et de la fermeture de la console.
void preparer_la_console();

}  // namespace couche_windows
