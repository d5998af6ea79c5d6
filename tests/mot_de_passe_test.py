#!/usr/bin/env python3
"""boutique --mot-de-passe sur le vrai programme, par des tubes.

Usage : mot_de_passe_test.py BINAIRE [PANNE]

1. Un premier mot dans un dossier neuf (donnee/ créé), puis la connexion
   avec lui ; des mots de toutes les formes admises font l'aller-retour.
2. Un changement depuis la fixture : le mot actuel d'abord ; ensuite le
   nouveau est accepté, l'ancien refusé. Aucun temporaire restant ; un
   mdp.txt lien symbolique reste un lien. Un nouveau mdp.txt est en 0600 quel
   que soit le umask ; un mdp.txt remplacé garde ses droits sans ceux des
   autres, lecture et écriture du propriétaire mises, et (root) son
   propriétaire et son groupe.
3. Un mot actuel faux : statut 1, rien de changé. Un mdp.txt qui existe mais
   que la connexion ne lit pas n'est jamais remplacé : statut 1, aucune
   question, rien d'écrit, la cible d'un lien intacte ; devenu tel pendant le
   dialogue, il est refusé sous le verrou (statut 3).
4. Une table de dialogues qui finissent par une fin de l'entrée : chaque
   refus (vide, trop long, blanc, saisies différentes) et la fin de l'entrée à
   chaque question ; statut 2 et rien d'écrit, pas même donnee/.
5. Avec PANNE (bibliothèque de pannes préchargée) : chaque étape de
   l'écriture de mdp.txt en échec, et la relecture du temporaire ; statut 3,
   l'ancien fichier intact, aucun temporaire. La mise sur disque du dossier
   en échec après le renommage : dite comme pour un fichier de données, le
   nouveau mot enregistré et dit, statut 3.
6. La connexion devant un mdp.txt inutilisable : ce qui ne va pas sur la
   sortie d'erreur, avant « Problème ouverture fichier ! », statut 0.
"""
import contextlib
import os
import re
import stat
import subprocess
import sys
import tempfile
import time

from seances import (ENTREE_VERROU, MDP_INUTILISABLES, SOUS_WINE, Travail, changement_mdp, copie_pour_un_autre,
                     etat, jouer_entierement, verifier)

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


def verifier_fichier(nom_cas, chemin, mot, droits=0o600):
    """mdp.txt : le mot chiffré, une espace, un décalage de 1 à 25 ; ses droits
    (0600 pour un nouveau) ; aucun temporaire à côté."""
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
        reussi &= verifier(nom_cas + " : droits", stat.S_IMODE(os.stat(chemin).st_mode), droits)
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
    # Le premier lancement d'une boutique neuve : les deux « fopen » du README,
    # sans attente (le journal des sauvegardes ne connaît que mdp.txt : les
    # deux tables manquantes n'ont jamais été écrites, rien n'est réessayé).
    with tempfile.TemporaryDirectory(prefix="boutique-mdp-") as dossier:
        lancer(binaire, dossier, b"Secret1\nSecret1\n")
        debut = time.monotonic()
        execution = lancer(binaire, dossier, b"1\nSecret1\n11\n", arguments=())
        duree = time.monotonic() - debut
        reussi &= verifier("premier lancement", (execution.returncode, execution.stderr),
                           (0, MANQUANT + MANQUANT))
        # Avant, 2 × 1,27 s ; sous Wine, le lancement lui-même prend un moment.
        reussi &= verifier(f"premier lancement : sans attente ({duree:.2f} s)",
                           duree < (2.0 if SOUS_WINE else 1.0), True)
        reussi &= verifier("premier lancement : fichiers créés", entrees(os.path.join(dossier, "donnee")),
                           ["articles.txt", "client.txt", "mdp.txt"])
    return reussi


CHANGEMENT = changement_mdp()
SORTIE_CHANGEMENT = (INVITE_ACTUEL + ACCEPTE + N + C + ENREGISTRE).encode()


