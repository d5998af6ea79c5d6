#!/usr/bin/env python3
"""Le système autour du programme se comporte mal, sans bibliothèque préchargée.

Usage : systeme_test.py BINAIRE

1. Fichiers spéciaux à la place d'un fichier de données (dossier, tube, lien
   vers /dev/zero, boucle de liens, socket) : pas d'attente, message au chargement,
   la session continue, la sauvegarde de cette table est refusée, rien n'est
   effacé ; mdp.txt spécial vaut un mdp.txt manquant, sa raison dite.
2. Limite de taille des fichiers (RLIMIT_FSIZE) plus petite que la suite
   conservée du catalogue : la sauvegarde échoue proprement, sans SIGXFSZ.
3. Sortie standard inutilisable : /dev/full, tube fermé avant le départ, tube
   fermé juste avant les sauvegardes, --help et --version vers /dev/full ou un
   tube fermé ; une sortie non bloquante pleine, elle, fait seulement attendre,
   comme une entrée non bloquante encore vide.
4. Liens symboliques : un lien, une chaîne de deux, un lien pendant ; la
   cible est mise à jour (ou créée), les liens restent des liens. Un fichier
   d'un autre utilisateur et d'un autre groupe (en root) les garde ; enregistré
   par un compte membre de son groupe, il garde au moins le groupe.
5. Signal reçu pendant que le départ attend le verrou d'un dossier, tenu par
   le test (l'entrée verrou de donnee/, ou, le registre lié hors de donnee/,
   celle du dossier de sa cible), pendant les essais de la première seconde
   ou dans l'attente du noyau : l'attente ne retient aucun signal, le
   programme est terminé aussitôt et rien n'est écrit, les verrous de toutes
   les sauvegardes étant pris avant la première.
   Le même départ sous un masque de signaux hérité (SIGALRM bloqué ou
   ignoré, tous les signaux autres que de fin bloqués) : le message d'attente
   paraît au bout d'une seconde, puis la sauvegarde se fait.
6. Langue des textes du système (locales fr_FR construites par localedef) :
   « fopen: ... » en français sous une locale française UTF-8, en anglais sous
   un autre codage ou une locale inconnue ; la sortie standard ne change pas.
Chaque session a un délai : un programme qui attend sans fin échoue au lieu de bloquer.
"""
import fcntl
import os
import resource
import signal
import stat
import subprocess
import sys
import tempfile
import time

from seances import (CLIENT, ENTREE_VERROU, RESPONSABLE, Travail, ajout_article, avant_sauvegardes,
                     borner_fichiers, catalogue, copie_pour_un_autre, en_socket, entree_de, etat, jouer,
                     lire_jusqu_a, sans_confirmation, session_responsable, verifier)

DELAI = 10
MANQUANT = b"fopen: No such file or directory\n"
REFUS = "donnee/{} : non enregistré, ce fichier n'a pas pu être lu au chargement.\n"
PAS_ORDINAIRE = "donnee/{} : ce n'est pas un fichier ordinaire.\n"


# --- 1. Fichiers spéciaux --------------------------------------------------

def en_dossier(chemin):
    os.mkdir(chemin)
    with open(os.path.join(chemin, "garde.txt"), "wb") as f:
        f.write(b"rien ne doit effacer ceci\n")


def en_boucle(chemin):
    # client.txt -> boucle.txt -> client.txt
    os.symlink("boucle.txt", chemin)
    os.symlink(os.path.basename(chemin), os.path.join(os.path.dirname(chemin), "boucle.txt"))


# Nature du fichier -> (mise en place à la place du fichier, message du chargement).
SPECIAUX = {
    "dossier": (en_dossier, "fopen: Is a directory\n"),
    "tube": (os.mkfifo, PAS_ORDINAIRE),
    "lien vers /dev/zero": (lambda chemin: os.symlink("/dev/zero", chemin), PAS_ORDINAIRE),
    "boucle de liens": (en_boucle, "fopen: Too many levels of symbolic links\n"),
    "socket": (en_socket, PAS_ORDINAIRE),
}


def dev_zero():
    mode = os.lstat("/dev/zero").st_mode
    return stat.S_ISCHR(mode), os.path.lexists("/dev/zero.tmp")


