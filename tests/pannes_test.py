#!/usr/bin/env python3
"""Pannes simulées par une bibliothèque préchargée (tests/pannes/panne.cpp).

Usage : pannes_test.py BINAIRE BIBLIOTHEQUE_PANNE

1. Chaque étape de la sauvegarde de chaque fichier, pour chaque session
   (client, responsable), et la relecture du fichier sous le verrou : statut 3,
   le fichier visé identique à l'octet près à celui de départ, aucun
   temporaire restant, le message d'erreur documenté, la confirmation de ce
   fichier absente, le reste de la sortie inchangé, l'autre fichier sauvegardé.
   La mise sur disque du dossier, une fois le fichier renommé, en échec :
   EIO est dit (« enregistré, mais ... »), confirmation affichée, statut 3 ;
   EINVAL et ENOTSUP (le système de fichiers ne sait pas) valent une réussite.
   Un changement de propriétaire refusé ne fait jamais échouer la sauvegarde.
2. Un fichier de données qui existe mais ne peut être lu au chargement
   (ouverture refusée, lecture en erreur) : la session continue avec la table
   vide, sa sauvegarde est refusée et le fichier n'est jamais écrasé ; l'autre
   table est enregistrée.
3. La sortie standard qui tombe en panne après les sauvegardes : statut 4,
   les sauvegardes tiennent ; une sauvegarde ratée en plus donne le statut 3.
4. Un fichier de données qui est un lien symbolique, en panne d'écriture au
   bout du lien : le message nomme le fichier de données, le lien reste un
   lien, la cible reste entière, aucun temporaire ne traîne.
5. Un renommage sur un fichier que le processus tient encore ouvert échoue,
   comme sur un partage SMB : chaque session enregistre quand même, suite
   illisible comprise (aucun fichier de données n'est ouvert au renommage).
6. Une table des montages donnée à la place de /proc/self/mountinfo : sur un
   partage monté avec une option qui ôte la relecture fraîche ou le verrou,
   une sauvegarde qui écrirait est refusée (statut 3, message, fichiers
   identiques) ; une session qui ne change rien, un montage sans option en
   cause ou celui d'un autre dispositif ne changent rien.
7. Le verrou des sauvegardes refusé à chacune de ses étapes (création de
   donnee/verrou, son ouverture quand il existe, la pose du verrou) avec
   ENOLCK, EOPNOTSUPP et EINVAL, ou donnee/verrou qui est un dossier, pour
   chaque session et pour --mot-de-passe : statut 3, chaque fichier à
   enregistrer identique à l'octet près, le message nomme donnee/verrou avec
   le texte du système, l'entrée n'est pas créée quand sa création échoue.
"""
import os
import re
import sys
import tempfile

from seances import (CLIENT, CONFIRMATIONS, RESPONSABLE, Travail, avant_sauvegardes, changement_mdp, entree_de,
                     etat, jouer, jouer_entierement, sans_confirmation, session_client, verifier)

SESSIONS = {
    "client": (CLIENT, {"client.txt": None}),
    "responsable": (RESPONSABLE, CONFIRMATIONS),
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
    "renommage": ("donnee/articles.txt: Input/output error\n",
                  "donnee/client.txt: Input/output error\n"),
    # Le fichier a été lu au chargement, mais sa relecture sous le verrou échoue.
    "relecture": ("donnee/articles.txt: Input/output error\n",
                  "donnee/client.txt: Input/output error\n"),
}

# Panne au chargement -> message du chargement.
CHARGEMENT = {
    "ouverture": "fopen: Permission denied\n",
    "lecture": "fopen: Input/output error\n",
}
REFUS = "donnee/{} : non enregistré, ce fichier n'a pas pu être lu au chargement.\n"
MANQUANT = b"fopen: No such file or directory\n"

# Sortie standard coupée après le renommage d'un fichier, avec ou sans une
# sauvegarde ratée (étape d'écriture) : (nom, entrée, fichier coupant la
# sortie, fichier en panne ou None, statut).
SORTIE_COUPEE = [
    ("responsable", RESPONSABLE, "client.txt", None, 4),
    ("client", CLIENT, "client.txt", None, 4),
    ("responsable, articles.txt en échec", RESPONSABLE, "client.txt", "articles.txt", 3),
    ("responsable, client.txt en échec", RESPONSABLE, "articles.txt", "client.txt", 3),
]
SORTIE_INUTILISABLE = b"\nSortie standard inutilisable : Input/output error\n"

