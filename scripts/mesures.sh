#!/usr/bin/env bash
# Construit le programme (construction ordinaire) et mesure côte à côte :
# démarrage contre un programme vide, débit d'une longue session contre cat,
# allocations d'une session courte contre une longue. Les options sont passées
# à tests/mesures/mesures.py (--operations N, --essais N).
set -euo pipefail
racine=$(cd "$(dirname "$0")/.." && pwd)
cd "$racine"

"$racine/scripts/dependances.sh" tests
cmake --preset ordinaire >/dev/null
cmake --build --preset ordinaire -j "$(nproc)" \
  --target boutique programme_vide plancher chronometre compte_allocations >/dev/null
python3 tests/mesures/mesures.py build/boutique build/tests "$@"
