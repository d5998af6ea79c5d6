#!/usr/bin/env bash
# Construit et lance tous les tests deux fois, par les préréglages CMake :
# construction ordinaire (build/), puis sous AddressSanitizer et
# UndefinedBehaviorSanitizer (build-sanitizers/) ; puis chaque cible de
# fuzzing quelques secondes (build-fuzz/, FUZZ_SECONDES, 20 par défaut) ;
# enfin boutique.exe construit pour Windows et ses tests lancés sous Wine
# (build-windows/) ; enfin la forme courte de scripts/partage.sh, le
# programme de build/ sur de vrais partages NFS entre trois machines
# virtuelles, et son refus d'enregistrer sur SMB monté sans nolease. Sort en
# erreur dès qu'un test échoue, partages compris. La dernière ligne
# fait le bilan : chaque étape et sa durée, puis « tout est passé » ou l'étape
# en échec.
set -euo pipefail
racine=$(cd "$(dirname "$0")/.." && pwd)
cd "$racine"

# Avant toute construction : libFuzzer lit -max_total_time=0 comme « sans fin ».
fuzz_secondes=${FUZZ_SECONDES:-20}
if ! [[ $fuzz_secondes =~ ^[0-9]+$ ]] || [ $((10#$fuzz_secondes)) -eq 0 ]; then
  echo "tests.sh : FUZZ_SECONDES=\"$fuzz_secondes\" refusé : il faut un nombre entier de" \
       "secondes, au moins 1 (0 ferait tourner le fuzzing sans fin)." >&2
  exit 2
fi
fuzz_secondes=$((10#$fuzz_secondes))

"$racine/scripts/dependances.sh" fuzzing

jobs=$(nproc)
bilan=()

# Écrit la ligne de bilan : les étapes faites, puis `conclusion`.
resumer() {
  local conclusion=$1 etapes
  printf -v etapes '%s, ' "${bilan[@]}"
  echo "Tests : ${etapes%, } — $conclusion"
}

# Une étape : configure le préréglage $2 (options de configuration ensuite ;
# chaque outil d'un test exigé, aucun test sauté faute de lui), le construit
# et lance ses tests ; note la durée sous le nom $1. En cas
# d'échec, fait le bilan et termine le script.
etape() {
  local nom=$1 preset=$2 debut=$SECONDS
  shift 2
  echo "=== $preset"
  if cmake --preset "$preset" -DBOUTIQUE_OUTILS_EXIGES=ON "$@" >/dev/null && cmake --build --preset "$preset" -j "$jobs" &&
     ctest --preset "$preset" -j "$jobs"; then
    bilan+=("$nom $((SECONDS - debut)) s")
  else
    bilan+=("$nom en échec après $((SECONDS - debut)) s")
    resumer "échec"
    exit 1
  fi
}

etape ordinaire ordinaire
etape sanitizers sanitizers
etape fuzzing fuzz -DFUZZ_SECONDES="$fuzz_secondes"
etape windows windows

# Les partages réseau : le programme construit par l'étape ordinaire.
debut=$SECONDS
echo "=== partages"
if "$racine/scripts/partage.sh" --court --binaire "$racine/build/boutique"; then
  bilan+=("partages $((SECONDS - debut)) s")
else
  bilan+=("partages en échec après $((SECONDS - debut)) s")
  resumer "échec"
  exit 1
fi
resumer "tout est passé"
