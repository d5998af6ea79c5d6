#!/usr/bin/env bash
# Lance un programme Windows sous Wine, dans un préfixe privé, pour les tests
# de la construction croisée (CMAKE_CROSSCOMPILING_EMULATOR).
# Usage :
#   wine.sh PREFIXE --demarrer          crée le préfixe s'il manque, lance un
#                                       wineserver persistant et ses services
#   wine.sh PREFIXE --arreter           arrête ce wineserver et ses processus
#   wine.sh PREFIXE PROGRAMME [ARG...]  lance PROGRAMME sous Wine : son entrée,
#                                       ses sorties et son statut sont ceux du
#                                       programme, sans aucun message de Wine
# Un lancement coûte environ 0,05 s quand le wineserver tourne déjà, une demi-
# seconde ou plus quand il faut le démarrer avec ses services.
set -euo pipefail
[ $# -ge 2 ] || { echo "Usage : wine.sh PREFIXE (--demarrer | --arreter | PROGRAMME [ARG...])" >&2; exit 64; }
prefixe=$(realpath -m "$1")
shift
wine64=$(command -v wine64 || echo /usr/lib/wine/wine64)
wineserver=$(command -v wineserver || echo /usr/lib/wine/wineserver)
# Aucun message de Wine sur la sortie d'erreur du programme : les tests la
# comparent à l'octet près.
export WINEPREFIX=$prefixe WINEDEBUG=-all
# Délai après le dernier programme avant que le wineserver persistant s'arrête
# de lui-même, si --arreter n'est jamais venu (tests interrompus).
PERSISTANCE_S=60

# Crée le préfixe une seule fois, même quand plusieurs lancements arrivent
# ensemble ; sans Mono, Gecko ni menus de bureau, inutiles à un programme en
# console.
creer_prefixe() {
  [ -f "$WINEPREFIX/.pret" ] && return
  mkdir -p "$(dirname "$WINEPREFIX")"
  (
    flock 9
    if [ ! -f "$WINEPREFIX/.pret" ]; then
      WINEDLLOVERRIDES="mscoree,mshtml=;winemenubuilder.exe=d" \
        "$wine64" wineboot --init </dev/null >/dev/null 2>&1
      "$wineserver" -w </dev/null >/dev/null 2>&1
      touch "$WINEPREFIX/.pret"
    fi
  ) 9>"$WINEPREFIX.verrou"
}

case $1 in
  --demarrer)
    creer_prefixe
    # Le wineserver et les services de Wine vivent après ce script : ils ne
    # gardent ni son entrée ni ses sorties, que CTest attendrait de voir fermées.
    # Déjà lancé, le wineserver répond par un statut non nul : c'est bien.
    "$wineserver" -p"$PERSISTANCE_S" </dev/null >/dev/null 2>&1 || true
    # Le premier programme démarre les services ; ceux des tests les trouvent prêts.
    "$wine64" cmd.exe /c exit 0 </dev/null >/dev/null 2>&1 || true
    ;;
  --arreter)
    "$wineserver" -k 2>/dev/null || true
    ;;
  *)
    creer_prefixe
    exec "$wine64" "$@"
    ;;
esac
