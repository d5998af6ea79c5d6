#!/usr/bin/env python3
"""La ligne de commande et le dossier de lancement, par le vrai programme.

Usage : arguments_test.py BINAIRE

1. Les arguments : chaque option connue fait ce qu'elle dit (-h et, sous
   Windows, /? valent --help ; la première de --help, --version et
   --mot-de-passe compte, --borne seulement sans elles) ; un argument inconnu,
   où qu'il soit, est refusé avant tout : son message, statut 2, rien de lu
   ni d'écrit. Statut, sortie et sortie d'erreur comparés à l'octet près.
2. Lancé hors de la boutique : sans dossier donnee/, après les deux messages
   du chargement, « Aucune boutique dans ce dossier ... » une fois, le reste
   de la session comme avec un donnee/ vide, et rien n'est créé ; avec un
   donnee/ vide, ou un fichier donnee, aucun message de plus.
"""
import os
import shutil
import subprocess
import sys
import tempfile

from seances import CLIENT, FIXTURE, SOUS_WINE, etat, jouer_entierement, verifier

SORTIE_REFUSEE = "boutique : option inconnue « {} » (boutique --help).\n"
AUCUNE_BOUTIQUE = ("Aucune boutique dans ce dossier (pas de dossier donnee/) : lancez le programme "
                   + ("par son raccourci ou depuis le dossier de la boutique.\n" if SOUS_WINE else
                      "depuis le dossier de la boutique.\n")).encode()
FIN_ENTREE = "\nFin de l'entrée : session interrompue, aucune modification enregistrée.\n".encode()


def lancer(binaire, arguments, entree, dossier):
    return jouer_entierement([binaire] + arguments, entree, cwd=dossier, timeout=20)


# L'entrée par défaut : une session client qui enregistrerait un crédit, dont rien ne doit être lu.
def dans_une_boutique(binaire, arguments, entree=CLIENT):
    """(statut, sortie, erreur, fichiers changés ?) d'un lancement dans une copie de la fixture."""
    with tempfile.TemporaryDirectory(prefix="boutique-arguments-") as travail:
        shutil.copytree(FIXTURE, os.path.join(travail, "donnee"))
        avant = etat(travail)
        execution = lancer(binaire, arguments, entree, travail)
        return execution.returncode, execution.stdout, execution.stderr, etat(travail) != avant


# (arguments, arguments de la même réponse, ou le premier argument refusé)
ARGUMENTS = [
    (["-h"], ["--help"]),
    (["--help", "--version"], ["--help"]),
    (["--version", "--help", "--borne"], ["--version"]),
    (["--borne", "--help"], ["--help"]),
    (["--help", "--help"], ["--help"]),
    (["--aide"], "--aide"),
    (["-help"], "-help"),
    (["-H"], "-H"),
    (["--help=oui"], "--help=oui"),
    ([""], ""),
    (["--version", "--mot-de-pass"], "--mot-de-pass"),
    (["--borne", "2"], "2"),
    (["/mot-de-passe"], "/mot-de-passe"),
    (["/help"], "/help"),
    (["/?"], ["--help"] if SOUS_WINE else "/?"),
    (["-h", "/?", "éàü"], "éàü" if SOUS_WINE else "/?"),
]


def arguments(binaire):
    reussi = True
    for donnes, attendu in ARGUMENTS:
        nom = f"arguments {donnes!r}"
        obtenu = dans_une_boutique(binaire, donnes)
        if isinstance(attendu, str):
            attendu = (2, b"", SORTIE_REFUSEE.format(attendu).encode(), False)
        else:
            attendu = dans_une_boutique(binaire, attendu)
        reussi &= verifier(nom, obtenu, attendu)
    # --borne lui-même : l'invite du numéro d'abord, sans le choix de l'interface.
    statut, sortie, erreur, _ = dans_une_boutique(binaire, ["--borne"], b"")
    reussi &= verifier("arguments ['--borne'], entrée vide", (statut, sortie, erreur),
                       (0, "Veuillez saisir votre numéro de client : ".encode(), b""))
    return reussi


def hors_boutique(binaire):
    reussi = True
    entree = b"2\n5\n"
    with tempfile.TemporaryDirectory(prefix="boutique-vide-") as vide:
        os.mkdir(os.path.join(vide, "donnee"))
        reference = lancer(binaire, [], entree, vide)
    reussi &= verifier("donnee/ vide : pas de message de plus", reference.stderr.count(b"Aucune boutique"), 0)
    with tempfile.TemporaryDirectory(prefix="boutique-ailleurs-") as ailleurs:
        execution = lancer(binaire, [], entree, ailleurs)
        reussi &= verifier("sans donnee/ : statut, sortie", (execution.returncode, execution.stdout),
                           (reference.returncode, reference.stdout))
        reussi &= verifier("sans donnee/ : le message après ceux du chargement", execution.stderr,
                           reference.stderr.replace(FIN_ENTREE, AUCUNE_BOUTIQUE + FIN_ENTREE))
        reussi &= verifier("sans donnee/ : rien de créé", os.listdir(ailleurs), [])
    with tempfile.TemporaryDirectory(prefix="boutique-fichier-") as dossier:
        open(os.path.join(dossier, "donnee"), "wb").close()
        execution = lancer(binaire, [], entree, dossier)
        reussi &= verifier("un fichier donnee : pas ce message", execution.stderr.count(b"Aucune boutique"), 0)
    return reussi


def main():
    binaire = os.path.abspath(sys.argv[1])
    reussi = arguments(binaire) & hors_boutique(binaire)
    print("arguments : tout est conforme" if reussi else "arguments : des cas ont échoué")
    return 0 if reussi else 1


if __name__ == "__main__":
    sys.exit(main())
