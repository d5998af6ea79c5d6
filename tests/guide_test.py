#!/usr/bin/env python3
"""Joue sur le vrai programme les exemples du guide de la boutique, pour que le
guide reste vrai.

Un exemple de session est un bloc de code dont la marque est « session » :

    ```session depart=demo statut=0
    $ boutique
    Vous choisissez l'interface n°: ⟨1⟩
    Entrer le mot de passe responsable : ⟦boutique⟧
    ...
    ```

- la première ligne, « $ boutique » suivie des arguments éventuels, est la
  commande ;
- le reste est l'écran tel qu'un terminal le montre, sortie standard et sortie
  d'erreur mêlées dans l'ordre où le programme les écrit ; ce que l'on tape est
  entre ⟨ ⟩ (montré par le terminal) ou entre ⟦ ⟧ (un mot de passe, non montré),
  et finit sa ligne : le test en fait l'entrée standard, ligne par ligne, et
  l'enlève de l'écran, avec sa fin de ligne, pour obtenir la sortie attendue ;
- une ligne « [menu du NOM] » tient la place du menu donné une fois par un
  bloc dont la marque est « menu NOM » ;
- depart=demo part d'une copie des données de démonstration, depart=vide d'un
  dossier vide, depart=suite du dossier laissé par l'exemple précédent ;
  sans=donnee/FICHIER retire ce fichier avant de lancer ; statut est le statut
  de fin attendu (0 si absent).

Un bloc dont la marque est « fichier donnee/NOM » donne le contenu exact de ce
fichier après l'exemple de session qui le précède.

Usage : guide_test.py BINAIRE GUIDE DONNEES_DE_DEMONSTRATION
"""
import difflib
import os
import re
import shutil
import subprocess
import sys
import tempfile

from seances import jouer_entierement

SAISIE = re.compile(r"⟨([^⟩]*)⟩\n|⟦([^⟧]*)⟧\n")


def blocs(texte):
    """(repère, marque, contenu) de chaque bloc de code du guide ; le repère
    dit la ligne et la section (le dernier titre au-dessus), pour qu'un
    échec se retrouve dans le plan du guide."""
    trouves = []
    lignes = texte.split("\n")
    section = "avant le premier titre"
    i = 0
    while i < len(lignes):
        if lignes[i].startswith("#"):
            section = lignes[i].lstrip("#").strip()
        if lignes[i].startswith("```"):
            debut, marque, contenu = i + 1, lignes[i][3:].strip(), []
            i += 1
            while i < len(lignes) and lignes[i] != "```":
                contenu.append(lignes[i])
                i += 1
            trouves.append((f"{debut} (« {section} »)", marque, "\n".join(contenu) + "\n"))
        i += 1
    return trouves


def attributs(marque):
    return dict(mot.split("=", 1) for mot in marque.split()[1:] if "=" in mot)


def comparer(quoi, attendu, obtenu):
    if attendu == obtenu:
        return True
    print(f"--- {quoi} diffère")
    diff = difflib.unified_diff(attendu.splitlines(keepends=True),
                                obtenu.splitlines(keepends=True), "guide", "programme")
    sys.stdout.writelines(repr(l)[1:-1] + "\n" for l in diff)
    return False


def jouer(binaire, ligne, marque, contenu, travail, demo, menus):
    options = attributs(marque)
    commande, _, ecran = contenu.partition("\n")
    if not commande.startswith("$ boutique"):
        print(f"ligne {ligne} : l'exemple doit commencer par « $ boutique »")
        return False
    depart = options.get("depart", "suite")
    if depart != "suite":
        shutil.rmtree(travail)
        os.mkdir(travail)
        if depart == "demo":
            shutil.copytree(demo, os.path.join(travail, "donnee"))
    if "sans" in options:
        os.remove(os.path.join(travail, options["sans"]))
    for nom, menu in menus.items():
        ecran = ecran.replace(f"[menu du {nom}]\n", menu)
    entree = "".join(next(g for g in m.groups() if g is not None) + "\n"
                     for m in SAISIE.finditer(ecran))
    attendu = SAISIE.sub("", ecran)
    environnement = dict(os.environ, LC_ALL="C", LANG="C", LANGUAGE="")
    execution = jouer_entierement([binaire] + commande.split()[2:], entree=entree.encode(),
                                  stderr=subprocess.STDOUT, cwd=travail, timeout=60,
                                  env=environnement)
    reussi = comparer(f"ligne {ligne} : écran", attendu, execution.stdout.decode())
    statut = int(options.get("statut", "0"))
    if execution.returncode != statut:
        print(f"--- ligne {ligne} : statut {execution.returncode}, attendu {statut}")
        reussi = False
    return reussi


def main():
    binaire, guide, demo = os.path.abspath(sys.argv[1]), sys.argv[2], sys.argv[3]
    with open(guide, encoding="utf-8") as f:
        texte = f.read()
    reussi, sessions, fichiers = True, 0, 0
    menus = {marque.split()[1]: contenu for _, marque, contenu in blocs(texte)
             if marque.startswith("menu ")}
    with tempfile.TemporaryDirectory(prefix="boutique-guide-") as racine:
        travail = os.path.join(racine, "boutique")
        os.mkdir(travail)
        for ligne, marque, contenu in blocs(texte):
            genre = (marque.split() or [""])[0]
            if genre == "session":
                sessions += 1
                reussi &= jouer(binaire, ligne, marque, contenu, travail, demo, menus)
            elif genre == "fichier":
                fichiers += 1
                chemin = os.path.join(travail, marque.split()[1])
                try:
                    with open(chemin, encoding="utf-8", newline="") as f:
                        obtenu = f.read()
                except FileNotFoundError:
                    obtenu = "<absent>"
                reussi &= comparer(f"ligne {ligne} : {marque.split()[1]}", contenu, obtenu)
    print(f"{sessions} sessions et {fichiers} fichiers du guide joués")
    if sessions == 0:
        print("aucun exemple de session trouvé dans le guide")
        reussi = False
    return 0 if reussi else 1


if __name__ == "__main__":
    sys.exit(main())
