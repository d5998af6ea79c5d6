#!/usr/bin/env python3
"""Le mot de passe tapé sur un vrai terminal (pseudo-terminal) n'est pas
affiché, et l'écho du terminal revient après la lecture, y compris quand un
signal interrompt le programme pendant qu'il attend le mot, ou quand un
Ctrl-Z l'arrête (l'écho revient pendant l'arrêt et se coupe de nouveau à la
reprise). Un mot faux est suivi d'une pause de deux secondes sur un terminal,
et d'aucune quand l'entrée standard est un tube. De même pour boutique
--mot-de-passe : ni le mot actuel ni le nouveau (tapé deux fois) ne
s'affichent, et un mot actuel faux fait attendre deux secondes avant le statut 1.

Usage : terminal_test.py BINAIRE
"""
import fcntl
import os
import select
import shutil
import signal
import subprocess
import sys
import tempfile
import termios
import time

from seances import FIXTURE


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
            reste = fin - time.time()
            if reste <= 0:
                raise AssertionError(f"{texte!r} jamais affiché ; écran : {self.ecran!r}")
            # Sans rien à lire, la lecture attendrait sans fin un programme déjà parti.
            if not select.select([self.maitre], [], [], reste)[0]:
                continue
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


class TerminalDeControle(Terminal):
    """Le programme au premier plan d'un pseudo-terminal qui est son terminal de
    contrôle, comme sous un shell : un Ctrl-Z tapé l'arrête vraiment. Un
    processus intermédiaire tient la session (le shell) ; le programme a son
    propre groupe, au premier plan. Les arrêts et la fin du programme sont
    lus sur un tube ("arrêt", "reprise", puis "fin <statut>")."""

    def __init__(self, binaire, dossier):
        self.maitre, self.esclave = os.openpty()
        lecture, ecriture = os.pipe()
        self.ecran = b""
        self.programme_fini = False
        self.shell = os.fork()
        if self.shell == 0:
            os.close(lecture)
            self._shell(binaire, dossier, ecriture)
        os.close(ecriture)
        self.evenements = os.fdopen(lecture, "r")
        self.pid = int(self.evenements.readline())

    def _shell(self, binaire, dossier, evenements):
        try:
            os.setsid()
            fcntl.ioctl(self.esclave, termios.TIOCSCTTY, 0)
            enfant = os.fork()
            if enfant == 0:
                os.setpgid(0, 0)
                signal.signal(signal.SIGTTOU, signal.SIG_IGN)
                os.tcsetpgrp(self.esclave, os.getpid())
                signal.signal(signal.SIGTTOU, signal.SIG_DFL)
                for fd in (0, 1, 2):
                    os.dup2(self.esclave, fd)
                os.chdir(dossier)
                os.execv(binaire, [binaire])
            os.setpgid(enfant, enfant)
            os.write(evenements, f"{enfant}\n".encode())
            while True:
                _, statut = os.waitpid(enfant, os.WUNTRACED | os.WCONTINUED)
                if os.WIFSTOPPED(statut):
                    os.write(evenements, b"arr\xc3\xaat\n")
                elif os.WIFCONTINUED(statut):
                    os.write(evenements, b"reprise\n")
                else:
                    os.write(evenements, f"fin {os.waitstatus_to_exitcode(statut)}\n".encode())
                    break
        finally:
            os._exit(0)

    def evenement(self, attendu, delai=10):
        pret = select.select([self.evenements], [], [], delai)[0]
        ligne = self.evenements.readline().strip() if pret else f"rien en {delai} s"
        self.programme_fini |= ligne.startswith("fin")
        verifier(ligne == attendu, f"attendu « {attendu} » du shell, reçu « {ligne} » ; écran : {self.ecran!r}")

    def abandonner(self):
        """Tue le programme et le shell s'ils sont encore là (essai en échec) ;
        un numéro de processus déjà rendu au système n'est jamais visé."""
        if self.shell is None:
            return
        # Les événements déjà écrits par le shell disent si le programme a fini.
        while not self.programme_fini and select.select([self.evenements], [], [], 0)[0]:
            ligne = self.evenements.readline()
            if not ligne:
                break
            self.programme_fini |= ligne.startswith("fin")
        if not self.programme_fini:
            os.kill(self.pid, signal.SIGKILL)  # le shell ne l'a pas encore attendu
        os.kill(self.shell, signal.SIGKILL)
        os.waitpid(self.shell, 0)
        self.shell = None

    def finir(self):
        self.evenement("fin 0")
        os.waitpid(self.shell, 0)
        self.shell = None
        self.evenements.close()
        os.close(self.maitre)
        os.close(self.esclave)


def ctrl_z_pendant_la_lecture(binaire, dossier):
    """Ctrl-Z pendant le mot : le terminal est rétabli avant l'arrêt ; à la
    reprise (le shell ayant remis ses propres réglages, écho compris), l'écho
    est coupé de nouveau : aucune lettre du mot n'apparaît."""
    t = TerminalDeControle(binaire, dossier)
    try:
        connexion_arretee_puis_reprise(t)
    finally:
        t.abandonner()


def connexion_arretee_puis_reprise(t):
    t.attendre("n°: ")
    t.taper("1\n")
    t.attendre("responsable : ")
    t.attendre_echo(False)
    reglages = termios.tcgetattr(t.esclave)
    t.taper("Pat")
    time.sleep(0.1)
    # Ctrl-Z : SIGTSTP au groupe du premier plan ; le terminal jette la ligne
    # commencée, comme toujours (sans NOFLSH), le mot est donc retapé en entier.
    t.taper("\x1a")
    t.evenement("arrêt")
    verifier(t.echo_actif(), "l'écho n'a pas été rétabli avant l'arrêt du programme")
    reglages[3] |= termios.ECHO
    termios.tcsetattr(t.esclave, termios.TCSANOW, reglages)  # ce que fait un shell avant « fg »
    os.killpg(t.pid, signal.SIGCONT)
    t.evenement("reprise")
    t.attendre_echo(False)
    t.taper("Patron\n")
    t.attendre("bienvenue patron")
    t.attendre("Vous choisissez: ")
    verifier(b"Pat" not in t.ecran, f"une partie du mot de passe est visible : {t.ecran!r}")
    verifier(b"responsable : \r\n+---" in t.ecran, f"quelque chose s'affiche après l'invite : {t.ecran!r}")
    verifier(t.echo_actif(), "l'écho n'est pas revenu après la lecture du mot de passe")
    t.taper("11\n")
    t.attendre("Au revoir !")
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
              pas_de_pause_dans_un_tube, changement_masque, pause_apres_un_mot_actuel_faux,
              ctrl_z_pendant_la_lecture)
    for essai in essais:
        with tempfile.TemporaryDirectory(prefix="boutique-terminal-") as dossier:
            shutil.copytree(FIXTURE, os.path.join(dossier, "donnee"))
            essai(binaire, dossier)
    print(f"mot de passe sur un terminal : {len(essais)} vérifications réussies")


if __name__ == "__main__":
    main()
