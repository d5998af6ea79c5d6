#!/usr/bin/env python3
"""Ctrl-C sur le programme Windows, sous Wine, qui fait d'un SIGINT reçu un
Ctrl-C (CTRL_C_EVENT) pour les gestionnaires de la console.

Usage : ctrl_c_test.py BINAIRE

1. Pendant une question : le programme se termine aussitôt, comme Ctrl-C le
   fait sous Windows (statut STATUS_CONTROL_C_EXIT), sans rien écrire.
2. Pendant les sauvegardes : le test tient le verrou des sauvegardes (le
   premier octet de donnee/verrou) ; la session l'attend, reçoit Ctrl-C et
   reste là, rien d'écrit ; le verrou rendu, elle enregistre les deux
   fichiers, puis Ctrl-C la termine, avant les confirmations.
"""
import fcntl
import os
import signal
import subprocess
import sys
import time

# Ce test ne vise que le programme Windows, dont le verrou est l'entrée
# donnee/verrou : etat() ne doit pas l'ouvrir (la fermer lâcherait le verrou du test).
ENTREE_VERROU = os.environ.setdefault("BOUTIQUE_ENTREE_VERROU", "verrou")

from seances import RESPONSABLE, Travail, avant_sauvegardes, etat, jouer, verifier  # noqa: E402

# STATUS_CONTROL_C_EXIT (0xC000013A), tel que Wine le rend à POSIX : l'octet de poids faible.
STATUT_CTRL_C = 0xC000013A & 0xFF
DELAI = 20


def lancer(binaire, travail):
    return subprocess.Popen([binaire], cwd=travail.racine, stdin=subprocess.PIPE,
                            stdout=subprocess.PIPE, stderr=subprocess.PIPE)


def finir(processus):
    """Attend la fin sans fermer l'entrée (une fin de l'entrée devancerait
    Ctrl-C) ; rend statut, sortie, erreur."""
    try:
        processus.wait(timeout=DELAI)
    except subprocess.TimeoutExpired:
        processus.kill()
    sortie, erreur = processus.stdout.read(), processus.stderr.read()
    processus.stdin.close()
    processus.wait()
    return processus.returncode, sortie, erreur


def pendant_une_question(binaire):
    nom = "Ctrl-C pendant une question"
    with Travail("boutique-ctrl-c-") as travail:
        avant = etat(travail.racine)
        processus = lancer(binaire, travail)
        processus.stdin.write(b"1\nPatron\n")
        processus.stdin.flush()
        time.sleep(0.5)  # la session attend le choix du menu
        processus.send_signal(signal.SIGINT)
        statut, _, erreur = finir(processus)
        return (verifier(nom + " : statut, erreur", (statut, erreur), (STATUT_CTRL_C, b""))
                & verifier(nom + " : fichiers", etat(travail.racine), avant))


def pendant_les_sauvegardes(binaire):
    nom = "Ctrl-C pendant les sauvegardes"
    with Travail("boutique-ctrl-c-") as travail:
        reference = jouer(binaire, travail, RESPONSABLE)
        sauves = etat(travail.racine)
    with Travail("boutique-ctrl-c-") as travail:
        depart = etat(travail.racine)
        verrou = os.open(travail.chemin("donnee", ENTREE_VERROU), os.O_RDWR | os.O_CREAT, 0o666)
        fcntl.lockf(verrou, fcntl.LOCK_EX, 1, 0)
        try:
            processus = lancer(binaire, travail)
            processus.stdin.write(RESPONSABLE)
            processus.stdin.flush()
            time.sleep(0.5)  # la session attend le verrou
            processus.send_signal(signal.SIGINT)
            time.sleep(0.3)  # Ctrl-C, s'il n'était pas retenu, l'aurait terminée
            vivante, pendant = processus.poll() is None, etat(travail.racine)
        finally:
            # Un verrou POSIX tombe à la fermeture : etat() n'ouvre pas l'entrée du verrou.
            os.close(verrou)
        statut, sortie, erreur = finir(processus)
        apres = etat(travail.racine)
    reussi = verifier(nom + " : toujours là pendant l'attente, fichiers", (vivante, pendant),
                      (True, depart))
    reussi &= verifier(nom + " : statut, erreur", (statut, erreur), (STATUT_CTRL_C, b""))
    reussi &= verifier(nom + " : sortie jusqu'au départ, sans confirmation", sortie,
                       avant_sauvegardes(reference.stdout, RESPONSABLE))
    reussi &= verifier(nom + " : les deux fichiers enregistrés", apres, sauves)
    return reussi


def main():
    binaire = os.path.abspath(sys.argv[1])
    reussi = pendant_une_question(binaire) & pendant_les_sauvegardes(binaire)
    print("Ctrl-C : tout est conforme" if reussi else "Ctrl-C : des cas ont échoué")
    return 0 if reussi else 1


if __name__ == "__main__":
    sys.exit(main())
