#!/usr/bin/env python3
"""Sessions simultanées sur le même donnee/ : aucune modification perdue, aucun
fichier déchiré.

Usage : concurrence_test.py BINAIRE [PARTIE...]
Parties : deux_sessions, verrou, sans_changement, fichiers_fermes, stress,
interblocage, deduction, lecture_seule (toutes si aucune).

deux_sessions  Une session A est menée par des tubes jusqu'à sa première
               question après le chargement (elle a alors lu les deux
               fichiers) ; pendant qu'elle attend, une session B va jusqu'au
               bout (ou le test change lui-même un fichier) ; puis A finit.
               Statuts, sorties et fichiers vérifiés à l'octet près.
verrou         Le test tient le verrou des sauvegardes (le premier octet de
               donnee/verrou ou, le registre lié hors de donnee/, de l'entrée
               verrou du dossier de sa cible, par un verrou POSIX classique) :
               une session charge quand même, puis attend à son départ (son
               verrou OFD figure comme attente dans /proc/locks, et elle tient
               déjà, d'après /proc/PID/fdinfo, ceux qui précèdent dans l'ordre
               des identités) sans rien créer, retirer ni écrire, dit son
               attente au bout d'une seconde, et finit dès que le verrou est
               rendu. Sous Wine (BOUTIQUE_SOUS_WINE), sans /proc/locks, le test
               attend que la session ait tout écrit avant ses sauvegardes ; les
               cas du registre lié, de POSIX seulement, sont sautés.
sans_changement Une session qui ne change rien n'écrit rien : mêmes inodes,
               mêmes dates, mêmes octets, pas d'entrée du verrou créée ; les
               confirmations s'affichent.
fichiers_fermes Une session client ou responsable, sur un registre suivi d'une
               ligne illisible, ne tient aucun fichier de données ouvert
               (/proc/PID/fd) après son chargement, ni quand elle attend le
               verrou à son départ ; puis elle enregistre comme seule. Sauté
               sous Wine (BOUTIQUE_SOUS_WINE) : ses fichiers sont ceux du
               serveur de Wine.
stress         Quelques centaines de sessions, plusieurs à la fois, pendant
               qu'un lecteur relit les deux fichiers en boucle.
interblocage   Quatre responsables enregistrent à la fois catalogue et
               registre, rangés dans deux dossiers, deux par des liens
               symboliques et deux par des montages liés qui renversent
               l'ordre de leurs chemins, 150 tours : chaque tour finit (les
               verrous se prennent dans l'ordre des identités des entrées),
               aucun ajout n'est perdu. Dans un espace de montage privé
               (unshare -m, en root) ; sautée sans lui.
deduction      La déduction de la cagnotte testée contre le registre relu sous
               le verrou : deux bornes du même client qui déduisent tout le
               solde (la seconde refusée), le solde présent plus le crédit
               propre de la session, un client supprimé entre-temps ; puis le
               test tient le verrou, la session attend avant de tester, et le
               registre change sous le verrou : c'est lui qui compte ; enfin
               huit bornes du même client partent ensemble : trois déductions
               de 3.00 sur 10.00, pas une de plus.
lecture_seule  donnee/ sur un montage en lecture seule (même espace privé) :
               une session qui ne fait que regarder finit comme ailleurs ;
               une qui change une table échoue (statut 3) sans rien écrire,
               l'entrée du verrou ne pouvant être créée.
"""
import collections
import concurrent.futures
import fcntl
import multiprocessing
import os
import re
import select
import shutil
import socket
import subprocess
import sys
import tempfile
import time

from seances import (ABSENT, ARTICLES, CLIENTS, CONFIRMATION_CLIENTS, DELAI, DOSSIER, ENTREE_VERROU,
                     FIN_CLIENT, FIN_RESPONSABLE, LIGNE_ARTICLE, LIGNE_CLIENT, MDP, NOMS_DONNEES,
                     QUESTION_MENU, SOCKET, SOUS_WINE, TUBE, Session, ajout_article, ajout_client,
                     article, catalogue, changer_statut, client, comparer, contenu, depart_boutique,
                     jouer_entierement, lire_jusqu_a, mener_jusqu_a_la_question, modif_article,
                     preparer, preparer_dans, registre, session_client, session_responsable,
                     suppr_article, suppr_client)

# --- Sessions ----------------------------------------------------------------

Resultat = collections.namedtuple("Resultat", "statut sortie erreur")


def jouer(binaire, travail, session):
    """Joue une session entière d'un trait."""
    execution = jouer_entierement([binaire], session.debut + session.reste, cwd=travail,
                                  timeout=DELAI)
    return Resultat(execution.returncode, execution.stdout, execution.stderr)


class SessionSuspendue:
    """Une session menée par des tubes : lancée, elle est conduite jusqu'à sa
    première question après le chargement, puis attend qu'on la finisse."""

    def __init__(self, binaire, travail, session):
        self.session = session
        self.processus = subprocess.Popen([binaire], cwd=travail, stdin=subprocess.PIPE,
                                          stdout=subprocess.PIPE, stderr=subprocess.PIPE)
        try:
            self.sortie = mener_jusqu_a_la_question(self.processus, session)
        except BaseException:
            self.abandonner()
            raise

    def envoyer_reste(self):
        """Écrit le reste de l'entrée et ferme l'entrée standard."""
        self.processus.stdin.write(self.session.reste)
        self.processus.stdin.close()
        self.processus.stdin = None  # communicate() ne doit plus y toucher

    def finir(self):
        if self.processus.stdin is not None:
            self.envoyer_reste()
        sortie, erreur = self.processus.communicate(timeout=DELAI)
        return Resultat(self.processus.returncode, self.sortie + sortie, erreur)

    def abandonner(self):
        """Tue la session si elle tourne encore (test en échec) ; sans effet sinon."""
        if self.processus.poll() is None:
            self.processus.kill()
            self.processus.communicate()


def lire_disponible(processus, delai=0.2):
    """Ce que `processus` a déjà écrit sur sa sortie, sans attendre plus de
    `delai` secondes un nouveau morceau."""
    descripteur, lu = processus.stdout.fileno(), b""
    while select.select([descripteur], [], [], delai)[0]:
        morceau = os.read(descripteur, 65536)
        if not morceau:
            break
        lu += morceau
    return lu


def attendu_apres(depart, changements):
    attendu = dict(depart, **changements)
    return {nom: v for nom, v in attendu.items() if v is not ABSENT}


def comparer_dossier(nom_cas, obtenu, attendu, prefixe="donnee/"):
    reussi = True
    for nom in sorted(set(obtenu) | set(attendu)):
        reussi &= comparer(nom_cas, prefixe + nom, obtenu.get(nom, ABSENT), attendu.get(nom, ABSENT))
    return reussi


# --- Deux sessions à la fois -------------------------------------------------

def remplacer_par_dossier(nom):
    def agir(donnee):
        os.remove(os.path.join(donnee, nom))
        os.mkdir(os.path.join(donnee, nom))
    return agir


def remplacer_par_tube(nom):
    def agir(donnee):
        os.remove(os.path.join(donnee, nom))
        os.mkfifo(os.path.join(donnee, nom))
    return agir


def remplacer_par_socket(nom):
    def agir(donnee):
        os.remove(os.path.join(donnee, nom))
        with socket.socket(socket.AF_UNIX, socket.SOCK_STREAM) as s:
            s.bind(os.path.join(donnee, nom))
    return agir


def supprimer(nom):
    return lambda donnee: os.remove(os.path.join(donnee, nom))


def ecrire(nom, octets):
    """Le fichier réécrit à la main (remplacé d'un coup, comme le programme)."""
    def agir(donnee):
        with open(os.path.join(donnee, nom + ".main"), "wb") as f:
            f.write(octets)
        os.rename(os.path.join(donnee, nom + ".main"), os.path.join(donnee, nom))
    return agir


Cas = collections.namedtuple(
    "Cas", "nom a attendu pendant depart erreur_a statut_a sans_confirmation suite",
    defaults=(None, None, None, 0, b"", ()))
