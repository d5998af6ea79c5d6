#!/usr/bin/env bash
# Construit le programme et le lance sur les données de démonstration. Elles
# sont copiées dans .demo/ au premier lancement et réutilisées ensuite : les
# fichiers suivis par git ne changent jamais.
set -euo pipefail
racine=$(cd "$(dirname "$0")/.." && pwd)
cd "$racine"
"$racine/scripts/dependances.sh"
cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build -j "$(nproc)" --target boutique >/dev/null
if [ ! -d .demo/donnee ]; then
  mkdir -p .demo
  cp -R demo/donnee .demo/donnee
fi
cd .demo
exec "$racine/build/boutique"