# Étape en panne au bout du lien donnee/client.txt -> ../ailleurs/registre.txt.
LIEN = {
    "ecriture": "donnee/client.txt: No space left on device\n",
    "synchronisation": "donnee/client.txt: Input/output error\n",
    "renommage": "donnee/client.txt: Input/output error\n",
}


def lancer(binaire, entree, environnement, preparer=None):
    """Joue une session sur une copie de la fixture ; rend l'exécution et
    l'état du dossier de travail après elle."""
    with Travail("boutique-panne-") as travail:
        if preparer is not None:
            preparer(travail)
        execution = jouer(binaire, travail, entree, environnement)
        return execution, etat(travail.racine)


def retirer(fichier):
    return lambda travail: os.remove(travail.chemin("donnee", fichier))


def registre_ailleurs(travail):
    os.mkdir(travail.chemin("ailleurs"))
    os.rename(travail.chemin("donnee", "client.txt"), travail.chemin("ailleurs", "registre.txt"))
    os.symlink("../ailleurs/registre.txt", travail.chemin("donnee", "client.txt"))


def pannes_de_sauvegarde(binaire, panne, depart):
    reussi = True
    for session, (entree, confirmations) in SESSIONS.items():
        reference, sauves = lancer(binaire, entree, {})
        reussi &= verifier(f"{session} sans panne", (reference.returncode, reference.stderr), (0, b""))
        for fichier, confirmation in confirmations.items():
            cle = "donnee/" + fichier
            reussi &= verifier(f"{session} modifie {fichier}", sauves[cle] != depart[cle], True)
            for etape, messages in ETAPES.items():
                nom_cas = f"{session}, {fichier}, {etape}"
                execution, apres = lancer(binaire, entree, dict(panne, BOUTIQUE_PANNE=etape,
                                                               BOUTIQUE_PANNE_FICHIER=fichier))
                message = messages[0] if fichier == "articles.txt" else messages[1]
                sortie = reference.stdout
                if confirmation is not None:
                    sortie = sortie.replace(confirmation, b"")
                reussi &= verifier(nom_cas + " : statut", execution.returncode, 3)
                reussi &= verifier(nom_cas + " : erreur", execution.stderr, message.encode())
                reussi &= verifier(nom_cas + " : sortie", execution.stdout, sortie)
                reussi &= verifier(nom_cas + " : fichiers", apres, dict(sauves, **{cle: depart[cle]}))
    return reussi


# Mise sur disque du dossier après le renommage de ce fichier -> (statut,
# message ou None). Le fichier est déjà remplacé : sa confirmation paraît.
DOSSIER = {
    "dossier_eio": (3, "donnee/{} : enregistré, mais la mise sur disque n'a pas pu être confirmée : "
                       "Input/output error\n"),
    "dossier_einval": (0, None),  # le système de fichiers ne sait pas forcer un dossier
    "dossier_enotsup": (0, None),
}


def pannes_du_dossier(binaire, panne):
    reussi = True
    for session, (entree, confirmations) in SESSIONS.items():
        reference, sauves = lancer(binaire, entree, {})
        for fichier in confirmations:
            for etape, (statut, message) in DOSSIER.items():
                nom_cas = f"{session}, {fichier}, {etape}"
                execution, apres = lancer(binaire, entree, dict(panne, BOUTIQUE_PANNE=etape,
                                                               BOUTIQUE_PANNE_FICHIER=fichier))
                erreur = b"" if message is None else message.format(fichier).encode()
                reussi &= verifier(nom_cas + " : statut, erreur", (execution.returncode, execution.stderr),
                                   (statut, erreur))
                reussi &= verifier(nom_cas + " : sortie, confirmation comprise", execution.stdout,
                                   reference.stdout)
                reussi &= verifier(nom_cas + " : fichiers enregistrés", apres, sauves)
    return reussi


def donner_a_un_autre(travail):
    for fichier in ("articles.txt", "client.txt"):
        os.chown(travail.chemin("donnee", fichier), 1234, 5678)


def proprietaire_refuse(binaire, panne):
    """Le système refuse de rendre le fichier remplacé à son propriétaire (un
    autre utilisateur) : le fichier reste au sauveur, la sauvegarde réussit."""
    if os.geteuid() != 0:
        print("pannes : il faut être root pour donner un fichier à un autre, propriétaire sauté")
        return True
    reussi = True
    for session, (entree, _) in SESSIONS.items():
        reference, sauves = lancer(binaire, entree, {}, donner_a_un_autre)
        execution, apres = lancer(binaire, entree, dict(panne, BOUTIQUE_PANNE="proprietaire"),
                                  donner_a_un_autre)
        reussi &= verifier(f"{session}, propriétaire refusé : statut, sortie, erreur, fichiers",
                           (execution.returncode, execution.stdout, execution.stderr, apres),
                           (0, reference.stdout, b"", sauves))
    return reussi


