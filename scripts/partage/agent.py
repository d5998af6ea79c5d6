#!/usr/bin/env python3
"""Agent d'une machine virtuelle de scripts/partage.sh : lit des commandes sur
son port virtio-serial, une ligne JSON chacune, les lance sous un délai, et
répond par une ligne JSON (numéro, statut, sorties).

Demande : {"n": 3, "cmd": "ligne de commande", "delai": 30}
Réponse : {"n": 3, "statut": 0, "sortie": "...", "erreur": "..."} ; statut
"délai" quand la commande a été tuée au bout de son délai. Chaque commande
tourne dans son fil : une commande longue n'en bloque pas une autre."""
import glob
import json
import os
import signal
import subprocess
import threading


def trouver_port(nom):
    for chemin in glob.glob("/sys/class/virtio-ports/*/name"):
        with open(chemin) as f:
            if f.read().strip() == nom:
                return "/dev/" + os.path.basename(os.path.dirname(chemin))
    return None


def executer(demande, ecrire):
    """Lance la commande dans son groupe de processus ; au délai, tue le groupe
    et n'attend sa fin que brièvement (un processus bloqué dans le noyau ne
    meurt pas toujours)."""
    reponse = {"n": demande.get("n")}
    try:
        p = subprocess.Popen(["/bin/sh", "-c", demande["cmd"]], stdin=subprocess.DEVNULL,
                             stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                             start_new_session=True)
        try:
            sortie, erreur = p.communicate(timeout=demande.get("delai", 60))
            reponse["statut"] = p.returncode
        except subprocess.TimeoutExpired:
            os.killpg(p.pid, signal.SIGKILL)
            sortie, erreur = b"", b""
            reponse["statut"] = "délai"
            try:
                sortie, erreur = p.communicate(timeout=5)
            except subprocess.TimeoutExpired:
                erreur = "processus resté bloqué après SIGKILL".encode()
        reponse["sortie"] = sortie.decode("utf-8", "replace")
        reponse["erreur"] = erreur.decode("utf-8", "replace")
    except Exception as e:  # une demande mal formée ne fait pas tomber l'agent
        reponse.update(statut="agent", sortie="", erreur=repr(e))
    ecrire(reponse)


def main():
    chemin = None
    while chemin is None:
        chemin = trouver_port("agent")
        if chemin is None:
            threading.Event().wait(0.2)
    port = open(chemin, "r+b", buffering=0)
    verrou = threading.Lock()

    def ecrire(reponse):
        ligne = memoryview((json.dumps(reponse) + "\n").encode())
        # Le port prend au plus 32 Kio par écriture : le reste est écrit en
        # boucle, sans quoi une longue réponse serait coupée.
        with verrou:
            while ligne:
                ecrits = port.write(ligne) or 0
                if not ecrits:
                    threading.Event().wait(0.05)
                ligne = ligne[ecrits:]

    tampon = b""
    while True:
        morceau = port.read(65536)
        if not morceau:
            # Hôte pas encore (ou plus) connecté : le port rend fin de fichier.
            threading.Event().wait(0.2)
            continue
        tampon += morceau
        while b"\n" in tampon:
            ligne, tampon = tampon.split(b"\n", 1)
            if ligne.strip():
                try:
                    demande = json.loads(ligne)
                except ValueError:
                    ecrire({"n": None, "statut": "agent", "sortie": "", "erreur": "ligne illisible"})
                    continue
                threading.Thread(target=executer, args=(demande, ecrire), daemon=True).start()


if __name__ == "__main__":
    main()
