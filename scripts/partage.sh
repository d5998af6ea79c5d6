#!/usr/bin/env bash
# Essaie le programme sur de vrais partages réseau : trois petites machines
# virtuelles (QEMU, noyau Debian) — un serveur Samba et NFS du noyau, deux
# clients reliés à lui chacun par un lien point à point privé — et, sur chaque
# partage (SMB 3 avec les oplocks par défaut, avec « kernel oplocks = yes »,
# sans oplocks, les clients montés avec nolease ; NFS v3 ; NFS v4.2), une
# sauvegarde seule, des bornes simultanées sur les deux clients, les mêmes
# mêlées aux sessions du serveur sur son propre disque, et l'exclusion par le
# verrou de donnee/verrou (et, en forme complète, des sessions tuées, le
# registre tenu ouvert par un autre programme, puis la mise hors tension d'un
# client qui tient le verrou) ; puis le refus d'enregistrer sur SMB monté avec
# les baux du client. Les partages SMB ne sont pas encore soutenus : joués
# seulement avec --tous (doc/partages.md). Finit par un tableau partage × épreuve ; statut 0 si tout
# passe, 1 dès qu'une épreuve échoue (un crédit perdu, une session en échec,
# un registre manquant, une lecture déchirée) ou sur une autre erreur, 2 s'il
# manque de quoi le lancer.
#
# Usage : partage.sh [--court] [--tous] [--binaire CHEMIN]
#   --court    une sauvegarde seule et peu de bornes par partage ;
#   --tous     essaie aussi les partages non soutenus (doc/partages.md) ;
#   --binaire  le programme essayé (sinon $BOUTIQUE, sinon build/boutique).
# Variables : PARTAGE_JOURNAUX=dossier pour garder les consoles des machines ;
#   PARTAGE_VCPU (2 par machine), PARTAGE_MEMOIRE (Mio, 1024 par machine) ;
#   pour répéter vite une épreuve : PARTAGE_SEUL, PARTAGE_EPREUVE,
#   PARTAGE_REPETER, PARTAGE_NOYAUX (doc/partages.md).
set -euo pipefail
# mkfs.ext4 et les serveurs sont dans les sbin, hors du chemin d'un utilisateur ordinaire.
PATH=$PATH:/usr/sbin:/sbin
racine=$(cd "$(dirname "$0")/.." && pwd)
court=()
tous=()
binaire=${BOUTIQUE:-$racine/build/boutique}
while [ $# -gt 0 ]; do
  case $1 in
    --court) court=(--court) ;;
    --tous) tous=(--tous) ;;
    --binaire) binaire=${2:?--binaire demande un chemin}; shift ;;
    *) echo "partage.sh : option inconnue « $1 » (--court, --tous, --binaire CHEMIN)" >&2; exit 2 ;;
  esac
  shift
done
if [ ! -x "$binaire" ]; then
  echo "partage.sh : pas de programme à $binaire (construire le préréglage ordinaire," \
       "ou donner --binaire / BOUTIQUE=)" >&2
  exit 2