# a          : la session suspendue ;
# pendant    : ce qui se passe pendant qu'elle attend : une Session jouée
#              jusqu'au bout, ou une fonction qui change donnee/ ;
# attendu    : entrées de donnee/ à la fin qui diffèrent du départ ;
# depart     : fichiers de départ (ceux de la boutique par défaut) ;
# erreur_a   : sortie d'erreur attendue de A (par défaut celle de A seule) ;
# sans_confirmation : confirmation retirée de la sortie de A seule ;
# suite      : sessions jouées ensuite, seules : (session, erreur, attendu).

MOINS_DE_CENT = registre(*((n, 0, 0) for n in range(1, 96)))
ILLISIBLE = b"ligne illisible\n"
MESSAGE_ILLISIBLE = "donnee/client.txt : ligne 6 illisible, la suite du fichier est conservée telle quelle.\n".encode()
VIRGULE = b"13 5,00 1\n"
MESSAGE_VIRGULE = "donnee/client.txt : ligne 3 illisible, la suite du fichier est conservée telle quelle.\n".encode()
PLUS_DE_CENT = registre(*((n, 0, 0) for n in range(1, 96)), *((n, 0, 0) for n in range(301, 305)),
                        *((n, 0, 0) for n in range(201, 205)))


CAS = [
    Cas("crédit d'un client pendant que le responsable en suspend deux et en ajoute un, "
        "le client sauvegarde en dernier",
        a=session_client(5, (20, 1)),
        pendant=session_responsable(changer_statut(5), changer_statut(12), ajout_client(40)),
        attendu={"client.txt": registre((5, 10.25, 1), (12, 12.30, 1), (6, 1, 1), (8, 0, 2),
                                        (12, 99, 1), (40, 0, 0))}),
    Cas("le même, le responsable sauvegarde en dernier",
        a=session_responsable(changer_statut(5), changer_statut(12), ajout_client(40)),
        pendant=session_client(5, (20, 1)),
        attendu={"client.txt": registre((5, 10.25, 1), (12, 12.30, 1), (6, 1, 1), (8, 0, 2),
                                        (12, 99, 1), (40, 0, 0))}),
    Cas("le même client à deux bornes : +0.25, puis +0.50 et -0.25 déduits",
        a=session_client(5, (20, 1)),
        pendant=session_client(5, (20, 2), deduire=0.25),
        attendu={"client.txt": registre((5, 10.50, 0), (12, 12.30, 0), (6, 1, 1), (8, 0, 2),
                                        (12, 99, 1))}),
    Cas("deux bornes, deux clients : chacun garde son crédit",
        a=session_client(12, (20, 1)),
        pendant=session_client(5, (20, 2)),
        attendu={"client.txt": registre((5, 10.50, 0), (12, 12.55, 0), (6, 1, 1), (8, 0, 2),
                                        (12, 99, 1))}),
    Cas("deux responsables changent des articles différents",
        a=session_responsable(modif_article(12, 2, 3, 4), suppr_article(7)),
        pendant=session_responsable(modif_article(30, 11, 61, 101), ajout_article(40, 2, 3, 4.5)),
        attendu={"articles.txt": catalogue((12, 2, 3, 4), (20, 0.5, 1, 2.5), (30, 11, 61, 101),
                                           (40, 2, 3, 4.5))}),
    Cas("deux responsables changent le même article : celui qui sauvegarde en dernier l'emporte",
        a=session_responsable(modif_article(20, 1, 1, 1)),
        pendant=session_responsable(modif_article(20, 2, 2, 2), ajout_article(40, 2, 3, 4.5)),
        attendu={"articles.txt": catalogue((12, 1.5, 2, 3), (7, 1.5, 2, 3.25), (20, 1, 1, 1),
                                           (30, 10, 60, 100), (40, 2, 3, 4.5))}),
    Cas("deux responsables ajoutent chacun un article et un client : les ajouts de B d'abord",
        a=session_responsable(ajout_article(41, 1, 1, 1), ajout_client(41)),
        pendant=session_responsable(ajout_article(40, 2, 3, 4.5), ajout_client(40)),
        attendu={"articles.txt": ARTICLES + catalogue((40, 2, 3, 4.5), (41, 1, 1, 1)),
                 "client.txt": CLIENTS + registre((40, 0, 0), (41, 0, 0))}),
    Cas("deux responsables ajoutent la même référence : les valeurs de A à la place de celles de B",
        a=session_responsable(ajout_article(40, 1, 1, 1)),
        pendant=session_responsable(ajout_article(40, 2, 3, 4.5), ajout_article(41, 2, 2, 2)),
        attendu={"articles.txt": ARTICLES + catalogue((40, 1, 1, 1), (41, 2, 2, 2))}),
    Cas("un responsable qui ne change rien ne défait pas ce qu'un autre a sauvegardé",
        a=session_responsable("1\n", "4\n"),
        pendant=session_responsable(modif_article(12, 2, 3, 4), ajout_article(40, 2, 3, 4.5),
                                    changer_statut(5), ajout_client(40)),
        attendu={"articles.txt": catalogue((12, 2, 3, 4), (7, 1.5, 2, 3.25), (20, 0.5, 1, 2.5),
                                           (30, 10, 60, 100), (40, 2, 3, 4.5)),
                 "client.txt": registre((5, 10, 1), (12, 12.30, 0), (6, 1, 1), (8, 0, 2),
                                        (12, 99, 1), (40, 0, 0))}),
    Cas("clé en double : le responsable supprime le premier client 12 pendant un crédit du client 5",
        a=session_client(5, (20, 1)),
        pendant=session_responsable(suppr_client(12)),
        attendu={"client.txt": registre((5, 10.25, 0), (6, 1, 1), (8, 0, 2), (12, 99, 1))}),
    Cas("le responsable supprime le client qui crédite, le client sauvegarde en dernier",
        a=session_client(5, (20, 1)),
        pendant=session_responsable(suppr_client(5)),
        attendu={"client.txt": registre((12, 12.30, 0), (6, 1, 1), (8, 0, 2), (12, 99, 1))}),
    Cas("le même, le responsable sauvegarde en dernier",
        a=session_responsable(suppr_client(5)),
        pendant=session_client(5, (20, 1)),
        attendu={"client.txt": registre((12, 12.30, 0), (6, 1, 1), (8, 0, 2), (12, 99, 1))}),
    Cas("deux responsables ajoutent 4 clients chacun à 95 : 103 lignes écrites, "
        "la suite au-delà de 100 revient aux sauvegardes suivantes",
        depart=depart_boutique(**{"client.txt": MOINS_DE_CENT}),
        a=session_responsable(*(ajout_client(n) for n in range(201, 205))),
        pendant=session_responsable(*(ajout_client(n) for n in range(301, 305))),
        attendu={"client.txt": PLUS_DE_CENT},
        suite=[
            (session_responsable(), b"Tableau plein", {"client.txt": PLUS_DE_CENT}),
            (session_responsable(changer_statut(1)), b"Tableau plein",
             {"client.txt": client(1, 0, 1) + PLUS_DE_CENT[len(client(1, 0, 0)):]}),
        ]),
    Cas("registre de 103 lignes : deux responsables suspendent chacun un client, la suite reste",
        depart=depart_boutique(**{"client.txt": PLUS_DE_CENT}),
        a=session_responsable(changer_statut(1)),
        pendant=session_responsable(changer_statut(2)),
        attendu={"client.txt": registre((1, 0, 1), (2, 0, 1))
                 + PLUS_DE_CENT[len(registre((1, 0, 0), (2, 0, 0))):]}),
    Cas("registre de 95 lignes porté à la main à 103 pendant un ajout de 4 clients : "
        "les ajouts après les 100 premières lignes relues, la suite relue ensuite",
        depart=depart_boutique(**{"client.txt": MOINS_DE_CENT}),
        a=session_responsable(*(ajout_client(n) for n in range(201, 205))),
        pendant=ecrire("client.txt", MOINS_DE_CENT + registre(*((n, 0, 0) for n in range(301, 309)))),
        attendu={"client.txt": MOINS_DE_CENT + registre(*((n, 0, 0) for n in range(301, 306)))
                 + registre(*((n, 0, 0) for n in range(201, 205)))
                 + registre(*((n, 0, 0) for n in range(306, 309)))}),
    Cas("une ligne illisible ajoutée à la main pendant un crédit : relue sans message, gardée en suite",
        a=session_client(5, (20, 1)),
        pendant=ecrire("client.txt", CLIENTS + ILLISIBLE),
        attendu={"client.txt": registre((5, 10.25, 0), (12, 12.30, 0), (6, 1, 1), (8, 0, 2),
                                        (12, 99, 1)) + ILLISIBLE}),
    Cas("la même pendant un ajout de client : l'ajout avant la suite",
        a=session_responsable(ajout_client(40)),
        pendant=ecrire("client.txt", CLIENTS + ILLISIBLE),
        attendu={"client.txt": CLIENTS + client(40, 0, 0) + ILLISIBLE}),
    Cas("la ligne illisible du départ corrigée à la main pendant un crédit : plus de suite",
        depart=depart_boutique(**{"client.txt": CLIENTS + ILLISIBLE}),
        a=session_client(5, (20, 1)),
        pendant=ecrire("client.txt", CLIENTS),
        attendu={"client.txt": registre((5, 10.25, 0), (12, 12.30, 0), (6, 1, 1), (8, 0, 2),
                                        (12, 99, 1))},
        erreur_a=MESSAGE_ILLISIBLE),
    Cas("une virgule décimale tapée au-dessus du client 12 pendant qu'il crédite : "
        "le crédit revient avant la ligne illisible",
        a=session_client(12, (20, 1)),
        pendant=ecrire("client.txt", client(5, 10, 0) + VIRGULE + CLIENTS[len(client(5, 10, 0)):]),
        attendu={"client.txt": registre((5, 10, 0), (12, 12.55, 0)) + VIRGULE
                 + CLIENTS[len(client(5, 10, 0)):]},
        suite=[(session_client(12, (20, 1)), MESSAGE_VIRGULE,
                {"client.txt": registre((5, 10, 0), (12, 12.80, 0)) + VIRGULE
                 + CLIENTS[len(client(5, 10, 0)):]})]),
    Cas("témoin, même suite qu'au chargement : le client crédité, retiré par le responsable, "
        "revient avec son crédit",
        depart=depart_boutique(**{"client.txt": CLIENTS + ILLISIBLE}),
        a=session_client(5, (20, 1)),
        pendant=session_responsable(suppr_client(5)),
        # Le fichier chargé puis remplacé n'est plus la version chargée : sa
        # suite compte comme une autre, et le crédit revient plutôt que de se perdre.
        attendu={"client.txt": registre((12, 12.30, 0), (6, 1, 1), (8, 0, 2), (12, 99, 1))
                 + client(5, 10.25, 0) + ILLISIBLE},
        erreur_a=MESSAGE_ILLISIBLE),
    Cas("le registre disparaît pendant la session : il revient avec l'ajout",
        a=session_responsable(ajout_client(40)),
        pendant=supprimer("client.txt"),
        attendu={"client.txt": CLIENTS + client(40, 0, 0)}),
    Cas("le registre disparaît pendant une session qui n'y change rien : il n'est pas recréé",
        a=session_responsable(ajout_article(40, 2, 3, 4.5)),
        pendant=supprimer("client.txt"),
        attendu={"articles.txt": ARTICLES + article(40, 2, 3, 4.5), "client.txt": ABSENT}),
    Cas("registre absent au chargement, créé par un autre pendant la session : les deux ajouts",
        depart={"articles.txt": ARTICLES, "mdp.txt": MDP},
        a=session_responsable(ajout_client(41)),
        pendant=session_responsable(ajout_client(40)),
        attendu={"client.txt": registre((40, 0, 0), (41, 0, 0))}),
    Cas("le registre devient un dossier : sa sauvegarde échoue, le catalogue est sauvegardé",
        a=session_responsable(ajout_article(40, 2, 3, 4.5), ajout_client(40)),
        pendant=remplacer_par_dossier("client.txt"),
        attendu={"articles.txt": ARTICLES + article(40, 2, 3, 4.5), "client.txt": DOSSIER},
        erreur_a=b"donnee/client.txt: Is a directory\n", statut_a=3,
        sans_confirmation=CONFIRMATION_CLIENTS),
    Cas("le registre devient un tube : sa sauvegarde échoue sans attendre",
        a=session_responsable(ajout_article(40, 2, 3, 4.5), ajout_client(40)),
        pendant=remplacer_par_tube("client.txt"),
        attendu={"articles.txt": ARTICLES + article(40, 2, 3, 4.5), "client.txt": TUBE},
        erreur_a="donnee/client.txt : ce n'est pas un fichier ordinaire.\n".encode(), statut_a=3,
        sans_confirmation=CONFIRMATION_CLIENTS),
    Cas("le registre devient une socket : sa sauvegarde échoue sans attendre",
        a=session_responsable(ajout_article(40, 2, 3, 4.5), ajout_client(40)),
        pendant=remplacer_par_socket("client.txt"),
        attendu={"articles.txt": ARTICLES + article(40, 2, 3, 4.5), "client.txt": SOCKET},
        erreur_a="donnee/client.txt : ce n'est pas un fichier ordinaire.\n".encode(), statut_a=3,
        sans_confirmation=CONFIRMATION_CLIENTS),
    Cas("session seule, temporaire abandonné par une session tuée : il est retiré",
        depart=depart_boutique(**{"client.txt.tmp": b"5 999"}),
        a=session_client(5, (20, 1)),
        attendu={"client.txt": registre((5, 10.25, 0), (12, 12.30, 0), (6, 1, 1), (8, 0, 2),
                                        (12, 99, 1)),
                 "client.txt.tmp": ABSENT}),
    Cas("session seule de responsable : les fichiers d'aujourd'hui",
        a=session_responsable(modif_article(7, 1, 2, 3), ajout_article(40, 2, 3, 4.5),
                              suppr_client(6), ajout_client(40)),
        attendu={"articles.txt": catalogue((12, 1.5, 2, 3), (7, 1, 2, 3), (20, 0.5, 1, 2.5),
                                           (30, 10, 60, 100), (40, 2, 3, 4.5)),
                 "client.txt": registre((5, 10, 0), (12, 12.30, 0), (8, 0, 2), (12, 99, 1),
                                        (40, 0, 0))}),
]


