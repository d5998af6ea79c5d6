// Lecture de la table des montages de Linux (/proc/self/mountinfo) : si le
// dossier est sur un partage réseau, et ce que son montage retire aux
// garanties des sauvegardes. Fonction pure d'un texte, sans appel au système.
#pragma once

#include <cstddef>
#include <cstdint>

#include "plateforme/plateforme.h"

// Ce que la table dit du dispositif d'un dossier.
struct MontageDuDossier {
  bool trouve = false;       // une ligne bien formée de la table décrit le dispositif
  bool partage = false;      // NFS (nfs, nfs4) ou SMB (cifs, smb3)
  ReserveDuDossier reserve;  // RESERVE_AUCUNE si rien n'y nuit
};

// Réserve d'un montage, d'après son type et ses options (celles du montage et
// celles du système de fichiers) :
// - NFS : « nocto » (pas de relecture à l'ouverture) ; « nolock »,
//   « local_lock=all », « local_lock=posix » (verrous locaux) ;
// - SMB : « cache=loose », « cache=ro », « cache=singleclient » (cache qui ne
//   se relit pas au serveur) ; « nobrl » (verrous d'octets non transmis) ;
//   sans « nolease », le client prend des baux, sous lesquels il garde le
//   verrou d'octets pour lui sans le porter au serveur ;
// - FUSE (fuse, fuse.sshfs, fuse.gvfsd-fuse… ; pas fuseblk, un disque) : le
//   noyau y tient les verrous sur cette machine, et rien ne dit quelles
//   autres machines atteignent les fichiers derrière lui.
//
// Lecteur de la table par morceaux de toute taille, sans rien garder d'une
// ligne que ce qu'il en faut : des lignes de toute longueur sont lues
// entières. Les champs d'une ligne : identifiant, parent, majeur:mineur,
// racine, point de montage, options du montage, champs facultatifs, "-",
// type, source, options du système de fichiers.
struct LecteurDeMontages {
  // Assez pour le plus long texte comparé (un dispositif, un type, une option).
  static constexpr size_t MOT_MAX = 32;
  uint32_t majeur = 0, mineur = 0;
  // La ligne en cours.
  uint32_t champ = 0;        // numéro du champ, compté depuis 0, puis depuis 0 après "-"
  bool apres_tiret = false;  // le séparateur "-" passé
  char mot[MOT_MAX] = {};    // le mot en cours (un champ, ou une option), coupé à MOT_MAX - 1
  size_t longueur = 0;       // sa longueur entière
  bool du_dispositif = false;
  char type[MOT_MAX] = {};
  size_t longueur_type = 0;
  uint32_t options_vues = 0;  // un bit par option de la table des options en cause
  // Le résultat, sur les lignes déjà lues.
  MontageDuDossier montage;
};

// Prépare `lecteur` pour les montages du dispositif `majeur`:`mineur`.
void commencer_montages(LecteurDeMontages& lecteur, uint32_t majeur, uint32_t mineur);

// Lit les `taille` octets suivants de la table.
void lire_montages(LecteurDeMontages& lecteur, const char* octets, size_t taille);

// Finit la lecture (une dernière ligne sans fin de ligne compte) et rend ce
// qu'elle dit : partage si une ligne du dispositif en est un, et la première
// réserve trouvée parmi elles (aucune si le dispositif n'est pas dans la
// table). Une ligne mal formée ne décrit rien.
MontageDuDossier finir_montages(LecteurDeMontages& lecteur);

// Une table entière de `taille` octets à `texte`, lue d'un coup.
MontageDuDossier montage_des_montages(const char* texte, size_t taille, uint32_t majeur, uint32_t mineur);