def pannes_de_chargement(binaire, panne, depart):
    reussi = True
    for fichier in ("articles.txt", "client.txt"):
        cle = "donnee/" + fichier
        # Même session, le fichier manquant : même dialogue, et le fichier est créé.
        reference, sauves = lancer(binaire, RESPONSABLE, {}, retirer(fichier))
        reussi &= verifier(f"{fichier} manquant", (reference.returncode, reference.stderr), (0, MANQUANT))
        for etape, message in CHARGEMENT.items():
            nom_cas = f"{fichier} illisible au chargement ({etape})"
            execution, apres = lancer(binaire, RESPONSABLE, dict(panne, BOUTIQUE_PANNE=etape,
                                                                BOUTIQUE_PANNE_FICHIER=fichier))
            reussi &= verifier(nom_cas + " : statut", execution.returncode, 3)
            reussi &= verifier(nom_cas + " : erreur", execution.stderr,
                               (message + REFUS.format(fichier)).encode())
            reussi &= verifier(nom_cas + " : sortie", execution.stdout,
                               sans_confirmation(reference.stdout, fichier))
            reussi &= verifier(nom_cas + " : fichiers", apres, dict(sauves, **{cle: depart[cle]}))
    return reussi


def pannes_de_sortie(binaire, panne, depart):
    reussi = True
    references = {entree: lancer(binaire, entree, {}) for entree in (RESPONSABLE, CLIENT)}
    for nom, entree, coupure, en_panne, statut in SORTIE_COUPEE:
        nom_cas = f"sortie coupée après les sauvegardes, {nom}"
        reference, sauves = references[entree]
        environnement = dict(panne, BOUTIQUE_PANNE_SORTIE=coupure)
        erreur, attendus = SORTIE_INUTILISABLE, sauves
        if en_panne is not None:
            environnement.update(BOUTIQUE_PANNE="ecriture", BOUTIQUE_PANNE_FICHIER=en_panne)
            erreur = f"donnee/{en_panne}: No space left on device\n".encode() + erreur
            attendus = dict(sauves, **{"donnee/" + en_panne: depart["donnee/" + en_panne]})
        execution, apres = lancer(binaire, entree, environnement)
        reussi &= verifier(nom_cas + " : statut", execution.returncode, statut)
        reussi &= verifier(nom_cas + " : erreur", execution.stderr, erreur)
        reussi &= verifier(nom_cas + " : sortie", execution.stdout,
                           avant_sauvegardes(reference.stdout, entree))
        reussi &= verifier(nom_cas + " : fichiers", apres, attendus)
    return reussi


def pannes_au_bout_du_lien(binaire, panne):
    reference, sauves = lancer(binaire, RESPONSABLE, {}, registre_ailleurs)
    reussi = verifier("lien sans panne", (reference.returncode, reference.stderr), (0, b""))
    with Travail("boutique-panne-") as travail:
        registre_ailleurs(travail)
        avant = etat(travail.racine)
    reussi &= verifier("lien sans panne : cible enregistrée",
                       sauves["ailleurs/registre.txt"] != avant["ailleurs/registre.txt"], True)
    for etape, message in LIEN.items():
        nom_cas = f"lien, {etape} de la cible"
        execution, apres = lancer(binaire, RESPONSABLE, dict(panne, BOUTIQUE_PANNE=etape,
                                                            BOUTIQUE_PANNE_FICHIER="registre.txt"),
                                  registre_ailleurs)
        reussi &= verifier(nom_cas + " : statut", execution.returncode, 3)
        reussi &= verifier(nom_cas + " : erreur", execution.stderr, message.encode())
        reussi &= verifier(nom_cas + " : sortie", execution.stdout,
                           sans_confirmation(reference.stdout, "client.txt"))
        reussi &= verifier(nom_cas + " : fichiers", apres,
                           dict(sauves, **{"ailleurs/registre.txt": avant["ailleurs/registre.txt"]}))
    return reussi


def suite_illisible(travail):
    with open(travail.chemin("donnee", "client.txt"), "ab") as registre:
        registre.write(b"ligne illisible\n")


