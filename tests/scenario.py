#!/usr/bin/env python3
"""Joue un scénario de bout en bout sur le vrai programme.

Un scénario est un dossier :
  fixture   nom d'un dossier de tests/fixtures/ qui fournit donnee/ (ou bien :)
  donnee/   les fichiers de départ du scénario
  arguments les arguments de la ligne de commande, un par ligne (aucun si absent)
  entree    l'entrée standard
  sortie    la sortie standard attendue, à l'octet près
  sortie.windows  celle attendue sous Wine, quand elle diffère (si présent)
  erreur    la sortie d'erreur attendue (vide si absent)
  statut    le statut de fin attendu (0 si absent)
  apres/    les fichiers de donnee/ attendus à la fin ; un fichier de départ
            qui n'y figure pas doit être resté identique, et aucun autre
            fichier ne doit apparaître (l'entrée vide donnee/verrou, qui
            porte le verrou des sauvegardes, y figure dès qu'une sauvegarde
            l'a pris).

Usage : scenario.py BINAIRE DOSSIER [--ecrire]
--ecrire enregistre ce que le programme a produit comme attendu (pour rédiger
un scénario, à relire ensuite).
"""
import difflib
import os
import shutil
import sys
import tempfile

from lancement import SOUS_WINE, jouer_entierement

def lire(chemin, defaut=b""):
    try:
        with open(chemin, "rb") as f:
            return f.read()
    except FileNotFoundError:
        return defaut


def contenu_dossier(racine):
    """Fichiers sous `racine`, chemin relatif -> octets."""
    fichiers = {}
    for dossier, _, noms in os.walk(racine):
        for nom in noms:
            chemin = os.path.join(dossier, nom)
            fichiers[os.path.relpath(chemin, racine)] = lire(chemin)
    return fichiers


def comparer(nom, attendu, obtenu):
    if attendu == obtenu:
        return True
    print(f"--- {nom} diffère")
    diff = difflib.unified_diff(
        attendu.decode("utf-8", "replace").splitlines(keepends=True),
        obtenu.decode("utf-8", "replace").splitlines(keepends=True),
        "attendu", "obtenu")
    sys.stdout.writelines(repr(l)[1:-1] + "\n" for l in diff)
    return False


def dossier_depart(scenario):
    nom_fixture = lire(os.path.join(scenario, "fixture")).decode().strip()
    if nom_fixture:
        return os.path.join(os.path.dirname(__file__), "fixtures", nom_fixture, "donnee")
    return os.path.join(scenario, "donnee")


def jouer(binaire, scenario, ecrire):
    depart = dossier_depart(scenario)
    with tempfile.TemporaryDirectory(prefix="boutique-scenario-") as travail:
        if os.path.isdir(depart):
            shutil.copytree(depart, os.path.join(travail, "donnee"))
        else:
            os.mkdir(os.path.join(travail, "donnee"))
        arguments = lire(os.path.join(scenario, "arguments")).decode().splitlines()
        execution = jouer_entierement([os.path.abspath(binaire)] + arguments,
                                      chemin_entree=os.path.join(scenario, "entree"),
                                      cwd=travail, timeout=60)
        initial = contenu_dossier(depart) if os.path.isdir(depart) else {}
        final = contenu_dossier(os.path.join(travail, "donnee"))

    apres = os.path.join(scenario, "apres")
    attendu_final = dict(initial)
    attendu_final.update(contenu_dossier(apres))
    if ecrire:
        ecrire_attendus(scenario, execution, initial, final)
        return True

    sortie = os.path.join(scenario, "sortie")
    if SOUS_WINE and os.path.exists(sortie + ".windows"):
        sortie += ".windows"
    reussi = comparer(os.path.basename(sortie), lire(sortie), execution.stdout)
    reussi &= comparer("erreur", lire(os.path.join(scenario, "erreur")), execution.stderr)
    statut = int(lire(os.path.join(scenario, "statut"), b"0"))
    if execution.returncode != statut:
        print(f"--- statut {execution.returncode}, attendu {statut}")
        reussi = False
    for nom in sorted(set(attendu_final) | set(final)):
        reussi &= comparer("donnee/" + nom, attendu_final.get(nom, b"<absent>"),
                           final.get(nom, b"<absent>"))
    return reussi


def ecrire_attendus(scenario, execution, initial, final):
    def poser(nom, octets, defaut):
        chemin = os.path.join(scenario, nom)
        if octets == defaut:
            if os.path.exists(chemin):
                os.remove(chemin)
            return
        with open(chemin, "wb") as f:
            f.write(octets)
    poser("sortie", execution.stdout, None)
    poser("erreur", execution.stderr, b"")
    poser("statut", str(execution.returncode).encode() + b"\n", b"0\n")
    apres = os.path.join(scenario, "apres")
    shutil.rmtree(apres, ignore_errors=True)
    for nom, octets in final.items():
        if initial.get(nom) != octets:
            os.makedirs(os.path.dirname(os.path.join(apres, nom)), exist_ok=True)
            with open(os.path.join(apres, nom), "wb") as f:
                f.write(octets)


if __name__ == "__main__":
    binaire, scenario = sys.argv[1], sys.argv[2]
    sys.exit(0 if jouer(binaire, scenario, "--ecrire" in sys.argv[3:]) else 1)
