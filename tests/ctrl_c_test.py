#!/usr/bin/env python3
"""Ctrl-C sur le programme Windows, sous Wine, qui fait d'un SIGINT reçu un
Ctrl-C (CTRL_C_EVENT) pour les gestionnaires de la console.

Usage : ctrl_c_test.py BINAIRE

1. Pendant une question : le programme se termine aussitôt, comme Ctrl-C le
   fait sous Windows (statut STATUS_CONTROL_C_EXIT), sans rien écrire.
2. Pendant l'attente du verrou, que le test tient (le premier octet de
   donnee/verrou) : aucun signal n'est retenu, le programme se termine
   aussitôt, sans rien écrire.
3. Pendant les sauvegardes : le catalogue porte une suite conservée de 32 Mio,
   dont la recopie dure ; Ctrl-C arrive pendant qu'elle se fait (le temporaire
   n'a pas encore sa taille), attend la fin de la dernière sauvegarde, puis
   termine le programme avant ses confirmations : les deux fichiers sont
   enregistrés.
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

from seances import (QUESTION_MENU, RESPONSABLE, Travail, avant_sauvegardes, etat, jouer,  # noqa: E402
                     lire_jusqu_a, verifier)

# STATUS_CONTROL_C_EXIT (0xC000013A), tel que Wine le rend à POSIX : l'octet de poids faible.
STATUT_CTRL_C = 0xC000013A & 0xFF
DELAI = 20
SUITE = "ligne illisible, gardée telle quelle\n".encode() + b"0123456789" * 3276 + b"\n"
TAILLE_SUITE = 32 << 20


def lancer(binaire, travail, entree):
    processus = subprocess.Popen([binaire], cwd=travail.racine, stdin=subprocess.PIPE,
                                 stdout=subprocess.PIPE, stderr=subprocess.PIPE)
    processus.stdin.write(entree)
    processus.stdin.flush()
    return processus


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


def sans_rien_ecrire(binaire, nom, verrouille):
    """Ctrl-C pendant la dernière question du responsable, ou, `verrouille`,
    pendant qu'il attend le verrou : terminé aussitôt, rien d'écrit."""
    with Travail("boutique-ctrl-c-") as travail:
        reference = jouer(binaire, travail, RESPONSABLE)
    with Travail("boutique-ctrl-c-") as travail:
        avant = etat(travail.racine)
        verrou = None
        if verrouille:
            verrou = os.open(travail.chemin("donnee", ENTREE_VERROU), os.O_RDWR | os.O_CREAT, 0o666)
            # Partagé, comme une session qui charge : le chargement se fait, le départ attend.
            fcntl.lockf(verrou, fcntl.LOCK_SH, 1, 0)
        try:
            # Sans le verrou, la session s'arrête à la question du menu ; avec, elle
            # a répondu à tout et vidé sa sortie juste avant de prendre les verrous.
            entree = RESPONSABLE if verrouille else b"1\nPatron\n"
            processus = lancer(binaire, travail, entree)
            attendu = avant_sauvegardes(reference.stdout, RESPONSABLE)
            debut = (attendu if verrouille else
                     attendu[:attendu.index(QUESTION_MENU) + len(QUESTION_MENU)])
            lu, _ = lire_jusqu_a(processus.stdout, lambda lu: len(lu) >= len(debut), DELAI)
            if not lu.startswith(debut):
                raise AssertionError(f"sortie inattendue : {lu[-300:]!r}")
            time.sleep(0.1)
            processus.send_signal(signal.SIGINT)
            statut, _, erreur = finir(processus)
        finally:
            if verrou is not None:
                os.close(verrou)
        return (verifier(nom + " : statut, erreur", (statut, erreur), (STATUT_CTRL_C, b""))
                & verifier(nom + " : fichiers", etat(travail.racine), avant))


def pendant_les_sauvegardes(binaire):
    nom = "Ctrl-C pendant les sauvegardes"
    suite = SUITE * (TAILLE_SUITE // len(SUITE))

    def preparer(travail):
        with open(travail.chemin("donnee", "articles.txt"), "ab") as f:
            f.write(suite)

    with Travail("boutique-ctrl-c-") as travail:
        preparer(travail)
        reference = jouer(binaire, travail, RESPONSABLE)
        sauves = etat(travail.racine)
        taille_finale = os.path.getsize(travail.chemin("donnee", "articles.txt"))
    with Travail("boutique-ctrl-c-") as travail:
        preparer(travail)
        processus = lancer(binaire, travail, RESPONSABLE)
        fin = time.monotonic() + DELAI
        # Le temporaire de la sauvegarde du catalogue, nommé par la session.
        temporaire = None
        while temporaire is None and time.monotonic() < fin:
            temporaire = next((travail.chemin("donnee", nom) for nom in os.listdir(travail.chemin("donnee"))
                               if nom.startswith("articles.txt.tmp-")), None)
            if temporaire is None:
                time.sleep(0.0005)
        processus.send_signal(signal.SIGINT)
        try:
            # Le temporaire encore incomplet : Ctrl-C est arrivé en pleine recopie.
            en_cours = temporaire is not None and os.path.getsize(temporaire) < taille_finale
        except FileNotFoundError:
            en_cours = False
        statut, sortie, erreur = finir(processus)
        apres = etat(travail.racine)
    reussi = verifier(nom + " : arrivé pendant la recopie de la suite", en_cours, True)
    reussi &= verifier(nom + " : statut, erreur", (statut, erreur), (STATUT_CTRL_C, reference.stderr))
    reussi &= verifier(nom + " : sortie jusqu'au départ, sans confirmation", sortie,
                       avant_sauvegardes(reference.stdout, RESPONSABLE))
    reussi &= verifier(nom + " : les deux fichiers enregistrés", apres, sauves)
    return reussi


def main():
    binaire = os.path.abspath(sys.argv[1])
    reussi = sans_rien_ecrire(binaire, "Ctrl-C pendant une question", verrouille=False)
    reussi &= sans_rien_ecrire(binaire, "Ctrl-C pendant l'attente du verrou", verrouille=True)
    reussi &= pendant_les_sauvegardes(binaire)
    print("Ctrl-C : tout est conforme" if reussi else "Ctrl-C : des cas ont échoué")
    return 0 if reussi else 1


if __name__ == "__main__":
    sys.exit(main())
