#!/usr/bin/env python3
"""boutique --mot-de-passe sur le vrai programme, par des tubes.

Usage : mot_de_passe_test.py BINAIRE [PANNE]

1. Un premier mot dans un dossier neuf (donnee/ créé), puis la connexion
   avec lui ; des mots de toutes les formes admises font l'aller-retour.
2. Un changement depuis la fixture : le mot actuel d'abord ; ensuite le
   nouveau est accepté, l'ancien refusé. Droits 0600 quel que soit le umask,
   aucun temporaire restant ; un mdp.txt lien symbolique reste un lien.
3. Un mot actuel faux : statut 1, rien de changé.
4. Une table de dialogues qui finissent par une fin de l'entrée : chaque
   refus (vide, trop long, blanc, saisies différentes) et la fin de l'entrée à
   chaque question ; statut 2 et rien d'écrit, pas même donnee/.
5. Avec PANNE (bibliothèque de pannes préchargée) : chaque étape de
   l'écriture de mdp.txt en échec, et la relecture du temporaire ; statut 3,
   l'ancien fichier intact, aucun temporaire.
"""
import os
import re
import stat
import sys
import tempfile

from lancement import SOUS_WINE, jouer_entierement
from seances import ENTREE_VERROU, Travail, etat, verifier

# Le programme Windows sous Wine : les droits 0600 et les liens sont des
# garanties de POSIX seulement.
POSIX = not SOUS_WINE

INVITE_ACTUEL = "Entrer le mot de passe responsable : "
ACCEPTE = ("+--------------------------------------------+\n"
           "|| Mot de passe correct, bienvenue patron ! ||\n"
           "+--------------------------------------------+\n")
REFUSE = ("+--------------------------------------------------+\n"
          "|| \tMot de passe incorrect, Au revoir ! \t||\n"
          "+--------------------------------------------------+\n")
N = "Nouveau mot de passe responsable : "
C = "Confirmer le nouveau mot de passe : "
ENREGISTRE = "Mot de passe enregistré dans donnee/mdp.txt.\n"
VIDE = "ERREUR : le mot de passe ne peut pas être vide.\n"
TROP_LONG = ("ERREUR : le mot de passe ne doit pas dépasser 19 octets (une lettre accentuée en "
             "compte deux).\n")
BLANC = "ERREUR : le mot de passe ne doit contenir aucun blanc (espace, tabulation).\n"
DIFFERENTS = "ERREUR : les deux mots de passe ne sont pas identiques.\n"
FIN_ENTREE = b"\nFin de l'entr\xc3\xa9e : session interrompue, aucune modification enregistr\xc3\xa9e.\n"
MANQUANT = b"fopen: No such file or directory\n"
CONTENU = re.compile(rb"(\S{1,19}) ([0-9]+)\n")


def lancer(binaire, dossier, entree, arguments=("--mot-de-passe",), environnement=None,
           umask=None):
    def avant():
        if umask is not None:
            os.umask(umask)
    return jouer_entierement([binaire, *arguments], entree, cwd=dossier, timeout=20,
                             preexec_fn=avant, env=dict(os.environ, **(environnement or {})))


def connexion(binaire, dossier, mot):
    """Ouvre l'interface responsable avec `mot` puis quitte ; vrai si le mot est accepté."""
    execution = lancer(binaire, dossier, b"1\n" + mot + b"\n11\n", arguments=())
    return ACCEPTE.encode() in execution.stdout


def entrees(dossier):
    """Les noms de `dossier`, triés, sans l'entrée du verrou."""
    return sorted(set(os.listdir(dossier)) - {ENTREE_VERROU})