def droits_remplaces(chemin):
    """Les droits que garde un mdp.txt remplacé : les siens sans ceux des autres,
    lecture et écriture du propriétaire mises."""
    return stat.S_IMODE(os.stat(chemin).st_mode) & 0o660 | 0o600


def changement(binaire):
    reussi = True
    for umask in (0o022, 0o000, 0o277):
        nom_cas = f"changement, umask {umask:03o}"
        with Travail("boutique-mdp-") as travail:
            avant = etat(travail.racine)
            droits = droits_remplaces(travail.chemin("donnee", "mdp.txt"))
            execution = lancer(binaire, travail.racine, CHANGEMENT, umask=umask)
            reussi &= verifier(nom_cas, (execution.returncode, execution.stdout, execution.stderr),
                               (0, SORTIE_CHANGEMENT, b""))
            reussi &= verifier_fichier(nom_cas, travail.chemin("donnee", "mdp.txt"), b"Nouveau1",
                                       droits)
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
        droits = droits_remplaces(travail.chemin("secret", "mdp.txt"))
        execution = lancer(binaire, travail.racine, CHANGEMENT)
        reussi &= verifier("lien", (execution.returncode, execution.stdout),
                           (0, SORTIE_CHANGEMENT))
        reussi &= verifier("lien : reste un lien", etat(travail.racine)["donnee/mdp.txt"],
                           ("lien", "../secret/mdp.txt"))
        reussi &= verifier_fichier("lien", travail.chemin("secret", "mdp.txt"), b"Nouveau1",
                                   droits)
        reussi &= verifier("lien : connexion", connexion(binaire, travail.racine, b"Nouveau1"),
                           True)
    return reussi


# Droits d'un mdp.txt remplacé -> droits du nouveau : ceux des autres retirés,
# lecture et écriture du propriétaire toujours mises, setuid et setgid perdus.
DROITS = [(0o640, 0o640), (0o644, 0o640), (0o600, 0o600), (0o400, 0o600), (0o666, 0o660),
          (0o604, 0o600), (0o4755, 0o640), (0o060, 0o660)]
AUTRE_UTILISATEUR, AUTRE_GROUPE = 1234, 5678


def droits_et_proprietaire(binaire):
    if not POSIX:
        return True
    reussi = True
    root = os.geteuid() == 0
    for avant, attendus in DROITS:
        nom_cas = f"droits {avant:04o}"
        with Travail("boutique-mdp-") as travail:
            chemin = travail.chemin("donnee", "mdp.txt")
            if root:
                os.chown(chemin, AUTRE_UTILISATEUR, AUTRE_GROUPE)
            os.chmod(chemin, avant)
            execution = lancer(binaire, travail.racine, CHANGEMENT, umask=0o022)
            reussi &= verifier(nom_cas, (execution.returncode, execution.stdout, execution.stderr),
                               (0, SORTIE_CHANGEMENT, b""))
            reussi &= verifier_fichier(nom_cas, chemin, b"Nouveau1", attendus)
            if root:
                etat_fichier = os.stat(chemin)
                reussi &= verifier(nom_cas + " : propriétaire et groupe",
                                   (etat_fichier.st_uid, etat_fichier.st_gid),
                                   (AUTRE_UTILISATEUR, AUTRE_GROUPE))
    if not root:
        print("propriétaire de mdp.txt : il faut être root pour donner un fichier à un autre, "
              "partie sautée")
    return reussi


INUTILISABLE = (b"donnee/mdp.txt : ce fichier existe mais n'est pas un mot de passe lisible ; "
                b"retirez-le pour en choisir un nouveau.\n")
ETRANGER = b"root:x:0:0:root:/root:/bin/bash\ndaemon:x:1:1::/usr/sbin:/usr/sbin/nologin\n"


def en_contenu(octets):
    def mettre_en_place(chemin, _travail):
        with open(chemin, "wb") as f:
            f.write(octets)
    return mettre_en_place


