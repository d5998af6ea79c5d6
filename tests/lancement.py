"""Une session entière du programme jouée d'un trait pour les tests, et, sous
Wine, la relance des lancements que Wine n'a pas menés jusqu'au programme ;
la lecture de la sortie d'une session menée pas à pas."""

import os
import select
import subprocess
import sys
import time

# Posée par les tests de la construction pour Windows (tests/windows.cmake).
SOUS_WINE = bool(os.environ.get("BOUTIQUE_SOUS_WINE"))
ESSAIS_SOUS_WINE = 3


def lancement_rate(execution):
    """Vrai pour un lancement en échec qui n'a rien écrit, ni sur la sortie ni
    sur l'erreur. Le programme écrit sa première invite (ou sa réponse à une
    option) avant toute lecture de l'entrée et avant d'écrire le moindre
    fichier : un tel lancement n'a rien fait. Sous Wine, environ un lancement
    sur mille finit ainsi quand beaucoup démarrent à la fois."""
    return (execution.returncode != 0 and not execution.stdout and not execution.stderr
            and execution.stdout is not None and execution.stderr is not None)


def jouer_entierement(commande, entree=b"", chemin_entree=None, **options):
    """subprocess.run(commande, **options), les deux sorties captées sauf si
    `options` en dit autrement, avec pour entrée standard `entree` (par un
    tube) ou, s'il est donné, le fichier `chemin_entree` ; sous Wine, un
    lancement raté est relancé, au plus deux fois, et dit sur la sortie
    d'erreur du test."""
    options.setdefault("stdout", subprocess.PIPE)
    options.setdefault("stderr", subprocess.PIPE)
    essais = ESSAIS_SOUS_WINE if SOUS_WINE else 1
    for essai in range(1, essais + 1):
        if chemin_entree is None:
            execution = subprocess.run(commande, input=entree, **options)
        else:
            with open(chemin_entree, "rb") as fichier:
                execution = subprocess.run(commande, stdin=fichier, **options)
        if essai == essais or not lancement_rate(execution):
            return execution
        print(f"relancé : lancement {essai} de {commande[0]} fini au statut "
              f"{execution.returncode} sans rien écrire", file=sys.stderr)


def lire_jusqu_a(flux, assez, delai, processus=None):
    """Lit le tube `flux` (la sortie d'un processus) jusqu'à ce que `assez(lu)`
    soit vrai, au plus `delai` secondes ; si `processus` est donné, s'arrête
    aussi quand il a fini et qu'il n'y a plus rien à lire. Rend (lu, raison),
    raison valant "atteint" quand assez(lu), sinon "délai", "fermé" (fin du
    tube) ou "fini" (processus fini)."""
    descripteur = flux.fileno()
    lu, fin = b"", time.monotonic() + delai
    while not assez(lu):
        reste = fin - time.monotonic()
        if reste <= 0:
            return lu, "délai"
        if processus is not None and processus.poll() is not None and \
                not select.select([descripteur], [], [], 0)[0]:
            return lu, "fini"
        if not select.select([descripteur], [], [], reste)[0]:
            return lu, "délai"
        morceau = os.read(descripteur, 65536)
        if not morceau:
            return lu, "fermé"
        lu += morceau
    return lu, "atteint"
