#!/usr/bin/env python3
"""Le mot de passe tapé sur un vrai terminal (pseudo-terminal) n'est pas
affiché, et l'écho du terminal revient après la lecture, y compris quand un
signal interrompt le programme pendant qu'il attend le mot. Un mot faux est
suivi d'une pause de deux secondes sur un terminal, et d'aucune quand
l'entrée standard est un tube. De même pour boutique --mot-de-passe : ni le
mot actuel ni le nouveau (tapé deux fois) ne s'affichent, et un mot actuel
faux fait attendre deux secondes avant le statut 1.

Usage : terminal_test.py BINAIRE
"""
import os
import shutil
import signal
import subprocess
import sys
import tempfile
import termios
import time

FIXTURE = os.path.join(os.path.dirname(os.path.abspath(__file__)), "fixtures", "boutique", "donnee")


class Terminal:
    def __init__(self, binaire, dossier, arguments=()):
        self.maitre, esclave = os.openpty()
        self.esclave = esclave
        self.processus = subprocess.Popen(
            [binaire, *arguments], cwd=dossier, stdin=esclave, stdout=esclave, stderr=esclave,
            start_new_session=True, preexec_fn=None)
        self.ecran = b""

    def attendre(self, texte, delai=10):
        fin = time.time() + delai
        while texte.encode() not in self.ecran:
            if time.time() > fin:
                raise AssertionError(f"{texte!r} jamais affiché ; écran : {self.ecran!r}")
            try:
                self.ecran += os.read(self.maitre, 4096)
            except OSError:
                time.sleep(0.01)

    def taper(self, texte):
        os.write(self.maitre, texte.encode())

    def echo_actif(self):
        return bool(termios.tcgetattr(self.esclave)[3] & termios.ECHO)

    def attendre_echo(self, attendu, delai=10):
        fin = time.time() + delai
        while self.echo_actif() != attendu:
            if time.time() > fin:
                raise AssertionError(f"écho {'actif' if not attendu else 'coupé'} après {delai} s")
            time.sleep(0.01)

    def finir(self):
        statut = self.processus.wait(timeout=10)
        os.close(self.maitre)
        os.close(self.esclave)
        return statut


def verifier(condition, message):
    if not condition:
        print("ÉCHEC :", message)
        sys.exit(1)


def jusqu_au_mot_de_passe(binaire, dossier):
    """Lance le programme sous le terminal, choisit le responsable et attend
    que le mot de passe soit demandé, écho coupé."""
    t = Terminal(binaire, dossier)
    t.attendre("n°: ")
    t.taper("1\n")
    t.attendre("responsable : ")
    t.attendre_echo(False)
    return t


def connexion_masquee(binaire, dossier):
    t = jusqu_au_mot_de_passe(binaire, dossier)
    t.taper("Patron\n")
    t.attendre("bienvenue patron")
    t.attendre("Vous choisissez: ")
    verifier(b"Patron" not in t.ecran, f"le mot de passe est visible : {t.ecran!r}")
    verifier(b"responsable : \r\n+---" in t.ecran, f"pas de fin de ligne après le mot : {t.ecran!r}")
    verifier(t.echo_actif(), "l'écho n'est pas revenu après la lecture du mot de passe")
    t.taper("11\n")
    t.attendre("Au revoir !")
    verifier(t.finir() == 0, "statut de fin différent de 0")


def signal_pendant_la_lecture(binaire, dossier):
    t = jusqu_au_mot_de_passe(binaire, dossier)
    t.processus.send_signal(signal.SIGTERM)
    statut = t.processus.wait(timeout=10)
    verifier(statut == -signal.SIGTERM, f"le programme devait finir par SIGTERM, statut {statut}")
    verifier(t.echo_actif(), "l'écho n'est pas revenu après SIGTERM pendant la lecture")
    t.finir()


REFUS = "Mot de passe incorrect, Au revoir !"


def pause_apres_un_mot_faux(binaire, dossier):
    t = jusqu_au_mot_de_passe(binaire, dossier)
    t.taper("Faux\n")
    t.attendre(REFUS)
    debut = time.monotonic()
    statut = t.finir()
    duree = time.monotonic() - debut
    verifier(statut == 0, f"statut de fin {statut} après un mot faux")
    verifier(duree >= 1.8, f"fin {duree:.2f} s après le refus, au lieu d'une pause de 2 s")


def pas_de_pause_dans_un_tube(binaire, dossier):
    debut = time.monotonic()
    execution = subprocess.run([binaire], cwd=dossier, input=b"1\nFaux\n", timeout=10,
                               stdout=subprocess.PIPE, stderr=subprocess.PIPE)
    duree = time.monotonic() - debut
    verifier(REFUS.encode() in execution.stdout, f"pas de refus : {execution.stdout!r}")
    verifier(execution.returncode == 0, f"statut de fin {execution.returncode} après un mot faux")
    verifier(duree < 1.5, f"{duree:.2f} s par un tube : le refus ne doit pas faire attendre")


def changement_masque(binaire, dossier):
    t = Terminal(binaire, dossier, ["--mot-de-passe"])
    t.attendre("responsable : ")
    t.attendre_echo(False)
    t.taper("Patron\n")
    for invite in ("Nouveau mot de passe responsable : ", "Confirmer le nouveau mot de passe : "):
        t.attendre(invite)
        t.attendre_echo(False)
        t.taper("Discret9\n")
    t.attendre("Mot de passe enregistré")
    verifier(t.echo_actif(), "l'écho n'est pas revenu après --mot-de-passe")
    verifier(t.finir() == 0, "statut de fin différent de 0 après --mot-de-passe")
    verifier(b"Patron" not in t.ecran and b"Discret9" not in t.ecran,
             f"un mot de passe est visible : {t.ecran!r}")
    verifier(b"responsable : \r\nConfirmer" in t.ecran and b"passe : \r\nMot de passe" in t.ecran,
             f"pas de fin de ligne après un mot : {t.ecran!r}")


def pause_apres_un_mot_actuel_faux(binaire, dossier):
    t = Terminal(binaire, dossier, ["--mot-de-passe"])
    t.attendre("responsable : ")
    t.attendre_echo(False)
    t.taper("Faux\n")
    t.attendre(REFUS)
    debut = time.monotonic()
    statut = t.finir()
    duree = time.monotonic() - debut
    verifier(statut == 1, f"statut de fin {statut} après un mot actuel faux")
    verifier(duree >= 1.8, f"fin {duree:.2f} s après le refus, au lieu d'une pause de 2 s")


def main():
    binaire = os.path.abspath(sys.argv[1])
    essais = (connexion_masquee, signal_pendant_la_lecture, pause_apres_un_mot_faux,
              pas_de_pause_dans_un_tube, changement_masque, pause_apres_un_mot_actuel_faux)
    for essai in essais:
        with tempfile.TemporaryDirectory(prefix="boutique-terminal-") as dossier:
            shutil.copytree(FIXTURE, os.path.join(dossier, "donnee"))
            essai(binaire, dossier)
    print(f"mot de passe sur un terminal : {len(essais)} vérifications réussies")


if __name__ == "__main__":
    main()
