// Table des montages de Linux lue ligne à ligne : quelles options d'un partage réseau refusent les sauvegardes.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "plateforme/montages.h"

namespace {

// Le dossier des données est sur le dispositif 0:53 dans chaque cas.
constexpr uint32_t MAJEUR = 0, MINEUR = 53;

// Each row is one line of the mount table, handed alone to reserve_du_montage. Which options
// matter depends on the file system type after the " - " separator: nobrl gives
// RESERVE_VERROU_LOCAL on cifs but RESERVE_AUCUNE on nfs4. Names must match whole, so noctx and
// local_lock=posixx count for nothing.
TEST(Montages, OptionsEnCauseParLigne) {
  const struct {
    const char* nom;
    // The third field is what is matched against MAJEUR:MINEUR. Options on both sides of the
    // separator count: "rw,nocto - nfs4 s:/e rw" still yields nocto.
    const char* ligne;
    // False also for a line that cannot be read in full: "36 25 0:53" carries the right device but
    // stops too early, and "0:5x" is not taken for a number.
    bool decrit;  // la ligne est celle du dispositif
    ReservePartage reserve;
    // Text expected as it stands in the line, value included, or "" without a reserve. When two
    // options are at fault the first one is named: "nolock,proto=tcp,local_lock=all" gives
    // "nolock".
    const char* option;
  } cas[] = {
      {"NFS v4.2 par défaut",
       "36 25 0:53 / /mnt/boutique rw,relatime shared:1 - nfs4 serveur:/export "
       "rw,vers=4.2,rsize=1048576,hard,proto=tcp,timeo=600,sec=sys,clientaddr=10.0.0.2,local_lock=none,addr=10.0.0.1",
       true, RESERVE_AUCUNE, ""},
      {"NFS nocto", "36 25 0:53 / /mnt rw - nfs4 s:/e rw,vers=4.2,nocto,local_lock=none", true,
       RESERVE_LECTURE_ANCIENNE, "nocto"},
      {"NFS v3 nolock", "36 25 0:53 / /mnt rw - nfs s:/e rw,vers=3,nolock,proto=tcp,local_lock=all", true,
       RESERVE_VERROU_LOCAL, "nolock"},
      {"NFS local_lock=all", "36 25 0:53 / /mnt rw - nfs s:/e rw,vers=3,local_lock=all", true,
       RESERVE_VERROU_LOCAL, "local_lock=all"},
      {"NFS local_lock=posix", "36 25 0:53 / /mnt rw - nfs4 s:/e rw,local_lock=posix", true,
       RESERVE_VERROU_LOCAL, "local_lock=posix"},
      {"NFS local_lock=flock : le verrou d'octets reste au serveur", "36 25 0:53 / /mnt rw - nfs4 s:/e rw,local_lock=flock",
       true, RESERVE_AUCUNE, ""},
      {"NFS lookupcache=none : moins de cache, pas moins frais", "36 25 0:53 / /mnt rw - nfs4 s:/e rw,lookupcache=none",
       true, RESERVE_AUCUNE, ""},
      {"NFS option en cause parmi celles du montage", "36 25 0:53 / /mnt rw,nocto - nfs4 s:/e rw", true,
       RESERVE_LECTURE_ANCIENNE, "nocto"},
      {"option qui n'en a que le début", "36 25 0:53 / /mnt rw - nfs4 s:/e rw,noctx,local_lock=posixx", true,
       RESERVE_AUCUNE, ""},
      {"SMB cache=strict", "36 25 0:53 / /mnt rw - cifs //s/p rw,vers=3.1.1,cache=strict,uid=0", true,
       RESERVE_AUCUNE, ""},
      {"SMB cache=loose", "36 25 0:53 / /mnt rw - cifs //s/p rw,vers=3.1.1,cache=loose", true,
       RESERVE_LECTURE_ANCIENNE, "cache=loose"},
      {"SMB cache=ro", "36 25 0:53 / /mnt rw - smb3 //s/p rw,cache=ro", true, RESERVE_LECTURE_ANCIENNE, "cache=ro"},
      {"SMB cache=singleclient", "36 25 0:53 / /mnt rw - cifs //s/p rw,cache=singleclient", true,
       RESERVE_LECTURE_ANCIENNE, "cache=singleclient"},
      {"SMB nobrl", "36 25 0:53 / /mnt rw - cifs //s/p rw,cache=strict,nobrl", true, RESERVE_VERROU_LOCAL, "nobrl"},
      {"option d'une autre famille : nobrl sur NFS", "36 25 0:53 / /mnt rw - nfs4 s:/e rw,nobrl", true,
       RESERVE_AUCUNE, ""},
      {"disque local", "22 1 0:53 / / rw,relatime - ext4 /dev/vda1 rw,errors=remount-ro", true, RESERVE_AUCUNE, ""},
      {"plusieurs champs facultatifs, blanc écrit \\040",
       "36 25 0:53 /a\\040b /mnt/x\\040y rw shared:1 master:2 propagate_from:3 - nfs4 s:/e\\040f rw,nocto", true,
       RESERVE_LECTURE_ANCIENNE, "nocto"},
      {"autre dispositif", "36 25 0:54 / /mnt rw - nfs4 s:/e rw,nocto", false, RESERVE_AUCUNE, ""},
      {"même mineur, autre majeur", "36 25 8:53 / /mnt rw - nfs4 s:/e rw,nocto", false, RESERVE_AUCUNE, ""},
      {"dispositif illisible", "36 25 0:5x / /mnt rw - nfs4 s:/e rw,nocto", false, RESERVE_AUCUNE, ""},
      {"sans séparateur", "36 25 0:53 / /mnt rw shared:1 nfs4 s:/e rw,nocto", false, RESERVE_AUCUNE, ""},
      {"ligne tronquée", "36 25 0:53", false, RESERVE_AUCUNE, ""},
      {"ligne vide", "", false, RESERVE_AUCUNE, ""},
  };
  for (const auto& un_cas : cas) {
    // Declared inside the loop so that no option found for one row can carry over to the next.
    ReserveDuDossier reserve;
    reserve.reserve = RESERVE_VERROU_LOCAL;  // à écraser quand la ligne décrit le dispositif
    const bool decrit = reserve_du_montage(un_cas.ligne, std::strlen(un_cas.ligne), MAJEUR, MINEUR, reserve);
    EXPECT_EQ(decrit, un_cas.decrit) << un_cas.nom;
    // On a line that is not the device's, the content of reserve is left unchecked: only the
    // returned false counts.
    if (!decrit) continue;
    EXPECT_EQ(reserve.reserve, un_cas.reserve) << un_cas.nom;
    // Compares characters, not addresses, so option must end with a null byte even though it comes
    // from the middle of a line.
    EXPECT_STREQ(reserve.option, un_cas.option) << un_cas.nom;
  }
}

// Une table entière : la première réserve parmi les lignes du dispositif (un
// montage lié, ou empilé, a les options du même système de fichiers).
TEST(Montages, TableEntiere) {
  const struct {
    const char* nom;
    // A string rather than a pointer because the table is passed by address and size. The last
    // line may lack its newline, and the empty table has size 0.
    std::string table;
    // Only the kind of reserve is compared here; the option's text is covered by the line-by-line
    // test.
    ReservePartage reserve;
  } cas[] = {
      {"absent de la table", "22 1 8:1 / / rw - ext4 /dev/sda1 rw\n", RESERVE_AUCUNE},
      {"table vide", "", RESERVE_AUCUNE},
      {"local puis partage d'un autre dispositif",
       "22 1 8:1 / / rw - ext4 /dev/sda1 rw\n36 22 0:54 / /mnt rw - nfs4 s:/e rw,nocto\n", RESERVE_AUCUNE},
      {"deux montages du dispositif, le second en cause, sans fin de ligne",
       "36 22 0:53 / /mnt rw - nfs4 s:/e rw\n37 22 0:53 /sous /ailleurs rw - nfs4 s:/e rw,nolock", RESERVE_VERROU_LOCAL},
      {"deux réserves : la première dite", "36 22 0:53 / /mnt rw - nfs4 s:/e rw,nocto\n"
       "37 22 0:53 / /b rw - nfs4 s:/e rw,nocto,nolock\n", RESERVE_LECTURE_ANCIENNE},
  };
  for (const auto& un_cas : cas) {
    // A device line without a reserve must not end the search: plain rw followed by nolock gives
    // RESERVE_VERROU_LOCAL. The first reserve does settle it: nocto on one line, then nocto,nolock
    // on the next, stays RESERVE_LECTURE_ANCIENNE.
    EXPECT_EQ(reserve_des_montages(un_cas.table.data(), un_cas.table.size(), MAJEUR, MINEUR).reserve,
              un_cas.reserve)
        << un_cas.nom;
  }
}

}  // namespace
