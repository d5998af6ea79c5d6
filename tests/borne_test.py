#!/usr/bin/env python3
"""boutique --borne sur un vrai terminal (pseudo-terminal) : une table de cas.

Usage : borne_test.py BINAIRE

Chaque cas mène la borne pas à pas : des clients l'un après l'autre, le
registre vérifié après chaque « Au revoir ! » (le crédit d'un client est
enregistré avant que le suivant soit demandé), un client suspendu refusé,
une sauvegarde qui échoue (un dossier à la place de l'entrée donnee/verrou :
le verrou ne peut être pris), la fin de
l'entrée à l'invite du numéro ou au milieu d'un client, et Ctrl-C (SIGINT) à
chaque étape, après quoi le registre est celui du dernier client parti, sans
temporaire laissé. L'écran est effacé entre deux clients, et jamais ailleurs ;
le choix de l'interface, et donc le responsable, n'apparaît jamais.
"""
import os
import select
import shutil
import signal
import sys
import tempfile
import time

from seances import FIXTURE, registre
from terminal_test import Terminal

EFFACEMENT = b"\x1b[H\x1b[2J\x1b[3J"
NUMERO = "Veuillez saisir votre numéro de client : "
MENU = "Vous choisissez: "
AU_REVOIR = "Au revoir !"
SUSPENDU = "Le client est suspendu et ne peut pas utiliser l'application."
NON_ENREGISTRE = "Vos achats n'ont pas pu être enregistrés dans votre cagnotte : prévenez le responsable."
MONTANT = "Entrez le montant à déduire de votre cagnotte : "


class Borne(Terminal):
    """Le terminal, chaque attente ne regardant que ce qui a paru depuis la précédente."""

    def __init__(self, *arguments):
        super().__init__(*arguments)
        self.vu = 0

    def attendre_apres(self, texte, delai=20):
        octets = texte.encode()
        fin = time.time() + delai
        while octets not in self.ecran[self.vu:]:
            if time.time() > fin:
                raise AssertionError(f"{texte!r} jamais affiché ; écran : {self.ecran[self.vu:][-1500:]!r}")
            self.lire(0.05)
        self.vu = self.ecran.index(octets, self.vu) + len(octets)

    def lire(self, delai):
        if select.select([self.maitre], [], [], delai)[0]:
            try:
                self.ecran += os.read(self.maitre, 4096)
            except OSError:
                time.sleep(0.01)


# Le registre de la fixture, le client 5 et le premier 12 changés.
def apres(cinq=10, douze=12.30):
    return registre((5, cinq, 0), (12, douze, 0), (6, 1, 1), (8, 0, 2), (12, 99, 1))


def client(num, *achats, deduire=None):
    """Les pas d'un client actif : son numéro, ses achats, son départ."""
    pas = [("taper", f"{num}\n0\n50\n30\n"), ("attendre", MENU)]
    for ref, qte in achats:
        pas += [("taper", f"2\n{ref}\n{qte}\n"), ("attendre", MENU)]
    pas.append(("taper", "9\n0\n" if deduire is None else f"9\n1\n{deduire}\n"))
    return pas + [("attendre", AU_REVOIR)]


def suivant():
    return [("attendre", NUMERO)]


# (nom, pas, statut attendu, registre attendu à la fin, effacements attendus)
CAS = [
    ("trois clients à la suite, un suspendu parmi eux, puis la fin de l'entrée",
     client(5, (20, 1)) + [("registre", apres(cinq=10.25))] + suivant()
     + [("taper", "6\n"), ("attendre", SUSPENDU)] + suivant()
     + client(12, (20, 2), deduire=1) + [("registre", apres(10.25, 11.80))] + suivant()
     + client(5, (20, 1)) + [("registre", apres(10.50, 11.80))] + suivant()
     + [("fin",)],
     0, apres(10.50, 11.80), 4),
    ("un numéro inconnu, ou 1 et 2 (les interfaces), redemandé comme un numéro",
     [("taper", "1\n"), ("attendre", "Client non trouvé."), ("taper", "2\n"), ("attendre", "Client non trouvé.")]
     + client(5) + suivant() + [("fin",)],
     0, apres(), 1),
    ("une sauvegarde ratée parmi eux : dite à l'écran, la journée continue, statut 3",
     client(5, (20, 1)) + suivant()
     + [("tmp", True)] + client(12, (20, 2)) + [("attendre", NON_ENREGISTRE), ("registre", apres(10.25)),
                                                ("tmp", False)] + suivant()
     + client(5, (20, 1)) + [("registre", apres(10.50))] + suivant() + [("fin",)],
     3, apres(10.50), 3),
    ("la fin de l'entrée au milieu d'un client : lui seul n'est pas enregistré, statut 2",
     client(5, (20, 1)) + suivant() + [("taper", "5\n0\n"), ("fin",)],
     2, apres(10.25), 1),
    ("Ctrl-C à l'invite du numéro, entre deux clients",
     client(5, (20, 1)) + suivant() + [("signal",)], -signal.SIGINT, apres(10.25), 1),
    ("Ctrl-C pendant la pause qui suit « Au revoir ! »",
     client(5, (20, 1)) + [("signal",)], -signal.SIGINT, apres(10.25), 0),
    ("Ctrl-C au menu du client suivant : son crédit perdu, le précédent gardé",
     client(5, (20, 1)) + suivant() + [("taper", "12\n0\n50\n30\n2\n20\n1\n"), ("attendre", MENU),
                                       ("signal",)],
     -signal.SIGINT, apres(10.25), 1),
    ("Ctrl-C à la question du montant",
     client(5, (20, 1)) + suivant() + [("taper", "12\n0\n50\n30\n9\n1\n"), ("attendre", MONTANT),
                                       ("signal",)],
     -signal.SIGINT, apres(10.25), 1),
]


