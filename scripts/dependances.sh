#!/usr/bin/env bash
# Installe, par les paquets Debian, ce qui manque pour construire et tester.
# Usage : dependances.sh [fuzzing]  — « fuzzing » ajoute clang et libFuzzer.
set -euo pipefail
manquants=()
command -v cmake >/dev/null || manquants+=(cmake)
command -v g++ >/dev/null || manquants+=(g++)
command -v python3 >/dev/null || manquants+=(python3)
[ -f /usr/include/gtest/gtest.h ] || manquants+=(libgtest-dev)
if [ "${1:-}" = fuzzing ]; then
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
