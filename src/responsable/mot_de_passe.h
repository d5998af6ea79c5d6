// Choix du mot de passe responsable (boutique --mot-de-passe) : donnee/mdp.txt écrit chiffré.
#pragma once

// Quand donnee/mdp.txt est utilisable, demande d'abord le mot de passe actuel
// comme la connexion (affichageConnexion, une seule fois) ; quand il existe
// mais que la connexion ne sait pas le lire, le dit et s'arrête sans rien
// écrire. Puis demande deux fois le nouveau, ligne entière et sans écho sur
// un terminal, jusqu'à deux saisies identiques d'un mot acceptable (1 à 19
// octets, sans blanc). Le chiffre alors par un décalage tiré au hasard et
// l'enregistre dans donnee/mdp.txt (dossier donnee/ créé au besoin) comme un
// départ (magasin/), le temporaire relu avant le renommage
// (donnees/mot_de_passe.h). Les mots sont effacés ensuite.
// Renvoie le statut de fin : 0 enregistré, 1 mot actuel faux ou fichier
// inutilisable (rien n'est changé), 3 écriture impossible (message sur la
// sortie d'erreur, ancien fichier intact) ou mise sur disque non confirmée
// (le nouveau mot est enregistré et dit), 4 sortie standard inutilisable
// après l'écriture ; une fin de l'entrée termine le programme (statut 2) sans
// rien écrire.
int changer_mot_de_passe();
