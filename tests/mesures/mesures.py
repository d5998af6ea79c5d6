#!/usr/bin/env python3
"""Mesures côte à côte : démarrage, débit d'une longue session, allocations.

Usage : mesures.py BOUTIQUE OUTILS [--operations N] [--essais N]
        mesures.py BOUTIQUE OUTILS --verifier-allocations

OUTILS est le dossier de construction des tests : programme_vide, plancher,
chronometre et libcompte_allocations.so.

Les rapports sont mesurés dans la même exécution, l'un à côté de l'autre : les
chiffres absolus varient d'une machine à l'autre, les rapports beaucoup moins.
--verifier-allocations ne fait que la dernière mesure et sort en erreur si une
session longue alloue plus qu'une courte.
"""
import argparse
import os
import shutil
import statistics
import subprocess
import sys
import tempfile

MDP = b"Sdwurq 3\n"  # le mot de passe est Patron


def ecrire(chemin, contenu):
    with open(chemin, "wb") as f:
        f.write(contenu)


def preparer_donnee(dossier, nb_lignes):
    """donnee/ avec nb_lignes articles (réf. 1 à nb_lignes) et autant de clients."""
    donnee = os.path.join(dossier, "donnee")
    os.makedirs(donnee, exist_ok=True)
    ecrire(os.path.join(donnee, "articles.txt"), "".join(
        f"\t {r}\t  {1 + r % 7:.2f}\t {1 + r % 5:.2f}\t {2 + r % 11:.2f}\n"
        for r in range(1, nb_lignes + 1)).encode())
    ecrire(os.path.join(donnee, "client.txt"), "".join(
        f"{n} {n % 13:.2f} 0\n" for n in range(1, nb_lignes + 1)).encode())
    ecrire(os.path.join(donnee, "mdp.txt"), MDP)