def seule(binaire, depart, session):
    """Ce que la session donne seule sur les fichiers de départ."""
    with tempfile.TemporaryDirectory(prefix="boutique-seule-") as travail:
        preparer(travail, depart)
        return jouer(binaire, travail, session)


def jouer_cas(binaire, cas):
    depart = cas.depart or depart_boutique()
    reference_a = seule(binaire, depart, cas.a)
    reussi = True
    with tempfile.TemporaryDirectory(prefix="boutique-concurrence-") as travail:
        donnee = preparer(travail, depart)
        a = SessionSuspendue(binaire, travail, cas.a)
        try:
            if isinstance(cas.pendant, Session):
                b = jouer(binaire, travail, cas.pendant)
                reference_b = seule(binaire, depart, cas.pendant)
                reussi &= comparer(cas.nom, "B : statut, sortie, erreur", b, reference_b._replace(statut=0))
            elif cas.pendant is not None:
                cas.pendant(donnee)
            resultat = a.finir()
        finally:
            a.abandonner()
        erreur_a = reference_a.erreur if cas.erreur_a is None else cas.erreur_a
        sortie_a = reference_a.sortie.replace(cas.sans_confirmation, b"", 1) \
            if cas.sans_confirmation else reference_a.sortie
        reussi &= comparer(cas.nom, "A : statut, sortie, erreur", resultat,
                           Resultat(cas.statut_a, sortie_a, erreur_a))
        attendu = attendu_apres(depart, cas.attendu)
        reussi &= comparer_dossier(cas.nom, contenu(donnee), attendu)
        for numero, (session, erreur, changements) in enumerate(cas.suite, 1):
            nom = f"{cas.nom}, session suivante {numero}"
            suite = jouer(binaire, travail, session)
            reussi &= comparer(nom, "statut, erreur", (suite.statut, suite.erreur), (0, erreur))
            attendu = attendu_apres(attendu, changements)
            reussi &= comparer_dossier(nom, contenu(donnee), attendu)
    return reussi


