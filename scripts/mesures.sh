#!/usr/bin/env bash
# Construit le programme (construction ordinaire) et mesure côte à côte :
# démarrage d'une session qui ne change rien contre un programme vide et contre
# le plancher (signalé au-delà de 1,1 fois le programme vide), débit d'une
# longue session contre cat, allocations d'une session courte contre une
# longue, et, sous strace s'il est installé, les écritures, temporaires,
# renommages et fsync d'une session sans changement (aucun attendu) et d'une
# session qui change un article. Les options sont passées à
# tests/mesures/mesures.py :
#   --operations N       opérations de la mesure de débit (100000)
#   --essais N           lancements de chaque programme au démarrage (300)
#   --gros-reliquat [M]  ajoute la sauvegarde d'un catalogue suivi d'un reliquat
#                        de M Mio (1024 sans valeur ; 256 si le dossier de
#                        travail n'a pas la place de deux fois le fichier)
#                        contre cp du même fichier, meilleur de 3 chacun
set -euo pipefail
racine=$(cd "$(dirname "$0")/.." && pwd)
cd "$racine"

"$racine/scripts/dependances.sh" tests
cmake --preset ordinaire >/dev/null
cmake --build --preset ordinaire -j "$(nproc)" \
  --target boutique programme_vide plancher chronometre compte_allocations >/dev/null
python3 tests/mesures/mesures.py build/boutique build/tests "$@"
