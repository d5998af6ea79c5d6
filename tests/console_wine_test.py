#!/usr/bin/env python3
"""Le programme Windows sur une vraie console : Wine en ouvre une quand les
flux standard sont un pseudo-terminal, et le programme y lit par ReadConsoleW
et y écrit par WriteConsoleW.

Usage : console_wine_test.py WINE_SH PREFIXE BOUTIQUE_EXE SONDE_EXE

- le mot de passe ne s'affiche pas pendant la frappe, le retour arrière
  efface le dernier caractère, et la flèche du haut au menu qui suit ne
  ramène rien du mot (il n'est pas dans l'historique de la console) ;
- lancé deux fois depuis cmd dans la même console, le mot tapé au premier
  lancement ne revient pas non plus au second par l'historique ;
- Ctrl-C pendant le mot de passe termine le programme sans rien écrire (que
  la console retrouve son mode ne se voit pas ici : sous Wine, cmd n'exécute
  plus rien après un programme qu'un SIGINT a terminé) ;
- un texte accentué de la sortie d'erreur arrive entier ;
- seul dans sa console, le programme finit par une invite et attend Entrée,
  son statut inchangé ; lancé depuis cmd, ou une sortie redirigée, il finit
  sans invite ;
- la borne (--borne) : un client, l'écran de la console effacé après son
  départ et l'invite du suivant en haut, Ctrl-Z puis Entrée à cette invite
  finit la journée (statut 0), le crédit du client enregistré ;
- une borne (preparer_la_borne) coupe le mode d'édition rapide de la
  console, qui le retrouve à sa fin : la sonde (tests/sonde_console.cpp) le
  lit pendant, puis une seconde sonde, lancée après dans la même console.
"""
import os
import re
import select
import shutil
import signal
import subprocess
import sys
import tempfile
import time
import tty

from seances import FIXTURE

DELAI = 20
INVITE_FENETRE = "Appuyez sur Entrée pour fermer cette fenêtre."
# STATUS_CONTROL_C_EXIT (0xC000013A), tel que Wine le rend à POSIX : l'octet de poids faible.
STATUT_CTRL_C = 0xC000013A & 0xFF
HAUT, RETOUR_ARRIERE, CTRL_Z = "\x1b[A", "\x7f", "\x1a"


class Console:
    """Un programme sous Wine, ses trois flux sur un pseudo-terminal."""

    def __init__(self, commande, dossier, sortie=None):
        self.maitre, esclave = os.openpty()
        # Le terminal brut d'emblée, comme la console de Wine le met quand elle
        # lit : une frappe arrivée avant ne passe pas par le mode ligne du
        # terminal (Entrée changée en ^J, écho du terminal).
        tty.setraw(esclave)
        self.processus = subprocess.Popen(
            commande, cwd=dossier, stdin=esclave, stdout=sortie if sortie is not None else esclave,
            stderr=esclave, start_new_session=True)
        os.close(esclave)
        self.ecran = b""

    def lire(self, delai):
        fin = time.monotonic() + delai
        while (reste := fin - time.monotonic()) > 0:
            if not select.select([self.maitre], [], [], reste)[0]:
                continue
            try:
                morceau = os.read(self.maitre, 65536)
            except OSError:
                return
            if not morceau:
                return
            self.ecran += morceau
            return

    def attendre(self, texte, delai=DELAI):
        """Attend `texte` à l'écran ; rend ce qui a paru depuis l'appel précédent.
        Les espaces de fin ne comptent pas : la console de Wine les rend en
        mouvements du curseur."""
        texte = texte.rstrip(" ")
        fin = time.monotonic() + delai
        while texte.encode() not in self.ecran:
            reste = fin - time.monotonic()
            if reste <= 0:
                raise AssertionError(f"{texte!r} jamais affiché ; écran : {self.ecran[-600:]!r}")
            self.lire(reste)
        paru, self.ecran = self.ecran, b""
        return paru

    def calme(self, duree=0.7):
        """Ce qui paraît pendant `duree` secondes."""
        fin = time.monotonic() + duree
        while time.monotonic() < fin:
            self.lire(fin - time.monotonic())
        paru, self.ecran = self.ecran, b""
        return paru

    def taper(self, texte):
        os.write(self.maitre, texte.encode())

    def finir(self):
        try:
            return self.processus.wait(timeout=DELAI)
        except subprocess.TimeoutExpired:
            self.processus.kill()
            raise AssertionError(f"le programme ne finit pas ; écran : {self.ecran[-600:]!r}")
        finally:
            os.close(self.maitre)


def verifier(condition, message):
    if not condition:
        raise AssertionError(message)


