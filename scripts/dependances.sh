#!/usr/bin/env bash
# Installe, par les paquets Debian, ce qui manque pour construire et tester.
# Usage : dependances.sh [tests|fuzzing]
#   sans argument : le programme seul (CMake, make, un compilateur C++) ;
#   tests         : en plus Python 3, GoogleTest, groff et man-db (page de
#                   manuel), dpkg-dev, file et lintian (paquets) ;
#   fuzzing       : en plus clang et libFuzzer.
set -euo pipefail
niveau=${1:-programme}
manquants=()
command -v cmake >/dev/null || manquants+=(cmake)
command -v make >/dev/null || manquants+=(make)
command -v c++ >/dev/null || command -v g++ >/dev/null || manquants+=(g++)
if [ "$niveau" = tests ] || [ "$niveau" = fuzzing ]; then
  command -v python3 >/dev/null || manquants+=(python3)
  [ -f /usr/include/gtest/gtest.h ] || manquants+=(libgtest-dev)
  command -v groff >/dev/null || manquants+=(groff-base)
  # Par le paquet installé plutôt que par une commande : dpkg-dev n'a pas de
  # commande à son nom.
  for paquet in man-db dpkg-dev file lintian; do
    dpkg -s "$paquet" 2>/dev/null | grep -q '^Status: install ok installed' || manquants+=("$paquet")
  done
fi
if [ "$niveau" = fuzzing ]; then
  command -v clang++ >/dev/null || manquants+=(clang)
  compgen -G "/usr/lib/llvm-*/lib/clang/*/lib/linux/libclang_rt.fuzzer-x86_64.a" >/dev/null ||
    manquants+=(libclang-rt-dev)
fi
if [ ${#manquants[@]} -gt 0 ]; then
  echo "Installation de : ${manquants[*]}"
  sudo_si_besoin=()
  [ "$(id -u)" -eq 0 ] || sudo_si_besoin=(sudo)
  "${sudo_si_besoin[@]}" apt-get update -q
  "${sudo_si_besoin[@]}" apt-get install -y -q "${manquants[@]}"
fi