def verifier_fichier(nom_cas, chemin, mot):
    """mdp.txt : le mot chiffré, une espace, un décalage de 1 à 25 ; droits 0600 ;
    aucun temporaire à côté."""
    with open(chemin, "rb") as f:
        contenu = f.read()
    forme = CONTENU.fullmatch(contenu)
    reussi = verifier(nom_cas + " : forme de mdp.txt", forme is not None, True)
    if forme is not None:
        decalage = int(forme.group(2))
        reussi &= verifier(nom_cas + " : décalage", 1 <= decalage <= 25, True)
        if any(chr(o).isalpha() for o in mot if o < 128):
            reussi &= verifier(nom_cas + " : mot chiffré", forme.group(1) != mot, True)
    if POSIX:
        reussi &= verifier(nom_cas + " : droits", stat.S_IMODE(os.stat(chemin).st_mode), 0o600)
    reussi &= verifier(nom_cas + " : temporaire", os.path.exists(chemin + ".tmp"), False)
    return reussi


# Mots admis, aux bornes : une lettre, 19 octets, lettres accentuées (deux
# octets chacune), chiffres et ponctuation seuls, toutes les lettres.
MOTS = [b"a", b"Secret1", "Café-2026".encode(), b"abcdefghijklmnopqrs", "ééééééééé!".encode(),
        b"1234-%&", b"AbcdefghijklmnopqrZ", b"zZ"]


def premier_mot(binaire):
    reussi = True
    for mot in MOTS:
        nom_cas = f"premier mot {mot!r}"
        with tempfile.TemporaryDirectory(prefix="boutique-mdp-") as dossier:
            execution = lancer(binaire, dossier, mot + b"\n" + mot + b"\n")
            reussi &= verifier(nom_cas, (execution.returncode, execution.stdout, execution.stderr),
                               (0, (N + C + ENREGISTRE).encode(), b""))
            reussi &= verifier(nom_cas + " : donnee/", entrees(os.path.join(dossier, "donnee")),
                               ["mdp.txt"])
            reussi &= verifier_fichier(nom_cas, os.path.join(dossier, "donnee", "mdp.txt"), mot)
            reussi &= verifier(nom_cas + " : connexion", connexion(binaire, dossier, mot), True)
            # Le dernier octet changé (la connexion ne lit pas au-delà de 19 octets).
            voisin = mot[:-1] + (b"y" if mot.endswith(b"x") else b"x")
            reussi &= verifier(nom_cas + " : mot voisin", connexion(binaire, dossier, voisin),
                               False)
    # Le premier lancement d'une boutique neuve : les deux « fopen » du README.
    with tempfile.TemporaryDirectory(prefix="boutique-mdp-") as dossier:
        lancer(binaire, dossier, b"Secret1\nSecret1\n")
        execution = lancer(binaire, dossier, b"1\nSecret1\n11\n", arguments=())
        reussi &= verifier("premier lancement", (execution.returncode, execution.stderr),
                           (0, MANQUANT + MANQUANT))
        reussi &= verifier("premier lancement : fichiers créés", entrees(os.path.join(dossier, "donnee")),
                           ["articles.txt", "client.txt", "mdp.txt"])
    return reussi


CHANGEMENT = b"Patron\nNouveau1\nNouveau1\n"
SORTIE_CHANGEMENT = (INVITE_ACTUEL + ACCEPTE + N + C + ENREGISTRE).encode()


