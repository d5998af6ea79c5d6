// Dialogue sur la console : lectures de l'entrée standard, saisies répétées
// jusqu'à une valeur valide, et messages sur la sortie d'erreur.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "console/ecriture.h"
#include "console/lecteur.h"
#include "plateforme/plateforme.h"

// Début commun des menus client et responsable : le salut et le haut du cadre.
inline constexpr char ENTETE_MENU[] =
    "\n"
    "+-------------+\n"
    "|| Bonjour ! ||\n"
    "+-------------+\n"
    "\n"
    "+----------------------------------------------------------------+\n"
    "|| Que voulez-vous faire ?\t\t\t\t\t||\n";

// Statuts de fin du programme.
constexpr int STATUT_NORMAL = 0;
constexpr int STATUT_CLIENT_SUSPENDU = 1;
constexpr int STATUT_MOT_DE_PASSE_REFUSE = 1;  // --mot-de-passe : le mot actuel est faux
constexpr int STATUT_FIN_ENTREE = 2;
constexpr int STATUT_OPTION_INCONNUE = 2;  // un argument que le programme ne connaît pas
constexpr int STATUT_ECHEC_SAUVEGARDE = 3;
constexpr int STATUT_SORTIE_INUTILISABLE = 4;  // sortie standard en échec après les sauvegardes

// Prépare la sortie standard et la lecture de l'entrée standard, vidant la
// sortie avant chaque attente de l'entrée ; à appeler avant toute lecture ou
// écriture, le processus déjà préparé (preparer_le_processus, au lancement :
// SIGPIPE et SIGXFSZ ignorés). Dès lors,
// une écriture en échec sur la sortie standard termine la session (statut 2,
// rien n'est enregistré) avec "Sortie standard inutilisable : ...".
void initialiser_console();

// Vide la sortie standard (un échec termine encore la session, statut 2) :
// à appeler juste avant la première sauvegarde du départ. Ensuite, un échec
// de la sortie standard n'arrête plus rien ; finir_sortie le dira.
void commencer_les_sauvegardes();

// La borne : un nouveau client commence une session, et une sortie standard
// en échec arrête de nouveau la sienne sans rien enregistrer, comme avant
// les sauvegardes d'une première session.
void commencer_une_session();

// La borne : une sauvegarde de la journée a échoué ; finir_sortie rendra
// dès lors 3, aussi pour une fin de l'entrée au milieu d'un client suivant.
void retenir_un_echec_de_sauvegarde();

// Attend la prochaine saisie en consommant les blancs ; false quand l'entrée
// standard s'achève avant (rien n'est dit).
bool attendre_une_saisie();

// Vide la sortie standard et rend le statut de fin : `statut`, ou 4 quand la
// sortie standard a échoué après le début des sauvegardes (le message est
// alors écrit sur la sortie d'erreur ; un échec de sauvegarde, 3, l'emporte).
int finir_sortie(int statut);

// Lectures d'une invite. Chacune renvoie true quand une valeur a été lue et
// false quand le texte rencontré n'en est pas une ; quand l'entrée standard
// s'achève sur des blancs, elles terminent le programme (statut 2) sans rien
// enregistrer. Un décimal qui s'arrête devant une virgule suivie d'un
// chiffre est lu tel quel, la virgule laissée dans l'entrée, et un
// avertissement le dit sur la sortie d'erreur (de même pour lire_decimal_ou_fin).
bool lire_entier_ou_terminer(int32_t& valeur);
bool lire_decimal_ou_terminer(float& valeur);
bool lire_decimal_ou_terminer(double& valeur);

// Lit un mot : tout texte non blanc en donne un. Quand l'entrée standard
// s'achève sur des blancs, termine le programme (statut 2) sans rien enregistrer.
void lire_mot_ou_terminer(Mot& mot);

// Lecture qui ne termine pas le programme en fin d'entrée (dialogue de sortie).
Lecture lire_entier_ou_fin(int32_t& valeur);
Lecture lire_decimal_ou_fin(float& valeur);

// Jette l'entrée jusqu'à la prochaine fin de ligne comprise, ou jusqu'à la fin.
void vider_ligne();

// L'entrée standard elle-même, pour la lecture masquée du mot de passe.
Entree& entree_standard();

// Termine le programme avec `statut`, la sortie standard vidée (le statut
// rendu par finir_sortie) : la fin choisie par choisir_la_fin le reçoit, ou à
// défaut le processus finit avec lui.
[[noreturn]] void terminer(int statut);

// Choisit la fin de terminer (nullptr : celle du processus) ; elle ne doit pas
// revenir. Le banc de fuzzing y remonte jusqu'à lui.
void choisir_la_fin(void (*fin)(int statut));

// Fin d'entrée pendant une invite : message sur la sortie d'erreur, statut 2.
[[noreturn]] void terminer_fin_entree();

// Ordre du texte d'erreur et du vidage de la ligne lors d'un refus. Les
// octets écrits sont les mêmes dans les deux cas ; ce qui change, c'est le
// moment où le texte paraît quand la suite de la ligne n'est pas encore
// arrivée (ligne envoyée par morceaux dans un tube, fin d'entrée en pleine
// ligne) : la sortie n'est vidée qu'avant une attente, donc ERREUR_PUIS_VIDER
// montre le texte avant d'attendre la fin de la ligne à jeter, et
// VIDER_PUIS_ERREUR seulement après. Chaque invite suit l'ordre de son dialogue.
enum OrdreRefus { VIDER_PUIS_ERREUR, ERREUR_PUIS_VIDER };

// Saisies répétées : comme les lectures ci-dessus, elles terminent le
// programme (statut 2) quand l'entrée standard s'achève.

// Lit un entier jusqu'à ce que `accepte` le prenne : à chaque refus (pas
// d'entier, ou valeur refusée), vide la ligne et affiche `erreur` dans l'ordre dit.
int32_t saisir_entier_ou_terminer(bool (*accepte)(int32_t), const char* erreur, OrdreRefus ordre);

// Lit un décimal strictement positif, avec les mêmes refus.
float saisir_positif_ou_terminer(const char* erreur, OrdreRefus ordre);
double saisir_positif_double_ou_terminer(const char* erreur, OrdreRefus ordre);

// Plus long message de la sortie d'erreur, zéro final compris : deux chemins
// et leur texte ; au-delà, le message est tronqué.
constexpr size_t TAILLE_MESSAGE_MAX = 2 * LONGUEUR_CHEMIN_MAX + 512;

// Écrit `texte` sur la sortie d'erreur d'un seul coup, après avoir vidé la
// sortie standard ; un échec de la sortie d'erreur n'a personne à qui être dit.
void signaler_texte(std::string_view texte);

// Écrit le format rempli (console/ecriture.h) sur la sortie d'erreur, comme signaler_texte.
template <typename... Valeurs>
void signaler(Format<std::type_identity_t<Valeurs>...> format, Valeurs... valeurs) {
  char message[TAILLE_MESSAGE_MAX];
  const size_t taille = formater<Valeurs...>(message, sizeof message, format, valeurs...);
  signaler_texte({message, taille});
}

// Écrit "<prefixe>: <texte du numéro d'erreur>\n" sur la sortie d'erreur.
void signaler_errno(const char* prefixe, int numero_erreur);

// Règle des invites qui acceptent tout entier.
inline bool tout_entier(int32_t) { return true; }