def fichiers_tenus(binaire, panne):
    reussi = True
    for session, (entree, _) in SESSIONS.items():
        for depart, preparer in (("fichiers lus entiers", None), ("registre suivi d'une ligne illisible",
                                                                  suite_illisible)):
            reference, sauves = lancer(binaire, entree, {}, preparer)
            execution, apres = lancer(binaire, entree, dict(panne, BOUTIQUE_PANNE="tenu"), preparer)
            reussi &= verifier(f"{session}, {depart}, renommage refusé sur un fichier tenu : statut, sortie, "
                               "erreur, fichiers", (execution.returncode, execution.stdout, execution.stderr, apres),
                               (reference.returncode, reference.stdout, reference.stderr, sauves))
    return reussi


PARTAGE = "donnee/{} : non enregistré, son dossier est un partage réseau monté avec l'option {} : "
LECTURE_ANCIENNE = PARTAGE + "la dernière version écrite par une autre machine pourrait ne pas y être relue.\n"
VERROU_LOCAL = PARTAGE + "le verrou des sauvegardes n'y arrête pas les autres machines.\n"
SANS_NOLEASE = ("donnee/{} : non enregistré, son dossier est un partage réseau monté sans l'option nolease : "
                "le verrou des sauvegardes n'y arrête pas les autres machines.\n")
FUSE = ("donnee/{} : non enregistré, son dossier est un montage FUSE (sshfs, smb:// d'un gestionnaire de "
        "fichiers...) : le verrou des sauvegardes n'y arrête pas les autres machines.\n")
# Le client 5 entre et repart sans rien acheter ni déduire : rien à écrire.
CLIENT_SANS_ACHAT = entree_de(session_client(5))
# (nom, session, type et options du montage du dossier de travail, message par fichier ou None).
MONTAGES = [
    ("NFS v4.2 nocto, client", CLIENT, "nfs4 serveur:/boutique rw,vers=4.2,nocto,local_lock=none",
     LECTURE_ANCIENNE.format("client.txt", "nocto")),
    ("NFS v3 nolock, responsable", RESPONSABLE,
     "nfs serveur:/boutique rw,vers=3,nolock,proto=tcp,local_lock=all",
     VERROU_LOCAL.format("articles.txt", "nolock") + VERROU_LOCAL.format("client.txt", "nolock")),
    ("NFS v4 local_lock=posix, client", CLIENT, "nfs4 serveur:/boutique rw,vers=4.1,local_lock=posix",
     VERROU_LOCAL.format("client.txt", "local_lock=posix")),
    ("SMB 3 cache=loose, responsable", RESPONSABLE, "cifs //serveur/boutique rw,vers=3.1.1,cache=loose",
     LECTURE_ANCIENNE.format("articles.txt", "cache=loose") + LECTURE_ANCIENNE.format("client.txt", "cache=loose")),
    ("SMB 3 nobrl, client", CLIENT, "smb3 //serveur/boutique rw,vers=3.1.1,cache=strict,nolease,nobrl",
     VERROU_LOCAL.format("client.txt", "nobrl")),
    ("SMB 3 avec baux, responsable", RESPONSABLE, "cifs //serveur/boutique rw,vers=3.1.1,cache=strict",
     SANS_NOLEASE.format("articles.txt") + SANS_NOLEASE.format("client.txt")),
    ("sshfs, client", CLIENT, "fuse.sshfs kiosque@serveur:/boutique rw,user_id=0,group_id=0",
     FUSE.format("client.txt")),
    ("smb:// d'un gestionnaire de fichiers, client", CLIENT, "fuse.gvfsd-fuse gvfsd-fuse rw,user_id=1000",
     FUSE.format("client.txt")),
    ("NFS v4.2 nocto, session sans changement", CLIENT_SANS_ACHAT, "nfs4 serveur:/boutique rw,vers=4.2,nocto", None),
    ("NFS v4.2 sans option en cause", CLIENT, "nfs4 serveur:/boutique rw,vers=4.2,lookupcache=none,local_lock=none",
     None),
    ("SMB 3 cache=strict nolease", RESPONSABLE, "cifs //serveur/boutique rw,vers=3.1.1,cache=strict,nolease", None),
]