def deux_sessions(binaire):
    reussi = True
    for cas in CAS:
        try:
            reussi &= jouer_cas(binaire, cas)
        except (AssertionError, subprocess.TimeoutExpired) as e:
            print(f"ÉCHEC {cas.nom} : {e}")
            reussi = False
    return reussi


# --- Le verrou ---------------------------------------------------------------

def attentes_ofd():
    """Inodes dont un verrou OFD exclusif est attendu (lignes "->" de /proc/locks)."""
    inodes = []
    with open("/proc/locks") as f:
        for ligne in f:
            mots = ligne.split()[1:]
            if mots[:2] == ["->", "OFDLCK"] and mots[3] == "WRITE":
                inodes.append(int(mots[5].rsplit(":", 1)[1]))
    return inodes


def verrous_ofd_tenus(pid):
    """Inodes des verrous OFD exclusifs que tient le processus `pid`, d'après
    les descripteurs de /proc/PID/fdinfo (/proc/locks n'y met pas de pid)."""
    inodes = []
    dossier = f"/proc/{pid}/fdinfo"
    for fd in os.listdir(dossier):
        try:
            with open(os.path.join(dossier, fd)) as f:
                lignes = f.read().splitlines()
        except FileNotFoundError:
            continue
        for ligne in lignes:
            mots = ligne.split()
            if mots[:1] == ["lock:"] and mots[2] == "OFDLCK" and mots[4] == "WRITE":
                inodes.append(int(mots[6].rsplit(":", 1)[1]))
    return sorted(inodes)


ATTENTE = "Enregistrement en attente : une autre session enregistre en ce moment...\n".encode()


def registre_lie(travail):
    """donnee/client.txt -> ../ailleurs/client.txt : le registre se verrouille dans ailleurs/."""
    ailleurs = os.path.join(travail, "ailleurs")
    os.mkdir(ailleurs)
    os.rename(os.path.join(travail, "donnee", "client.txt"), os.path.join(ailleurs, "client.txt"))
    os.symlink("../ailleurs/client.txt", os.path.join(travail, "donnee", "client.txt"))


# (nom, registre lié hors de donnee/, dossier dont le test tient le verrou,
# secondes tenues une fois la session en attente, sortie d'erreur attendue).
# Les verrous de toutes les sauvegardes sont pris avant la première, dans
# l'ordre des identités de leurs entrées (dispositif, inode) : rien n'est
# écrit tant qu'il en manque un, et la session tient déjà celui de l'autre
# dossier quand il vient avant celui du test (l'un des deux cas du registre lié).
VERROUS = [
    ("verrou de donnee/ tenu 0,5 s : pas de message", False, "donnee", 0.5, b""),
    ("verrou de donnee/ tenu 1,5 s : le message d'attente, une fois", False, "donnee", 1.5, ATTENTE),
    ("registre lié, verrou d'ailleurs/ tenu : aucun des deux fichiers ne change avant", True,
     "ailleurs", 0.5, b""),
    ("registre lié, verrou de donnee/ tenu : aucun des deux fichiers ne change avant", True,
     "donnee", 0.5, b""),
]


def identite(chemin):
    etat = os.stat(chemin)
    return (etat.st_dev, etat.st_ino)


def tout_le_travail(travail):
    """donnee/ et, s'il existe, ailleurs/ : « dossier/entrée » -> octets, ou
    ("lien", cible) pour un lien symbolique, qui n'est pas suivi."""
    resultat = {}
    for dossier in ("donnee", "ailleurs"):
        chemin = os.path.join(travail, dossier)
        if not os.path.isdir(chemin):
            continue
        for nom, valeur in contenu(chemin).items():
            entree = os.path.join(chemin, nom)
            resultat[f"{dossier}/{nom}"] = ("lien", os.readlink(entree)) if os.path.islink(entree) else valeur
    return resultat


def tenir_le_verrou(dossier):
    """Prend le verrou des sauvegardes de `dossier` comme une autre session : le
    premier octet de son entrée ENTREE_VERROU, par un verrou POSIX classique
    (celui que pose Wine pour LockFileEx, qu'un verrou OFD exclut aussi). Rend
    le descripteur qui le tient et la fonction qui le lâche."""
    descripteur = os.open(os.path.join(dossier, ENTREE_VERROU), os.O_RDWR | os.O_CREAT, 0o666)
    fcntl.lockf(descripteur, fcntl.LOCK_EX, 1, 0)
    return descripteur, lambda: fcntl.lockf(descripteur, fcntl.LOCK_UN, 1, 0)


def attendre_la_sortie(suspendue, attendue):
    """Lit la sortie de la session jusqu'à y avoir `attendue` entière : elle
    la vide juste avant de prendre ses verrous."""
    fin = time.monotonic() + DELAI
    while len(suspendue.sortie) < len(attendue):
        if time.monotonic() > fin or suspendue.processus.poll() is not None:
            raise AssertionError(f"sortie avant les sauvegardes jamais écrite : {suspendue.sortie[-300:]!r}")
        suspendue.sortie += lire_disponible(suspendue.processus, 0.05)


def un_verrou(binaire, nom, lie, tenu, duree, erreur_attendue):
    session = session_responsable(ajout_article(40, 2, 3, 4.5), ajout_client(40))
    reussi = True
    # Les temporaires d'une session qui sauvegarderait sous le verrou du test.
    en_cours = {"articles.txt.tmp": b"\t 12\t  1", "client.txt.tmp": b"5 10"}
    with tempfile.TemporaryDirectory(prefix="boutique-verrou-") as travail:
        donnee = preparer(travail, depart_boutique())
        deja_tenu = None
        if lie:
            registre_lie(travail)
            # Les deux entrées du verrou, pour connaître leur ordre d'avance.
            for dossier in ("donnee", "ailleurs"):
                os.close(os.open(os.path.join(travail, dossier, ENTREE_VERROU), os.O_RDWR | os.O_CREAT, 0o666))
            autre = "donnee" if tenu == "ailleurs" else "ailleurs"
            entree = lambda d: os.path.join(travail, d, ENTREE_VERROU)
            if identite(entree(autre)) < identite(entree(tenu)):
                deja_tenu = autre
        depart = tout_le_travail(travail)
        # Ce que la session écrit seule, une fois les verrous rendus.
        attendu = dict(depart, **{"donnee/articles.txt": ARTICLES + article(40, 2, 3, 4.5),
                                  ("ailleurs/" if lie else "donnee/") + "client.txt": CLIENTS + client(40, 0, 0)})
        # Ce que la session écrit avant ses sauvegardes, qu'elle vide avant de prendre ses verrous.
        avant_depart = seule(binaire, depart_boutique(), session).sortie[:-len(FIN_RESPONSABLE)]
        descripteur = None
        try:
            # Le chargement se fait avant que le test prenne le verrou (il
            # attendrait sinon l'exclusif du test) : la session arrive au menu.
            a = SessionSuspendue(binaire, travail, session)
            descripteur, lacher = tenir_le_verrou(os.path.join(travail, tenu))
            preparer_dans(os.path.join(travail, tenu), en_cours)
            inodes = {n: os.stat(os.path.join(travail, tenu, n)).st_ino for n in en_cours}
            pendant = dict(depart, **{f"{tenu}/{n}": v for n, v in en_cours.items()})
            try:
                a.envoyer_reste()
                attendre_la_sortie(a, avant_depart)
                tenus = []
                if not SOUS_WINE and deja_tenu is not None:
                    tenus = [os.stat(os.path.join(travail, deja_tenu, ENTREE_VERROU)).st_ino]
                fin = time.monotonic() + DELAI
                while not SOUS_WINE and verrous_ofd_tenus(a.processus.pid) != tenus:
                    if time.monotonic() > fin or a.processus.poll() is not None:
                        break
                    time.sleep(0.01)
                time.sleep(duree)
                reussi &= comparer(nom, "toujours en attente", a.processus.poll(), None)
                if not SOUS_WINE:
                    reussi &= comparer(nom, f"verrous OFD tenus par la session pendant l'attente "
                                       f"(celui de {deja_tenu or 'aucun autre dossier'})",
                                       verrous_ofd_tenus(a.processus.pid), tenus)
                    # Passé la première seconde, l'attente est celle du noyau.
                    inode_tenu = os.stat(os.path.join(travail, tenu, ENTREE_VERROU)).st_ino
                    reussi &= comparer(nom, "attente du verrou OFD de l'entrée dans /proc/locks",
                                       inode_tenu in attentes_ofd(), duree > 1)
                # Rien créé, retiré ni écrit hors des verrous ; la sortie est vidée
                # avant les sauvegardes, et leurs confirmations ne sont pas encore là.
                reussi &= comparer_dossier(nom + " pendant l'attente", tout_le_travail(travail), pendant, "")
                reussi &= comparer(nom, "temporaires d'une autre session pendant l'attente",
                                   {n: os.stat(os.path.join(travail, tenu, n)).st_ino for n in en_cours}, inodes)
                a.sortie += lire_disponible(a.processus)
                reussi &= comparer(nom, "fin de la sortie pendant l'attente",
                                   a.sortie[-len(QUESTION_MENU):], QUESTION_MENU)
            finally:
                for n in en_cours:
                    os.remove(os.path.join(travail, tenu, n))
                lacher()
            resultat = a.finir()
        finally:
            a.abandonner()
            if descripteur is not None:
                os.close(descripteur)
        reussi &= comparer(nom, "statut, erreur", (resultat.statut, resultat.erreur), (0, erreur_attendue))
        reussi &= comparer(nom, "fin de la sortie", resultat.sortie[-len(FIN_RESPONSABLE):], FIN_RESPONSABLE)
        reussi &= comparer_dossier(nom, tout_le_travail(travail), attendu, "")
    return reussi


