// Lecture de la table des montages de Linux (/proc/self/mountinfo) : ce que
// les options d'un montage réseau retirent aux garanties des sauvegardes.
// Fonction pure d'un texte, sans appel au système.
#pragma once

#include <cstddef>
#include <cstdint>

#include "plateforme/plateforme.h"

// Pour une ligne de /proc/self/mountinfo, les `taille` octets à `ligne` ("36 25 0:53 / /mnt rw,relatime
// shared:1 - nfs4 serveur:/export rw,vers=4.2,..."), sans sa fin de ligne :
// vrai quand elle décrit un montage du dispositif `majeur`:`mineur`, et
// `reserve` dit alors ce que ses options (celles du montage et celles du
// système de fichiers) retirent aux sauvegardes, RESERVE_AUCUNE si rien.
// Options en cause : NFS (nfs, nfs4) « nocto » (pas de relecture à
// l'ouverture), « nolock », « local_lock=all » et « local_lock=posix » (verrous
// locaux) ; CIFS et SMB3 « cache=loose », « cache=ro » et
// « cache=singleclient » (cache qui ne se relit pas au serveur), « nobrl »
// (verrous d'octets non transmis). Une ligne mal formée ne décrit rien : faux.
bool reserve_du_montage(const char* ligne, size_t taille, uint32_t majeur, uint32_t mineur, ReserveDuDossier& reserve);

// Parcourt un texte de /proc/self/mountinfo (`taille` octets à `texte`), ligne à ligne : la première
// réserve trouvée parmi les montages du dispositif (RESERVE_AUCUNE s'il n'y en
// a pas, ou s'il n'est pas dans la table).
ReserveDuDossier reserve_des_montages(const char* texte, size_t taille, uint32_t majeur, uint32_t mineur);
