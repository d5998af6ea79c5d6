#!/usr/bin/env python3
"""La carte de l'arbre des sources du README dit vrai : elle nomme chaque
dossier et chaque fichier de src/, et rien qui n'existe pas.

La carte est le premier bloc de code qui suit le titre « ## L'arbre des
sources ». Chaque ligne y commence, après son retrait de deux espaces par
niveau, par un nom : un dossier finit par « / », et ses lignes suivantes plus
retirées sont son contenu ; « nom.{h,cpp} » nomme nom.h et nom.cpp. Le reste
de la ligne est sa description. Hors de src/, chaque chemin nommé doit
exister, sans que la carte ait à tout nommer.

Usage : carte_sources_test.py README RACINE_DU_DEPOT
"""
import os
import re
import sys


def carte(readme):
    """Lignes du bloc de la carte."""
    lignes = readme.split("\n")
    debut = lignes.index("## L'arbre des sources")
    ouverture = next(i for i in range(debut, len(lignes)) if lignes[i].startswith("```"))
    fin = next(i for i in range(ouverture + 1, len(lignes)) if lignes[i].startswith("```"))
    return lignes[ouverture + 1:fin]


def deplier(nom):
    m = re.fullmatch(r"(.*)\{([^}]*)\}(.*)", nom)
    if not m:
        return [nom]
    return [m.group(1) + morceau + m.group(3) for morceau in m.group(2).split(",")]


def chemins_nommes(lignes):
    """Chemins (dossiers finis par « / ») nommés par la carte, et les erreurs de forme."""
    nommes, erreurs, pile = [], [], []
    for numero, ligne in enumerate(lignes, 1):
        if not ligne.strip():
            continue
        retrait = len(ligne) - len(ligne.lstrip(" "))
        if retrait % 2:
            erreurs.append(f"ligne {numero} de la carte : retrait impair")
            continue
        niveau = retrait // 2
        if niveau > len(pile):
            erreurs.append(f"ligne {numero} de la carte : retrait sans dossier au-dessus")
            continue
        del pile[niveau:]
        nom = ligne.split()[0]
        parent = "".join(pile)
        for deplie in deplier(nom):
            nommes.append(parent + deplie)
        if nom.endswith("/"):
            pile.append(nom)
    return nommes, erreurs


def arbre(racine, dossier):
    """Chemins de dossier/ sous racine, dossiers finis par « / »."""
    trouves = [dossier + "/"]
    for courant, dossiers, fichiers in os.walk(os.path.join(racine, dossier)):
        relatif = os.path.relpath(courant, racine).replace(os.sep, "/")
        dossiers[:] = [d for d in dossiers if d != "__pycache__"]
        trouves += [f"{relatif}/{d}/" for d in dossiers]
        trouves += [f"{relatif}/{f}" for f in fichiers]
    return set(trouves)


def main():
    readme, racine = sys.argv[1], sys.argv[2]
    with open(readme, encoding="utf-8") as f:
        nommes, erreurs = chemins_nommes(carte(f.read()))
    for erreur in erreurs:
        print(erreur)
    doubles = sorted({c for c in nommes if nommes.count(c) > 1})
    for c in doubles:
        print(f"nommé deux fois : {c}")
    dans_src = {c for c in nommes if c.startswith("src/")}
    reels = arbre(racine, "src")
    for c in sorted(reels - dans_src):
        print(f"absent de la carte : {c}")
    for c in sorted(dans_src - reels):
        print(f"nommé par la carte, mais n'existe pas : {c}")
    for c in sorted(c for c in nommes if not c.startswith("src/")):
        if not os.path.exists(os.path.join(racine, c.rstrip("/"))):
            print(f"nommé par la carte, mais n'existe pas : {c}")
            erreurs.append(c)
    if erreurs or doubles or reels != dans_src:
        return 1
    print(f"carte des sources : {len(dans_src)} chemins de src/, tous nommés")
    return 0


if __name__ == "__main__":
    sys.exit(main())