fi
noyau=$(ls /boot/vmlinuz-* 2>/dev/null | sort -V | tail -n 1)
version=${noyau#/boot/vmlinuz-}
for commande in qemu-system-x86_64 busybox cpio mkfs.ext4 smbd rpc.nfsd mount.cifs python3; do
  if ! command -v "$commande" >/dev/null; then
    echo "partage.sh : « $commande » manque ; lancer scripts/dependances.sh partage" >&2
    exit 2
  fi
done
if [ -z "$noyau" ] || [ ! -d "/lib/modules/$version/kernel/fs/nfsd" ]; then
  echo "partage.sh : pas de noyau Debian avec ses modules ; lancer scripts/dependances.sh partage" >&2
  exit 2
fi

temp=$(mktemp -d /tmp/boutique-partage.XXXXXX)
pids=()
# Sur toute sortie : arrête les machines lancées ici (TERM, puis KILL), garde
# leurs consoles si demandé, retire les fichiers temporaires.
nettoyer() {
  local statut=$? pid
  trap - EXIT INT TERM
  [ -z "${pilote:-}" ] || kill -TERM "$pilote" 2>/dev/null || true
  for pid in "${pids[@]}"; do kill -TERM "$pid" 2>/dev/null || true; done
  for _ in 1 2 3 4 5 6 7 8 9 10; do
    local vivants=0
    for pid in "${pids[@]}"; do kill -0 "$pid" 2>/dev/null && vivants=1; done
    [ $vivants -eq 0 ] && break
    sleep 0.5
  done
  for pid in "${pids[@]}"; do kill -KILL "$pid" 2>/dev/null || true; done
  wait 2>/dev/null || true
  if [ -n "${PARTAGE_JOURNAUX:-}" ]; then
    mkdir -p "$PARTAGE_JOURNAUX"
    cp "$temp"/*.console "$temp"/*.qemu "$PARTAGE_JOURNAUX"/ 2>/dev/null || true
  fi
  rm -rf "$temp"
  exit "$statut"
}
trap nettoyer EXIT
trap 'exit 130' INT
trap 'exit 143' TERM

# Tout ce que lisent les machines est recopié ici avant leur démarrage : elles
# voient le / de l'hôte avec un cache qui suppose des fichiers immobiles.
mkdir -p "$temp/outils"
cp "$binaire" "$temp/outils/boutique"
cp "$racine/scripts/partage/"*.py "$racine/scripts/partage/demarrage.sh" "$temp/outils/"
cp -r "$racine/tests/fixtures/boutique/donnee" "$temp/outils/donnee"

# L'initramfs : busybox, les modules de la racine partagée, et /init qui monte
# le / de l'hôte (9p, lecture seule) sous un tmpfs puis y bascule.
initrd=$temp/initrd
mkdir -p "$initrd/bin" "$initrd/modules" "$initrd/proc" "$initrd/sys" "$initrd/dev"
cp /bin/busybox "$initrd/bin/busybox"
declare -A charges=()
ordre=()
# Ajoute `module` (chemin relatif de modules.dep) après ses dépendances.
ajouter_module() {
  local module=$1 dependance
  [ -n "${charges[$module]:-}" ] && return
  charges[$module]=1
  for dependance in $(sed -n "s|^$module: *||p" "/lib/modules/$version/modules.dep"); do
    ajouter_module "$dependance"
  done
  ordre+=("$module")
}
for module in kernel/drivers/virtio/virtio_pci.ko kernel/net/9p/9pnet_virtio.ko \
              kernel/fs/9p/9p.ko kernel/fs/overlayfs/overlay.ko; do
  ajouter_module "$module"
done
for module in "${ordre[@]}"; do
  cp "/lib/modules/$version/$module" "$initrd/modules/"
  basename "$module" >>"$initrd/modules/ordre"
done
cat >"$initrd/init" <<'FIN'
#!/bin/busybox sh
/bin/busybox --install -s /bin
mount -t proc proc /proc
mount -t sysfs sys /sys
mount -t devtmpfs dev /dev
for module in $(cat /modules/ordre); do insmod "/modules/$module"; done
mkdir -p /bas /haut /racine
mount -t 9p -o trans=virtio,version=9p2000.L,cache=loose,msize=262144,ro hote /bas
mount -t tmpfs -o size=70% tmpfs /haut
mkdir -p /haut/dessus /haut/travail
mount -t overlay overlay -o lowerdir=/bas,upperdir=/haut/dessus,workdir=/haut/travail /racine
etape=$(tr ' ' '\n' </proc/cmdline | sed -n 's/^partage\.demarrage=//p')
umount /proc /sys /dev
exec switch_root /racine /bin/sh "$etape"
FIN
chmod +x "$initrd/init"
(cd "$initrd" && find . | cpio -o -H newc --quiet | gzip -1 >"$temp/initrd.img")
rm -rf "$initrd"

# Le disque partagé du serveur.
truncate -s 1G "$temp/disque.img"
mkfs.ext4 -q -F "$temp/disque.img"

# Quatre ports UDP libres de 127.0.0.1, un de chaque côté des deux liens.
read -r p1 p2 p3 p4 < <(python3 -c '
import socket
s = [socket.socket(socket.AF_INET, socket.SOCK_DGRAM) for _ in range(4)]
for x in s: x.bind(("127.0.0.1", 0))
print(*(x.getsockname()[1] for x in s))')

vcpu=${PARTAGE_VCPU:-2}
memoire=${PARTAGE_MEMOIRE:-1024}
# Lance une machine : nom, adresses (partage.adresses=), puis les options
# réseau et disque de QEMU.
lancer() {
  local nom=$1 adresses=$2
  shift 2
  qemu-system-x86_64 -nodefaults -no-user-config -machine pc -accel tcg,thread=multi -cpu max \
    -smp "$vcpu" -m "$memoire" -display none -monitor none \
    -serial "file:$temp/$nom.console" -pidfile "$temp/$nom.pid" \
    -kernel "$noyau" -initrd "$temp/initrd.img" \
    -append "console=ttyS0 quiet panic=-1 partage.nom=$nom partage.adresses=$adresses partage.demarrage=$temp/outils/demarrage.sh partage.agent=$temp/outils/agent.py" \
    -fsdev "local,id=racine,path=/,security_model=none,readonly=on,multidevs=remap" \
    -device virtio-9p-pci,fsdev=racine,mount_tag=hote \
    -device virtio-serial-pci \
    -chardev "socket,id=agent,path=$temp/$nom.agent,server=on,wait=off" \
    -device virtserialport,chardev=agent,name=agent \
    -no-reboot "$@" 2>>"$temp/$nom.qemu" &
  pids+=($!)
}
lancer serveur eth0=10.77.1.1/24,eth1=10.77.2.1/24 \
  -netdev "socket,id=l1,udp=127.0.0.1:$p2,localaddr=127.0.0.1:$p1" \
  -device virtio-net-pci,netdev=l1,mac=52:54:00:77:01:01 \
  -netdev "socket,id=l2,udp=127.0.0.1:$p4,localaddr=127.0.0.1:$p3" \
  -device virtio-net-pci,netdev=l2,mac=52:54:00:77:02:01 \
  -drive "if=none,id=disque,file=$temp/disque.img,format=raw" -device virtio-blk-pci,drive=disque
lancer client1 eth0=10.77.1.2/24 \
  -netdev "socket,id=l1,udp=127.0.0.1:$p1,localaddr=127.0.0.1:$p2" \
  -device virtio-net-pci,netdev=l1,mac=52:54:00:77:01:02
lancer client2 eth0=10.77.2.2/24 \
  -netdev "socket,id=l2,udp=127.0.0.1:$p3,localaddr=127.0.0.1:$p4" \
  -device virtio-net-pci,netdev=l2,mac=52:54:00:77:02:02

# En arrière-plan : un signal reçu pendant l'attente mène tout de suite au nettoyage.
python3 "$racine/scripts/partage/pilote.py" "$temp" "${court[@]}" "${tous[@]}" &
pilote=$!
wait "$pilote"
