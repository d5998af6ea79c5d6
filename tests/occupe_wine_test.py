#!/usr/bin/env python3
"""Sous Wine, un autre programme tient donnee/client.txt en ne partageant que
la lecture (tests/tenir_fichier.cpp) : la session cliente qui enregistre un
crédit attend, dit une fois que le fichier est ouvert par un autre programme,
puis enregistre dès qu'il est lâché ; le crédit est là, rien d'autre ne change.

Usage : occupe_wine_test.py PROGRAMME EMULATEUR... TENIR_FICHIER
"""
import os
import subprocess
import sys
import time

from seances import CLIENT, Travail, jouer, lire_jusqu_a, verifier

DELAI = 60
OCCUPE = "donnee/client.txt est ouvert par un autre programme : fermez-le, l'enregistrement se fera.\n".encode()


def main():
    programme, emulateur, tenir = os.path.abspath(sys.argv[1]), sys.argv[2:-1], os.path.abspath(sys.argv[-1])
    with Travail("boutique-occupe-") as travail:
        entree_verrou = travail.chemin("donnee", "verrou")
        neuve = not os.path.exists(entree_verrou)
        reference = jouer(programme, travail, CLIENT)
        attendu = open(travail.chemin("donnee", "client.txt"), "rb").read()
        droits = os.stat(entree_verrou).st_mode & 0o777
    # L'entrée du verrou créée par le programme Windows : lisible et
    # inscriptible par tous, comme sous Linux (une session Linux d'un autre
    # compte peut y prendre le verrou).
    reussi = verifier("entrée du verrou créée sous Wine : droits", (neuve, oct(droits)), (True, oct(0o666)))
    with Travail("boutique-occupe-") as travail:
        teneur = subprocess.Popen(emulateur + [tenir, "donnee\\client.txt"], cwd=travail.racine,
                                  stdin=subprocess.PIPE, stdout=subprocess.PIPE)
        try:
            lu, raison = lire_jusqu_a(teneur.stdout, lambda lu: b"tenu" in lu, DELAI)
            if raison != "atteint":
                print(f"ÉCHEC le fichier n'a pas pu être tenu ({raison}) : {lu!r}")
                return 1
            session = subprocess.Popen([programme], cwd=travail.racine, stdin=subprocess.PIPE,
                                       stdout=subprocess.PIPE, stderr=subprocess.PIPE)
            session.stdin.write(CLIENT)
            session.stdin.close()
            session.stdin = None  # communicate() ne doit plus y toucher
            erreur, raison = lire_jusqu_a(session.stderr, lambda lu: OCCUPE in lu, DELAI)
            dit = raison == "atteint"
            pendant = open(travail.chemin("donnee", "client.txt"), "rb").read()
            time.sleep(0.5)
            en_attente = session.poll() is None
        finally:
            teneur.stdin.write(b"\n")
            teneur.stdin.close()
            teneur.wait(timeout=DELAI)
        sortie, reste = session.communicate(timeout=DELAI)
        apres = open(travail.chemin("donnee", "client.txt"), "rb").read()
    reussi &= verifier("fichier tenu : l'attente dite, la session en attente, le registre inchangé",
                      (dit, en_attente, pendant != attendu), (True, True, True))
    reussi &= verifier("fichier lâché : statut, erreur, sortie", (session.returncode, erreur + reste),
                       (reference.returncode, reference.stderr + OCCUPE))
    reussi &= verifier("fichier lâché : le crédit enregistré", apres, attendu)
    print("fichier occupé : tout est conforme" if reussi else "fichier occupé : des cas ont échoué")
    return 0 if reussi else 1


if __name__ == "__main__":
    sys.exit(main())