def en_lien_etranger(chemin, travail):
    with open(travail.chemin("etranger"), "wb") as f:
        f.write(ETRANGER)
    os.symlink("../etranger", chemin)


def en_peripherique(chemin, _travail):
    os.symlink("/dev/null", chemin)


def en_illisible(chemin, _travail):
    """Le mot de la fixture, lisible de root seul."""
    en_contenu(b"Sdwurq 3\n")(chemin, _travail)
    os.chmod(chemin, 0o600)


def en_autre_utilisateur():
    """Le programme lancé comme un autre utilisateur, qui ne peut lire mdp.txt (root seulement)."""
    os.setgroups([])
    os.setgid(AUTRE_GROUPE)
    os.setuid(AUTRE_UTILISATEUR)


# mdp.txt qui existe mais que la connexion ne lit pas : (nom, mise en place,
# POSIX seulement, lancé comme un autre utilisateur).
REFUSES = [(nom, en_contenu(contenu), False, False) for nom, contenu in MDP_INUTILISABLES] + [
    ("dossier", lambda chemin, _: os.mkdir(chemin), False, False),
    ("tube", lambda chemin, _: os.mkfifo(chemin), True, False),
    ("périphérique (lien vers /dev/null)", en_peripherique, True, False),
    ("lien vers un fichier étranger", en_lien_etranger, True, False),
    ("illisible pour un autre utilisateur", en_illisible, True, True),
]


def refus_du_fichier(binaire):
    reussi = True
    for nom, mettre_en_place, posix_seulement, autre_utilisateur in REFUSES:
        if posix_seulement and not POSIX:
            continue
        if autre_utilisateur and os.geteuid() != 0:
            print(f"refus, {nom} : il faut être root pour lancer comme un autre, partie sautée")
            continue
        nom_cas = f"refus, {nom}"
        with Travail("boutique-mdp-") as travail:
            chemin = travail.chemin("donnee", "mdp.txt")
            os.remove(chemin)
            mettre_en_place(chemin, travail)
            if autre_utilisateur:
                os.chmod(travail.racine, 0o777)
                os.chmod(travail.donnee, 0o777)
            avant = etat(travail.racine)
            programme = (copie_pour_un_autre(binaire, travail.racine) if autre_utilisateur
                         else contextlib.nullcontext(binaire))
            with programme as programme:
                if programme is None:
                    print(f"{nom_cas} : partie sautée")
                    continue
                execution = jouer_entierement(
                    [programme, "--mot-de-passe"], CHANGEMENT, cwd=travail.racine, timeout=20,
                    preexec_fn=en_autre_utilisateur if autre_utilisateur else None)
            reussi &= verifier(nom_cas, (execution.returncode, execution.stdout, execution.stderr),
                               (1, b"", INUTILISABLE))
            reussi &= verifier(nom_cas + " : fichiers", etat(travail.racine), avant)
    return reussi


def lien_pendant_le_dialogue(binaire):
    """mdp.txt absent au lancement, puis un lien vers un fichier étranger posé
    pendant que le nouveau mot est demandé : le contrôle fait sous le verrou le
    refuse, le fichier étranger reste tel quel."""
    if not POSIX:
        return True
    with Travail("boutique-mdp-") as travail:
        os.remove(travail.chemin("donnee", "mdp.txt"))
        processus = subprocess.Popen([binaire, "--mot-de-passe"], cwd=travail.racine,
                                     stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                                     stderr=subprocess.PIPE)
        invite = processus.stdout.read(len(N.encode()))
        en_lien_etranger(travail.chemin("donnee", "mdp.txt"), travail)
        avant = etat(travail.racine)
        sortie, erreur = processus.communicate(b"abc\nabc\n", timeout=20)
        return verifier("lien posé pendant le dialogue",
                        (processus.returncode, invite + sortie, erreur, etat(travail.racine)),
                        (3, (N + C).encode(), INUTILISABLE, avant))


