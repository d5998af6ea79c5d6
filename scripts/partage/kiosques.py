#!/usr/bin/env python3
"""Épreuves jouées dans une machine virtuelle de scripts/partage.sh sur un
dossier de boutique (local ou monté par le réseau) ; chacune écrit son
résultat en une ligne JSON sur la sortie standard.

  preparer DOSSIER                 donnee/ de départ dans DOSSIER
  seule BINAIRE DOSSIER            une session crédite le client 5, puis tout
                                   fichier de donnee/ est vérifié entier
  bornes BINAIRE DOSSIER NUM N P T N sessions créditent le client NUM, P à la
                                   fois, pendant qu'un lecteur relit les deux
                                   fichiers en boucle ; passé T secondes,
                                   les sessions restantes ne sont pas lancées
  verifier DOSSIER C5 C7           le registre final : C5 crédits du client 5
                                   et C7 du client 7, rien d'autre changé
  tenir FICHIER SECONDES MARQUE    verrou OFD sur le premier octet de FICHIER,
                                   MARQUE créée une fois pris, rendu au bout
                                   de SECONDES
  essayer FICHIER                  le même verrou, sans attendre : libre ou pris
  attendre BINAIRE DOSSIER S       une session créditant le client 5 : encore
                                   en cours au bout de S secondes ?
  tuer BINAIRE DOSSIER NUM N MAX   une session entière chronométrée, puis N
                                   sessions créditant le client NUM, chacune
                                   tuée par SIGKILL au bout d'un temps tiré
                                   entre 0 et MAX secondes (au plus 1,2 fois la
                                   durée de la première ; celles finies avant
                                   comptées réussies), puis une session entière
  tenir_ouvert FICHIER T           T secondes durant, FICHIER ouvert en lecture
                                   une seconde à des moments tirés au hasard
                                   (une sauvegarde, un antivirus)
  mesurer BINAIRE DOSSIER MAX LIEU une session créditant le client 5 : sa durée,
                                   tuée au bout de MAX secondes
  verifier_plage DOSSIER A B C D   le registre final : entre A et B crédits du
                                   client 5, entre C et D du client 7, entier
  surveiller DOSSIER T MARQUE      T secondes au plus, jusqu'à ce que MARQUE
                                   existe, les événements inotify de
                                   DOSSIER/donnee comptés par nom (sur le disque
                                   du serveur : qui supprime le registre)
  refus BINAIRE DOSSIER MOT        une session créditant le client 5 doit être
                                   refusée (statut 3, MOT dans son erreur),
                                   donnee/ inchangé ; dit aussi la ligne de
                                   /proc/self/mountinfo du dossier
"""
import concurrent.futures
import errno
import fcntl
import json
import multiprocessing
import os
import re
import struct
import subprocess
import sys
import time

ARTICLES = b"\t 12\t  1.50\t 2.00\t 3.00\n\t 7\t  1.50\t 2.00\t 3.25\n" \
           b"\t 20\t  0.50\t 1.00\t 2.50\n\t 30\t  10.00\t 60.00\t 100.00\n"
MDP = b"Sdwurq 3\n"
# Deux clients crédités, un de chaque côté, et un témoin qui ne bouge pas.
TEMOIN = b"8 0.00 2\n"
NOMS = {"articles.txt", "client.txt", "mdp.txt"}
AU_REVOIR = b"Au revoir !\n"
# Ce qu'une session qui attend écrit sur sa sortie d'erreur (le verrou d'une
# autre, un partage qui rend un fichier un instant illisible ou absent) : dit,
# sans être une faute. Retiré ligne à ligne par sans_attentes.
ATTENTES = (b"Chargement en attente : ", b"Enregistrement en attente : ", b"Lecture en attente du partage : ",
            b"Toujours en attente au bout d'une minute : ")


def sans_attentes(erreur):
    return b"".join(l for l in erreur.splitlines(keepends=True) if not l.startswith(ATTENTES))
DELAI = 60  # secondes accordées à une session
LIGNE_CLIENT = re.compile(rb"(\d+) (\d+)\.(\d\d) \d\n")


def registre(c5, c7):
    """Le registre après c5 crédits du client 5 et c7 du client 7 (0,25 € chacun)."""
    return f"5 {10 + 0.25 * c5:.2f} 0\n7 {10 + 0.25 * c7:.2f} 0\n".encode() + TEMOIN


def session(num):
    # Le client `num` achète un article 20 (2,50 €, 0,25 € de cagnotte) et quitte sans déduire.
    return f"2\n{num}\n0\n50\n30\n2\n20\n1\n9\n0\n".encode()