def jusqu_au_menu(console, frappe):
    """Choisit le responsable, tape `frappe` au mot de passe, attend le menu."""
    console.attendre("n°: ")
    console.taper("1\r")
    console.attendre("responsable : ")
    console.taper(frappe)
    paru = console.attendre("Vous choisissez: ")
    verifier(b"bienvenue patron" in paru, f"mot refusé : {paru!r}")
    return paru


def mot_masque_et_hors_historique(lancer):
    c = lancer()
    # « Patq », retour arrière, « ron » : le mot est Patron.
    paru = jusqu_au_menu(c, "Patq" + RETOUR_ARRIERE + "ron\r")
    verifier(b"Pat" not in paru and b"ron" not in paru.replace(b"patron", b""),
             f"le mot de passe s'affiche : {paru!r}")
    c.taper(HAUT)
    rappel = c.calme()
    verifier(b"Patron" not in rappel and b"Patq" not in rappel,
             f"la flèche du haut ramène le mot : {rappel!r}")
    c.taper("\x1b[B" * 2 + "\r" + "11\r")
    c.attendre("Au revoir !")
    c.attendre(INVITE_FENETRE)
    verifier(c.processus.poll() is None, "le programme n'attend pas Entrée")
    c.taper("\r")
    verifier(c.finir() == 0, "statut de fin différent de 0")


def erreur_accentuee_et_statut(lancer):
    # Fin de l'entrée (Ctrl-Z, lu sans attendre Entrée) au mot de passe : le
    # message de la sortie d'erreur, accentué, puis l'invite ; le statut reste 2.
    c = lancer()
    c.attendre("n°: ")
    c.taper("1\r")
    c.attendre("responsable : ")
    c.taper(CTRL_Z)
    paru = c.attendre(INVITE_FENETRE)
    attendu = "Fin de l'entrée : session interrompue, aucune modification enregistrée."
    verifier(attendu.encode() in paru, f"message d'erreur abîmé : {paru!r}")
    c.taper("\r")
    verifier(c.finir() == 2, "statut de fin différent de 2")


def sortie_redirigee_sans_invite(lancer):
    # La sortie standard dans un fichier : aucune invite, le programme finit seul.
    with tempfile.TemporaryFile() as sortie:
        c = lancer(sortie)
        time.sleep(1)
        c.taper("1\r")
        time.sleep(0.3)
        c.taper("Patron\r")
        time.sleep(0.3)
        c.taper("11\r")
        verifier(c.finir() == 0, "statut de fin différent de 0")
        sortie.seek(0)
        texte = sortie.read()
    verifier(texte.endswith("Au revoir !\n".encode()), f"sortie inattendue : {texte[-200:]!r}")
    verifier(INVITE_FENETRE.encode() not in texte + c.ecran, "invite de fermeture malgré la redirection")


def depuis_cmd(wine, prefixe, exe, dossier):
    """Deux lancements depuis cmd, dans la même console : ni invite de
    fermeture, ni mot de passe dans l'historique au second."""
    c = Console([wine, prefixe, "cmd.exe"], dossier)
    c.attendre(">")
    commande = "Z:" + os.path.abspath(exe).replace("/", "\\") + "\r"
    c.taper(commande)
    jusqu_au_menu(c, "Patron\r")
    c.taper("11\r")
    paru = c.attendre(">")
    verifier(b"Au revoir !" in paru and INVITE_FENETRE.encode() not in paru,
             f"fin depuis cmd inattendue : {paru!r}")
    c.taper(commande)
    c.attendre("n°: ")
    # Toutes les entrées de l'historique, de la plus récente à la plus
    # ancienne, une flèche à la fois (plusieurs d'un coup ne redessinent que
    # la dernière ligne rappelée).
    rappel = b""
    for _ in range(6):
        c.taper(HAUT)
        rappel += c.calme(0.3)
    verifier(b"Patron" not in rappel, f"l'historique ramène le mot du lancement précédent : {rappel!r}")
    c.taper("\x1b" + "\x7f" * 40)  # la ligne rappelée effacée
    c.calme(0.3)
    c.taper("\x1b[B" * 8 + "\x7f" * 40 + "1\r")
    c.attendre("responsable : ")
    c.taper("Patron\r")
    c.attendre("Vous choisissez: ")
    c.taper("11\r")
    c.attendre("Au revoir !")
    c.attendre(">")
    c.taper("exit\r")
    verifier(c.finir() == 0, "cmd ne finit pas par exit")


