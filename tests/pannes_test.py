#!/usr/bin/env python3
"""Fait échouer, une à une, chaque étape de la sauvegarde d'un fichier de données.

Usage : pannes_test.py BINAIRE BIBLIOTHEQUE_PANNE

Pour chaque session (client, responsable), chaque fichier qu'elle sauvegarde et
chaque étape (création du temporaire, écriture, synchronisation, fermeture,
renommage), on vérifie : statut 3, le fichier visé identique à l'octet près à
celui de départ, aucun temporaire restant, le message d'erreur documenté, la
confirmation de ce fichier absente, le reste de la sortie inchangé, l'autre
fichier bien sauvegardé.
"""
import os
import shutil
import subprocess
import sys
import tempfile

FIXTURE = os.path.join(os.path.dirname(os.path.abspath(__file__)), "fixtures", "boutique", "donnee")

SESSIONS = {
    # Le client 5 ajoute deux articles 12 (sa cagnotte change), puis quitte sans déduire.
    "client": (b"2\n5\n0\n50\n30\n2\n12\n4\n9\n0\n", {"client.txt": None}),
    # Le responsable ajoute un article et un client, puis quitte.
    "responsable": (b"1\nPatron\n5\n40\n2.5\n3\n4.5\n8\n40\n11\n", {
        "articles.txt": b"Sauvegarde des articles effectu\xc3\xa9e.\n",
        "client.txt": b"Sauvegarde des clients effectu\xc3\xa9e.\n",
    }),
}

# Étape -> (message attendu quand articles.txt échoue, quand client.txt échoue).
ETAPES = {
    "creation": ("\n Problème ouverture ficher\n", "fopen: Permission denied\n"),
    "ecriture": ("donnee/articles.txt: No space left on device\n",
                 "donnee/client.txt: No space left on device\n"),
    "synchronisation": ("donnee/articles.txt: Input/output error\n",
                        "donnee/client.txt: Input/output error\n"),
    "fermeture": ("donnee/articles.txt: Disk quota exceeded\n",
                  "donnee/client.txt: Disk quota exceeded\n"),
    "renommage": ("donnee/articles.txt: Device or resource busy\n",
                  "donnee/client.txt: Device or resource busy\n"),
}


def fichiers(dossier):
    resultat = {}
    for nom in sorted(os.listdir(dossier)):
        with open(os.path.join(dossier, nom), "rb") as f:
            resultat[nom] = f.read()
    return resultat


def jouer(binaire, entree, environnement):
    with tempfile.TemporaryDirectory(prefix="boutique-panne-") as travail:
        shutil.copytree(FIXTURE, os.path.join(travail, "donnee"))
        execution = subprocess.run([binaire], cwd=travail, input=entree, timeout=60,
                                   stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                                   env=dict(os.environ, **environnement))
        return execution, fichiers(os.path.join(travail, "donnee"))


def verifier(nom_cas, obtenu, attendu):
    if obtenu == attendu:
        return True
    print(f"ÉCHEC {nom_cas}\n  attendu : {attendu!r}\n  obtenu  : {obtenu!r}")
    return False


def main():
    binaire, bibliotheque = os.path.abspath(sys.argv[1]), os.path.abspath(sys.argv[2])
    depart = fichiers(FIXTURE)
    reussi = True
    for session, (entree, confirmations) in SESSIONS.items():
        reference, sauves = jouer(binaire, entree, {})
        reussi &= verifier(f"{session} sans panne", (reference.returncode, reference.stderr), (0, b""))
        for fichier, confirmation in confirmations.items():
            reussi &= verifier(f"{session} modifie {fichier}", sauves[fichier] != depart[fichier], True)
            for etape, messages in ETAPES.items():
                nom_cas = f"{session}, {fichier}, {etape}"
                execution, apres = jouer(binaire, entree, {
                    "LD_PRELOAD": bibliotheque,
                    "BOUTIQUE_PANNE": etape,
                    "BOUTIQUE_PANNE_FICHIER": fichier,
                })
                message = messages[0] if fichier == "articles.txt" else messages[1]
                sortie = reference.stdout
                if confirmation is not None:
                    sortie = sortie.replace(confirmation, b"")
                attendus = dict(sauves, **{fichier: depart[fichier]})
                reussi &= verifier(nom_cas + " : statut", execution.returncode, 3)
                reussi &= verifier(nom_cas + " : erreur", execution.stderr, message.encode())
                reussi &= verifier(nom_cas + " : sortie", execution.stdout, sortie)
                reussi &= verifier(nom_cas + " : fichiers", apres, attendus)
    print("pannes : tout est conforme" if reussi else "pannes : des cas ont échoué")
    return 0 if reussi else 1


if __name__ == "__main__":
    sys.exit(main())