def jouer(binaire, nom, pas, statut_attendu, registre_attendu, effacements):
    echecs = []
    with tempfile.TemporaryDirectory(prefix="boutique-borne-") as travail:
        shutil.copytree(FIXTURE, os.path.join(travail, "donnee"))
        chemin = os.path.join(travail, "donnee", "client.txt")
        verrou = os.path.join(travail, "donnee", "verrou")
        t = Borne(binaire, travail, ["--borne"])
        try:
            t.attendre_apres(NUMERO)
            for p in pas:
                if p[0] == "taper":
                    t.taper(p[1])
                elif p[0] == "attendre":
                    t.attendre_apres(p[1])
                elif p[0] == "registre":
                    with open(chemin, "rb") as f:
                        if f.read() != p[1]:
                            echecs.append(f"registre avant le client suivant, attendu {p[1]!r}")
                elif p[0] == "tmp":
                    # Entre deux clients, la borne ne tient pas le verrou :
                    # son entrée remplacée par un dossier, il ne peut être pris.
                    if p[1]:
                        os.rename(verrou, verrou + ".mis-de-cote")
                        os.mkdir(verrou)
                    else:
                        os.rmdir(verrou)
                        os.rename(verrou + ".mis-de-cote", verrou)
                elif p[0] == "fin":
                    t.taper("\x04")  # Ctrl-D en début de ligne : fin de l'entrée
                elif p[0] == "signal":
                    time.sleep(0.2)
                    t.processus.send_signal(signal.SIGINT)
            statut = t.processus.wait(timeout=20)
            t.lire(0.2)
        finally:
            if t.processus.poll() is None:
                t.processus.kill()
            t.finir()
        with open(chemin, "rb") as f:
            obtenu = f.read()
        if statut != statut_attendu:
            echecs.append(f"statut {statut}, attendu {statut_attendu}")
        if obtenu != registre_attendu:
            echecs.append(f"registre {obtenu!r}, attendu {registre_attendu!r}")
        restes = sorted(set(os.listdir(os.path.join(travail, "donnee")))
                        - {"articles.txt", "client.txt", "mdp.txt", "verrou"})
        if restes:
            echecs.append(f"fichiers laissés : {restes}")
        if t.ecran.count(EFFACEMENT) != effacements:
            echecs.append(f"{t.ecran.count(EFFACEMENT)} effacements de l'écran, attendu {effacements}")
        # Chaque effacement suit la fin d'un client et précède l'invite du suivant.
        for morceau in t.ecran.split(EFFACEMENT)[1:]:
            if not morceau.startswith(NUMERO.encode()):
                echecs.append(f"après un effacement : {morceau[:80]!r}")
        if any(texte in t.ecran for texte in (b"Choix de l'interface", b"Interface 'responsable'",
                                              b"mot de passe")):
            echecs.append("le choix de l'interface ou le responsable est apparu")
    for e in echecs:
        print(f"ÉCHEC {nom} : {e}")
    if echecs:
        print(f"  écran : {t.ecran[-1500:]!r}")
    return not echecs


def main():
    binaire = os.path.abspath(sys.argv[1])
    reussi = True
    for cas in CAS:
        try:
            reussi &= jouer(binaire, *cas)
        except AssertionError as e:
            print(f"ÉCHEC {cas[0]} : {e}")
            reussi = False
    print("borne : tout est conforme" if reussi else "borne : des cas ont échoué")
    return 0 if reussi else 1


if __name__ == "__main__":
    sys.exit(main())