CHARGEMENT_EN_ATTENTE = "Chargement en attente : une autre session enregistre en ce moment...\n".encode()


def chargement_en_attente(binaire):
    """Le test tient l'exclusif (une sauvegarde en cours) quand la session
    démarre : son chargement attend, le dit une fois au bout d'une seconde,
    sans rien avoir lu ; l'exclusif lâché, la session charge et finit comme
    seule."""
    nom = "chargement pendant une sauvegarde"
    session = session_client(5, (12, 1))
    reference = seule(binaire, depart_boutique(), session)
    with tempfile.TemporaryDirectory(prefix="boutique-verrou-") as travail:
        donnee = preparer(travail, depart_boutique())
        descripteur, lacher = tenir_le_verrou(donnee)
        processus = subprocess.Popen([binaire], cwd=travail, stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                                     stderr=subprocess.PIPE)
        try:
            processus.stdin.write(session.debut + session.reste)
            processus.stdin.close()
            processus.stdin = None  # communicate() ne doit plus y toucher
            erreur, raison = lire_jusqu_a(processus.stderr, lambda lu: CHARGEMENT_EN_ATTENTE in lu, DELAI)
            reussi = comparer(nom, "attente dite, toujours en attente", (raison, processus.poll()), ("atteint", None))
            lacher()
            sortie, reste = processus.communicate(timeout=DELAI)
        finally:
            if processus.poll() is None:
                processus.kill()
                processus.communicate()
            os.close(descripteur)
        reussi &= comparer(nom, "statut, sortie, erreur", (processus.returncode, sortie, erreur + reste),
                           (reference.statut, reference.sortie, CHARGEMENT_EN_ATTENTE + reference.erreur))
        reussi &= comparer_dossier(nom, contenu(donnee), contenu_seul(binaire, depart_boutique(), session))
    return reussi


def verrou(binaire):
    if not SOUS_WINE and not os.path.exists("/proc/locks"):
        print("verrou : /proc/locks illisible, partie sautée")
        return True
    reussi = True
    # Sous Windows, un lien est remplacé par la sauvegarde, non suivi : pas de registre lié.
    for cas in (c for c in VERROUS if not (SOUS_WINE and c[1])):
        try:
            reussi &= un_verrou(binaire, *cas)
        except (AssertionError, subprocess.TimeoutExpired) as e:
            print(f"ÉCHEC {cas[0]} : {e}")
            reussi = False
    try:
        reussi &= chargement_en_attente(binaire)
    except (AssertionError, subprocess.TimeoutExpired) as e:
        print(f"ÉCHEC chargement pendant une sauvegarde : {e}")
        reussi = False
    return reussi


# --- Rien de changé, rien d'écrit --------------------------------------------

SANS_CHANGEMENT = [
    # (nom, session, fichiers qui ne doivent pas être touchés, fin de la sortie, attendu)
    ("responsable qui ne fait que lister",
     session_responsable("1\n", "4\n", "3\n5\n"), NOMS_DONNEES, FIN_RESPONSABLE, {}),
    ("responsable qui ajoute puis retire un article et un client",
     session_responsable(ajout_article(40, 2, 3, 4.5), suppr_article(40), ajout_client(40), suppr_client(40)),
     NOMS_DONNEES, FIN_RESPONSABLE, {}),
    ("responsable qui ne change qu'un article : le registre n'est pas réécrit",
     session_responsable(modif_article(30, 11, 61, 101)), {"client.txt", "mdp.txt"}, FIN_RESPONSABLE,
     {"articles.txt": catalogue((12, 1.5, 2, 3), (7, 1.5, 2, 3.25), (20, 0.5, 1, 2.5), (30, 11, 61, 101))}),
    ("client qui quitte sans rien prendre", session_client(5), NOMS_DONNEES, FIN_CLIENT, {}),
    ("client qui prend puis vide son panier : sa cagnotte revient à l'octet près",
     session_client(5, (20, 1), choix="5\n"), NOMS_DONNEES, FIN_CLIENT, {}),
]


def empreinte(chemin):
    etat = os.stat(chemin)
    with open(chemin, "rb") as f:
        return etat.st_ino, etat.st_mtime_ns, f.read()


def sans_changement(binaire):
    reussi = True
    for nom, session, intacts, fin, changements in SANS_CHANGEMENT:
        with tempfile.TemporaryDirectory(prefix="boutique-intact-") as travail:
            donnee = preparer(travail, depart_boutique())
            for fichier in NOMS_DONNEES:
                # Une date ancienne : toute réécriture se verrait.
                os.utime(os.path.join(donnee, fichier), ns=(10**18, 10**18))
            avant = {f: empreinte(os.path.join(donnee, f)) for f in intacts}
            resultat = jouer(binaire, travail, session)
            reussi &= comparer(nom, "statut, erreur", (resultat.statut, resultat.erreur), (0, b""))
            reussi &= comparer(nom, "fin de la sortie", resultat.sortie[-len(fin):], fin)
            apres = {f: empreinte(os.path.join(donnee, f)) for f in intacts}
            reussi &= comparer(nom, "inode, date et octets", apres, avant)
            # Rien à écrire nulle part : pas de verrou, pas même son entrée.
            if intacts == NOMS_DONNEES:
                reussi &= comparer(nom, "entrée du verrou créée", os.path.lexists(
                    os.path.join(donnee, ENTREE_VERROU)), False)
            reussi &= comparer_dossier(nom, contenu(donnee), attendu_apres(depart_boutique(), changements))
    return reussi


# --- Stress ------------------------------------------------------------------