def ctrl_c_au_mot_de_passe(lancer):
    c = lancer()
    c.attendre("n°: ")
    c.taper("1\r")
    c.attendre("responsable : ")
    c.taper("Pat")
    c.calme(0.3)
    # Ctrl-C, que Wine fait d'un SIGINT (une frappe de Ctrl-C sur le terminal
    # n'en produit pas) : le programme finit aussitôt, sans rien écrire, sans
    # invite de fermeture.
    c.processus.send_signal(signal.SIGINT)
    statut = c.finir()
    verifier(statut == STATUT_CTRL_C, f"statut {statut} au lieu de celui de Ctrl-C")
    verifier(b"Pat" not in c.ecran and b"Fin de" not in c.ecran and INVITE_FENETRE.encode() not in c.ecran,
             f"écrit après Ctrl-C : {c.ecran!r}")


def borne_effacee_entre_deux_clients(wine, prefixe, exe, dossier):
    c = Console([wine, prefixe, exe, "--borne"], dossier)
    c.attendre("Veuillez saisir votre numéro de client : ")
    c.taper("5\r0\r50\r30\r2\r20\r1\r9\r0\r")
    c.attendre("Au revoir !")
    # Deux secondes plus tard : la console effacée (ses lignes vidées), le
    # curseur en haut, puis l'invite du client suivant.
    paru = c.attendre("Veuillez saisir votre numéro de client : ")
    verifier(re.search(rb"\x1b\[H(\x1b\[\?25l)?Veuillez saisir", paru) and paru.count(b"\x1b[K") > 10,
             f"écran non effacé avant le client suivant : {paru[-300:]!r}")
    c.taper(CTRL_Z + "\r")
    c.attendre(INVITE_FENETRE)
    c.taper("\r")
    verifier(c.finir() == 0, "statut de fin différent de 0")
    with open(os.path.join(dossier, "donnee", "client.txt"), "rb") as f:
        verifier(f.read().startswith(b"5 10.25 0\n"), "le crédit du client n'est pas enregistré")


def edition_rapide_de_la_borne(wine, prefixe, sonde):
    nom = os.path.basename(sonde)
    c = Console([wine, prefixe, "cmd.exe", "/c", f"{nom} borne & {nom} mode"],
                os.path.dirname(sonde))
    # La console de Wine entoure chaque caractère de la sonde de séquences
    # du curseur : retirées avant de lire.
    fin = time.monotonic() + DELAI
    texte = ""
    while not re.search(r"apres=\d", texte) and time.monotonic() < fin:
        c.lire(fin - time.monotonic())
        texte = re.sub(r"\x1b\[[0-9;?]*[A-Za-z]", "", c.ecran.decode(errors="replace"))
    statut = c.finir()
    verifier(all(attendu in texte for attendu in ("avant=1", "pendant=0", "apres=1")) and
             statut == 0, f"statut {statut}, écran {texte!r}")


def main():
    wine, prefixe, exe, sonde = (os.path.abspath(a) for a in sys.argv[1:5])
    racine = tempfile.mkdtemp(prefix="boutique-console-")
    echecs = 0
    try:
        dossier = os.path.join(racine, "boutique")
        shutil.copytree(FIXTURE, os.path.join(dossier, "donnee"))

        def lancer(sortie=None):
            return Console([wine, prefixe, exe], dossier, sortie)

        for nom, cas in [
            ("mot masqué, retour arrière, hors de l'historique, invite de fermeture",
             lambda: mot_masque_et_hors_historique(lancer)),
            ("erreur accentuée, statut 2 gardé", lambda: erreur_accentuee_et_statut(lancer)),
            ("sortie redirigée, sans invite", lambda: sortie_redirigee_sans_invite(lancer)),
            ("Ctrl-C pendant le mot de passe", lambda: ctrl_c_au_mot_de_passe(lancer)),
            ("depuis cmd : sans invite, historique du lancement suivant", lambda: depuis_cmd(wine, prefixe, exe, dossier)),
            ("borne : l'écran effacé entre deux clients, Ctrl-Z à l'invite",
             lambda: borne_effacee_entre_deux_clients(wine, prefixe, exe, dossier)),
            ("borne : édition rapide coupée, puis rétablie",
             lambda: edition_rapide_de_la_borne(wine, prefixe, sonde)),
        ]:
            debut = time.monotonic()
            try:
                cas()
                print(f"ok   {nom} ({time.monotonic() - debut:.1f} s)")
            except AssertionError as erreur:
                echecs += 1
                print(f"ÉCHEC {nom} : {erreur}")
    finally:
        shutil.rmtree(racine, ignore_errors=True)
    sys.exit(1 if echecs else 0)


if __name__ == "__main__":
    main()
