#!/usr/bin/env bash
# Construit et lance tous les tests deux fois : construction ordinaire, puis
# sous AddressSanitizer et UndefinedBehaviorSanitizer ; enfin chaque cible de
# fuzzing quelques secondes (FUZZ_SECONDES, 20 par défaut). Sort en erreur dès
# qu'un test échoue.
set -euo pipefail
racine=$(cd "$(dirname "$0")/.." && pwd)
cd "$racine"

"$racine/scripts/dependances.sh" fuzzing

jobs=$(nproc)
lancer() {
  local dossier=$1; shift
  echo "=== $dossier"
  cmake -S . -B "$dossier" -DCMAKE_BUILD_TYPE=RelWithDebInfo "$@" >/dev/null
  cmake --build "$dossier" -j "$jobs"
  ctest --test-dir "$dossier" -j "$jobs" --output-on-failure
}

lancer build
export ASAN_OPTIONS=abort_on_error=1:detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
lancer build-sanitizers -DBOUTIQUE_SANITIZERS=ON
lancer build-fuzz -DCMAKE_CXX_COMPILER=clang++ -DBOUTIQUE_SANITIZERS=ON -DBOUTIQUE_FUZZ=ON \
  -DFUZZ_SECONDES="${FUZZ_SECONDES:-20}"
