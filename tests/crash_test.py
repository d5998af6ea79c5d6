#!/usr/bin/env python3
"""Tue le programme (SIGKILL) à des instants tirés au hasard pendant qu'il sauvegarde.

Usage : crash_test.py BINAIRE [ESSAIS]

Le catalogue porte une suite conservée de quelques mégaoctets, pour que la
sauvegarde dure. Chaque essai modifie l'article 12 (poids, volume et prix à n)
et quitte ; le programme est tué à un instant tiré entre son lancement et la
durée d'une session complète. Après chaque essai, articles.txt doit être
l'ancien contenu ou le nouveau, à l'octet près, et client.txt intact ; l'essai
suivant repart de ce qui reste sur le disque (temporaire abandonné compris, au
plus un par fichier).
"""
import os
import random
import re
import signal
import subprocess
import sys
import tempfile
import time

from seances import (ENTREE_VERROU, MDP, catalogue, entree_de, jouer_entierement, modif_article, registre,
                     session_responsable)

CLIENTS = registre((5, 10, 0), (12, 12.30, 0))
SUITE = b"ligne illisible, conservee telle quelle\n" + b"0123456789 " * 7 + b"\n"
TAILLE_SUITE = 4 << 20
# Le temporaire d'une sauvegarde : son fichier, puis un tirage propre à la session.
TEMPORAIRE = re.compile(r"(articles\.txt|client\.txt)\.tmp-[0-9a-f]{8}")


def catalogue_numero(n, suite):
    """L'article 12 aux poids, volume et prix `n`, l'article 7, puis `suite`."""
    return catalogue((12, n, n, n), (7, 1.5, 2, 3.25)) + suite


def lire(chemin):
    with open(chemin, "rb") as f:
        return f.read()


def ecrire_entree(travail, n):
    chemin = os.path.join(travail, "entree")
    with open(chemin, "wb") as f:
        f.write(entree_de(session_responsable(modif_article(12, n, n, n))))
    return chemin


def lancer(binaire, travail, n):
    return subprocess.Popen([binaire], cwd=travail, stdin=open(ecrire_entree(travail, n), "rb"),
                            stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)


def duree_session(binaire, travail):
    """Durée d'une session complète, en secondes (la meilleure de trois)."""
    durees = []
    for n in (1, 2, 1):
        debut = time.monotonic()
        execution = jouer_entierement([binaire], chemin_entree=ecrire_entree(travail, n),
                                      cwd=travail)
        if execution.returncode != 0:
            sys.exit(f"la session de référence a échoué (statut {execution.returncode}) : "
                     f"{execution.stderr!r}")
        durees.append(time.monotonic() - debut)
    return min(durees)


def main():
    binaire = os.path.abspath(sys.argv[1])
    essais = int(sys.argv[2]) if len(sys.argv) > 2 else 150
    graine = int(os.environ.get("BOUTIQUE_GRAINE", time.time_ns()))
    hasard = random.Random(graine)
    suite = SUITE * (TAILLE_SUITE // len(SUITE))
    with tempfile.TemporaryDirectory(prefix="boutique-crash-") as travail:
        donnee = os.path.join(travail, "donnee")
        os.mkdir(donnee)
        for nom, contenu in (("articles.txt", catalogue_numero(1, suite)), ("client.txt", CLIENTS),
                             ("mdp.txt", MDP)):
            with open(os.path.join(donnee, nom), "wb") as f:
                f.write(contenu)
        duree = duree_session(binaire, travail)
        fenetre = duree
        actuel = lire(os.path.join(donnee, "articles.txt"))
        tues_pendant_sauvegarde = anciens = nouveaux = 0
        for n in range(2, essais + 2):
            nouveau = catalogue_numero(n, suite)
            # Une machine chargée (sessions plus lentes que celle de référence)
            # peut faire tomber tous les arrêts avant la sauvegarde : tant
            # qu'aucun n'y est tombé, la fenêtre du tirage s'élargit.
            if n % 25 == 0 and tues_pendant_sauvegarde == 0:
                fenetre *= 2
            processus = lancer(binaire, travail, n)
            time.sleep(hasard.uniform(0, fenetre))
            processus.send_signal(signal.SIGKILL)
            processus.wait()
            apres = lire(os.path.join(donnee, "articles.txt"))
            if apres not in (actuel, nouveau):
                print(f"ÉCHEC essai {n} (graine {graine}) : articles.txt n'est ni l'ancien ni le nouveau")
                return 1
            if lire(os.path.join(donnee, "client.txt")) != CLIENTS:
                print(f"ÉCHEC essai {n} (graine {graine}) : client.txt a changé")
                return 1
            restes = set(os.listdir(donnee)) - {"articles.txt", "client.txt", "mdp.txt", ENTREE_VERROU}
            # Au plus un temporaire par fichier, celui de la session tuée : la
            # sauvegarde suivante efface, sous le verrou, ceux des sessions mortes.
            temporaires = [TEMPORAIRE.fullmatch(nom) for nom in restes]
            if not all(temporaires) or len({t.group(1) for t in temporaires}) != len(temporaires):
                print(f"ÉCHEC essai {n} : fichiers inattendus {sorted(restes)}")
                return 1
            tues_pendant_sauvegarde += bool(restes)
            anciens += apres == actuel
            nouveaux += apres == nouveau
            actuel = apres
    print(f"{essais} essais (graine {graine}, session de {duree * 1000:.1f} ms) : "
          f"{anciens} fois l'ancien fichier, {nouveaux} fois le nouveau, "
          f"{tues_pendant_sauvegarde} fois tué en pleine sauvegarde")
    if tues_pendant_sauvegarde == 0:
        print("ÉCHEC : aucun essai n'a tué le programme pendant une sauvegarde")
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