def lire_en_boucle(donnee, arret, resultat):
    """Relit les deux fichiers en boucle jusqu'à `arret`, dans un processus à
    part pour ne pas partager le verrou de l'interpréteur avec les sessions.
    Chaque lecture doit être un fichier entier : lignes bien formées, fin de
    ligne finale, catalogue qui ne rétrécit jamais, registre de 5 lignes dont
    la cagnotte du client 5 ne baisse jamais. Envoie (lectures, fautes)."""
    lectures, fautes, nb_articles, centimes = 0, [], 0, 0

    def lire(nom):
        with open(os.path.join(donnee, nom), "rb") as f:
            return f.read()

    while not arret.is_set() and len(fautes) < 5:
        try:
            articles, clients = lire("articles.txt"), lire("client.txt")
        except OSError as e:
            fautes.append(f"lecture impossible : {e}")
            break
        lectures += 1
        lignes = articles.splitlines(keepends=True)
        if not articles.endswith(b"\n") or not all(LIGNE_ARTICLE.fullmatch(l) for l in lignes):
            fautes.append(f"catalogue mal formé : {articles[-200:]!r}")
        elif len(lignes) < nb_articles:
            fautes.append(f"le catalogue passe de {nb_articles} à {len(lignes)} lignes")
        nb_articles = max(nb_articles, len(lignes))
        lignes = [LIGNE_CLIENT.fullmatch(l) for l in clients.splitlines(keepends=True)]
        if not clients.endswith(b"\n") or len(lignes) != 5 or not all(lignes):
            fautes.append(f"registre mal formé : {clients!r}")
            continue
        cagnotte = int(lignes[0][2]) * 100 + int(lignes[0][3])
        if cagnotte < centimes:
            fautes.append(f"la cagnotte du client 5 baisse : {clients!r}")
        centimes = max(centimes, cagnotte)
    resultat.send((lectures, fautes))


def stress(binaire, nb_clients=240, nb_responsables=60, parallele=8):
    nom = "stress"
    # Un responsable toutes les cinq sessions, chacun avec sa référence.
    sessions, refs = [], []
    for i in range(nb_clients + nb_responsables):
        if i % 5 == 4 and len(refs) < nb_responsables:
            refs.append(1000 + len(refs))
            sessions.append(("responsable", session_responsable(ajout_article(refs[-1], 1, 1, 2.5))))
        else:
            sessions.append(("client", session_client(5, (20, 1))))
    nb_clients = sum(1 for genre, _ in sessions if genre == "client")
    reussi = True
    with tempfile.TemporaryDirectory(prefix="boutique-stress-") as travail:
        donnee = preparer(travail, depart_boutique())
        contexte = multiprocessing.get_context("fork")
        arret, (recu, envoi) = contexte.Event(), contexte.Pipe(duplex=False)
        lecteur = contexte.Process(target=lire_en_boucle, args=(donnee, arret, envoi))
        debut = time.monotonic()
        lecteur.start()
        with concurrent.futures.ThreadPoolExecutor(parallele) as groupe:
            resultats = list(groupe.map(lambda s: (s[0], jouer(binaire, travail, s[1])), sessions))
        duree = time.monotonic() - debut
        arret.set()
        lectures, fautes = recu.recv()
        lecteur.join()
        for faute in fautes:
            reussi &= comparer(nom, "lecture", faute, None)
        mauvais = [(genre, r.statut, r.erreur, r.sortie[-60:]) for genre, r in resultats
                   if r.statut != 0 or r.erreur
                   or not r.sortie.endswith(FIN_RESPONSABLE if genre == "responsable" else FIN_CLIENT)]
        reussi &= comparer(nom, f"sessions en échec ({len(mauvais)}), la première", mauvais[:1], [])
        final = contenu(donnee)
        reussi &= comparer(nom, "entrées de donnee/", sorted(final), sorted(NOMS_DONNEES))
        # 10.00 + 0.25 par client, exact en binaire.
        reussi &= comparer(nom, "registre", final.get("client.txt"),
                           client(5, 10 + 0.25 * nb_clients, 0) + CLIENTS[len(client(5, 10, 0)):])
        articles = final.get("articles.txt", b"").splitlines(keepends=True)
        reussi &= comparer(nom, "catalogue de départ en tête", b"".join(articles[:4]), ARTICLES)
        vus = collections.Counter(articles[4:])
        ajoutes = [article(r, 1, 1, 2.5) for r in refs]
        reussi &= comparer(nom, "articles ajoutés manquants", [l for l in ajoutes if l not in vus], [])
        reussi &= comparer(nom, "lignes en trop ou en double",
                           sorted(l for l, n in (vus - collections.Counter(ajoutes)).items()), [])
    print(f"stress : {len(sessions)} sessions ({nb_clients} clients, {len(refs)} responsables, "
          f"{parallele} à la fois), {lectures} lectures, {duree:.1f} s")
    return reussi


# --- Aucun fichier de données tenu ouvert --------------------------------------

def donnees_ouvertes(pid, donnee):
    """Les fichiers de données de `donnee` (effacés ou remplacés depuis
    compris, et leurs temporaires) que le processus `pid` tient ouverts."""
    dossier, tenus = f"/proc/{pid}/fd", []
    for descripteur in os.listdir(dossier):
        try:
            cible = os.readlink(os.path.join(dossier, descripteur))
        except OSError:
            continue  # fermé entre-temps
        cible = cible.removesuffix(" (deleted)")
        if os.path.dirname(cible) == os.path.realpath(donnee) and \
                re.sub(r"\.tmp(-[0-9a-f]{8})?$", "", os.path.basename(cible)) in NOMS_DONNEES:
            tenus.append(os.path.basename(cible))
    return sorted(tenus)


def fichiers_fermes(binaire):
    if SOUS_WINE or not os.path.isdir("/proc/self/fd"):
        print("fichiers_fermes : pas de /proc/PID/fd des sessions, partie sautée")
        return True
    reussi = True
    depart = depart_boutique(**{"client.txt": CLIENTS + ILLISIBLE})
    for nom, session in (("client", session_client(5, (20, 1))),
                         ("responsable", session_responsable(ajout_article(40, 2, 3, 4.5), suppr_client(6)))):
        reference = seule(binaire, depart, session)
        with tempfile.TemporaryDirectory(prefix="boutique-fermes-") as travail:
            donnee = preparer(travail, depart)
            a = SessionSuspendue(binaire, travail, session)
            try:
                pid = a.processus.pid
                reussi &= comparer(nom, "fichiers de données ouverts après le chargement",
                                   donnees_ouvertes(pid, donnee), [])
                _, lacher = tenir_le_verrou(donnee)
                a.envoyer_reste()
                erreur, raison = lire_jusqu_a(a.processus.stderr, lambda lu: ATTENTE in lu, DELAI)
                if raison != "atteint":
                    raise AssertionError(f"{ATTENTE!r} jamais dit (erreur : {raison}) ; erreur : {erreur[-300:]!r}")
                reussi &= comparer(nom, "fichiers de données ouverts pendant l'attente du verrou",
                                   donnees_ouvertes(pid, donnee), [])
                lacher()
                resultat = a.finir()
            finally:
                a.abandonner()
            reussi &= comparer(nom, "statut, sortie, erreur", resultat._replace(erreur=erreur + resultat.erreur),
                               reference._replace(erreur=MESSAGE_ILLISIBLE + ATTENTE))
            reussi &= comparer_dossier(nom, contenu(donnee), contenu_seul(binaire, depart, session))
    return reussi


def contenu_seul(binaire, depart, session):
    """Les fichiers que la session laisse seule sur les fichiers de départ."""
    with tempfile.TemporaryDirectory(prefix="boutique-seule-") as travail:
        donnee = preparer(travail, depart)
        jouer(binaire, travail, session)
        return contenu(donnee)



# --- Deux chemins vers les mêmes dossiers -------------------------------------

TOURS_INTERBLOCAGE = 150
ATTENTE_TOUR = 20  # secondes : bien plus qu'il n'en faut à quatre sessions
# Posée dans l'espace de montage privé où la partie se relance.
ESPACE_PRIVE = "BOUTIQUE_ESPACE_PRIVE"


