// Le fichier du mot de passe responsable, donnee/mdp.txt : son seul lecteur et son seul écrivain.
// Son format : le mot chiffré (au plus TAILLE_MOT_MAX octets, sans blanc),
// une espace, le décalage de César (un entier signé sur 32 bits), une fin de
// ligne ; à la lecture, une marque d'ordre UTF-8 en tête est sautée et tout
// blanc sépare le mot du décalage.
#pragma once

#include <cstdint>

#include "console/lecteur.h"
#include "donnees/echec.h"
#include "donnees/emplacement.h"
#include "donnees/journal.h"

// Ce que le fichier garde : le mot chiffré et son décalage, un secret à
// effacer (effacer_secret) après usage.
struct MotDePasseChiffre {
  Mot chiffre;
  int32_t decalage = 0;
};

// Lit `chemin` comme les fichiers de données (ouvrir_fichier_de_donnees : un
// dossier, un tube ou un périphérique refusés sans attendre), en réessayant
// un instant un échec qui passe (echec_qui_passe). Rend l'échec, daté de
// ETAPE_CHARGEMENT : du système (ENOENT : rien à ce chemin, ou une erreur de
// lecture), CAUSE_PAS_ORDINAIRE, ou CAUSE_PAS_MOT_DE_PASSE quand le texte
// n'est pas un mot suivi d'un décalage. Ce que le tampon de lecture a reçu
// est effacé ; `lu`, rempli ou non, est à effacer par l'appelant.
EchecDonnees lire_mot_de_passe(const char* chemin, MotDePasseChiffre& lu);

// Vrai quand la lecture a échoué faute de fichier : rien au bout de ses
// liens (ENOENT), ou ENOTDIR quand donnee n'est pas un dossier.
bool mot_de_passe_absent(const EchecDonnees& echec);

// Sous le verrou de `dossier` (celui de `cible`, le fichier au bout de ses
// liens), avec le journal de ce dossier (`tenu`, nul : sans journal) :
//  1. remet le dossier en ordre (remettre_en_ordre) ;
//  2. refuse, sans rien écrire (ETAPE_REFUS, CAUSE_PAS_MOT_DE_PASSE), un
//     fichier en place qui existe sans être un mot de passe lisible ;
//  3. remplace `cible` par `nouveau` (remplacer_fichier) : un nouveau fichier
//     en 0600, un fichier remplacé gardant son propriétaire, son groupe et ses
//     droits sans ceux des autres (lecture et écriture du propriétaire
//     toujours mises), le temporaire relu avant le renommage par lire_mot_de_passe
//     et refusé (ETAPE_VERIFICATION) s'il ne redonne pas `nouveau`.
// Le texte composé est effacé. Rend l'échec de remplacer_fichier.
EchecDonnees remplacer_mot_de_passe(const char* cible, const Dossier& dossier, const MotDePasseChiffre& nouveau,
                                    JournalTenu* tenu);