def changement(binaire):
    reussi = True
    for umask in (0o022, 0o000, 0o277):
        nom_cas = f"changement, umask {umask:03o}"
        with Travail("boutique-mdp-") as travail:
            avant = etat(travail.racine)
            execution = lancer(binaire, travail.racine, CHANGEMENT, umask=umask)
            reussi &= verifier(nom_cas, (execution.returncode, execution.stdout, execution.stderr),
                               (0, SORTIE_CHANGEMENT, b""))
            reussi &= verifier_fichier(nom_cas, travail.chemin("donnee", "mdp.txt"), b"Nouveau1")
            apres = etat(travail.racine)
            del avant["donnee/mdp.txt"], apres["donnee/mdp.txt"]
            reussi &= verifier(nom_cas + " : autres fichiers", apres, avant)
            reussi &= verifier(nom_cas + " : nouveau mot",
                               connexion(binaire, travail.racine, b"Nouveau1"), True)
            reussi &= verifier(nom_cas + " : ancien mot",
                               connexion(binaire, travail.racine, b"Patron"), False)
    # Le reste de la ligne du mot actuel est jeté ; des refus avant le succès.
    with Travail("boutique-mdp-") as travail:
        execution = lancer(binaire, travail.racine, b"Patron suite\n\nun deux\nabc\nabc\n")
        reussi &= verifier("changement après refus", (execution.returncode, execution.stdout),
                           (0, (INVITE_ACTUEL + ACCEPTE + N + VIDE + N + BLANC + N + C +
                                ENREGISTRE).encode()))
        reussi &= verifier("changement après refus : connexion",
                           connexion(binaire, travail.racine, b"abc"), True)
    # Un mdp.txt lien symbolique : la cible est remplacée, le lien reste un lien.
    if not POSIX:
        return reussi
    with Travail("boutique-mdp-") as travail:
        os.mkdir(travail.chemin("secret"))
        os.rename(travail.chemin("donnee", "mdp.txt"), travail.chemin("secret", "mdp.txt"))
        os.symlink("../secret/mdp.txt", travail.chemin("donnee", "mdp.txt"))
        execution = lancer(binaire, travail.racine, CHANGEMENT)
        reussi &= verifier("lien", (execution.returncode, execution.stdout),
                           (0, SORTIE_CHANGEMENT))
        reussi &= verifier("lien : reste un lien", etat(travail.racine)["donnee/mdp.txt"],
                           ("lien", "../secret/mdp.txt"))
        reussi &= verifier_fichier("lien", travail.chemin("secret", "mdp.txt"), b"Nouveau1")
        reussi &= verifier("lien : connexion", connexion(binaire, travail.racine, b"Nouveau1"),
                           True)
    return reussi


def mot_actuel_faux(binaire):
    with Travail("boutique-mdp-") as travail:
        avant = etat(travail.racine)
        execution = lancer(binaire, travail.racine, b"Faux\nNouveau1\nNouveau1\n")
        return (verifier("mot actuel faux", (execution.returncode, execution.stdout,
                                             execution.stderr),
                         (1, (INVITE_ACTUEL + REFUSE).encode(), b""))
                & verifier("mot actuel faux : fichiers", etat(travail.racine), avant))


# Dialogues interrompus par la fin de l'entrée : (nom, depuis la fixture ?,
# entrée, sortie attendue). Statut 2, message de fin, rien d'écrit.
INTERROMPUS = [
    ("vide", False, b"\n", N + VIDE + N),
    ("20 octets", False, b"a" * 20 + b"\n", N + TROP_LONG + N),
    ("10 lettres accentuées", False, "é".encode() * 10 + b"\n", N + TROP_LONG + N),
    ("très long, avec blancs", False, b"x y " * 5000 + b"\n", N + TROP_LONG + N),
    ("espace au milieu", False, b"un deux\n", N + BLANC + N),
    ("espace au début", False, b" debut\n", N + BLANC + N),
    ("espace à la fin", False, b"fin \n", N + BLANC + N),
    ("tabulation", False, b"un\tdeux\n", N + BLANC + N),
    ("retour chariot au milieu", False, b"un\rdeux\n", N + BLANC + N),
    ("saisies différentes", False, b"abc\nabd\n", N + C + DIFFERENTS + N),
    ("confirmation préfixe", False, b"abcd\nabc\n", N + C + DIFFERENTS + N),
    ("confirmation vide", False, b"abc\n\n", N + C + DIFFERENTS + N),
    ("19 octets admis, fin à la confirmation", False, b"a" * 19 + b"\n", N + C),
    ("CRLF admis, fin à la confirmation", False, b"abc\r\n", N + C),
    ("mot sans fin de ligne, fin à la confirmation", False, b"abc", N + C),
    ("entrée vide", False, b"", N),
    ("seulement des refus", False, b"\n\n", N + VIDE + N + VIDE + N),
    ("fixture, fin avant le mot actuel", True, b"", INVITE_ACTUEL),
    ("fixture, fin après le mot actuel", True, b"Patron\n", INVITE_ACTUEL + ACCEPTE + N),
    ("fixture, fin à la confirmation", True, b"Patron\nabc\n", INVITE_ACTUEL + ACCEPTE + N + C),
]


