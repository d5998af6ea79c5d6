#!/usr/bin/env python3
r"""Joue un scénario de bout en bout sur le vrai programme.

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
            fichier ne doit apparaître (l'entrée donnee/verrou, qui porte le
            verrou des sauvegardes, y figure dès qu'une sauvegarde l'a pris ;
            le journal des sauvegardes qu'elle tient y compte comme vide).

Le nom du dossier est celui du test (scenario.NOM) ; des cas voisins partagent
un préfixe, « famille.cas » ou « famille_cas » (resp_mdp.absent, client_limites).
Les fichiers sont lus tels quels, à l'octet près : une espace en fin de ligne
ou une dernière ligne sans fin de ligne y comptent (.editorconfig le dit aux
éditeurs).

Usage : scenario.py BINAIRE DOSSIER [--ecrire]
--ecrire enregistre ce que le programme a produit comme attendu (pour rédiger
un scénario, à relire ensuite).
"""
import difflib
import os
import shutil
import sys
import tempfile

from seances import SOUS_WINE, jouer_entierement

def lire(chemin, defaut=b""):
    try:
        with open(chemin, "rb") as f:
            return f.read()
    except FileNotFoundError:
        return defaut


JOURNAL = b"boutique-journal "


def contenu_dossier(racine):
    """Fichiers sous `racine`, chemin relatif -> octets."""
    fichiers = {}
    for dossier, _, noms in os.walk(racine):
        for nom in noms:
            chemin = os.path.join(dossier, nom)
            octets = lire(chemin)
            # Le journal des sauvegardes que tient l'entrée du verrou : ses
            # empreintes et son compteur ne sont pas de ce que le scénario
            # vérifie (les fichiers eux-mêmes le sont).
            if nom == "verrou" and octets.startswith(JOURNAL):
                octets = b""
            fichiers[os.path.relpath(chemin, racine)] = octets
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


# --- Un scénario en dossier ---------------------------------------------------

def sortie_attendue(scenario):
    """Le fichier de la sortie attendue : sortie.windows sous Wine, s'il existe."""
    sortie = os.path.join(scenario, "sortie")
    if SOUS_WINE and os.path.exists(sortie + ".windows"):
        return sortie + ".windows"
    return sortie


def cas_du_dossier(scenario):
    """Le scénario du dossier `scenario`, sous la forme commune (voir jouer)."""
    nom_fixture = lire(os.path.join(scenario, "fixture")).decode().strip()
    if nom_fixture:
        depart = os.path.join(os.path.dirname(__file__), "fixtures", nom_fixture, "donnee")
    else:
        depart = os.path.join(scenario, "donnee")
    return {
        "depart": depart,
        "arguments": lire(os.path.join(scenario, "arguments")).decode().splitlines(),
        "entree": lire(os.path.join(scenario, "entree")),
        "chemin_entree": os.path.join(scenario, "entree"),
        "sortie": lire(sortie_attendue(scenario)),
        "erreur": lire(os.path.join(scenario, "erreur")),
        "statut": int(lire(os.path.join(scenario, "statut"), b"0")),
        "apres": contenu_dossier(os.path.join(scenario, "apres")),
    }


def ecrire_dossier(scenario, execution, initial, final):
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
    for nom, octets in changes(initial, final).items():
        os.makedirs(os.path.dirname(os.path.join(apres, nom)), exist_ok=True)
        with open(os.path.join(apres, nom), "wb") as f:
            f.write(octets)


# --- Le jeu d'un scénario -------------------------------------------------------

def changes(initial, final):
    """Les fichiers de `final` absents d'`initial` ou différents."""
    return {nom: octets for nom, octets in final.items() if initial.get(nom) != octets}


def jouer(binaire, cas):
    """Joue `cas` : "depart" (un dossier à recopier en donnee/, vide s'il
    n'existe pas), "arguments", "entree" (ou le fichier "chemin_entree"), puis
    les attendus "sortie", "erreur", "statut" et "apres" (nom -> octets). Rend
    (réussi, exécution, fichiers de départ, fichiers finaux) ; chaque
    différence est dite sur la sortie."""
    depart = cas["depart"]
    with tempfile.TemporaryDirectory(prefix="boutique-scenario-") as travail:
        donnee = os.path.join(travail, "donnee")
        if os.path.isdir(depart):
            shutil.copytree(depart, donnee)
            initial = contenu_dossier(depart)
        else:
            os.mkdir(donnee)
            initial = {}
        chemin_entree = cas["chemin_entree"]
        if not os.path.exists(chemin_entree):
            # L'entrée standard est toujours un fichier, même vide.
            chemin_entree = os.path.join(travail, "entree")
            with open(chemin_entree, "wb") as f:
                f.write(cas["entree"])
        execution = jouer_entierement([os.path.abspath(binaire)] + cas["arguments"],
                                      chemin_entree=chemin_entree, cwd=travail, timeout=60)
        final = contenu_dossier(donnee)
    attendu_final = dict(initial)
    attendu_final.update(cas["apres"])
    reussi = comparer("sortie", cas["sortie"], execution.stdout)
    reussi &= comparer("erreur", cas["erreur"], execution.stderr)
    if execution.returncode != cas["statut"]:
        print(f"--- statut {execution.returncode}, attendu {cas['statut']}")
        reussi = False
    for nom in sorted(set(attendu_final) | set(final)):
        reussi &= comparer("donnee/" + nom, attendu_final.get(nom, b"<absent>"),
                           final.get(nom, b"<absent>"))
    return reussi, execution, initial, final


def main(arguments):
    ecrire = "--ecrire" in arguments
    binaire, dossier = [a for a in arguments if a != "--ecrire"]
    reussi, execution, initial, final = jouer(binaire, cas_du_dossier(dossier))
    if ecrire:
        ecrire_dossier(dossier, execution, initial, final)
    return reussi or ecrire


if __name__ == "__main__":
    sys.exit(0 if main(sys.argv[1:]) else 1)