def partages_en_cause(binaire, panne):
    # Les dossiers de travail sont créés dans le dossier temporaire : même dispositif.
    dispositif = os.stat(tempfile.gettempdir()).st_dev
    reussi = True
    with tempfile.TemporaryDirectory(prefix="boutique-montages-") as dossier:
        table = os.path.join(dossier, "mountinfo")
        for nom, entree, montage, message in MONTAGES:
            lignes = [
                # Un autre dispositif, monté avec une option en cause : sans effet.
                f"30 1 {os.major(dispositif) + 1}:{os.minor(dispositif)} / /ailleurs rw - nfs4 s:/a rw,nocto",
                f"40 30 {os.major(dispositif)}:{os.minor(dispositif)} / /boutique\\040partagée rw,relatime "
                f"shared:7 master:2 - {montage}",
            ]
            with open(table, "w", encoding="utf-8") as f:
                f.write("\n".join(lignes) + "\n")
            reference, sauves = lancer(binaire, entree, {})
            execution, apres = lancer(binaire, entree, dict(panne, BOUTIQUE_MONTAGES=table))
            if message is None:
                reussi &= verifier(f"montage {nom} : comme sans partage",
                                   (execution.returncode, execution.stdout, execution.stderr, apres),
                                   (reference.returncode, reference.stdout, reference.stderr, sauves))
                continue
            with Travail("boutique-panne-") as travail:
                depart = etat(travail.racine)
            sortie = reference.stdout
            for fichier, confirmation in CONFIRMATIONS.items():
                if ("donnee/" + fichier).encode() in message.encode():
                    sortie = sortie.replace(confirmation, b"")
            reussi &= verifier(f"montage {nom} : statut, sortie, erreur, fichiers identiques",
                               (execution.returncode, execution.stdout, execution.stderr, apres),
                               (3, sortie, message.encode(), depart))
    return reussi


# Étape du verrou en panne -> l'entrée existe-t-elle avant la session.
VERROU = {"verrou_creation": False, "verrou_ouverture": True, "verrou_pose": False}
ERREURS_DU_VERROU = {"ENOLCK": "No locks available", "EOPNOTSUPP": "Operation not supported",
                     "EINVAL": "Invalid argument"}
REFUS_DU_VERROU = "donnee/{} : non enregistré, le verrou donnee/verrou n'a pas pu être pris : {}\n"
# --mot-de-passe : le mot actuel, puis le nouveau deux fois ; sa confirmation.
MOT_DE_PASSE = (["--mot-de-passe"], changement_mdp())
ENREGISTRE_MDP = "Mot de passe enregistré dans donnee/mdp.txt.\n".encode()


def creer_l_entree(travail):
    os.close(os.open(travail.chemin("donnee", "verrou"), os.O_RDWR | os.O_CREAT, 0o666))


def entree_dossier(travail):
    os.mkdir(travail.chemin("donnee", "verrou"))


def un_verrou_impossible(binaire, nom_cas, arguments, entree, fichiers, environnement, preparer,
                         texte, entree_attendue):
    """Joue la session sans verrou possible ; vrai si rien n'est écrit et que
    le refus de chaque fichier de `fichiers` est dit."""
    with Travail("boutique-panne-") as travail:
        if preparer is not None:
            preparer(travail)
        avant = etat(travail.racine)
        execution = jouer_avec(binaire, arguments, travail, entree, environnement)
        apres = etat(travail.racine)
        presente = os.path.lexists(travail.chemin("donnee", "verrou"))
    erreur = "".join(REFUS_DU_VERROU.format(f, texte) for f in fichiers)
    reussi = verifier(nom_cas + " : statut, erreur", (execution.returncode, execution.stderr),
                      (3, erreur.encode()))
    reussi &= verifier(nom_cas + " : fichiers identiques", apres, avant)
    reussi &= verifier(nom_cas + " : entrée du verrou", presente, entree_attendue)
    return reussi, execution


def jouer_avec(binaire, arguments, travail, entree, environnement):
    """Joue une session de `binaire` avec ses `arguments` dans `travail`."""
    return jouer_entierement([binaire, *arguments], entree, cwd=travail.racine, timeout=20,
                             env=dict(os.environ, **environnement))


def pannes_du_verrou(binaire, panne):
    reussi = True
    sessions = [(nom, [], entree, list(confirmations)) for nom, (entree, confirmations) in SESSIONS.items()]
    sessions.append(("--mot-de-passe", *MOT_DE_PASSE, ["mdp.txt"]))
    for nom, arguments, entree, fichiers in sessions:
        with Travail("boutique-panne-") as travail:
            reference = jouer_avec(binaire, arguments, travail, entree, {})
        reussi &= verifier(f"{nom} sans panne", (reference.returncode, reference.stderr), (0, b""))
        sortie = reference.stdout
        for fichier in fichiers:
            sortie = sortie.replace(CONFIRMATIONS.get(fichier, ENREGISTRE_MDP), b"")
        cas = [(f"{etape}, {nom_erreur}", dict(panne, BOUTIQUE_PANNE=etape, BOUTIQUE_PANNE_ERRNO=nom_erreur),
                creer_l_entree if existe else None, texte, etape != "verrou_creation")
               for etape, existe in VERROU.items() for nom_erreur, texte in ERREURS_DU_VERROU.items()]
        cas.append(("donnee/verrou dossier", {}, entree_dossier, "Is a directory", True))
        for nom_cas, environnement, preparer, texte, entree_attendue in cas:
            nom_complet = f"{nom}, verrou impossible ({nom_cas})"
            bon, execution = un_verrou_impossible(binaire, nom_complet, arguments, entree, fichiers,
                                                  environnement, preparer, texte, entree_attendue)
            reussi &= bon
            reussi &= verifier(nom_complet + " : sortie", execution.stdout, sortie)
    return reussi


