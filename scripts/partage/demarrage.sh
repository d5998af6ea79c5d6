#!/bin/sh
# Seconde étape du démarrage d'une machine virtuelle de scripts/partage.sh,
# lancée comme processus 1 une fois la racine en place (le / de l'hôte en
# lecture seule sous un tmpfs) : systèmes de fichiers du noyau, nom, réseau,
# puis l'agent. Ses réglages viennent de la ligne de commande du noyau :
# partage.nom=, partage.adresses= (interface=adresse/préfixe, séparées par
# des virgules), partage.agent= (chemin de l'agent).
PATH=/usr/sbin:/usr/bin:/sbin:/bin
export PATH
mount -t proc proc /proc
mount -t sysfs sys /sys
mount -t devtmpfs dev /dev 2>/dev/null
mkdir -p /dev/pts /dev/shm
mount -t devpts devpts /dev/pts
mount -t tmpfs tmpfs /dev/shm
mount -t tmpfs tmpfs /run
mkdir -p /run/lock /var/lib/nfs/rpc_pipefs /var/lib/nfs/v4recovery
valeur() { tr ' ' '\n' </proc/cmdline | sed -n "s/^partage\.$1=//p"; }
nom=$(valeur nom)
hostname "$nom"
echo "$nom" >/etc/hostname
printf '127.0.0.1 localhost\n127.0.1.1 %s\n' "$nom" >/etc/hosts
for module in virtio_net virtio_blk virtio_console ext4 nfs nfsv3 nfsv4 nfsd lockd cifs; do
  modprobe "$module" 2>/dev/null
done
ip link set lo up
for paire in $(valeur adresses | tr ',' ' '); do
  interface=${paire%%=*}
  ip addr add "${paire#*=}" dev "$interface"
  ip link set "$interface" up
done
echo "démarrage de $nom terminé" >/dev/console
python3 "$(valeur agent)" >/dev/console 2>&1
echo "agent de $nom arrêté" >/dev/console
poweroff -f