def fichiers_speciaux(binaire):
    reussi = True
    zero_avant = dev_zero()
    for fichier in ("articles.txt", "client.txt"):
        autre = "donnee/" + ("client.txt" if fichier == "articles.txt" else "articles.txt")
        # Même session, le fichier manquant : même dialogue, l'autre fichier enregistré.
        with Travail("boutique-systeme-") as travail:
            os.remove(travail.chemin("donnee", fichier))
            reference = jouer(binaire, travail, RESPONSABLE, delai=DELAI)
            sauve = etat(travail.racine)[autre]
        reussi &= verifier(f"{fichier} manquant", (reference.returncode, reference.stderr), (0, MANQUANT))
        for nature, (mettre_en_place, message) in SPECIAUX.items():
            nom_cas = f"{fichier} : {nature}"
            with Travail("boutique-systeme-") as travail:
                chemin = travail.chemin("donnee", fichier)
                os.remove(chemin)
                mettre_en_place(chemin)
                avant = etat(travail.racine)
                execution = jouer(binaire, travail, RESPONSABLE, delai=DELAI)
                apres = etat(travail.racine)
            reussi &= verifier(nom_cas + " : statut", execution.returncode, 3)
            reussi &= verifier(nom_cas + " : erreur", execution.stderr,
                               (message.format(fichier) + REFUS.format(fichier)).encode())
            reussi &= verifier(nom_cas + " : sortie", execution.stdout,
                               sans_confirmation(reference.stdout, fichier))
            reussi &= verifier(nom_cas + " : fichiers", apres, dict(avant, **{autre: sauve}))
    reussi &= verifier("/dev/zero intact (périphérique, aucun temporaire à côté)", dev_zero(), zero_avant)

    # mdp.txt spécial : comme un mdp.txt manquant, sa raison dite sur la sortie d'erreur.
    with Travail("boutique-systeme-") as travail:
        os.remove(travail.chemin("donnee", "mdp.txt"))
        reference = jouer(binaire, travail, b"1\nPatron\n", delai=DELAI)
    reussi &= verifier("mdp.txt manquant", (reference.returncode,
                       reference.stdout.endswith(b"\t Probl\xc3\xa8me ouverture fichier !\n")), (0, True))
    pas_ordinaire = b"donnee/mdp.txt : ce n'est pas un fichier ordinaire.\n"
    for nature, mettre_en_place, erreur in (
            ("dossier", en_dossier, b"donnee/mdp.txt : Is a directory\n"),
            ("tube", os.mkfifo, pas_ordinaire), ("socket", en_socket, pas_ordinaire),
            ("lien vers /dev/zero", SPECIAUX["lien vers /dev/zero"][0], pas_ordinaire)):
        nom_cas = f"mdp.txt : {nature}"
        with Travail("boutique-systeme-") as travail:
            os.remove(travail.chemin("donnee", "mdp.txt"))
            mettre_en_place(travail.chemin("donnee", "mdp.txt"))
            avant = etat(travail.racine)
            execution = jouer(binaire, travail, b"1\nPatron\n", delai=DELAI)
            apres = etat(travail.racine)
        reussi &= verifier(nom_cas, (execution.returncode, execution.stdout, execution.stderr),
                           (reference.returncode, reference.stdout, erreur))
        reussi &= verifier(nom_cas + " : fichiers", apres, avant)
    return reussi


# --- 2. Limite de taille des fichiers -----------------------------------------

