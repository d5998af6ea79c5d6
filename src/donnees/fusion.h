// Fusion à trois d'une table au moment de l'enregistrer : ce que la session a
// changé depuis son chargement, appliqué à ce qu'une autre session a écrit entre-temps.
#pragma once

#include <cstdint>
#include <span>

#include "donnees/tables.h"

// Vrai quand les deux suites de lignes sont les mêmes, champ par champ, bit à
// bit (Regles<Ligne>::identiques). Pour Article et Client.
template <typename Ligne>
bool memes_lignes(std::span<const Ligne> a, std::span<const Ligne> b);

// Une fusion garde au plus les lignes des deux côtés.
constexpr int32_t CAPACITE_FUSION = 2 * CAPACITE_TABLE;

// Ce que la relecture du fichier a trouvé après ses lignes : le texte gardé
// tel quel à partir du premier enregistrement illisible (ou au-delà de la capacité).
enum SuiteRelue {
  SANS_SUITE,      // fichier lu jusqu'au bout : une ligne qu'il n'a pas en a été retirée
  SUITE_DE_BASE,   // la même suite, octet pour octet, que celle du chargement
  SUITE_NOUVELLE,  // une suite que le chargement n'avait pas, ou d'autres octets :
                   // une ligne absente des lignes relues peut y être devenue illisible
};

// Fusionne `base` (les lignes chargées par la session), `mien` (ses lignes
// maintenant) et `leur` (les lignes du fichier maintenant, suivies de
// `suite_leur`) dans `resultat`, qui doit pouvoir tenir leur.size() +
// mien.size() lignes ; renvoie le nombre de lignes écrites.
//
// Une ligne est reconnue par sa clé (ref, num_client) et son rang parmi les
// lignes de même clé ; elle a changé quand un de ses champs diffère bit à bit.
// - Présente dans base et retirée d'un côté : retirée. Sauf avec une
//   SUITE_NOUVELLE, où une ligne de base absente de leur n'est peut-être
//   qu'illisible : changée par moi, elle est écrite avec mes valeurs comme une
//   ligne nouvelle de mon côté ; inchangée par moi, elle n'est pas écrite.
// - Présente dans base et gardée des deux côtés : la version qui a changé ;
//   changée des deux côtés, Regles<Ligne>::combiner (un article prend la
//   mienne, un client prend mon état si je l'ai changé, sinon le leur, et leur
//   cagnotte plus ma variation).
// - Absente de base : la leur si eux seuls l'ont, la mienne si je l'ai (à
//   leur place s'ils l'ont aussi).
// - Ordre : leurs lignes dans leur ordre, puis mes lignes nouvelles dans le mien.
// Quand leur == base (personne d'autre n'a écrit), le résultat est `mien` tel quel.
// Pour Article et Client.
template <typename Ligne>
int32_t fusionner(std::span<const Ligne> base, std::span<const Ligne> mien, std::span<const Ligne> leur,
                  SuiteRelue suite_leur, std::span<Ligne> resultat);

// Le solde que la fusion écrirait pour un client : la cagnotte de la première
// ligne de son numéro parmi les lignes fusionnées, ou aucune ligne.
struct SoldeFusionne {
  bool trouve = false;
  float cagnotte = 0;
};

// Ce que fusionner(base, mien, leur, suite_leur) écrirait pour le client
// `num_client` : le plus souvent leur cagnotte plus ma variation depuis
// base ; ma ligne telle quelle quand eux n'ont pas changé la leur, ou quand
// la fusion la ramène derrière une suite nouvelle ; aucune ligne quand ils
// l'ont retirée, ou qu'elle peut être cachée dans leur suite sans que je
// l'aie changée.
SoldeFusionne solde_fusionne(std::span<const Client> base, std::span<const Client> mien,
                             std::span<const Client> leur, SuiteRelue suite_leur, int32_t num_client);

// Le flottant qui suit `x` vers +∞ (x lui-même pour +∞ et NaN), comme
// std::nextafter, mais sans la bibliothèque mathématique : liée dans le
// programme publié (glibc 2.31), sa nextafterf lit errno par un nom privé de
// la glibc, et dpkg-shlibdeps ferait dépendre le .deb de sa version exacte.
float flottant_suivant(float x);

// Pas de la simple précision dont cagnotte_sans_arrondi_negatif peut relever une cagnotte.
constexpr int PAS_D_ARRONDI_MAX = 64;

// Après une déduction acceptée contre solde_fusionne (le montant au plus ce
// solde), `mien[index]` déjà diminué du montant : la cagnotte à y mettre pour
// que la fusion n'écrive pas une cagnotte négative par le seul arrondi de
// leur cagnotte plus ma variation, la mienne relevée d'aussi peu de pas de la
// simple précision qu'il le faut (au plus PAS_D_ARRONDI_MAX), invisibles à
// deux décimales. Telle quelle quand la fusion n'écrit rien de négatif.
float cagnotte_sans_arrondi_negatif(std::span<const Client> base, std::span<const Client> mien,
                                    std::span<const Client> leur, SuiteRelue suite_leur, size_t index);