def etat_noyau(pid):
    """L'état d'un processus vu du noyau (état, fonction où il dort, pile du
    noyau) : ce qui dit où une session bloquée est restée."""
    morceaux = []
    for nom in ("stat", "wchan", "stack"):
        try:
            with open(f"/proc/{pid}/{nom}") as f:
                texte = f.read()
        except OSError:
            continue
        if nom == "stat":
            texte = "état " + texte.rsplit(")", 1)[-1].split()[0]
        morceaux.append(" | ".join(texte.split("\n")[:6]).strip())
    return " ; ".join(morceaux)


def finir(p, entree, delai):
    """Donne `entree` à la session `p` et attend sa fin au plus `delai`
    secondes ; au-delà, note où elle est bloquée, la tue, et n'attend sa fin
    que 5 s (une session bloquée dans le noyau ne meurt pas toujours).
    Renvoie (statut, sortie, erreur) ou (None, None, ce qui s'est passé)."""
    try:
        sortie, erreur = p.communicate(entree, timeout=delai)
        return p.returncode, sortie, erreur
    except subprocess.TimeoutExpired:
        etat = etat_noyau(p.pid)
        p.kill()
        try:
            p.communicate(timeout=5)
            return None, None, f"délai dépassé, tuée ({etat})"
        except subprocess.TimeoutExpired:
            return None, None, f"délai dépassé, non tuable ({etat})"


# Une session refusée sans rien écrire (statut 3) : permise quand un autre
# programme tient le registre ouvert ; comptée à part, jamais comme réussie.
REFUSEE = "statut 3"


def jouer(binaire, dossier, num, fin=None, refus_permis=False):
    """Une session entière ; renvoie None si elle a réussi, REFUSEE si elle a
    fini en statut 3 et que c'est permis, sinon ce qui cloche. Passé l'instant
    `fin`, la session n'est pas lancée."""
    if fin is not None and time.monotonic() > fin:
        return "non lancée : temps de l'épreuve écoulé"
    p = subprocess.Popen([binaire], stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                         stderr=subprocess.PIPE, cwd=dossier)
    statut, sortie, erreur = finir(p, session(num), DELAI)
    if statut is None:
        return erreur
    erreur = sans_attentes(erreur)
    if refus_permis and statut == 3 and erreur and sortie.endswith(AU_REVOIR):
        return REFUSEE
    if statut != 0 or erreur or not sortie.endswith(AU_REVOIR):
        return f"statut {statut}, erreur {erreur[-300:]!r}, fin {sortie[-80:]!r}"
    return None


def contenu(donnee):
    """Les entrées de donnee/ (l'entrée du verrou à part, qui peut garder un
    relevé des sauvegardes) et leurs octets."""
    resultat = {}
    for nom in sorted(os.listdir(donnee)):
        chemin = os.path.join(donnee, nom)
        if nom == "verrou" and os.path.isfile(chemin):
            continue
        with open(chemin, "rb") as f:
            resultat[nom] = f.read()
    return resultat


def verifier_fichiers(dossier, c5, c7, restes_permis=False):
    """Les trois fichiers entiers, le registre après c5 et c7 crédits ; rien
    d'autre dans donnee/, sauf si `restes_permis` (les temporaires qu'une
    session tuée laisse : dits à part)."""
    fautes = []
    trouve = contenu(os.path.join(dossier, "donnee"))
    if set(trouve) != NOMS and not (restes_permis and NOMS <= set(trouve)):
        fautes.append(f"entrées de donnee/ : {sorted(trouve)}")
    for nom, attendu in (("articles.txt", ARTICLES), ("mdp.txt", MDP),
                         ("client.txt", registre(c5, c7))):
        if nom in trouve and trouve[nom] != attendu:
            fautes.append(f"{nom} : {trouve[nom]!r} au lieu de {attendu!r}")
    return fautes


def preparer(dossier):
    donnee = os.path.join(dossier, "donnee")
    os.makedirs(donnee)
    for nom, octets in (("articles.txt", ARTICLES), ("mdp.txt", MDP),
                        ("client.txt", registre(0, 0))):
        with open(os.path.join(donnee, nom), "wb") as f:
            f.write(octets)
            os.fsync(f.fileno())
    return {"ok": True}


def seule(binaire, dossier):
    faute = jouer(binaire, dossier, 5)
    fautes = ([f"session : {faute}"] if faute else []) + verifier_fichiers(dossier, 1, 0)
    return {"ok": not fautes, "fautes": fautes, "montage": ligne_du_montage(dossier)}


