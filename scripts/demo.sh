#!/usr/bin/env bash
# Construit le programme seul (sans les tests : un compilateur C++20 et CMake
# suffisent) et le lance sur les données de démonstration. Elles sont copiées
# dans .demo/ au premier lancement et réutilisées ensuite : les fichiers
# suivis par git ne changent jamais.
set -euo pipefail
racine=$(cd "$(dirname "$0")/.." && pwd)
cd "$racine"
"$racine/scripts/dependances.sh"
cmake --preset demo >/dev/null
cmake --build --preset demo -j "$(nproc)" >/dev/null
if [ ! -d .demo/donnee ]; then
  mkdir -p .demo
  cp -R demo/donnee .demo/donnee
fi
cd .demo
exec "$racine/build-demo/boutique"