def interrompus(binaire):
    reussi = True
    for nom, depuis_fixture, entree, sortie in INTERROMPUS:
        with Travail("boutique-mdp-") as travail:
            if not depuis_fixture:
                for nom_fichier in os.listdir(travail.donnee):
                    os.remove(os.path.join(travail.donnee, nom_fichier))
                os.rmdir(travail.donnee)
            avant = etat(travail.racine)
            execution = lancer(binaire, travail.racine, entree)
            reussi &= verifier(f"interrompu, {nom}",
                               (execution.returncode, execution.stdout, execution.stderr),
                               (2, sortie.encode(), FIN_ENTREE))
            reussi &= verifier(f"interrompu, {nom} : fichiers", etat(travail.racine), avant)
    return reussi


def donnee_pas_un_dossier(binaire):
    with tempfile.TemporaryDirectory(prefix="boutique-mdp-") as dossier:
        with open(os.path.join(dossier, "donnee"), "wb") as f:
            f.write(b"un fichier\n")
        execution = lancer(binaire, dossier, b"abc\nabc\n")
        return verifier("donnee/ est un fichier",
                        (execution.returncode, execution.stdout, execution.stderr),
                        (3, (N + C).encode(), b"donnee/mdp.txt: Not a directory\n"))


# Étape en panne sur donnee/mdp.txt -> message sur la sortie d'erreur.
PANNES = {
    "creation": "donnee/mdp.txt: Permission denied\n",
    "ecriture": "donnee/mdp.txt: No space left on device\n",
    "synchronisation": "donnee/mdp.txt: Input/output error\n",
    "fermeture": "donnee/mdp.txt: Disk quota exceeded\n",
    "verification": ("donnee/mdp.txt : relu, le fichier écrit ne redonne pas le nouveau mot de "
                     "passe ; rien n'est changé.\n"),
    "renommage": "donnee/mdp.txt: Device or resource busy\n",
}


def pannes(binaire, panne):
    reussi = True
    sortie = SORTIE_CHANGEMENT.replace(ENREGISTRE.encode(), b"")
    for etape, message in PANNES.items():
        with Travail("boutique-mdp-") as travail:
            avant = etat(travail.racine)
            execution = lancer(binaire, travail.racine, CHANGEMENT, environnement={
                "LD_PRELOAD": panne, "BOUTIQUE_PANNE": etape, "BOUTIQUE_PANNE_FICHIER": "mdp.txt"})
            reussi &= verifier(f"panne {etape}",
                               (execution.returncode, execution.stdout, execution.stderr),
                               (3, sortie, message.encode()))
            reussi &= verifier(f"panne {etape} : fichiers", etat(travail.racine), avant)
    return reussi


def main():
    binaire = os.path.abspath(sys.argv[1])
    reussi = premier_mot(binaire)
    reussi &= changement(binaire)
    reussi &= mot_actuel_faux(binaire)
    reussi &= interrompus(binaire)
    reussi &= donnee_pas_un_dossier(binaire)
    if len(sys.argv) > 2:
        reussi &= pannes(binaire, os.path.abspath(sys.argv[2]))
    if not reussi:
        sys.exit(1)
    print("boutique --mot-de-passe : toutes les vérifications réussies")


if __name__ == "__main__":
    main()