LIMITE = 64 << 10
# Deux articles, puis une ligne illisible : elle et tout ce qui la suit (quatre
# fois la limite) sont la suite conservée, que la sauvegarde recopie.
SUITE = b"ligne illisible, gardee telle quelle\n" + b"0123456789abcde\n" * (4 * LIMITE // 16)
CATALOGUE = catalogue((12, 1.5, 2, 3), (7, 1.5, 2, 3.25)) + SUITE


def limiter_taille():
    resource.setrlimit(resource.RLIMIT_FSIZE, (LIMITE, LIMITE))


def limite_de_taille(binaire):
    resultats = []
    for limite in (borner_fichiers, limiter_taille):
        with Travail("boutique-systeme-") as travail:
            with open(travail.chemin("donnee", "articles.txt"), "wb") as f:
                f.write(CATALOGUE)
            execution = jouer(binaire, travail, RESPONSABLE, delai=DELAI, preexec_fn=limite)
            resultats.append((execution, etat(travail.racine)))
    (reference, sauves), (execution, apres) = resultats
    nom_cas = "limite de taille sous la suite conservée"
    reussi = verifier("catalogue à suite conservée, sans limite : statut", reference.returncode, 0)
    reussi &= verifier("catalogue à suite conservée, sans limite : suite gardée",
                       sauves["donnee/articles.txt"].endswith(SUITE), True)
    reussi &= verifier(nom_cas + " : statut (3, pas SIGXFSZ)", execution.returncode, 3)
    reussi &= verifier(nom_cas + " : erreur", execution.stderr,
                       reference.stderr + b"donnee/articles.txt: File too large\n")
    reussi &= verifier(nom_cas + " : sortie", execution.stdout,
                       sans_confirmation(reference.stdout, "articles.txt"))
    reussi &= verifier(nom_cas + " : fichiers", apres, dict(sauves, **{"donnee/articles.txt": CATALOGUE}))
    return reussi


# --- 3. Sortie standard inutilisable ------------------------------------------

INTERROMPUE = "\nSortie standard inutilisable : {} ; session interrompue, aucune modification enregistrée.\n"
APRES_SAUVEGARDES = "\nSortie standard inutilisable : {}\n"
MENU = "Vous choisissez: ".encode()
DEPART_CLIENT = "Voulez-vous déduire de votre cagnotte avant de quitter ? (1 pour Oui, 0 pour Non) : ".encode()

# (nom, entrée jusqu'à l'invite, invite, nombre d'invites à attendre, reste de
# l'entrée, statut, message) : la sortie est fermée une fois l'invite lue.
TUBES = [
    ("responsable, tube fermé au premier menu", RESPONSABLE[:9], MENU, 1, RESPONSABLE[9:], 2, INTERROMPUE),
    ("client, tube fermé au premier menu", CLIENT[:12], MENU, 1, CLIENT[12:], 2, INTERROMPUE),
    ("responsable, tube fermé au dernier menu", RESPONSABLE[:-3], MENU, 3, RESPONSABLE[-3:], 4,
     APRES_SAUVEGARDES),
    ("client, tube fermé à la question du départ", CLIENT[:-2], DEPART_CLIENT, 1, CLIENT[-2:], 4,
     APRES_SAUVEGARDES),
]


def sortie_pleine():
    return os.open("/dev/full", os.O_WRONLY)


def tube_ferme():
    """Un tube dont le bout de lecture est déjà fermé : toute écriture rend EPIPE."""
    lecture, ecriture = os.pipe()
    os.close(lecture)
    return ecriture


def option_vers(binaire, option, ouvrir_sortie, environnement=None):
    """Lance `binaire option` avec pour sortie standard le descripteur que rend ouvrir_sortie()."""
    sortie = ouvrir_sortie()
    try:
        return subprocess.run([binaire, option], stdin=subprocess.DEVNULL, stdout=sortie,
                              stderr=subprocess.PIPE, timeout=DELAI,
                              env=dict(os.environ, **(environnement or {})))
    finally:
        os.close(sortie)


def sortie_standard(binaire):
    reussi = True
    references = {}
    for entree in (RESPONSABLE, CLIENT):
        with Travail("boutique-systeme-") as travail:
            depart = etat(travail.racine)
            execution = jouer(binaire, travail, entree, delai=DELAI)
            references[entree] = (execution, depart, etat(travail.racine))
        reussi &= verifier("référence", (execution.returncode, execution.stderr), (0, b""))

    for nom, entree in (("responsable", RESPONSABLE), ("client", CLIENT)):
        nom_cas = f"{nom}, sortie vers /dev/full"
        with Travail("boutique-systeme-") as travail, open("/dev/full", "wb") as plein:
            execution = jouer(binaire, travail, entree, delai=DELAI, stdout=plein)
            apres = etat(travail.racine)
        reussi &= verifier(nom_cas + " : statut", execution.returncode, 2)
        reussi &= verifier(nom_cas + " : erreur", execution.stderr,
                           INTERROMPUE.format("No space left on device").encode())
        reussi &= verifier(nom_cas + " : fichiers", apres, references[entree][1])

    # --help et --version n'ont rien à enregistrer : la sortie perdue est dite,
    # statut 4 ; un tube fermé ne les tue pas (SIGPIPE est ignoré dès le départ).
    for option in ("--help", "--version"):
        for nom_sortie, ouvrir_sortie, texte in (("/dev/full", sortie_pleine, "No space left on device"),
                                                 ("un tube fermé", tube_ferme, "Broken pipe")):
            execution = option_vers(binaire, option, ouvrir_sortie)
            reussi &= verifier(f"{option} vers {nom_sortie}", (execution.returncode, execution.stderr),
                               (4, APRES_SAUVEGARDES.format(texte).encode()))

    for nom_cas, debut, invite, nombre, reste, statut, message in TUBES:
        entree = debut + reste
        reference, depart, sauves = references[entree]
        with Travail("boutique-systeme-") as travail:
            processus = subprocess.Popen([binaire], cwd=travail.racine, stdin=subprocess.PIPE,
                                         stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                                         preexec_fn=borner_fichiers)
            processus.stdin.write(debut)
            processus.stdin.flush()
            lu, _ = lire_jusqu_a(processus.stdout, lambda lu: lu.count(invite) >= nombre, DELAI,
                                 processus)
            processus.stdout.close()
            processus.stdout = None
            try:
                processus.stdin.write(reste)
                processus.stdin.close()
            except BrokenPipeError:
                pass
            processus.stdin = None
            try:
                erreur = processus.communicate(timeout=DELAI)[1]
            except subprocess.TimeoutExpired:
                processus.kill()
                erreur = processus.communicate()[1]
            apres = etat(travail.racine)
        attendus = depart if statut == 2 else sauves
        reussi &= verifier(nom_cas + " : sortie lue jusqu'à l'invite",
                           reference.stdout.startswith(lu) and lu.count(invite) == nombre, True)
        reussi &= verifier(nom_cas + " : statut", processus.returncode, statut)
        reussi &= verifier(nom_cas + " : erreur", erreur, message.format("Broken pipe").encode())
        reussi &= verifier(nom_cas + " : fichiers", apres, attendus)
    return reussi


# --- 4. Liens symboliques -----------------------------------------------------

def lien_simple(travail):
    os.mkdir(travail.chemin("ailleurs"))
    os.rename(travail.chemin("donnee", "client.txt"), travail.chemin("ailleurs", "registre.txt"))
    os.symlink("../ailleurs/registre.txt", travail.chemin("donnee", "client.txt"))


def chaine_de_deux(travail):
    # donnee/client.txt -> ../relais/client.txt -> /.../ailleurs/registre.txt (absolu)
    os.mkdir(travail.chemin("ailleurs"))
    os.mkdir(travail.chemin("relais"))
    os.rename(travail.chemin("donnee", "client.txt"), travail.chemin("ailleurs", "registre.txt"))
    os.symlink(travail.chemin("ailleurs", "registre.txt"), travail.chemin("relais", "client.txt"))
    os.symlink("../relais/client.txt", travail.chemin("donnee", "client.txt"))


def lien_pendant(travail):
    os.mkdir(travail.chemin("ailleurs"))
    os.remove(travail.chemin("donnee", "client.txt"))
    os.symlink("../ailleurs/registre.txt", travail.chemin("donnee", "client.txt"))


def lien_par_un_autre_chemin(travail):
    os.rename(travail.chemin("donnee", "client.txt"), travail.chemin("donnee", "registre.txt"))
    os.symlink("../donnee/registre.txt", travail.chemin("donnee", "client.txt"))


def catalogue_lie(travail):
    os.mkdir(travail.chemin("ailleurs"))
    os.rename(travail.chemin("donnee", "articles.txt"), travail.chemin("ailleurs", "catalogue.txt"))
    os.symlink("../ailleurs/catalogue.txt", travail.chemin("donnee", "articles.txt"))


# (nom, mise en place, fichier de données, sa cible, cible absente au départ)
LIENS = [
    ("un lien", lien_simple, "client.txt", "ailleurs/registre.txt", False),
    ("chaîne de deux liens", chaine_de_deux, "client.txt", "ailleurs/registre.txt", False),
    ("lien pendant", lien_pendant, "client.txt", "ailleurs/registre.txt", True),
    ("catalogue lié", catalogue_lie, "articles.txt", "ailleurs/catalogue.txt", False),
    # Le même dossier que le catalogue par un autre chemin : un seul verrou pour
    # les deux sauvegardes, que la session ne s'attend pas elle-même.
    ("registre lié dans donnee/ par ../donnee/", lien_par_un_autre_chemin, "client.txt",
     "donnee/registre.txt", False),
]


def sortie_non_bloquante(binaire):
    """Une sortie standard héritée non bloquante, un tube plein que le lecteur
    ne vide que lentement : la session attend, rien ne se perd, statut 0."""
    entree = b"1\nPatron\n" + b"1\n" * 400 + b"11\n"
    with Travail("boutique-systeme-") as travail:
        attendu = jouer(binaire, travail, entree, delai=DELAI)
    lecture, ecriture = os.pipe()
    os.set_blocking(ecriture, False)
    with Travail("boutique-systeme-") as travail:
        processus = subprocess.Popen([binaire], cwd=travail.racine, stdin=subprocess.PIPE,
                                     stdout=ecriture, stderr=subprocess.PIPE)
        os.close(ecriture)
        processus.stdin.write(entree)
        processus.stdin.close()
        time.sleep(0.2)  # le tube se remplit : les écritures rendent EAGAIN
        recu = b""
        while bloc := os.read(lecture, 1 << 16):
            recu += bloc
        os.close(lecture)
        erreur = processus.stderr.read()
        statut = processus.wait(timeout=DELAI)
    return verifier("sortie non bloquante pleine", (statut, erreur, recu),
                    (0, b"", attendu.stdout))


def entree_non_bloquante(binaire):
    """Une entrée standard héritée non bloquante, un tube où la session n'arrive
    qu'une demi-seconde après le lancement : le programme attend, comme avec
    une entrée bloquante, au lieu de conclure à la fin de l'entrée."""
    with Travail("boutique-systeme-") as travail:
        attendu = jouer(binaire, travail, RESPONSABLE, delai=DELAI)
        attendus = etat(travail.racine)
    lecture, ecriture = os.pipe()
    os.set_blocking(lecture, False)
    with Travail("boutique-systeme-") as travail:
        processus = subprocess.Popen([binaire], cwd=travail.racine, stdin=lecture,
                                     stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                                     preexec_fn=borner_fichiers)
        os.close(lecture)
        time.sleep(0.5)
        try:
            os.write(ecriture, RESPONSABLE)
        except BrokenPipeError:
            pass  # le programme a déjà fini : le statut et la sortie le diront
        os.close(ecriture)
        try:
            sortie, erreur = processus.communicate(timeout=DELAI)
        except subprocess.TimeoutExpired:
            processus.kill()
            sortie, erreur = processus.communicate()
        apres = etat(travail.racine)
    return verifier("entrée non bloquante, session écrite après 0,5 s",
                    (processus.returncode, erreur, sortie, apres),
                    (0, b"", attendu.stdout, attendus))


# --- Propriétaire des fichiers remplacés ----------------------------------------

AUTRE_UTILISATEUR, AUTRE_GROUPE = 1234, 5678


def proprietaire_garde(binaire):
    """Un fichier de données d'un autre utilisateur et d'un autre groupe, et de
    droits 0640 : le fichier qui le remplace garde les trois. Il faut être root
    pour donner un fichier à un autre ; sinon la partie est sautée."""
    if os.geteuid() != 0:
        print("propriétaire : il faut être root pour donner un fichier à un autre, partie sautée")
        return True
    reussi = True
    for nom, entree, fichiers in (("responsable", RESPONSABLE, ("articles.txt", "client.txt")),
                                  ("client", CLIENT, ("client.txt",))):
        with Travail("boutique-systeme-") as travail:
            avant = etat(travail.racine)
            for fichier in fichiers:
                chemin = travail.chemin("donnee", fichier)
                os.chown(chemin, AUTRE_UTILISATEUR, AUTRE_GROUPE)
                os.chmod(chemin, 0o640)
            execution = jouer(binaire, travail, entree, delai=DELAI)
            apres = etat(travail.racine)
            for fichier in fichiers:
                etat_fichier = os.stat(travail.chemin("donnee", fichier))
                cle = "donnee/" + fichier
                reussi &= verifier(f"propriétaire, {nom}, {fichier} : réécrit", apres[cle] != avant[cle], True)
                reussi &= verifier(f"propriétaire, {nom}, {fichier} : utilisateur, groupe, droits",
                                   (etat_fichier.st_uid, etat_fichier.st_gid, etat_fichier.st_mode & 0o7777),
                                   (AUTRE_UTILISATEUR, AUTRE_GROUPE, 0o640))
        reussi &= verifier(f"propriétaire, {nom} : statut, erreur", (execution.returncode, execution.stderr),
                           (0, b""))
    reussi &= groupe_garde_par_un_membre(binaire)
    return reussi


GROUPE_BOUTIQUE, CAISSE = 2000, 1234

# Un registre de root et du groupe de la boutique, enregistré par un compte de
# caisse qui n'est pas root : (nom, groupes de la caisse, droits du registre,
# propriétaire et groupe attendus). Membre du groupe, il garde le groupe ;
# sinon le fichier reste au sauveur. Les droits restent dans les deux cas.
GROUPES = [
    ("caisse membre du groupe", [GROUPE_BOUTIQUE], 0o660, (CAISSE, GROUPE_BOUTIQUE)),
    ("caisse hors du groupe", [], 0o666, (CAISSE, CAISSE)),
]


def groupe_garde_par_un_membre(binaire):
    reussi = True
    for nom, groupes, droits, attendus in GROUPES:
        def en_caisse(groupes=groupes):
            borner_fichiers()
            os.setgroups(groupes)
            os.setgid(CAISSE)
            os.setuid(CAISSE)
        with Travail("boutique-systeme-") as travail:
            os.chmod(travail.racine, 0o777)
            os.chmod(travail.donnee, 0o777)
            chemin = travail.chemin("donnee", "client.txt")
            os.chown(chemin, 0, GROUPE_BOUTIQUE)
            os.chmod(chemin, droits)
            avant = etat(travail.racine)["donnee/client.txt"]
            with copie_pour_un_autre(binaire, travail.racine) as copie:
                if copie is None:
                    print(f"groupe, {nom} : partie sautée")
                    continue
                execution = jouer(copie, travail, CLIENT, delai=DELAI, preexec_fn=en_caisse)
            etat_fichier = os.stat(chemin)
            reussi &= verifier(f"groupe, {nom} : statut, erreur, réécrit",
                               (execution.returncode, execution.stderr,
                                etat(travail.racine)["donnee/client.txt"] != avant),
                               (0, b"", True))
            reussi &= verifier(f"groupe, {nom} : utilisateur, groupe, droits",
                               (etat_fichier.st_uid, etat_fichier.st_gid, etat_fichier.st_mode & 0o7777),
                               (*attendus, droits))
    return reussi


def liens_symboliques(binaire):
    reussi = True
    references = {}
    for manquant in (False, True):
        with Travail("boutique-systeme-") as travail:
            if manquant:
                os.remove(travail.chemin("donnee", "client.txt"))
            references[manquant] = (jouer(binaire, travail, RESPONSABLE, delai=DELAI),
                                    etat(travail.racine))
    for nom_cas, mettre_en_place, fichier, cible, manquant in LIENS:
        reference, sauves = references[manquant]
        with Travail("boutique-systeme-") as travail:
            mettre_en_place(travail)
            avant = etat(travail.racine)
            execution = jouer(binaire, travail, RESPONSABLE, delai=DELAI)
            apres = etat(travail.racine)
        attendus = dict(avant, **{cible: sauves["donnee/" + fichier]})
        autre = "donnee/" + ("client.txt" if fichier == "articles.txt" else "articles.txt")
        attendus[autre] = sauves[autre]
        reussi &= verifier(nom_cas + " : statut, erreur, sortie",
                           (execution.returncode, execution.stderr, execution.stdout),
                           (0, MANQUANT if manquant else b"", reference.stdout))
        reussi &= verifier(nom_cas + " : fichiers (liens gardés, cible à jour)", apres, attendus)

    return reussi


# --- 5. Verrou et signaux -----------------------------------------------------

def ouvre_l_entree(processus, inode):
    """Vrai quand `processus` tient ouvert le fichier d'inode `inode` (/proc/PID/fdinfo)."""
    dossier = f"/proc/{processus.pid}/fdinfo"
    try:
        descripteurs = os.listdir(dossier)
    except FileNotFoundError:
        return False
    for fd in descripteurs:
        try:
            with open(os.path.join(dossier, fd)) as f:
                if f"ino:\t{inode}\n" in f.read():
                    return True
        except FileNotFoundError:
            continue
    return False


def attend_dans_le_noyau(inode):
    """Vrai quand un verrou OFD exclusif de l'inode `inode` est attendu (ligne "->" de /proc/locks)."""
    with open("/proc/locks") as verrous:
        return any(ligne.split()[1:5] == ["->", "OFDLCK", "ADVISORY", "WRITE"]
                   and ligne.split()[6].endswith(f":{inode}") for ligne in verrous)


def attente_du_verrou(entree, processus, noyau):
    """Attend que `processus` attende le verrou de l'entrée `entree` : dans le
    noyau (`noyau`, une ligne "->" de /proc/locks, passé la première seconde),
    ou pendant ses essais de la première seconde (l'entrée ouverte, puis un
    dixième de seconde) ; rend False s'il a fini avant ou au bout du délai."""
    inode = os.stat(entree).st_ino
    fin = time.monotonic() + DELAI
    while time.monotonic() < fin and processus.poll() is None:
        if noyau and attend_dans_le_noyau(inode):
            return True
        if not noyau and ouvre_l_entree(processus, inode):
            time.sleep(0.1)
            return processus.poll() is None
        time.sleep(0.002)
    return False



def finir_et_lire(processus, sorties):
    """Attend la fin de `processus` (tué au bout de DELAI) et rend ce qu'il a
    écrit dans les fichiers `sorties`, qui sont fermés."""
    try:
        processus.wait(timeout=DELAI)
    except subprocess.TimeoutExpired:
        processus.kill()
        processus.wait()
    textes = []
    for flux in sorties:
        flux.seek(0)
        textes.append(flux.read())
        flux.close()
    return textes

def session_bloquee(binaire, travail, entree, dossier_verrouille, noyau, pendant_l_attente):
    """Joue `entree` pendant que le test tient le verrou de `dossier_verrouille`
    (le premier octet de son entrée verrou, par un verrou POSIX classique,
    partagé comme celui d'une session qui charge : la session charge, puis
    attend à son départ) ;
    une fois la session bloquée dessus, appelle pendant_l_attente(processus),
    puis relâche le verrou. Rend (bloquée, statut, sortie, erreur)."""
    sorties = [tempfile.TemporaryFile(), tempfile.TemporaryFile()]
    entree_verrou = os.path.join(dossier_verrouille, ENTREE_VERROU)
    verrou = os.open(entree_verrou, os.O_RDWR | os.O_CREAT, 0o666)
    try:
        fcntl.lockf(verrou, fcntl.LOCK_SH, 1, 0)
        processus = subprocess.Popen([binaire], cwd=travail.racine, stdin=subprocess.PIPE,
                                     stdout=sorties[0], stderr=sorties[1], preexec_fn=sans_image_memoire)
        processus.stdin.write(entree)
        processus.stdin.close()
        bloquee = attente_du_verrou(entree_verrou, processus, noyau)
        if bloquee:
            pendant_l_attente(processus)
    finally:
        os.close(verrou)
    textes = finir_et_lire(processus, sorties)
    return bloquee, processus.returncode, textes[0], textes[1]


def sans_preparation(travail):
    pass


ATTENTE = "Enregistrement en attente : une autre session enregistre en ce moment...\n".encode()

# (nom, entrée, signal, mise en place, dossier dont le test tient le verrou,
# attente dans le noyau ou pendant les essais de la première seconde). Les
# verrous de toutes les sauvegardes sont pris avant la première, dans l'ordre
# des identités de leurs entrées : avec le registre lié hors de donnee/, la
# session attend celui du test en tenant peut-être l'autre ; dans tous les
# cas, rien n'est encore écrit.
SIGNAUX = [
    ("responsable, SIGTERM", RESPONSABLE, signal.SIGTERM, sans_preparation, "donnee", True),
    ("responsable, SIGINT", RESPONSABLE, signal.SIGINT, sans_preparation, "donnee", True),
    ("responsable, SIGHUP", RESPONSABLE, signal.SIGHUP, sans_preparation, "donnee", True),
    ("client, SIGTERM", CLIENT, signal.SIGTERM, sans_preparation, "donnee", True),
    ("responsable, SIGTERM pendant les essais", RESPONSABLE, signal.SIGTERM, sans_preparation, "donnee", False),
    ("client, SIGINT pendant les essais", CLIENT, signal.SIGINT, sans_preparation, "donnee", False),
    ("responsable, registre lié, verrou d'ailleurs/ tenu, SIGTERM", RESPONSABLE, signal.SIGTERM,
     lien_simple, "ailleurs", True),
    ("responsable, registre lié, verrou de donnee/ tenu, SIGQUIT", RESPONSABLE, signal.SIGQUIT,
     lien_simple, "donnee", True),
]


def sans_image_memoire():
    borner_fichiers()
    resource.setrlimit(resource.RLIMIT_CORE, (0, 0))


def signaux_pendant_le_depart(binaire):
    """Un signal de fin pendant l'attente du verrou termine le programme aussitôt,
    le verrou encore tenu par le test, sans rien écrire."""
    reussi = True
    for nom_cas, entree, numero, mettre_en_place, verrouille, noyau in SIGNAUX:
        with Travail("boutique-systeme-") as travail:
            mettre_en_place(travail)
            depart = etat(travail.racine)
            reference = jouer(binaire, travail, entree, delai=DELAI)
        with Travail("boutique-systeme-") as travail:
            mettre_en_place(travail)
            vu_pendant = {}

            def envoyer(processus):
                processus.send_signal(numero)
                try:
                    processus.wait(timeout=DELAI)
                except subprocess.TimeoutExpired:
                    pass
                vu_pendant["fini"] = processus.poll() is not None
                vu_pendant["fichiers"] = etat(travail.racine)

            bloquee, statut, sortie, erreur = session_bloquee(
                binaire, travail, entree, travail.chemin(verrouille), noyau, envoyer)
            apres = etat(travail.racine)
        reussi &= verifier(f"{nom_cas} : session bloquée sur le verrou de {verrouille}/", bloquee, True)
        if not bloquee:
            continue
        reussi &= verifier(nom_cas + " : fini par le signal pendant l'attente, rien d'écrit",
                           (vu_pendant["fini"], vu_pendant["fichiers"]), (True, depart))
        reussi &= verifier(nom_cas + " : statut", statut, -numero)
        # Le message d'attente ne paraît qu'au bout d'une seconde : d'ordinaire pas encore.
        reussi &= verifier(nom_cas + " : erreur", erreur in (b"", ATTENTE), True)
        reussi &= verifier(nom_cas + " : sortie jusqu'au départ",
                           sortie.startswith(avant_sauvegardes(reference.stdout, entree)), True)
        reussi &= verifier(nom_cas + " : fichiers", apres, depart)
    return reussi


# Masques et actions de SIGALRM hérités du parent : (nom, signaux bloqués, SIGALRM ignoré).
HERITAGES = [
    ("SIGALRM bloqué", {signal.SIGALRM}, False),
    ("SIGALRM ignoré", set(), True),
    ("tous les signaux autres que de fin bloqués", set(signal.valid_signals()) - {
        signal.SIGINT, signal.SIGTERM, signal.SIGHUP, signal.SIGQUIT, signal.SIGTSTP,
        signal.SIGKILL, signal.SIGSTOP}, False),
]


def attente_sous_un_masque_herite(binaire):
    """Le verrou tenu 1,5 s par le test (partagé, comme une session qui
    charge : le chargement se fait, le départ attend) : quel que soit le masque des signaux
    hérité, le message d'attente paraît une fois au bout d'une seconde, la
    session attend le verrou dans le noyau ensuite, puis enregistre dès qu'il
    est rendu."""
    reussi = True
    with Travail("boutique-systeme-") as travail:
        reference = jouer(binaire, travail, RESPONSABLE, delai=DELAI)
        attendu = etat(travail.racine)
    for nom_cas, bloques, ignore in HERITAGES:
        def heriter(bloques=bloques, ignore=ignore):
            sans_image_memoire()
            if ignore:
                signal.signal(signal.SIGALRM, signal.SIG_IGN)
            signal.pthread_sigmask(signal.SIG_BLOCK, bloques)

        with Travail("boutique-systeme-") as travail:
            sorties = [tempfile.TemporaryFile(), tempfile.TemporaryFile()]
            entree_verrou = travail.chemin("donnee", ENTREE_VERROU)
            verrou = os.open(entree_verrou, os.O_RDWR | os.O_CREAT, 0o666)
            try:
                fcntl.lockf(verrou, fcntl.LOCK_SH, 1, 0)
                processus = subprocess.Popen([binaire], cwd=travail.racine, stdin=subprocess.PIPE,
                                             stdout=sorties[0], stderr=sorties[1], preexec_fn=heriter)
                processus.stdin.write(RESPONSABLE)
                processus.stdin.close()
                dans_le_noyau = attente_du_verrou(entree_verrou, processus, noyau=True)
                time.sleep(0.5)
                en_attente = processus.poll() is None
            finally:
                os.close(verrou)
            textes = finir_et_lire(processus, sorties)
            apres = etat(travail.racine)
        reussi &= verifier(f"{nom_cas} : attente dans le noyau après la première seconde, toujours en attente",
                           (dans_le_noyau, en_attente), (True, True))
        reussi &= verifier(f"{nom_cas} : statut, sortie, erreur", (processus.returncode, textes[0], textes[1]),
                           (0, reference.stdout, ATTENTE))
        reussi &= verifier(f"{nom_cas} : fichiers", apres, attendu)
    return reussi


# --- 6. Langue des textes du système -----------------------------------------

# Le responsable liste articles et clients (les nombres écrits ne dépendent
# d'aucune locale), en ajoute un, puis quitte ; le registre est un dossier.
LISTES = entree_de(session_responsable("1\n", "4\n", ajout_article(40, 2.5, 3, 4.5)))
DOSSIER = {"fr_FR.UTF-8": "est un dossier", "C": "Is a directory"}
# (nom, environnement, langue attendue des textes du système) ; LOCPATH mène
# aux locales construites pour le test.
LANGUES = [
    ("LC_ALL en français UTF-8", {"LC_ALL": "fr_FR.UTF-8"}, "fr_FR.UTF-8"),
    ("LANG en français UTF-8", {"LANG": "fr_FR.UTF-8"}, "fr_FR.UTF-8"),
    ("français en ISO-8859-1 : C", {"LC_ALL": "fr_FR.ISO-8859-1"}, "C"),
    ("LC_MESSAGES seul, codage C : C", {"LC_MESSAGES": "fr_FR.UTF-8"}, "C"),
    ("LANG en français, LC_MESSAGES=C : C", {"LANG": "fr_FR.UTF-8", "LC_MESSAGES": "C"}, "C"),
    ("locale inconnue : C", {"LC_ALL": "xx_XX.UTF-8"}, "C"),
]


# Une variable vide compte comme absente : l'environnement du test n'y entre pas.
SANS_LOCALE = {"LC_ALL": "", "LC_CTYPE": "", "LC_MESSAGES": "", "LANG": ""}


def construire_locales(dossier):
    """Construit fr_FR en UTF-8 et en ISO-8859-1 dans `dossier` ; rend False si
    localedef ou les sources des locales manquent."""
    for codage in ("UTF-8", "ISO-8859-1"):
        try:
            construction = subprocess.run(["localedef", "-i", "fr_FR", "-f", codage,
                                           os.path.join(dossier, "fr_FR." + codage)],
                                          stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
                                          timeout=60)
        except (OSError, subprocess.TimeoutExpired):
            return False
        if not os.path.isdir(os.path.join(dossier, "fr_FR." + codage)) or construction.returncode > 1:
            return False
    return True


def langue(binaire):
    """Les textes du système suivent LC_MESSAGES et LC_CTYPE quand le codage est
    UTF-8, ceux du programme ne changent pas ; « Relais brisé » garde son é."""
    with tempfile.TemporaryDirectory(prefix="boutique-locales-") as locales:
        if not construire_locales(locales):
            print("langue : localedef ou la locale fr_FR manque, partie sautée")
            return True
        with Travail("boutique-systeme-") as travail:
            os.remove(travail.chemin("donnee", "client.txt"))
            en_dossier(travail.chemin("donnee", "client.txt"))
            reference = jouer(binaire, travail, LISTES, {"LC_ALL": "C"}, delai=DELAI)
        reussi = verifier("langue : référence sous C", (reference.returncode, reference.stderr),
                          (3, (f"fopen: {DOSSIER['C']}\n" + REFUS.format("client.txt")).encode()))
        for nom_cas, variables, attendue in LANGUES:
            environnement = dict(SANS_LOCALE, **variables, LOCPATH=locales)
            with Travail("boutique-systeme-") as travail:
                os.remove(travail.chemin("donnee", "client.txt"))
                en_dossier(travail.chemin("donnee", "client.txt"))
                execution = jouer(binaire, travail, LISTES, environnement, delai=DELAI)
            reussi &= verifier(f"langue, {nom_cas} : statut, sortie, erreur",
                               (execution.returncode, execution.stdout, execution.stderr),
                               (3, reference.stdout,
                                (f"fopen: {DOSSIER[attendue]}\n" + REFUS.format("client.txt")).encode()))
        execution = option_vers(binaire, "--version", tube_ferme,
                                dict(SANS_LOCALE, LC_ALL="fr_FR.UTF-8", LOCPATH=locales))
        reussi &= verifier("langue : --version vers un tube fermé, en français",
                           (execution.returncode, execution.stderr),
                           (4, APRES_SAUVEGARDES.format("Relais brisé (pipe)").encode()))
    return reussi


def bail_sur_les_fichiers(binaire):
    """Un bail d'écriture (F_SETLEASE, comme ceux d'un serveur NFS pour les
    délégations de ses clients) sur le registre : l'ouverture sans blocage du
    chargement est refusée (EWOULDBLOCK) et en demande la rupture ; le
    détenteur lâche le bail, et la session se charge et enregistre comme sans
    lui. Linux seulement ; sautée sans F_SETLEASE."""
    if not sys.platform.startswith("linux"):
        print("bail : Linux seulement, partie sautée")
        return True
    f_setlease = getattr(fcntl, "F_SETLEASE", 1024)
    reussi = True
    with Travail("boutique-systeme-") as travail:
        reference = jouer(binaire, travail, CLIENT, delai=DELAI)
    with Travail("boutique-systeme-") as travail:
        fd = os.open(travail.chemin("donnee", "client.txt"), os.O_WRONLY)
        ruptures = []

        def lacher(*_):
            ruptures.append(time.monotonic())
            fcntl.fcntl(fd, f_setlease, fcntl.F_UNLCK)

        ancien = signal.signal(signal.SIGIO, lacher)
        try:
            fcntl.fcntl(fd, f_setlease, fcntl.F_WRLCK)
        except OSError as erreur:
            signal.signal(signal.SIGIO, ancien)
            os.close(fd)
            print(f"bail : pas de bail possible ({erreur}), partie sautée")
            return True
        try:
            execution = jouer(binaire, travail, CLIENT, delai=DELAI)
        finally:
            signal.signal(signal.SIGIO, ancien)
            os.close(fd)
    reussi &= verifier("bail rompu à la demande du chargement", len(ruptures) >= 1, True)
    reussi &= verifier("bail : statut, sortie, erreur", (execution.returncode, execution.stdout, execution.stderr),
                       (reference.returncode, reference.stdout, reference.stderr))
    return reussi


def main():
    binaire = os.path.abspath(sys.argv[1])
    reussi = True
    for partie in (fichiers_speciaux, limite_de_taille, sortie_standard, sortie_non_bloquante,
                   entree_non_bloquante, liens_symboliques, proprietaire_garde, signaux_pendant_le_depart,
                   attente_sous_un_masque_herite, bail_sur_les_fichiers, langue):
        reussi &= partie(binaire)
    print("système : tout est conforme" if reussi else "système : des cas ont échoué")
    return 0 if reussi else 1


if __name__ == "__main__":
    sys.exit(main())