def session_client(operations, nb_articles):
    """Client 1, sans budget, véhicule immense ; ajouts, récapitulatifs, modifications,
    retraits et remises à zéro du panier, par motifs de dix opérations."""
    morceaux = ["2\n1\n0\n1000000\n1000000\n"]
    for k in range(operations // 10):
        a, b, c = (3 * k) % nb_articles + 1, (3 * k + 1) % nb_articles + 1, (3 * k + 2) % nb_articles + 1
        morceaux.append(f"2\n{a}\n1\n2\n{b}\n2\n1\n4\n{a}\n3\n3\n{b}\n1\n5\n2\n{c}\n1\n3\n{c}\n1\n")
    morceaux.append("9\n0\n")
    return "".join(morceaux).encode()


def session_responsable(operations, nb_lignes):
    """Consultations, ajouts, modifications et suppressions d'articles et de clients,
    listes complètes comprises, par motifs de dix opérations."""
    morceaux = ["1\nPatron\n"]
    for k in range(operations // 10):
        r = k % nb_lignes + 1
        morceaux.append(f"2\n{r}\n3\n{r}\n5\n1000\n1.5\n2\n3\n7\n1000\n2\n3\n4\n6\n1000\n"
                        f"8\n1000\n10\n1000\n0\n7\n{r}\n1\n2\n3\n1\n4\n")
    morceaux.append("11\n")
    return "".join(morceaux).encode()


def chronometrer(chronometre, essais, entree, sortie, programmes):
    """Lance les programmes tour à tour, `essais` fois chacun, depuis le dossier de
    l'entrée ; rend, par programme, la liste des (secondes, mémoire maximale en Kio)."""
    lignes = subprocess.run([chronometre, str(essais), entree, sortie, *programmes], check=True,
                            cwd=os.path.dirname(entree), stdout=subprocess.PIPE,
                            text=True).stdout.split("\n")
    mesures = {programme: [] for programme in programmes}
    for ligne in filter(None, lignes):
        programme, nanosecondes, memoire = ligne.rsplit(" ", 2)
        mesures[programme].append((int(nanosecondes) / 1e9, int(memoire)))
    return mesures


def mesurer_demarrage(boutique, outils, dossier, essais):
    """Le responsable sur des tables pleines (100 lignes) quitte aussitôt, les deux
    fichiers sauvegardés, contre le programme vide et contre le plancher (les
    mêmes appels système, sans rien analyser ni formater) : en alternance."""
    preparer_donnee(dossier, 100)
    entree = os.path.join(dossier, "entree_demarrage")
    ecrire(entree, b"1\nPatron\n11\n")
    vide, plancher = os.path.join(outils, "programme_vide"), os.path.join(outils, "plancher")
    mesures = chronometrer(os.path.join(outils, "chronometre"), essais, entree,
                           os.path.join(dossier, "sortie"), [boutique, vide, plancher])
    temps = {p: statistics.median(t for t, _ in mesures[p]) for p in mesures}
    memoire = {p: max(m for _, m in mesures[p]) for p in mesures}
    print(f"démarrage ({essais} essais, médianes) : boutique {temps[boutique] * 1e3:.3f} ms, "
          f"programme vide {temps[vide] * 1e3:.3f} ms, plancher {temps[plancher] * 1e3:.3f} ms ; "
          f"rapports boutique/vide {temps[boutique] / temps[vide]:.2f}, "
          f"plancher/vide {temps[plancher] / temps[vide]:.2f}, "
          f"boutique/plancher {temps[boutique] / temps[plancher]:.2f}")
    print(f"mémoire maximale : boutique {memoire[boutique]} Kio, programme vide {memoire[vide]} Kio, "
          f"rapport {memoire[boutique] / memoire[vide]:.2f}")


def mesurer_debit(boutique, outils, dossier, operations, essais=5):
    """Une session client et une session responsable de operations/2 opérations
    chacune, contre cat du même nombre d'octets de sortie ; les trois tour à tour,
    `essais` fois, et la meilleure durée de chacun."""
    chronometre = os.path.join(outils, "chronometre")
    sortie = os.path.join(dossier, "sortie")
    cat = shutil.which("cat")
    sessions = {}
    for nom, script in (("client", session_client(operations // 2, 50)),
                        ("responsable", session_responsable(operations // 2, 50))):
        sessions[nom] = os.path.join(dossier, f"entree_{nom}")
        ecrire(sessions[nom], script)
    durees = {nom: [] for nom in (*sessions, "cat")}
    octets = 0
    for essai in range(essais):
        for nom, entree in sessions.items():
            preparer_donnee(dossier, 50)
            durees[nom] += [t for t, _ in chronometrer(chronometre, 1, entree, sortie, [boutique])[boutique]]
            if essai == 0:
                octets += os.path.getsize(sortie)
        modele = os.path.join(dossier, "octets")
        if essai == 0:
            ecrire(modele, b"x" * octets)
        durees["cat"] += [t for t, _ in chronometrer(chronometre, 1, modele, sortie, [cat])[cat]]
    duree_boutique = min(durees["client"]) + min(durees["responsable"])
    duree_cat = min(durees["cat"])
    print(f"débit ({operations} opérations, {octets / 1e6:.1f} Mo écrits, meilleur de {essais}) : "
          f"boutique {duree_boutique:.3f} s ({octets / 1e6 / duree_boutique:.0f} Mo/s), cat "
          f"{duree_cat:.3f} s ({octets / 1e6 / duree_cat:.0f} Mo/s), "
          f"rapport de débit {duree_cat / duree_boutique:.2f}")


def compter_allocations(boutique, compteur, dossier, nom, script):
    preparer_donnee(dossier, 50)
    entree = os.path.join(dossier, "entree_allocations")
    ecrire(entree, script)
    compte = os.path.join(dossier, "allocations")
    environnement = dict(os.environ, LD_PRELOAD=compteur, BOUTIQUE_ALLOCATIONS=compte)
    with open(entree, "rb") as fichier_entree:
        statut = subprocess.run([boutique], cwd=dossier, stdin=fichier_entree,
                                stdout=subprocess.DEVNULL, env=environnement).returncode
    if statut != 0:
        sys.exit(f"la session {nom} a fini avec le statut {statut}")
    with open(compte) as f:
        return int(f.read())


def mesurer_allocations(boutique, compteur, dossier, operations):
    """Allocations d'une session de 100 opérations et d'une de `operations` : égales
    quand aucune opération n'alloue. Rend vrai si elles le sont."""
    egales = True
    for nom, fabrique in (("client", session_client), ("responsable", session_responsable)):
        courte = compter_allocations(boutique, compteur, dossier, nom, fabrique(100, 50))
        longue = compter_allocations(boutique, compteur, dossier, nom, fabrique(operations, 50))
        print(f"allocations, session {nom} : {courte} pour 100 opérations, "
              f"{longue} pour {operations}")
        egales &= courte == longue
    return egales


def main():
    arguments = argparse.ArgumentParser()
    arguments.add_argument("boutique")
    arguments.add_argument("outils")
    arguments.add_argument("--operations", type=int, default=100_000)
    arguments.add_argument("--essais", type=int, default=300)
    arguments.add_argument("--verifier-allocations", action="store_true")
    options = arguments.parse_args()
    boutique, outils = os.path.abspath(options.boutique), os.path.abspath(options.outils)
    compteur = os.path.join(outils, "libcompte_allocations.so")
    racine = "/dev/shm" if os.path.isdir("/dev/shm") else None
    with tempfile.TemporaryDirectory(prefix="boutique-mesures-", dir=racine) as dossier:
        if options.verifier_allocations:
            return 0 if mesurer_allocations(boutique, compteur, dossier, 10_000) else 1
        print(f"dossier de travail : {racine or tempfile.gettempdir()}")
        mesurer_demarrage(boutique, outils, dossier, options.essais)
        mesurer_debit(boutique, outils, dossier, options.operations)
        mesurer_allocations(boutique, compteur, dossier, options.operations)
    return 0


if __name__ == "__main__":
    sys.exit(main())