REMPLACE = ("donnee/{} : non enregistré, relu sous le verrou, ce fichier est encore une version déjà "
            "remplacée par une autre machine (partage réseau) ; rien n'est écrit.\n")


def versions_remplacees(binaire, panne):
    """La relecture sous le verrou trouve un fichier que plus aucun nom ne
    désigne (une version remplacée qu'un partage réseau montre encore) : deux
    fois, elle est réessayée et la session enregistre comme sans panne ; tout
    le temps, la sauvegarde de ce fichier échoue sans rien écrire."""
    reussi = True
    for session, (entree, confirmations) in SESSIONS.items():
        reference, sauves = lancer(binaire, entree, {})
        for fichier, confirmation in confirmations.items():
            cle = "donnee/" + fichier
            consigne = dict(panne, BOUTIQUE_PANNE="remplace", BOUTIQUE_PANNE_FICHIER=fichier)
            execution, apres = lancer(binaire, entree, dict(consigne, BOUTIQUE_PANNE_FOIS="2"))
            reussi &= verifier(f"{session}, {fichier} remplacé deux fois à la relecture : comme sans panne",
                               (execution.returncode, execution.stdout, execution.stderr, apres),
                               (reference.returncode, reference.stdout, reference.stderr, sauves))
            with Travail("boutique-panne-") as travail:
                depart = etat(travail.racine)
            execution, apres = lancer(binaire, entree, consigne)
            sortie = reference.stdout
            if confirmation is not None:
                sortie = sortie.replace(confirmation, b"")
            reussi &= verifier(f"{session}, {fichier} toujours remplacé à la relecture : statut, sortie, "
                               "erreur, fichier identique",
                               (execution.returncode, execution.stdout, execution.stderr, apres[cle]),
                               (3, sortie, REMPLACE.format(fichier).encode(), depart[cle]))
    return reussi


NOM_VIDE_ATTENTE = ("Enregistrement en attente : donnee/client.txt manque un instant sur le partage, son "
                    "remplacement est réessayé...\n").encode()
NOM_VIDE_GARDE = re.compile(rb"donnee/client\.txt : pas encore enregistr\xc3\xa9, ce nom est rest\xc3\xa9 vide et "
                            rb"ne se remplace pas : Permission denied ; la nouvelle version reste dans "
                            rb"donnee/(client\.txt\.tmp-[0-9a-f]{8}) et la prochaine sauvegarde la mettra en place\.\n")


def noms_vides(binaire, panne):
    """Le renommage efface la cible puis échoue, comme les deux pas d'un client
    SMB : réessayé, il finit par réussir (la session est celle d'une
    sauvegarde sans panne) ; toujours refusé, le nom reste vide, le temporaire
    est gardé et la session suivante le met en place avant d'y écrire : aucun
    crédit n'est perdu."""
    reussi = True
    reference, sauves = lancer(binaire, CLIENT, {})
    for session, (entree, _) in SESSIONS.items():
        attendu, fichiers = lancer(binaire, entree, {})
        execution, apres = lancer(binaire, entree, dict(panne, BOUTIQUE_PANNE="nom_vide",
                                                        BOUTIQUE_PANNE_FICHIER="client.txt",
                                                        BOUTIQUE_PANNE_FOIS="2"))
        reussi &= verifier(f"{session}, nom vide deux fois : statut, sortie, erreur, fichiers",
                           (execution.returncode, execution.stdout, execution.stderr, apres),
                           (attendu.returncode, attendu.stdout, attendu.stderr, fichiers))
    with Travail("boutique-panne-") as travail:
        execution = jouer(binaire, travail, CLIENT, dict(panne, BOUTIQUE_PANNE="nom_vide",
                                                         BOUTIQUE_PANNE_FICHIER="client.txt",
                                                         BOUTIQUE_PANNE_FOIS="1000"))
        garde = NOM_VIDE_GARDE.fullmatch(execution.stderr.removeprefix(NOM_VIDE_ATTENTE))
        reussi &= verifier("client, nom toujours vide : statut, attente dite, temporaire dit",
                           (execution.returncode, execution.stderr.startswith(NOM_VIDE_ATTENTE), garde is not None),
                           (3, True, True))
        entrees = sorted(e for e in os.listdir(travail.chemin("donnee")) if e != "verrou")
        reussi &= verifier("client, nom toujours vide : le temporaire gardé, entier", (entrees, lire_fichier(
            travail.chemin("donnee", garde.group(1).decode())) if garde else None),
            (["articles.txt", garde.group(1).decode() if garde else "?", "mdp.txt"],
             sauves["donnee/client.txt"]))
        suivante = jouer(binaire, travail, RESPONSABLE, {})
        entrees = sorted(e for e in os.listdir(travail.chemin("donnee")) if e != "verrou")
        reussi &= verifier("responsable après le nom vide : statut, registre mis en place et complété",
                           (suivante.returncode, entrees, lire_fichier(travail.chemin("donnee", "client.txt"))),
                           (0, ["articles.txt", "client.txt", "mdp.txt"],
                            sauves["donnee/client.txt"] + b"40 0.00 0\n"))
    return reussi