def lire(donnee, nom):
    """Le fichier entier ; une ouverture qui échoue un instant (ENOENT, ESTALE,
    ou EINVAL d'un client SMB pendant la rupture d'un bail, pendant qu'un autre
    client remplace le fichier) est réessayée, au plus 20
    fois en une seconde, avant de compter comme un fichier manquant."""
    for essai in range(20):
        try:
            with open(os.path.join(donnee, nom), "rb") as f:
                return f.read()
        except OSError as e:
            if e.errno not in (errno.ENOENT, errno.ESTALE, errno.EINVAL) or essai == 19:
                raise
            time.sleep(0.05)


def lire_en_boucle(donnee, arret, envoi):
    """Relit les deux fichiers jusqu'à `arret` : chaque lecture doit être un
    fichier entier. Envoie (lectures, fautes, lectures en arrière)."""
    lectures, fautes, plus_haut, en_arriere = 0, [], {}, 0
    while not arret.is_set() and len(fautes) < 5:
        try:
            articles, clients = lire(donnee, "articles.txt"), lire(donnee, "client.txt")
        except OSError as e:
            fautes.append(f"lecture impossible : {e}")
            time.sleep(0.1)
            continue
        lectures += 1
        if articles != ARTICLES:
            fautes.append(f"catalogue lu : {articles!r}")
        lignes = [LIGNE_CLIENT.fullmatch(l) for l in clients.splitlines(keepends=True)]
        if len(lignes) != 3 or not all(lignes) or clients.splitlines(keepends=True)[2] != TEMOIN:
            fautes.append(f"registre lu : {clients!r}")
            continue
        # Une version plus ancienne qu'une déjà lue : sur NFS, le cache des
        # attributs d'un client peut la rendre à un lecteur sans verrou. Comptée
        # à part : seules les relectures sous le verrou doivent être fraîches.
        for ligne in lignes[:2]:
            num, centimes = int(ligne[1]), int(ligne[2]) * 100 + int(ligne[3])
            en_arriere += centimes < plus_haut.get(num, 0)
            plus_haut[num] = max(plus_haut.get(num, 0), centimes)
    envoi.send((lectures, fautes, en_arriere))


def bornes(binaire, dossier, num, nombre, parallele, duree_max, refus_permis=False):
    contexte = multiprocessing.get_context("fork")
    arret, (recu, envoi) = contexte.Event(), contexte.Pipe(duplex=False)
    lecteur = contexte.Process(target=lire_en_boucle,
                               args=(os.path.join(dossier, "donnee"), arret, envoi))
    debut = time.monotonic()
    fin = debut + duree_max
    lecteur.start()
    with concurrent.futures.ThreadPoolExecutor(parallele) as groupe:
        resultats = list(groupe.map(lambda _: jouer(binaire, dossier, num, fin, refus_permis), range(nombre)))
    duree = time.monotonic() - debut
    arret.set()
    lectures, fautes, en_arriere = recu.recv()
    lecteur.join()
    refusees = sum(r == REFUSEE for r in resultats)
    echecs = [r for r in resultats if r and r != REFUSEE]
    return {"reussies": len(resultats) - len(echecs) - refusees, "refusees": refusees, "echecs": len(echecs),
            "premiers_echecs": sorted(set(echecs))[:3], "lectures": lectures, "fautes_lecture": fautes, "en_arriere": en_arriere,
            "duree": round(duree, 1)}


def tuer(binaire, dossier, num, nombre, maximum):
    """Des sessions tuées au milieu de leur travail, une à la fois : une caisse
    qu'on éteint pendant qu'elle enregistre. Puis une session entière, qui doit
    réussir. Rend les réussies (finies en statut 0 avant d'être tuées), les
    tuées (leur crédit peut être écrit ou non) et les fautes."""
    import random
    reussies, tuees, fautes = 0, 0, []
    # Le temps d'une session entière sur ce dossier borne le tirage : tuée
    # avant sa fin le plus souvent, au milieu de son enregistrement parfois.
    debut = time.monotonic()
    faute = jouer(binaire, dossier, num)
    duree = time.monotonic() - debut
    if faute:
        fautes.append(f"première session : {faute}")
    else:
        reussies += 1
    maximum = min(maximum, 1.2 * duree)
    for _ in range(nombre):
        p = subprocess.Popen([binaire], stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                             stderr=subprocess.PIPE, cwd=dossier)
        p.stdin.write(session(num))
        p.stdin.close()
        time.sleep(random.uniform(0, maximum))
        if p.poll() is None:
            p.kill()
            tuees += 1
        try:
            p.wait(timeout=DELAI)
        except subprocess.TimeoutExpired:
            fautes.append(f"session tuée restée vivante ({etat_noyau(p.pid)})")
            continue
        sortie, erreur = p.stdout.read(), p.stderr.read()
        p.stdout.close()
        p.stderr.close()
        if p.returncode == 0:
            if sans_attentes(erreur) or not sortie.endswith(AU_REVOIR):
                fautes.append(f"statut 0, erreur {erreur[-200:]!r}")
            else:
                reussies += 1
        elif p.returncode != -9:
            fautes.append(f"statut {p.returncode}, erreur {erreur[-300:]!r}")
    faute = jouer(binaire, dossier, num)
    if faute:
        fautes.append(f"session suivante : {faute}")
    else:
        reussies += 1
    restes = sorted(set(os.listdir(os.path.join(dossier, "donnee"))) - NOMS - {"verrou"})
    return {"reussies": reussies, "tuees": tuees, "fautes": fautes, "restes": restes,
            "duree_session": round(duree, 2)}


