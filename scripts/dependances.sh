#!/usr/bin/env bash
# Installe, par les paquets Debian, ce qui manque pour construire et tester.
# Usage : dependances.sh [tests|fuzzing|windows|partage]
#   sans argument : le programme seul (CMake, make, un compilateur C++, et
#                   cmark-gfm pour le guide en HTML) ;
#   windows       : en plus le compilateur croisé MinGW-w64 et Wine 64 bits,
#                   pour construire boutique.exe et le lancer, NSIS pour son
#                   installeur, Python 3 et les sources de GoogleTest pour ses
#                   tests ;
#   tests         : en plus Python 3, GoogleTest, groff et man-db (page de
#                   manuel), dpkg-dev, file et lintian (paquets), chromium (le
#                   guide en HTML), clang (les tests construits comme par un
#                   empaqueteur), debootstrap et la racine Debian 11 du
#                   programme de publication (plus bas), et tout ce que
#                   demande windows (les tests passent aussi sous Wine) ;
#   fuzzing       : en plus libFuzzer, et tout ce que demande partage
#                   (tests.sh lance aussi la forme courte des partages) ;
#   partage       : en plus de quoi lancer scripts/partage.sh : QEMU, le noyau
#                   Debian (ses modules nfs, nfsd, cifs), le serveur NFS du
#                   noyau, Samba, cifs-utils, busybox statique et Python 3.
set -euo pipefail
niveau=${1:-programme}
manquants=()
# Sans leurs recommandations : Wine en recommande des dizaines (polices,
# pilotes graphiques, 32 bits) dont un programme en console n'a que faire.
manquants_sans_recommandes=()
command -v cmake >/dev/null || manquants+=(cmake)
command -v make >/dev/null || manquants+=(make)
command -v c++ >/dev/null || command -v g++ >/dev/null || manquants+=(g++)
# Le guide de la boutique rendu en HTML à la construction.
command -v cmark-gfm >/dev/null || manquants+=(cmark-gfm)
if [ "$niveau" = tests ] || [ "$niveau" = fuzzing ]; then
  command -v python3 >/dev/null || manquants+=(python3)
  [ -f /usr/include/gtest/gtest.h ] || manquants+=(libgtest-dev)
  command -v groff >/dev/null || manquants+=(groff-base)
  # Par le paquet installé plutôt que par une commande : dpkg-dev n'a pas de
  # commande à son nom.
  for paquet in man-db dpkg-dev file lintian debootstrap; do
    dpkg -s "$paquet" 2>/dev/null | grep -q '^Status: install ok installed' || manquants+=("$paquet")
  done
  command -v clang++ >/dev/null || manquants+=(clang)
  # Le guide en HTML ouvert par un vrai navigateur, sans fenêtre.
  command -v chromium >/dev/null || manquants_sans_recommandes+=(chromium)
fi
if [ "$niveau" = windows ] || [ "$niveau" = tests ] || [ "$niveau" = fuzzing ]; then
  command -v x86_64-w64-mingw32-g++-posix >/dev/null ||
    manquants_sans_recommandes+=(g++-mingw-w64-x86-64-posix)
  command -v wine64 >/dev/null || [ -x /usr/lib/wine/wine64 ] || manquants_sans_recommandes+=(wine64)
  command -v python3 >/dev/null || manquants+=(python3)
  # L'installeur Windows, fait par cpack.
  command -v makensis >/dev/null || manquants+=(nsis)
  # Construites par le compilateur croisé avec les tests (libgtest-dev en dépend).
  [ -f /usr/src/googletest/CMakeLists.txt ] || manquants+=(googletest)
fi
if [ "$niveau" = fuzzing ]; then
  compgen -G "/usr/lib/llvm-*/lib/clang/*/lib/linux/libclang_rt.fuzzer-x86_64.a" >/dev/null ||
    manquants+=(libclang-rt-dev)
fi
# tests.sh, qui demande le niveau fuzzing, lance aussi la forme courte des partages.
if [ "$niveau" = partage ] || [ "$niveau" = fuzzing ]; then
  command -v python3 >/dev/null || manquants+=(python3)
  for paquet in qemu-system-x86 linux-image-amd64 nfs-kernel-server samba cifs-utils busybox-static cpio \
                e2fsprogs; do
    dpkg -s "$paquet" 2>/dev/null | grep -q '^Status: install ok installed' || manquants+=("$paquet")
  done
fi
if [ ${#manquants[@]} -gt 0 ] || [ ${#manquants_sans_recommandes[@]} -gt 0 ]; then
  echo "Installation de : ${manquants[*]} ${manquants_sans_recommandes[*]}"
  sudo_si_besoin=()
  [ "$(id -u)" -eq 0 ] || sudo_si_besoin=(sudo)
  "${sudo_si_besoin[@]}" apt-get update -q
  [ ${#manquants[@]} -eq 0 ] || "${sudo_si_besoin[@]}" apt-get install -y -q "${manquants[@]}"
  [ ${#manquants_sans_recommandes[@]} -eq 0 ] ||
    "${sudo_si_besoin[@]}" apt-get install -y -q --no-install-recommends "${manquants_sans_recommandes[@]}"
fi

# La racine Debian 11 (bullseye) contre laquelle se lie le programme des
# paquets (cmake/glibc-2.31.cmake), faite une fois par debootstrap depuis les
# paquets de Debian, hors du dépôt, puis réutilisée : sa glibc 2.31 et ses
# en-têtes, rien d'autre (une demi-minute et 200 Mo). Les tests y lancent aussi
# le programme. Faite à côté puis renommée : une racine interrompue n'est
# jamais prise pour une racine complète.
if [ "$niveau" = tests ] || [ "$niveau" = fuzzing ]; then
  racine_ancienne=${BOUTIQUE_RACINE_ANCIENNE:-/var/cache/boutique/bullseye}
  if [ ! -f "$racine_ancienne/usr/lib/x86_64-linux-gnu/libc.so" ]; then
    echo "Racine Debian 11 : $racine_ancienne (debootstrap)"
    sudo_si_besoin=()
    [ "$(id -u)" -eq 0 ] || sudo_si_besoin=(sudo)
    en_cours="$racine_ancienne.en-cours"
    "${sudo_si_besoin[@]}" rm -rf "$en_cours"
    "${sudo_si_besoin[@]}" mkdir -p "$(dirname "$racine_ancienne")"
    "${sudo_si_besoin[@]}" debootstrap --variant=minbase --include=libc6-dev bullseye "$en_cours" \
      "${BOUTIQUE_MIROIR_DEBIAN:-http://deb.debian.org/debian}"
    # Les liens absolus des bibliothèques (ld-linux-x86-64.so.2, libm.so…)
    # visent la machine quand l'éditeur de liens les suit de dehors : rendus
    # relatifs, ils restent dans la racine.
    "${sudo_si_besoin[@]}" find "$en_cours/usr/lib" "$en_cours/usr/lib64" -type l -lname '/*' \
      -exec sh -c 'for lien; do ln -sfnr "$0$(readlink "$lien")" "$lien"; done' "$en_cours" {} +
    "${sudo_si_besoin[@]}" find "$en_cours/var/cache/apt/archives" -name '*.deb' -delete
    "${sudo_si_besoin[@]}" mv "$en_cours" "$racine_ancienne"
  fi
fi