# La connexion devant un mdp.txt inutilisable : (nom, mise en place, POSIX
# seulement, ligne attendue sur la sortie d'erreur).
PROBLEME = "\t Problème ouverture fichier !\n".encode()
INDECODABLE = ("donnee/mdp.txt : aucun mot de passe lisible (un mot d'au plus 19 octets, puis le "
               "décalage).\n").encode()
CONNEXIONS_IMPOSSIBLES = [
    ("absent", lambda chemin, _: None, False, b"donnee/mdp.txt : No such file or directory\n"),
    ("dossier", lambda chemin, _: os.mkdir(chemin), False, b"donnee/mdp.txt : Is a directory\n"),
    ("tube", lambda chemin, _: os.mkfifo(chemin), True,
     b"donnee/mdp.txt : ce n'est pas un fichier ordinaire.\n"),
]
CONNEXIONS_IMPOSSIBLES += [(nom, en_contenu(contenu), False, INDECODABLE)
                           for nom, contenu in MDP_INUTILISABLES]


def connexion_impossible(binaire):
    reussi = True
    for nom, mettre_en_place, posix_seulement, message in CONNEXIONS_IMPOSSIBLES:
        if posix_seulement and not POSIX:
            continue
        nom_cas = f"connexion, mdp.txt {nom}"
        with Travail("boutique-mdp-") as travail:
            chemin = travail.chemin("donnee", "mdp.txt")
            os.remove(chemin)
            mettre_en_place(chemin, travail)
            avant = etat(travail.racine)
            execution = lancer(binaire, travail.racine, b"1\nPatron\n", arguments=())
            reussi &= verifier(nom_cas, (execution.returncode, execution.stderr,
                                         execution.stdout.endswith(INVITE_ACTUEL.encode() + PROBLEME)),
                               (0, message, True))
            reussi &= verifier(nom_cas + " : fichiers", etat(travail.racine), avant)
    return reussi


def mot_actuel_faux(binaire):
    with Travail("boutique-mdp-") as travail:
        avant = etat(travail.racine)
        execution = lancer(binaire, travail.racine, changement_mdp(b"Faux"))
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
    "renommage": "donnee/mdp.txt: Input/output error\n",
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
    # Le dossier pas mis sur disque après le renommage : le nouveau mot est
    # enregistré, et il le dit, mais le statut dit que rien n'est confirmé.
    with Travail("boutique-mdp-") as travail:
        execution = lancer(binaire, travail.racine, CHANGEMENT, environnement={
            "LD_PRELOAD": panne, "BOUTIQUE_PANNE": "dossier_eio", "BOUTIQUE_PANNE_FICHIER": "mdp.txt"})
        reussi &= verifier("panne dossier_eio",
                           (execution.returncode, execution.stdout, execution.stderr),
                           (3, SORTIE_CHANGEMENT,
                            "donnee/mdp.txt : enregistré, mais la mise sur disque n'a pas pu être "
                            "confirmée : Input/output error\n".encode()))
        reussi &= verifier("panne dossier_eio : nouveau mot",
                           connexion(binaire, travail.racine, b"Nouveau1"), True)
    return reussi


def main():
    binaire = os.path.abspath(sys.argv[1])
    reussi = premier_mot(binaire)
    reussi &= changement(binaire)
    reussi &= droits_et_proprietaire(binaire)
    reussi &= mot_actuel_faux(binaire)
    reussi &= refus_du_fichier(binaire)
    reussi &= lien_pendant_le_dialogue(binaire)
    reussi &= connexion_impossible(binaire)
    reussi &= interrompus(binaire)
    reussi &= donnee_pas_un_dossier(binaire)
    if len(sys.argv) > 2:
        reussi &= pannes(binaire, os.path.abspath(sys.argv[2]))
    if not reussi:
        sys.exit(1)
    print("boutique --mot-de-passe : toutes les vérifications réussies")


if __name__ == "__main__":
    main()