def tenir_ouvert(fichier, duree):
    import random
    fin, fois, fautes = time.monotonic() + duree, 0, []
    while time.monotonic() < fin:
        time.sleep(random.uniform(0, 1))
        try:
            with open(fichier, "rb"):
                fois += 1
                time.sleep(1)
        except OSError as e:
            fautes.append(f"ouverture : {e}")
            if len(fautes) > 5:
                break
    return {"ok": True, "fois": fois, "fautes_ouverture": fautes}


def mesurer(binaire, dossier, maximum, partage):
    debut = time.monotonic()
    p = subprocess.Popen([binaire], stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                         stderr=subprocess.PIPE, cwd=dossier)
    statut, sortie, erreur = finir(p, session(5), maximum)
    duree = round(time.monotonic() - debut, 1)
    if statut is None:
        return {"fini": False, "duree": duree, "faute": erreur}
    # Sur un partage, au-delà d'une minute d'attente, le comptoir
    # peut-être éteint est dit, une fois (à quelques secondes près :
    # l'attente commence après le lancement) ; jamais sur le disque local.
    dit = erreur.count(b"Toujours en attente au bout d'une minute : ")
    erreur = sans_attentes(erreur)
    dit_comme_il_faut = (dit == 0 if duree < 59 or not partage else dit == 1 if duree > 65 else dit <= 1)
    ok = statut == 0 and sortie.endswith(AU_REVOIR) and dit_comme_il_faut
    return {"fini": True, "duree": duree, "statut": statut, "ok": ok, "poste_eteint_dit": dit,
            "erreur": erreur.decode("utf-8", "replace")[-400:]}


def verifier_plage(dossier, min5, max5, min7, max7):
    """Le registre final, pour un nombre de crédits de chaque client dans sa plage."""
    for c5 in range(min5, max5 + 1):
        for c7 in range(min7, max7 + 1):
            if not verifier_fichiers(dossier, c5, c7, True):
                return {"ok": True, "fautes": [], "credits": [c5, c7]}
    return {"ok": False, "fautes": [f"aucun registre de {min5}..{max5} crédits du client 5 et {min7}..{max7} "
                                    "du client 7 : " + "; ".join(verifier_fichiers(dossier, min5, min7, True))]}


def surveiller(dossier, duree, marque):
    import ctypes
    import select
    libc = ctypes.CDLL(None, use_errno=True)
    IN_DELETE, IN_MOVED_TO, IN_MOVED_FROM, IN_CREATE = 0x200, 0x80, 0x40, 0x100
    noms = {IN_DELETE: "supprimé", IN_MOVED_TO: "renommé vers", IN_MOVED_FROM: "renommé depuis",
            IN_CREATE: "créé"}
    fd = libc.inotify_init1(os.O_NONBLOCK)
    libc.inotify_add_watch(fd, os.path.join(dossier, "donnee").encode(), sum(noms))
    comptes, fin = {}, time.monotonic() + duree
    while time.monotonic() < fin and not os.path.exists(marque):
        if not select.select([fd], [], [], 0.2)[0]:
            continue
        octets = os.read(fd, 65536)
        i = 0
        while i + 16 <= len(octets):
            _, masque, _, longueur = struct.unpack_from("iIII", octets, i)
            nom = octets[i + 16:i + 16 + longueur].rstrip(b"\0").decode("utf-8", "replace")
            for bit, mot in noms.items():
                if masque & bit:
                    cle = f"{nom} {mot}" if nom in NOMS else f"autre {mot}"
                    comptes[cle] = comptes.get(cle, 0) + 1
            i += 16 + longueur
    os.close(fd)
    return {"ok": True, "evenements": comptes}


