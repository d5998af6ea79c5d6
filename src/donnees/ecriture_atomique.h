// Remplacement atomique d'un fichier : le fichier lu ensuite est l'ancien ou le nouveau, entier.
#pragma once

#include <string_view>

#include "donnees/tables.h"

enum EcritureFichier {
  ECRITURE_REUSSIE,
  ECHEC_OUVERTURE,        // fichier temporaire non créé ; errno dit pourquoi, rien n'est signalé
  ECHEC_APRES_OUVERTURE,  // déjà signalé : "<chemin>: <texte système>"
};

// Écrit `contenu` puis le reliquat dans un fichier temporaire du même
// dossier, le force sur le disque, le ferme et le renomme en `chemin`, puis
// force le dossier. Un fichier existant garde ses droits ; un nouveau reçoit
// 0666 moins le umask. En cas d'échec, l'ancien fichier est intact et le
// temporaire supprimé. Les signaux de fin sont retardés pendant l'écriture.
EcritureFichier remplacer_fichier(const char* chemin, std::string_view contenu,
                                  const Reliquat& reliquat);