def monter_les_deux_chemins(travail):
    """Le catalogue dans reel/a/, le registre dans reel/b/, vus par deux
    boutiques : lien/donnee/ par des liens symboliques vers reel/, monte/donnee/
    par des liens vers monte/z_a/ et monte/m_b/, montages liés de reel/a/ et
    reel/b/. Les chemins canoniques des deux dossiers se suivent dans un ordre
    par lien/, dans l'ordre inverse par monte/ ; leurs identités sont les
    mêmes. Rend les deux dossiers de travail et les deux montages."""
    reel = {d: os.path.join(travail, "reel", d) for d in ("a", "b")}
    for dossier in reel.values():
        os.makedirs(dossier)
    monte = os.path.join(travail, "monte")
    montages = [os.path.join(monte, "z_a"), os.path.join(monte, "m_b")]
    for source, point in zip(reel.values(), montages):
        os.makedirs(point)
        subprocess.run(["mount", "--bind", source, point], check=True, capture_output=True)
    lien = os.path.join(travail, "lien")
    os.makedirs(lien)
    cibles = [(lien, os.path.join(reel["a"], "articles.txt"), os.path.join(reel["b"], "client.txt")),
              (monte, "../z_a/articles.txt", "../m_b/client.txt")]
    for racine, vers_articles, vers_clients in cibles:
        donnee = preparer(racine, {"mdp.txt": MDP})
        os.symlink(vers_articles, os.path.join(donnee, "articles.txt"))
        os.symlink(vers_clients, os.path.join(donnee, "client.txt"))
    boutiques = [lien, monte]
    return reel, boutiques, montages


def un_tour(binaire, reel, boutiques, tour):
    """Quatre responsables à la fois, deux par chaque boutique, chacun ajoutant
    son article et son client ; rend None, ou ce qui a manqué."""
    preparer_dans(reel["a"], {"articles.txt": ARTICLES})
    preparer_dans(reel["b"], {"client.txt": CLIENTS})
    numeros = [100 + k for k in range(4)]
    processus = []
    for k, numero in enumerate(numeros):
        session = session_responsable(ajout_article(numero, 1, 1, 2.5), ajout_client(numero))
        p = subprocess.Popen([binaire], cwd=boutiques[k % 2], stdin=subprocess.PIPE,
                             stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)
        processus.append((p, session.debut + session.reste))
    for p, entree in processus:
        p.stdin.write(entree)
        p.stdin.close()
    fin = time.monotonic() + ATTENTE_TOUR
    bloques = []
    for p, _ in processus:
        try:
            p.wait(timeout=max(fin - time.monotonic(), 0.1))
        except subprocess.TimeoutExpired:
            bloques.append(p.pid)
    for p, _ in processus:
        if p.poll() is None:
            p.kill()
            p.wait()
    erreurs = [(p.returncode, p.stderr.read()) for p, _ in processus]
    for p, _ in processus:
        p.stderr.close()
    if bloques:
        return f"tour {tour} : {len(bloques)} sessions encore là au bout de {ATTENTE_TOUR} s"
    if any(e != (0, b"") for e in erreurs):
        return f"tour {tour} : statuts et erreurs {erreurs}"
    with open(os.path.join(reel["a"], "articles.txt"), "rb") as f:
        articles = f.read()
    with open(os.path.join(reel["b"], "client.txt"), "rb") as f:
        clients = f.read()
    for numero in numeros:
        if articles.count(article(numero, 1, 1, 2.5)) != 1 or clients.count(client(numero, 0, 0)) != 1:
            return f"tour {tour} : l'ajout {numero} perdu ou doublé"
    return None


def hors_espace_prive(binaire, partie):
    """Hors de l'espace de montage privé : y relance la partie `partie` et rend
    son issue, ou True quand il n'y en a pas (la partie est sautée). Dedans :
    rend None, à la partie de se jouer."""
    if os.environ.get(ESPACE_PRIVE) == "1":
        return None
    if SOUS_WINE:
        print(f"{partie} : ni montage lié ni lien symbolique sous Wine, partie sautée")
        return True
    unshare = shutil.which("unshare")
    essai = None if unshare is None else subprocess.run(
        [unshare, "-m", "--propagation", "private", "mount", "--bind", "/", "/mnt"], capture_output=True)
    if essai is None or essai.returncode != 0:
        print(f"{partie} : pas d'espace de montage privé (unshare -m, mount --bind), partie sautée")
        return True
    execution = subprocess.run([unshare, "-m", "--propagation", "private", sys.executable,
                                os.path.abspath(__file__), binaire, partie],
                               env=dict(os.environ, **{ESPACE_PRIVE: "1"}),
                               timeout=TOURS_INTERBLOCAGE * ATTENTE_TOUR)
    return execution.returncode == 0


def interblocage(binaire):
    """Quatre responsables, deux par un lien symbolique, deux par un montage
    lié, chacun enregistrant les deux tables, TOURS_INTERBLOCAGE fois : chaque
    tour finit, aucun ajout n'est perdu. Dans un espace de montage privé
    (unshare -m), que la partie crée en se relançant ; sautée sans lui."""
    if (issue := hors_espace_prive(binaire, "interblocage")) is not None:
        return issue
    reussi = True
    with tempfile.TemporaryDirectory(prefix="boutique-interblocage-") as travail:
        reel, boutiques, montages = monter_les_deux_chemins(travail)
        debut = time.monotonic()
        try:
            for tour in range(TOURS_INTERBLOCAGE):
                manque = un_tour(binaire, reel, boutiques, tour)
                if manque is not None:
                    reussi &= comparer("interblocage", "tour", manque, None)
                    break
        finally:
            for point in montages:
                subprocess.run(["umount", point], check=False)
        print(f"interblocage : {tour + 1} tours de quatre responsables, {time.monotonic() - debut:.1f} s")
    return reussi


# (nom, session, code de sortie, erreur attendue : une table de
# "{fichier}" -> texte, ou rien).
LECTURE_SEULE = [
    ("responsable qui ne fait que lister", session_responsable("1\n", "4\n"), 0, []),
    ("client qui quitte sans rien prendre", session_client(5), 0, []),
    ("client qui prend un article", session_client(5, (20, 1)), 3, ["client.txt"]),
    ("responsable qui ajoute un article et un client",
     session_responsable(ajout_article(40, 2, 3, 4.5), ajout_client(40)), 3, ["articles.txt", "client.txt"]),
]


def lecture_seule(binaire):
    """donnee/ sur un montage en lecture seule : une session qui ne fait que
    regarder finit comme ailleurs, sans rien demander au dossier ; une session
    qui change une table ne peut créer l'entrée du verrou, et sa sauvegarde
    échoue sans rien écrire, le message nommant donnee/verrou. Dans un espace
    de montage privé, comme l'interblocage."""
    if (issue := hors_espace_prive(binaire, "lecture_seule")) is not None:
        return issue
    reussi = True
    for nom, session, statut, refuses in LECTURE_SEULE:
        with tempfile.TemporaryDirectory(prefix="boutique-lecture-seule-") as travail:
            donnee = preparer(travail, depart_boutique())
            avant = contenu(donnee)
            subprocess.run(["mount", "--bind", donnee, donnee], check=True, capture_output=True)
            try:
                subprocess.run(["mount", "-o", "remount,bind,ro", donnee], check=True, capture_output=True)
                resultat = jouer(binaire, travail, session)
                apres = contenu(donnee)
                entree = os.path.lexists(os.path.join(donnee, ENTREE_VERROU))
            finally:
                subprocess.run(["umount", donnee], check=False)
        erreur = "".join(f"donnee/{f} : non enregistré, le verrou donnee/verrou n'a pas pu être pris : "
                         "Read-only file system\n" for f in refuses).encode()
        reussi &= comparer(nom, "statut, erreur", (resultat.statut, resultat.erreur), (statut, erreur))
        reussi &= comparer(nom, "fichiers et entrée du verrou", (apres, entree), (avant, False))
    print("lecture_seule : tout est conforme" if reussi else "lecture_seule : des cas ont échoué")
    return reussi