OCCUPE_SAUVEGARDE = "donnee/client.txt est ouvert par un autre programme : fermez-le, l'enregistrement se fera.\n".encode()
OCCUPE_LECTURE = "donnee/client.txt est ouvert par un autre programme : fermez-le, la lecture se fera.\n".encode()
TOUJOURS_OCCUPE = ("donnee/client.txt : toujours illisible (Device or resource busy) ; la session s'arrête sans "
                   "rien changer, relancez-la dans un moment.\n").encode()


def fichiers_occupes(binaire, panne):
    """Un fichier que le système dit occupé (EBUSY, un autre programme qui le
    tient), en temps virtuel : à la sauvegarde, attendu (un message qui le
    nomme, une fois) puis enregistré, le crédit gardé ; au chargement, attendu
    puis chargé, ou, occupé au-delà de l'attente, la session finie au statut 3
    sans rien écrire, jamais « Client non trouvé »."""
    reussi = True
    virtuel = dict(panne, BOUTIQUE_TEMPS_VIRTUEL="1", BOUTIQUE_PANNE_FICHIER="client.txt")
    for session, (entree, _) in SESSIONS.items():
        attendu, fichiers = lancer(binaire, entree, {})
        execution, apres = lancer(binaire, entree, dict(virtuel, BOUTIQUE_PANNE="occupe", BOUTIQUE_PANNE_FOIS="5"))
        reussi &= verifier(f"{session}, registre occupé cinq fois à la sauvegarde : statut, sortie, erreur, fichiers",
                           (execution.returncode, execution.stdout, execution.stderr, apres),
                           (attendu.returncode, attendu.stdout, attendu.stderr + OCCUPE_SAUVEGARDE, fichiers))
        execution, apres = lancer(binaire, entree, dict(virtuel, BOUTIQUE_PANNE="occupe_lecture",
                                                        BOUTIQUE_PANNE_FOIS="20"))
        reussi &= verifier(f"{session}, registre occupé au chargement, puis libre : statut, sortie, erreur, fichiers",
                           (execution.returncode, execution.stdout, execution.stderr, apres),
                           (attendu.returncode, attendu.stdout, OCCUPE_LECTURE + attendu.stderr, fichiers))
    with Travail("boutique-panne-") as travail:
        avant = etat(travail.racine)
        execution = jouer(binaire, travail, CLIENT, dict(virtuel, BOUTIQUE_PANNE="occupe_lecture",
                                                         BOUTIQUE_PANNE_FOIS="100000"))
        reussi &= verifier("client, registre toujours occupé au chargement : statut, erreur, rien d'écrit",
                           (execution.returncode, execution.stderr, b"Client non trouv" in execution.stdout,
                            etat(travail.racine)),
                           (3, OCCUPE_LECTURE + TOUJOURS_OCCUPE, False, avant))
    return reussi


ENREGISTREMENT_EN_ATTENTE = "Enregistrement en attente : une autre session enregistre en ce moment...\n".encode()
CHARGEMENT_EN_ATTENTE = "Chargement en attente : une autre session enregistre en ce moment...\n".encode()
POSTE_ETEINT = ("Toujours en attente au bout d'une minute : un autre comptoir a peut-être été éteint pendant qu'il "
                "enregistrait. Rallumez-le, ou libérez son verrou sur le serveur du partage (guide, annexe A, « Un "
                "comptoir éteint pendant qu'il enregistre ») ; la session reprendra d'elle-même.\n").encode()


