// Choix du mot de passe responsable (boutique --mot-de-passe) : donnee/mdp.txt écrit chiffré.
#pragma once

// Quand donnee/mdp.txt est utilisable, demande d'abord le mot de passe actuel
// comme la connexion (affichageConnexion, une seule fois) ; puis demande deux
// fois le nouveau, ligne entière et sans écho sur un terminal, jusqu'à deux
// saisies identiques d'un mot acceptable (1 à 19 octets, sans blanc). Le
// chiffre alors par un décalage tiré au hasard et l'enregistre dans
// donnee/mdp.txt (dossier donnee/ créé au besoin) par le remplacement
// atomique des fichiers de données, droits 0600, après avoir relu le
// temporaire par le décodage de la connexion. Les mots sont effacés ensuite.
// Renvoie le statut de fin : 0 enregistré, 1 mot actuel faux (rien n'est
// changé), 3 écriture impossible (message sur la sortie d'erreur, ancien
// fichier intact), 4 sortie standard inutilisable après l'écriture ; une fin
// de l'entrée termine le programme (statut 2) sans rien écrire.
int changer_mot_de_passe();