# --- La déduction contre le registre d'aujourd'hui ---------------------------

QUESTION_MONTANT = "Entrez le montant à déduire de votre cagnotte : ".encode()
DEDUIT = "Le montant a été déduit de votre cagnotte.\n".encode()
INSUFFISANTE = "Cagnotte insuffisante. Impossible de déduire la cagnotte.\n".encode()
NON_TROUVE = "Client non trouvé. Impossible de déduire la cagnotte.\n".encode()
ATTENTE = "Enregistrement en attente : une autre session enregistre en ce moment...\n".encode()

# (nom, session A chargée d'abord, session B jouée pendant qu'elle attend,
#  réponse de A à sa déduction, registre à la fin). Le client 5 a 10.00.
DEDUCTIONS = [
    ("deux bornes du même client déduisent tout le solde : la seconde refusée",
     session_client(5, deduire=10), session_client(5, deduire=10), INSUFFISANTE,
     registre((5, 0, 0), (12, 12.30, 0), (6, 1, 1), (8, 0, 2), (12, 99, 1))),
    ("le solde présent plus le crédit propre de la session : accepté",
     session_client(5, (20, 2), deduire=11.70), session_client(5, (12, 4)), DEDUIT,
     registre((5, 0, 0), (12, 12.30, 0), (6, 1, 1), (8, 0, 2), (12, 99, 1))),
    ("un centime de plus que le solde présent et le crédit propre : refusé",
     session_client(5, (20, 2), deduire=11.71), session_client(5, (12, 4)), INSUFFISANTE,
     registre((5, 11.70, 0), (12, 12.30, 0), (6, 1, 1), (8, 0, 2), (12, 99, 1))),
    ("le responsable a supprimé le client entre-temps",
     session_client(5, (20, 2), deduire=1), session_responsable(suppr_client(5)), NON_TROUVE,
     registre((12, 12.30, 0), (6, 1, 1), (8, 0, 2), (12, 99, 1))),
]


def fin_de_deduction(reponse):
    return QUESTION_MONTANT + reponse + FIN_CLIENT


def une_deduction(binaire, nom, a, pendant, reponse, attendu):
    with tempfile.TemporaryDirectory(prefix="boutique-deduction-") as travail:
        donnee = preparer(travail, depart_boutique())
        suspendue = SessionSuspendue(binaire, travail, a)
        try:
            b = jouer(binaire, travail, pendant)
            resultat = suspendue.finir()
        finally:
            suspendue.abandonner()
        reussi = comparer(nom, "B : statut, erreur", (b.statut, b.erreur), (0, b""))
        reussi &= comparer(nom, "A : statut, erreur", (resultat.statut, resultat.erreur), (0, b""))
        reussi &= comparer(nom, "A : sa déduction", resultat.sortie[-len(fin_de_deduction(reponse)):],
                           fin_de_deduction(reponse))
        reussi &= comparer_dossier(nom, contenu(donnee), attendu_apres(depart_boutique(), {"client.txt": attendu}))
    return reussi


def relu_sous_le_verrou(binaire):
    """Le test tient le verrou : la session a lu son montant et attend le verrou
    sans avoir encore rien dit ; le registre change (une autre session sous le
    verrou), le verrou est rendu : la déduction est testée contre ce registre."""
    nom = "déduction testée après le verrou, contre le registre relu"
    change = registre((5, 3, 0), (12, 12.30, 0), (6, 1, 1), (8, 0, 2), (12, 99, 1))
    with tempfile.TemporaryDirectory(prefix="boutique-deduction-") as travail:
        donnee = preparer(travail, depart_boutique())
        descripteur = suspendue = None
        try:
            # Le verrou pris une fois la session chargée : le chargement attendrait l'exclusif.
            suspendue = SessionSuspendue(binaire, travail, session_client(5, deduire=8))
            descripteur, lacher = tenir_le_verrou(donnee)
            suspendue.envoyer_reste()
            erreur, raison = lire_jusqu_a(suspendue.processus.stderr, lambda lu: ATTENTE in lu, DELAI)
            if raison != "atteint":
                raise AssertionError(f"attente du verrou jamais dite ({raison}) : {erreur!r}")
            suspendue.sortie += lire_disponible(suspendue.processus)
            reussi = comparer(nom, "fin de la sortie pendant l'attente",
                              suspendue.sortie[-len(QUESTION_MONTANT):], QUESTION_MONTANT)
            with open(os.path.join(donnee, "client.txt.autre"), "wb") as f:
                f.write(change)
            os.replace(os.path.join(donnee, "client.txt.autre"), os.path.join(donnee, "client.txt"))
            lacher()
            resultat = suspendue.finir()
        finally:
            if suspendue is not None:
                suspendue.abandonner()
            if descripteur is not None:
                os.close(descripteur)
        reussi &= comparer(nom, "statut, erreur", (resultat.statut, erreur + resultat.erreur), (0, ATTENTE))
        reussi &= comparer(nom, "sa déduction", resultat.sortie[-len(fin_de_deduction(INSUFFISANTE)):],
                           fin_de_deduction(INSUFFISANTE))
        reussi &= comparer_dossier(nom, contenu(donnee), attendu_apres(depart_boutique(), {"client.txt": change}))
    return reussi


def huit_bornes(binaire, nombre=8):
    """Huit bornes du même client chargent toutes ses 10.00, puis partent
    ensemble en déduisant 3.00 chacune : trois seulement sont acceptées,
    quel que soit leur ordre, et il reste 1.00."""
    nom = f"{nombre} bornes du même client déduisent 3.00 ensemble"
    with tempfile.TemporaryDirectory(prefix="boutique-deduction-") as travail:
        donnee = preparer(travail, depart_boutique())
        bornes = []
        try:
            for _ in range(nombre):
                bornes.append(SessionSuspendue(binaire, travail, session_client(5, deduire=3)))
            for b in bornes:
                b.envoyer_reste()
            resultats = [b.finir() for b in bornes]
        finally:
            for b in bornes:
                b.abandonner()
        reussi = comparer(nom, "statuts", [r.statut for r in resultats], [0] * nombre)
        fins = collections.Counter(r.sortie[-len(fin_de_deduction(DEDUIT)):] == fin_de_deduction(DEDUIT)
                                   for r in resultats)
        reussi &= comparer(nom, "déductions acceptées", fins[True], 3)
        reussi &= comparer(nom, "refusées", sum(r.sortie.endswith(fin_de_deduction(INSUFFISANTE))
                                                 for r in resultats), nombre - 3)
        reussi &= comparer_dossier(nom, contenu(donnee), attendu_apres(
            depart_boutique(), {"client.txt": registre((5, 1, 0), (12, 12.30, 0), (6, 1, 1), (8, 0, 2),
                                                       (12, 99, 1))}))
    return reussi


def deduction(binaire):
    reussi = True
    for cas in DEDUCTIONS:
        try:
            reussi &= une_deduction(binaire, *cas)
        except (AssertionError, subprocess.TimeoutExpired) as e:
            print(f"ÉCHEC {cas[0]} : {e}")
            reussi = False
    for partie in (relu_sous_le_verrou, huit_bornes):
        try:
            reussi &= partie(binaire)
        except (AssertionError, subprocess.TimeoutExpired) as e:
            print(f"ÉCHEC déduction, {partie.__name__} : {e}")
            reussi = False
    return reussi


PARTIES = {"deux_sessions": deux_sessions, "verrou": verrou, "sans_changement": sans_changement,
           "fichiers_fermes": fichiers_fermes, "stress": stress, "interblocage": interblocage,
           "deduction": deduction, "lecture_seule": lecture_seule}


def main():
    binaire = os.path.abspath(sys.argv[1])
    reussi = True
    for partie in sys.argv[2:] or PARTIES:
        reussi &= PARTIES[partie](binaire)
    print("concurrence : tout est conforme" if reussi else "concurrence : des cas ont échoué")
    return 0 if reussi else 1


if __name__ == "__main__":
    sys.exit(main())