def creer_verrou(travail):
    open(travail.chemin("donnee", "verrou"), "wb").close()


def verrous_tenus_longtemps(binaire, panne):
    """Un verrou qu'une autre machine tient longtemps, en temps virtuel, sur
    un partage NFS (la table des montages imitée) : le message d'attente au
    bout d'une seconde, celui du poste peut-être éteint au bout d'une minute,
    chacun une fois ; l'attente continue, et la session, le verrou enfin
    libre, finit comme seule. Sur un disque local, pas de poste éteint :
    le seul message d'attente."""
    reussi = True
    dispositif = os.stat(tempfile.gettempdir()).st_dev
    with tempfile.TemporaryDirectory(prefix="boutique-montages-") as dossier:
        table = os.path.join(dossier, "mountinfo")
        with open(table, "w", encoding="utf-8") as f:
            f.write(f"40 1 {os.major(dispositif)}:{os.minor(dispositif)} / /boutique rw - nfs4 serveur:/boutique "
                    "rw,vers=4.2\n")
        # 4000 essais : plus d'une minute de pauses de 20 ms au plus.
        virtuel = dict(panne, BOUTIQUE_TEMPS_VIRTUEL="1", BOUTIQUE_PANNE_FOIS="4000")
        for session, (entree, _) in SESSIONS.items():
            attendu, fichiers = lancer(binaire, entree, {}, creer_verrou)
            for genre, montages, avant, apres in (
                    ("verrou_exclusif_tenu", table, b"", ENREGISTREMENT_EN_ATTENTE + POSTE_ETEINT),
                    ("verrou_partage_tenu", table, CHARGEMENT_EN_ATTENTE + POSTE_ETEINT, b""),
                    ("verrou_exclusif_tenu", None, b"", ENREGISTREMENT_EN_ATTENTE)):
                environnement = dict(virtuel, BOUTIQUE_PANNE=genre)
                if montages is not None:
                    environnement["BOUTIQUE_MONTAGES"] = montages
                execution, etat_apres = lancer(binaire, entree, environnement, creer_verrou)
                lieu = "partage" if montages else "disque local"
                reussi &= verifier(f"{session}, {genre} plus d'une minute, {lieu} : statut, sortie, erreur, fichiers",
                                   (execution.returncode, execution.stdout, execution.stderr, etat_apres),
                                   (attendu.returncode, attendu.stdout, avant + attendu.stderr + apres, fichiers))
    return reussi


def lire_fichier(chemin):
    with open(chemin, "rb") as f:
        return f.read()


def main():
    binaire, bibliotheque = os.path.abspath(sys.argv[1]), os.path.abspath(sys.argv[2])
    panne = {"LD_PRELOAD": bibliotheque}
    with Travail("boutique-panne-") as travail:
        depart = etat(travail.racine)
    # La bibliothèque chargée sans consigne ne change rien.
    reussi = True
    for nom, entree in (("client", CLIENT), ("responsable", RESPONSABLE)):
        seul, fichiers_seul = lancer(binaire, entree, {})
        avec, fichiers_avec = lancer(binaire, entree, panne)
        reussi &= verifier(f"{nom}, bibliothèque sans consigne", (avec.returncode, avec.stdout,
                          avec.stderr, fichiers_avec), (seul.returncode, seul.stdout, seul.stderr,
                                                        fichiers_seul))
    reussi &= pannes_de_sauvegarde(binaire, panne, depart)
    reussi &= pannes_du_dossier(binaire, panne)
    reussi &= proprietaire_refuse(binaire, panne)
    reussi &= pannes_de_chargement(binaire, panne, depart)
    reussi &= pannes_de_sortie(binaire, panne, depart)
    reussi &= pannes_au_bout_du_lien(binaire, panne)
    reussi &= fichiers_tenus(binaire, panne)
    reussi &= partages_en_cause(binaire, panne)
    reussi &= pannes_du_verrou(binaire, panne)
    reussi &= versions_remplacees(binaire, panne)
    reussi &= noms_vides(binaire, panne)
    reussi &= fichiers_occupes(binaire, panne)
    reussi &= verrous_tenus_longtemps(binaire, panne)
    print("pannes : tout est conforme" if reussi else "pannes : des cas ont échoué")
    return 0 if reussi else 1


if __name__ == "__main__":
    sys.exit(main())
