#!/usr/bin/env bash
# Construit et lance tous les tests deux fois, par les préréglages CMake :
# construction ordinaire (build/), puis sous AddressSanitizer et
# UndefinedBehaviorSanitizer (build-sanitizers/) ; puis chaque cible de
# fuzzing quelques secondes (build-fuzz/, FUZZ_SECONDES, 20 par défaut) ;
# enfin boutique.exe construit pour Windows et ses tests lancés sous Wine
# (build-windows/). Sort en erreur dès qu'un test échoue.
set -euo pipefail
racine=$(cd "$(dirname "$0")/.." && pwd)
cd "$racine"

"$racine/scripts/dependances.sh" fuzzing

jobs=$(nproc)
lancer() {
  local preset=$1; shift
  echo "=== $preset"
  cmake --preset "$preset" "$@" >/dev/null
  cmake --build --preset "$preset" -j "$jobs"
  ctest --preset "$preset" -j "$jobs"
}

lancer ordinaire
lancer sanitizers
lancer fuzz -DFUZZ_SECONDES="${FUZZ_SECONDES:-20}"
lancer windows