def verifier(dossier, c5, c7):
    fautes = verifier_fichiers(dossier, c5, c7)
    return {"ok": not fautes, "fautes": fautes}


def verrou_ofd(fd, commande):
    # struct flock : type, whence, début, longueur, pid (0 pour un verrou OFD).
    fcntl.fcntl(fd, commande, struct.pack("hhqqi", fcntl.F_WRLCK, os.SEEK_SET, 0, 1, 0))


def tenir(fichier, secondes, marque):
    fd = os.open(fichier, os.O_RDWR | os.O_CREAT, 0o644)
    debut = time.monotonic()
    verrou_ofd(fd, fcntl.F_OFD_SETLKW)
    attente = time.monotonic() - debut
    open(marque, "w").close()
    time.sleep(secondes)
    os.close(fd)
    return {"ok": True, "attente": round(attente, 1)}


def essayer(fichier):
    fd = os.open(fichier, os.O_RDWR | os.O_CREAT, 0o644)
    try:
        verrou_ofd(fd, fcntl.F_OFD_SETLK)
        return {"etat": "libre"}
    except OSError as e:
        if e.errno in (errno.EAGAIN, errno.EACCES):
            return {"etat": "pris"}
        return {"etat": f"erreur {errno.errorcode.get(e.errno, e.errno)}"}
    finally:
        os.close(fd)


def attendre(binaire, dossier, secondes):
    p = subprocess.Popen([binaire], stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                         stderr=subprocess.PIPE, cwd=dossier)
    p.stdin.write(session(5))
    p.stdin.flush()
    time.sleep(secondes)
    en_cours = p.poll() is None
    statut, sortie, erreur = finir(p, None, DELAI)
    if statut is None:
        return {"en_cours": en_cours, "faute": erreur}
    erreur = sans_attentes(erreur)
    faute = None
    if statut != 0 or erreur or not sortie.endswith(AU_REVOIR):
        faute = f"statut {statut}, erreur {erreur[-300:]!r}"
    return {"en_cours": en_cours, "faute": faute}


def ligne_du_montage(dossier):
    etat = os.stat(dossier)
    dispositif = f"{os.major(etat.st_dev)}:{os.minor(etat.st_dev)}"
    with open("/proc/self/mountinfo") as f:
        return [l.strip() for l in f if l.split(" ")[2] == dispositif]


def refus(binaire, dossier, mot):
    p = subprocess.Popen([binaire], stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                         stderr=subprocess.PIPE, cwd=dossier)
    statut, sortie, erreur = finir(p, session(5), DELAI)
    fautes = []
    if statut != 3 or mot.encode() not in (erreur or b""):
        fautes.append(f"session non refusée : statut {statut}, erreur {(erreur or b'')[-300:]!r}")
    fautes += verifier_fichiers(dossier, 0, 0)
    return {"ok": not fautes, "fautes": fautes, "montage": ligne_du_montage(dossier),
            "erreur": (erreur or b"").decode("utf-8", "replace")}


def main():
    a = sys.argv[1:]
    actions = {
        "preparer": lambda: preparer(a[1]),
        "seule": lambda: seule(a[1], a[2]),
        "bornes": lambda: bornes(a[1], a[2], int(a[3]), int(a[4]), int(a[5]), float(a[6]), a[7:] == ["refus"]),
        "tuer": lambda: tuer(a[1], a[2], int(a[3]), int(a[4]), float(a[5])),
        "tenir_ouvert": lambda: tenir_ouvert(a[1], float(a[2])),
        "mesurer": lambda: mesurer(a[1], a[2], float(a[3]), a[4] == "partage"),
        "verifier_plage": lambda: verifier_plage(a[1], *(int(x) for x in a[2:6])),
        "verifier": lambda: verifier(a[1], int(a[2]), int(a[3])),
        "tenir": lambda: tenir(a[1], float(a[2]), a[3]),
        "essayer": lambda: essayer(a[1]),
        "attendre": lambda: attendre(a[1], a[2], float(a[3])),
        "refus": lambda: refus(a[1], a[2], a[3]),
        "surveiller": lambda: surveiller(a[1], float(a[2]), a[3]),
    }
    try:
        resultat = actions[a[0]]()
    except Exception as e:  # dit au pilote plutôt qu'une trace illisible
        resultat = {"ok": False, "fautes": [f"exception : {e!r}"], "exception": repr(e)}
    print(json.dumps(resultat))


if __name__ == "__main__":
    main()
