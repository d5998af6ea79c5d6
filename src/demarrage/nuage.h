// Une boutique placée dans un dossier qu'un client de nuage synchronise (OneDrive), dite une fois.
#pragma once

// Vrai quand `chemin` est le dossier `dossier` lui-même ou un chemin sous lui.
// Comme les chemins de Windows, les seuls que donne dossier_synchronise : la
// casse des lettres ASCII ne compte pas, / et \ se valent, et un séparateur
// final de `dossier` est permis. Un `dossier` vide ne contient rien.
bool est_dans_le_dossier(const char* chemin, const char* dossier);

// Quand le dossier de travail (celui de la boutique, qui tient donnee/) est
// sous un dossier synchronisé du compte, le dit une seule fois par processus
// sur la sortie d'erreur : le client de nuage tient les fichiers pendant qu'il
// les envoie, et les enregistrements peuvent alors attendre ou échouer. Ne
// change rien d'autre ; un dossier qui ne peut être lu ne dit rien.
void avertir_si_dossier_synchronise();
