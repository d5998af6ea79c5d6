// Table des montages de Linux lue par morceaux : partage réseau ou non, et quelles options refusent les sauvegardes.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "plateforme/montages.h"

namespace {

// Le dossier des données est sur le dispositif 0:53 dans chaque cas.
constexpr uint32_t MAJEUR = 0, MINEUR = 53;

// Each row hands the parser a single table line without a final newline, for device 0:53, and
// checks all four results. The rows pair near misses with real matches, such as nolease_x beside
// nolease.
TEST(Montages, OptionsEnCauseParLigne) {
  // The rows fill this unnamed struct by position, so a field that is moved or inserted here
  // shifts the meaning of every row below.
  const struct {
    const char* nom;
    const char* ligne;
    // A matching device number is not enough: the truncated "36 25 0:53" and the line without its
    // " - " separator both expect false. So do 0:54, 8:53 and the malformed 0:5x.
    bool trouve;  // la ligne est celle du dispositif
    // Comes from the filesystem type alone: nfs4 with neither source nor options still expects
    // true. It is independent of the reserve, since fuse.sshfs expects false here and yet
    // RESERVE_VERROU_FUSE.
    bool partage;
    // Options count on both sides of the separator, and only as whole words: noctx and
    // local_lock=posixx raise nothing. An option also counts only for its own family, so nobrl on
    // nfs4 gives RESERVE_AUCUNE. When two reserves apply, cache=loose wins over the absent
    // nolease.
    ReservePartage reserve;
    // Text of the option behind the reserve, or "" when no option is to blame, as with FUSE. For
    // RESERVE_VERROU_SANS_OPTION it names the option that is absent from the line, nolease.
    const char* option;
  } cas[] = {
      {"NFS v4.2 par défaut",
       "36 25 0:53 / /mnt/boutique rw,relatime shared:1 - nfs4 serveur:/export "
       "rw,vers=4.2,rsize=1048576,hard,proto=tcp,timeo=600,sec=sys,clientaddr=10.0.0.2,local_lock=none,addr=10.0.0.1",
       true, true, RESERVE_AUCUNE, ""},
      {"NFS nocto", "36 25 0:53 / /mnt rw - nfs4 s:/e rw,vers=4.2,nocto,local_lock=none", true, true,
       RESERVE_LECTURE_ANCIENNE, "nocto"},
      {"NFS v3 nolock", "36 25 0:53 / /mnt rw - nfs s:/e rw,vers=3,nolock,proto=tcp,local_lock=all", true, true,
       RESERVE_VERROU_LOCAL, "nolock"},
      {"NFS local_lock=all", "36 25 0:53 / /mnt rw - nfs s:/e rw,vers=3,local_lock=all", true, true,
       RESERVE_VERROU_LOCAL, "local_lock=all"},
      {"NFS local_lock=posix", "36 25 0:53 / /mnt rw - nfs4 s:/e rw,local_lock=posix", true, true,
       RESERVE_VERROU_LOCAL, "local_lock=posix"},
      {"NFS local_lock=flock : le verrou d'octets reste au serveur", "36 25 0:53 / /mnt rw - nfs4 s:/e rw,local_lock=flock",
       true, true, RESERVE_AUCUNE, ""},
      {"NFS lookupcache=none : moins de cache, pas moins frais", "36 25 0:53 / /mnt rw - nfs4 s:/e rw,lookupcache=none",
       true, true, RESERVE_AUCUNE, ""},
      {"NFS option en cause parmi celles du montage", "36 25 0:53 / /mnt rw,nocto - nfs4 s:/e rw", true, true,
       RESERVE_LECTURE_ANCIENNE, "nocto"},
      {"option qui n'en a que le début", "36 25 0:53 / /mnt rw - nfs4 s:/e rw,noctx,local_lock=posixx", true, true,
       RESERVE_AUCUNE, ""},
      {"option plus longue que le tampon, qui commence par une option en cause",
       "36 25 0:53 / /mnt rw - nfs4 s:/e rw,nocto_______________________________________________x", true, true,
       RESERVE_AUCUNE, ""},
      {"SMB nolease, cache=strict", "36 25 0:53 / /mnt rw - cifs //s/p rw,vers=3.1.1,cache=strict,nolease,uid=0",
       true, true, RESERVE_AUCUNE, ""},
      {"SMB 3 nolease", "36 25 0:53 / /mnt rw - smb3 //s/p rw,nolease", true, true, RESERVE_AUCUNE, ""},
      {"SMB avec baux (sans nolease)", "36 25 0:53 / /mnt rw - cifs //s/p rw,vers=3.1.1,cache=strict,uid=0", true,
       true, RESERVE_VERROU_SANS_OPTION, "nolease"},
      {"SMB nolease parmi les options du montage seulement", "36 25 0:53 / /mnt rw,nolease - cifs //s/p rw", true,
       true, RESERVE_AUCUNE, ""},
      {"SMB nolease_x n'est pas nolease", "36 25 0:53 / /mnt rw - cifs //s/p rw,nolease_x", true, true,
       RESERVE_VERROU_SANS_OPTION, "nolease"},
      {"SMB cache=loose, dit avant les baux", "36 25 0:53 / /mnt rw - cifs //s/p rw,vers=3.1.1,cache=loose", true,
       true, RESERVE_LECTURE_ANCIENNE, "cache=loose"},
      {"SMB cache=ro", "36 25 0:53 / /mnt rw - smb3 //s/p rw,cache=ro,nolease", true, true, RESERVE_LECTURE_ANCIENNE,
       "cache=ro"},
      {"SMB cache=singleclient", "36 25 0:53 / /mnt rw - cifs //s/p rw,cache=singleclient,nolease", true, true,
       RESERVE_LECTURE_ANCIENNE, "cache=singleclient"},
      {"SMB nobrl", "36 25 0:53 / /mnt rw - cifs //s/p rw,nolease,cache=strict,nobrl", true, true,
       RESERVE_VERROU_LOCAL, "nobrl"},
      {"option d'une autre famille : nobrl sur NFS", "36 25 0:53 / /mnt rw - nfs4 s:/e rw,nobrl", true, true,
       RESERVE_AUCUNE, ""},
      {"sshfs", "36 25 0:53 / /mnt rw,nosuid,nodev - fuse.sshfs kiosque@serveur:/boutique rw,user_id=0,group_id=0",
       true, false, RESERVE_VERROU_FUSE, ""},
      {"smb:// d'un gestionnaire de fichiers (gvfs)",
       "36 25 0:53 / /run/user/1000/gvfs rw,nosuid,nodev - fuse.gvfsd-fuse gvfsd-fuse rw,user_id=1000,group_id=1000",
       true, false, RESERVE_VERROU_FUSE, ""},
      {"FUSE sans sous-type", "36 25 0:53 / /mnt rw - fuse rclone rw,user_id=0", true, false, RESERVE_VERROU_FUSE, ""},
      {"FUSE au sous-type plus long que le tampon",
       "36 25 0:53 / /mnt rw - fuse.un-systeme-au-nom-tres-tres-long-en-reseau s rw", true, false,
       RESERVE_VERROU_FUSE, ""},
      {"fuseblk : un disque de cette machine (ntfs-3g)", "36 25 0:53 / /mnt rw - fuseblk /dev/sdb1 rw,user_id=0",
       true, false, RESERVE_AUCUNE, ""},
      {"un type qui commence par fuse sans en être", "36 25 0:53 / /mnt rw - fusex s rw", true, false,
       RESERVE_AUCUNE, ""},
      {"disque local", "22 1 0:53 / / rw,relatime - ext4 /dev/vda1 rw,errors=remount-ro", true, false,
       RESERVE_AUCUNE, ""},
      {"plusieurs champs facultatifs, blanc écrit \\040",
       "36 25 0:53 /a\\040b /mnt/x\\040y rw shared:1 master:2 propagate_from:3 - nfs4 s:/e\\040f rw,nocto", true,
       true, RESERVE_LECTURE_ANCIENNE, "nocto"},
      {"type sans source ni options", "36 25 0:53 / /mnt rw - nfs4", true, true, RESERVE_AUCUNE, ""},
      {"autre dispositif", "36 25 0:54 / /mnt rw - nfs4 s:/e rw,nocto", false, false, RESERVE_AUCUNE, ""},
      {"même mineur, autre majeur", "36 25 8:53 / /mnt rw - nfs4 s:/e rw,nocto", false, false, RESERVE_AUCUNE, ""},
      {"dispositif illisible", "36 25 0:5x / /mnt rw - nfs4 s:/e rw,nocto", false, false, RESERVE_AUCUNE, ""},
      {"sans séparateur", "36 25 0:53 / /mnt rw shared:1 nfs4 s:/e rw,nocto", false, false, RESERVE_AUCUNE, ""},
      {"séparateur à la place des options du montage", "36 25 0:53 / /mnt - nfs4 s:/e rw,nocto", false, false,
       RESERVE_AUCUNE, ""},
      {"ligne tronquée", "36 25 0:53", false, false, RESERVE_AUCUNE, ""},
      {"ligne vide", "", false, false, RESERVE_AUCUNE, ""},
  };
  // EXPECT rather than ASSERT lets the remaining rows run after a mismatch, and the row's name in
  // the message tells which one failed.
  for (const auto& un_cas : cas) {
    // The length excludes the terminating zero, so the last option ends where the input ends, with
    // no newline after it: "local_lock=posix" must be recognised there. The empty row passes a
    // length of 0.
    const MontageDuDossier montage = montage_des_montages(un_cas.ligne, std::strlen(un_cas.ligne), MAJEUR, MINEUR);
    EXPECT_EQ(montage.trouve, un_cas.trouve) << un_cas.nom;
    EXPECT_EQ(montage.partage, un_cas.partage) << un_cas.nom;
    EXPECT_EQ(montage.reserve.reserve, un_cas.reserve) << un_cas.nom;
    // Compares the characters; EXPECT_EQ on two char pointers would compare addresses.
    EXPECT_STREQ(montage.reserve.option, un_cas.option) << un_cas.nom;
  }
}

// Une table entière : partage si une ligne du dispositif l'est, et la
// première réserve parmi ses lignes (un montage lié, ou empilé, a les
// options du même système de fichiers). Lue d'un coup, et par morceaux de
// chaque taille comme la lit la couche du système : même réponse.
TEST(Montages, TableEntiereParMorceaux) {
  // Une ligne plus longue que tout tampon de ligne : un point de montage de
  // 20 000 octets, l'option en cause à la fin.
  const std::string longue = "37 22 0:53 / /" + std::string(20000, 'x') + " rw - nfs4 s:/e rw,vers=4.2,nolock";
  // There is no expected option here: the option text is only compared between the whole reading
  // and the readings in pieces.
  const struct {
    const char* nom;
    // A std::string because some rows are assembled around a 20,000-byte mount point.
    std::string table;
    // One shared line of the device is enough: ext4 followed by cifs, both on 0:53, expects true,
    // while nfs4 on 0:54 alone expects false.
    bool partage;
    // The first reserve in table order wins: nocto on one line, then nocto,nolock on the next,
    // expects RESERVE_LECTURE_ANCIENNE. A line without a reserve does not settle the matter, so a
    // plain nfs4 line followed by one with nolock expects RESERVE_VERROU_LOCAL.
    ReservePartage reserve;
  } cas[] = {
      {"absent de la table", "22 1 8:1 / / rw - ext4 /dev/sda1 rw\n", false, RESERVE_AUCUNE},
      {"table vide", "", false, RESERVE_AUCUNE},
      {"local puis partage d'un autre dispositif",
       "22 1 8:1 / / rw - ext4 /dev/sda1 rw\n36 22 0:54 / /mnt rw - nfs4 s:/e rw,nocto\n", false, RESERVE_AUCUNE},
      {"deux montages du dispositif, le second en cause, sans fin de ligne",
       "36 22 0:53 / /mnt rw - nfs4 s:/e rw\n37 22 0:53 /sous /ailleurs rw - nfs4 s:/e rw,nolock", true,
       RESERVE_VERROU_LOCAL},
      {"deux réserves : la première dite",
       "36 22 0:53 / /mnt rw - nfs4 s:/e rw,nocto\n37 22 0:53 / /b rw - nfs4 s:/e rw,nocto,nolock\n", true,
       RESERVE_LECTURE_ANCIENNE},
      {"ligne longue du dispositif", "22 1 8:1 / / rw - ext4 /dev/sda1 rw\n" + longue + "\n", true,
       RESERVE_VERROU_LOCAL},
      {"ligne longue d'un autre dispositif, puis le dispositif",
       "36 22 0:54 / /" + std::string(20000, 'y') + " rw - cifs //s/p rw\n36 22 0:53 / /m rw - nfs s:/e rw\n", true,
       RESERVE_AUCUNE},
      {"une option en cause d'une ligne ne passe pas à la suivante",
       "36 22 0:54 / /m rw - nfs4 s:/e rw,nocto\n36 22 0:53 / /m rw - nfs4 s:/e rw\n", true, RESERVE_AUCUNE},
      {"SMB avec baux après un montage local du dispositif",
       "36 22 0:53 / /m rw - ext4 /dev/vda rw\n37 22 0:53 / /p rw - cifs //s/p rw,vers=3.1.1\n", true,
       RESERVE_VERROU_SANS_OPTION},
  };
  for (const auto& un_cas : cas) {
    const std::string& table = un_cas.table;
    // The answer for the table in one call is checked against the row first, then serves as the
    // reference for every piece size.
    const MontageDuDossier entiere = montage_des_montages(table.data(), table.size(), MAJEUR, MINEUR);
    EXPECT_EQ(entiere.partage, un_cas.partage) << un_cas.nom;
    EXPECT_EQ(entiere.reserve.reserve, un_cas.reserve) << un_cas.nom;
    // Size 1 cuts between every pair of bytes, so inside each device number, type and option. The
    // odd sizes move the cuts from line to line, and at 4096 the 20,000-byte line still spans
    // several pieces.
    for (size_t morceau : {size_t{1}, size_t{2}, size_t{3}, size_t{7}, size_t{31}, size_t{32}, size_t{33},
                           size_t{4096}}) {
      // The reader carries its state from one piece to the next, so each size needs a fresh one,
      // started before the first piece and finished after the last.
      LecteurDeMontages lecteur;
      commencer_montages(lecteur, MAJEUR, MINEUR);
      // An empty table skips this loop, so the reader is finished without having received a byte.
      for (size_t debut = 0; debut < table.size(); debut += morceau) {
        // The last piece is shortened to what remains: the 36-byte table of the first row, in
        // pieces of 31, is read as 31 then 5 bytes.
        lire_montages(lecteur, table.data() + debut, std::min(morceau, table.size() - debut));
      }
      // One row ends with nolock and no newline, so a line still pending after the last piece has
      // to be counted by the time this returns.
      const MontageDuDossier par_morceaux = finir_montages(lecteur);
      EXPECT_EQ(par_morceaux.partage, entiere.partage) << un_cas.nom << ", morceaux de " << morceau;
      EXPECT_EQ(par_morceaux.reserve.reserve, entiere.reserve.reserve) << un_cas.nom << ", morceaux de " << morceau;
      // An option name cut between two pieces must come out whole, the same text as in the single
      // reading.
      EXPECT_STREQ(par_morceaux.reserve.option, entiere.reserve.option) << un_cas.nom << ", morceaux de " << morceau;
    }
  }
}

}  // namespace
