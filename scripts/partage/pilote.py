#!/usr/bin/env python3
"""Pilote de scripts/partage.sh, lancé sur l'hôte une fois les trois machines
démarrées : attend leurs agents, monte les serveurs (Samba, NFS du noyau) et
les partages sur les deux clients, joue les épreuves de chaque partage, et
imprime le tableau des résultats. Statut 0 si tout est passé, 1 dès
qu'une épreuve échoue.

Usage : pilote.py DOSSIER_TEMPORAIRE [--court] [--tous]"""
import json
import os
import signal
import socket
import sys
import threading
import time

TEMP = sys.argv[1]
COURT = "--court" in sys.argv[2:]
TOUS = "--tous" in sys.argv[2:]
OUTILS = os.path.join(TEMP, "outils")
BINAIRE = os.path.join(OUTILS, "boutique")
KIOSQUES = "python3 " + os.path.join(OUTILS, "kiosques.py")
EXPORT = "/srv/partage"
MDP_SMB = "kiosque"
DEMARRAGE_MAX = 900  # secondes : sur deux cœurs, trois machines émulées démarrent lentement
# Sessions par côté, sessions à la fois, et durée au-delà de laquelle plus
# aucune n'est lancée, pour les bornes.
BORNES = (12, 3, 120) if COURT else (100, 6, 600)
# Pour répéter vite : PARTAGE_SEUL=dossier d'un partage (nfs42…), PARTAGE_EPREUVE=titre
# d'une épreuve (« bornes sur deux clients ») jouée PARTAGE_REPETER fois,
# PARTAGE_NOYAUX=1 pour le dmesg des machines après chaque épreuve en échec.
SEUL = os.environ.get("PARTAGE_SEUL", "")
EPREUVE = os.environ.get("PARTAGE_EPREUVE", "")
REPETER = int(os.environ.get("PARTAGE_REPETER", "1"))
NOYAUX = os.environ.get("PARTAGE_NOYAUX", "") == "1"

# (nom affiché, dossier sous l'export, montage sur un client : type, source,
# options ; soutenu). Les clients SMB sont montés avec « nolease », l'option
# que le programme demande : avec des baux, le client Linux garde le verrou
# d'octets pour lui et le programme refuse d'enregistrer (épreuve « refus des
# baux »). Un partage non soutenu (le README dit pourquoi) n'est essayé
# qu'avec --tous, et compte alors comme les autres.
PARTAGES = [
    ("SMB 3, oplocks par défaut", "smb-defaut", "cifs", "//{serveur}/defaut", "vers=3.1.1,nolease", False),
    ("SMB 3, kernel oplocks = yes", "smb-noyau", "cifs", "//{serveur}/noyau", "vers=3.1.1,nolease", False),
    ("SMB 3, oplocks = no", "smb-sans", "cifs", "//{serveur}/sans", "vers=3.1.1,nolease", False),
    ("NFS v3", "nfs3", "nfs", "{serveur}:" + EXPORT + "/nfs3", "vers=3", True),
    # En v4, l'export est la racine du serveur (fsid=0) : la racine des machines,
    # un overlay, ne peut pas servir de chemin jusqu'à lui.
    ("NFS v4.2", "nfs42", "nfs", "{serveur}:/nfs42", "vers=4.2", True),
]
# Le partage aux réglages de Samba par défaut, monté aussi avec les baux du
# client (sans nolease) : le programme doit y refuser d'enregistrer.
MONTAGE_AVEC_BAUX = ("smb-baux", "//{serveur}/defaut", "vers=3.1.1")
# Adresse du serveur vue de chaque client (chacun son lien).
SERVEUR_VU_DE = {"client1": "10.77.1.1", "client2": "10.77.2.1"}


def dire(texte):
    print(texte, flush=True)


class Machine:
    """Une machine et son agent : `lancer` envoie une commande et attend sa
    réponse, toujours bornée (le délai de la commande, plus une marge)."""

    def __init__(self, nom):
        self.nom = nom
        self.numero = 0
        self.attentes = {}
        self.verrou = threading.Lock()
        self.prise = None

    def connecter(self, limite):
        chemin = os.path.join(TEMP, self.nom + ".agent")
        while self.prise is None:
            try:
                prise = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
                prise.connect(chemin)
                self.prise = prise
            except OSError:
                if time.monotonic() > limite:
                    raise RuntimeError(f"{self.nom} : agent injoignable")
                time.sleep(0.5)
        threading.Thread(target=self._recevoir, daemon=True).start()
        # L'agent ne lit qu'une fois démarré : on le sonde jusqu'à sa réponse.
        while True:
            statut, sortie, _ = self.lancer("hostname", delai=5, marge=5)
            if statut == 0:
                return sortie.strip()
            if time.monotonic() > limite:
                raise RuntimeError(f"{self.nom} : l'agent ne répond pas")

    def _recevoir(self):
        tampon = b""
        while True:
            try:
                morceau = self.prise.recv(65536)
            except OSError:
                morceau = b""
            if not morceau:
                return
            tampon += morceau
            while b"\n" in tampon:
                ligne, tampon = tampon.split(b"\n", 1)
                try:
                    reponse = json.loads(ligne)
                except ValueError:
                    continue
                with self.verrou:
                    attente = self.attentes.get(reponse.get("n"))
                if attente:
                    attente[1] = reponse
                    attente[0].set()

    def lancer(self, commande, delai=60, marge=20):
        """Renvoie (statut, sortie, erreur) ; statut "délai" si la commande n'a
        pas fini à temps (ou si l'agent n'a pas répondu dans la marge)."""
        with self.verrou:
            self.numero += 1
            numero = self.numero
            attente = self.attentes[numero] = [threading.Event(), None]
        ligne = json.dumps({"n": numero, "cmd": commande, "delai": delai}) + "\n"
        try:
            with self.verrou:
                self.prise.sendall(ligne.encode())
        except OSError as e:
            raise RuntimeError(f"{self.nom} : agent perdu ({e})")
        attente[0].wait(delai + marge)
        with self.verrou:
            del self.attentes[numero]
        reponse = attente[1]
        if reponse is None:
            return "délai", "", "pas de réponse de l'agent"
        return reponse["statut"], reponse["sortie"], reponse["erreur"]

    def exiger(self, commande, delai=60):
        """Comme lancer, mais une commande en échec arrête tout."""
        statut, sortie, erreur = self.lancer(commande, delai)
        if statut != 0:
            raise RuntimeError(f"{self.nom} : « {commande} » : statut {statut}\n{sortie}{erreur}")
        return sortie

    def epreuve(self, *arguments, delai=60):
        """Une épreuve de kiosques.py ; renvoie son résultat JSON, ou un
        résultat en échec qui dit ce qui s'est passé."""
        commande = KIOSQUES + " " + " ".join(str(a) for a in arguments)
        statut, sortie, erreur = self.lancer(commande, delai)
        try:
            return json.loads(sortie.strip().splitlines()[-1])
        except (ValueError, IndexError):
            return {"ok": False, "fautes": [f"{self.nom} : {arguments[0]} : statut {statut} {erreur[-300:]}"]}


def en_parallele(*appels):
    """Lance chaque appel (fonction sans argument) dans son fil ; renvoie leurs résultats."""
    resultats = [None] * len(appels)

    def un(i, appel):
        try:
            resultats[i] = appel()
        except RuntimeError as e:
            resultats[i] = e

    fils = [threading.Thread(target=un, args=(i, a)) for i, a in enumerate(appels)]
    for f in fils:
        f.start()
    for f in fils:
        f.join()
    for r in resultats:
        if isinstance(r, RuntimeError):
            raise r
    return resultats


SMB_CONF = """[global]
  workgroup = BOUTIQUE
  server min protocol = SMB3
  security = user
  map to guest = never
  passdb backend = tdbsam
  disable netbios = yes
  smb ports = 445
  load printers = no
  printing = bsd
  printcap name = /dev/null
  disable spoolss = yes
  log file = /var/log/samba/log.%m
  # Un client éteint sans prévenir : sa connexion, et les verrous qu'elle
  # tient, tombent quand TCP le constate (20 s de silence, puis 3 sondes à
  # 5 s), au lieu des deux heures par défaut du système.
  socket options = TCP_NODELAY SO_KEEPALIVE TCP_KEEPIDLE=20 TCP_KEEPINTVL=5 TCP_KEEPCNT=3
[defaut]
  path = {export}/smb-defaut
  read only = no
  force user = root
[noyau]
  path = {export}/smb-noyau
  read only = no
  force user = root
  kernel oplocks = yes
[sans]
  path = {export}/smb-sans
  read only = no
  force user = root
  oplocks = no
  level2 oplocks = no
"""


def monter_serveur(serveur):
    dossiers = " ".join(f"{EXPORT}/{d}" for _, d, *_ in PARTAGES)
    serveur.exiger(f"mkdir -p {EXPORT} && mount -t ext4 /dev/vda {EXPORT} && mkdir -p {dossiers}")
    # NFS : bail et délai de grâce de 10 s, pour qu'un serveur neuf accorde les verrous tout de suite.
    serveur.exiger("mount -t nfsd nfsd /proc/fs/nfsd && mount -t rpc_pipefs sunrpc /var/lib/nfs/rpc_pipefs"
                   " && echo 10 >/proc/fs/nfsd/nfsv4leasetime && echo 10 >/proc/fs/nfsd/nfsv4gracetime"
                   " && echo 10 >/proc/sys/fs/nfs/nlm_grace_period"
                   f" && echo '{EXPORT} 10.77.0.0/16(rw,sync,no_root_squash,no_subtree_check,fsid=0)'"
                   " >/etc/exports && mkdir -p /run/rpcbind && rpcbind && rpc.statd --no-notify"
                   " && exportfs -ra && rpc.mountd && rpc.nfsd 8")
    # Samba : un utilisateur par client.
    conf = SMB_CONF.format(export=EXPORT).replace("'", "'\\''")
    serveur.exiger(f"mkdir -p /run/samba /var/log/samba /var/lib/samba/private && printf '%s' '{conf}'"
                   " >/etc/samba/smb.conf && testparm -s >/dev/null 2>&1"
                   " && for u in kiosque1 kiosque2; do useradd -M -N $u 2>/dev/null;"
                   f" printf '{MDP_SMB}\\n{MDP_SMB}\\n' | smbpasswd -s -a $u >/dev/null || exit 1; done"
                   " && smbd -D")


def monter_client(client, utilisateur):
    # Un nom et un identifiant NFSv4 propres à chaque client : sans eux, le
    # serveur les prend pour un seul.
    serveur = SERVEUR_VU_DE[client.nom]
    client.exiger(f"echo {client.nom} >/sys/module/nfs/parameters/nfs4_unique_id"
                  " && mkdir -p /run/rpcbind && rpcbind && rpc.statd --no-notify")
    for _, dossier, genre, source, options, _ in PARTAGES:
        source = source.format(serveur=serveur)
        if genre == "cifs":
            options += f",username={utilisateur},password={MDP_SMB}"
        client.exiger(f"mkdir -p /mnt/{dossier} && mount -t {genre} -o {options} {source} /mnt/{dossier}",
                      delai=90)
    dossier, source, options = MONTAGE_AVEC_BAUX
    client.exiger(f"mkdir -p /mnt/{dossier} && mount -t cifs -o {options},username={utilisateur},"
                  f"password={MDP_SMB} {source.format(serveur=serveur)} /mnt/{dossier}", delai=90)


def chemins(dossier, cas):
    """Le dossier de boutique d'un cas, vu du serveur (son disque) et des clients (le partage)."""
    return f"{EXPORT}/{dossier}/{cas}", f"/mnt/{dossier}/{cas}"


def verdict(fautes):
    return ("ok" if not fautes else "ÉCHEC"), fautes


def epreuve_seule(m, dossier):
    local, monte = chemins(dossier, "seule")
    m["serveur"].epreuve("preparer", local)
    r = m["client1"].epreuve("seule", BINAIRE, monte, delai=180)
    for ligne in r.get("montage", []):
        dire(f"    montage : {ligne}")
    fautes = list(r.get("fautes", []))
    # Vu du serveur aussi : le disque lui-même doit tenir les trois fichiers entiers.
    v = m["serveur"].epreuve("verifier", local, 1, 0)
    fautes += [f"sur le disque du serveur : {f}" for f in v.get("fautes", [])]
    return verdict(fautes)


def fautes_des_bornes(cotes, bilan):
    """Les fautes des bornes de chaque côté (nom, résultat de l'agent) : ses
    propres fautes, ses sessions en échec, ses lectures fautives ; le bilan
    d'un côté qui a joué est dit par `bilan(résultat)`."""
    fautes = []
    for nom, r in cotes:
        if "reussies" not in r:
            fautes += [f"{nom} : {f}" for f in r.get("fautes", [])]
            continue
        if r["echecs"]:
            fautes.append(f"{nom} : {r['echecs']} sessions en échec, dont {r['premiers_echecs']}")
        fautes += [f"{nom} : lecture : {f}" for f in r["fautes_lecture"]]
        dire(f"    {nom} : {bilan(r)}")
    return fautes


def epreuve_bornes(m, dossier, cas, cote2):
    """Bornes du client 1 (client 5) et, à la fois, de `cote2` (client 7) :
    le client 2 par le partage, ou le serveur sur son propre disque."""
    local, monte = chemins(dossier, cas)
    m["serveur"].epreuve("preparer", local)
    nombre, parallele, duree_max = BORNES
    # La durée de l'épreuve, plus une session entière (60 s) et la fin du lecteur.
    delai = duree_max + 120
    dossier2 = monte if cote2 == "client2" else local
    # Le serveur compte ce que son disque voit arriver au registre (une
    # suppression de client.txt : le remplacement en deux temps d'un client SMB).
    surveillance, marque = [], f"/tmp/surveillance-{dossier}-{cas}"
    fil = threading.Thread(target=lambda: surveillance.append(
        m["serveur"].epreuve("surveiller", local, delai, marque, delai=delai + 30)), daemon=True)
    fil.start()
    r1, r2 = en_parallele(
        lambda: m["client1"].epreuve("bornes", BINAIRE, monte, 5, nombre, parallele, duree_max,
                                             delai=delai),
        lambda: m[cote2].epreuve("bornes", BINAIRE, dossier2, 7, nombre, parallele, duree_max,
                                           delai=delai))
    m["serveur"].lancer(f"touch {marque}", delai=5)
    fil.join(30)
    if surveillance:
        dire(f"    vu du disque du serveur : {surveillance[0].get('evenements', surveillance[0])}")
    fautes = fautes_des_bornes((("client1", r1), (cote2, r2)),
                               lambda r: f"{r['reussies']} réussies, {r['echecs']} en échec, {r['lectures']} lectures"
                                         f" (dont {r['en_arriere']} d'une version plus ancienne qu'une déjà lue),"
                                         f" {r['duree']} s")
    if "reussies" in r1 and "reussies" in r2:
        v = m["serveur"].epreuve("verifier", local, r1["reussies"], r2["reussies"])
        fautes += [f"final : {f}" for f in v.get("fautes", [])]
    return verdict(fautes)


def epreuve_verrou(m, dossier):
    """Le premier octet de donnee/verrou verrouillé par le client 1 arrête le
    client 2 et le serveur : le verrou leur est refusé, et leurs sessions
    attendent qu'il soit rendu, puis finissent."""
    local, monte = chemins(dossier, "verrou")
    m["serveur"].epreuve("preparer", local)
    marque = "/tmp/verrou-tenu-" + dossier
    tenue = 15
    fautes, tenue_par_1 = [], []
    fil = threading.Thread(target=lambda: tenue_par_1.append(
        m["client1"].epreuve("tenir", monte + "/donnee/verrou", tenue, marque, delai=tenue + 60)))
    fil.start()
    limite = time.monotonic() + 60
    while m["client1"].lancer(f"test -e {marque}", delai=5)[0] != 0:
        if time.monotonic() > limite:
            fautes.append("client1 : verrou jamais pris")
            break
        time.sleep(0.5)
    else:
        e2, es, a2, as_ = en_parallele(
            lambda: m["client2"].epreuve("essayer", monte + "/donnee/verrou", delai=30),
            lambda: m["serveur"].epreuve("essayer", local + "/donnee/verrou", delai=30),
            lambda: m["client2"].epreuve("attendre", BINAIRE, monte, 4, delai=200),
            lambda: m["serveur"].epreuve("attendre", BINAIRE, local, 4, delai=200))
        for nom, e, a in (("client2", e2, a2), ("serveur", es, as_)):
            if e.get("etat") != "pris":
                fautes.append(f"{nom} : verrou {e.get('etat', e)} pendant qu'un autre client le tient")
            if not a.get("en_cours"):
                fautes.append(f"{nom} : session finie sans attendre le verrou")
            if a.get("faute"):
                fautes.append(f"{nom} : session : {a['faute']}")
    fil.join()
    if tenue_par_1 and not tenue_par_1[0].get("ok"):
        fautes.append(f"client1 : {tenue_par_1[0]}")
    v = m["serveur"].epreuve("verifier", local, 2, 0)
    fautes.extend(f"final : {f}" for f in v.get("fautes", []))
    return verdict(fautes)


def epreuve_refus_des_baux(m):
    """Le partage aux réglages par défaut, monté avec les baux du client : une
    session qui enregistre y est refusée, rien n'est écrit."""
    local, _ = chemins("smb-defaut", "baux")
    monte = f"/mnt/{MONTAGE_AVEC_BAUX[0]}/baux"
    m["serveur"].epreuve("preparer", local)
    r = m["client1"].epreuve("refus", BINAIRE, monte, "nolease", delai=120)
    for ligne in r.get("montage", []):
        dire(f"    montage : {ligne}")
    if r.get("erreur"):
        dire(f"    erreur : {r['erreur'].strip()}")
    fautes = list(r.get("fautes", []))
    v = m["serveur"].epreuve("verifier", local, 0, 0)
    fautes += [f"sur le disque du serveur : {f}" for f in v.get("fautes", [])]
    return verdict(fautes)


# Sessions tuées par client, et le plus long temps tiré avant SIGKILL (une
# session qui enregistre sur un partage dure de 0,1 à 0,4 s).
TUEES, TUEES_MAX_S = 25, 0.5


def epreuve_tuees(m, dossier):
    """Sur les deux clients à la fois, des sessions tuées par SIGKILL à des
    moments tirés au hasard de leur travail, puis une session entière chacun :
    les fichiers entiers, le registre présent, chaque crédit d'une session
    finie en statut 0 écrit une fois (celui d'une tuée, une fois ou pas)."""
    local, monte = chemins(dossier, "tuees")
    m["serveur"].epreuve("preparer", local)
    r1, r2 = en_parallele(
        lambda: m["client1"].epreuve("tuer", BINAIRE, monte, 5, TUEES, TUEES_MAX_S, delai=600),
        lambda: m["client2"].epreuve("tuer", BINAIRE, monte, 7, TUEES, TUEES_MAX_S, delai=600))
    fautes = []
    for nom, r in (("client1", r1), ("client2", r2)):
        fautes += [f"{nom} : {f}" for f in r.get("fautes", [])]
        dire(f"    {nom} : {r.get('reussies')} réussies, {r.get('tuees')} tuées (session entière :"
             f" {r.get('duree_session')} s), restes {r.get('restes')}")
    if "reussies" in r1 and "reussies" in r2:
        v = m["serveur"].epreuve("verifier_plage", local, r1["reussies"], r1["reussies"] + r1["tuees"],
                                 r2["reussies"], r2["reussies"] + r2["tuees"])
        fautes += [f"final : {f}" for f in v.get("fautes", [])]
        if v.get("credits"):
            dire(f"    crédits trouvés : {v['credits']}")
    return verdict(fautes)


def epreuve_registre_tenu(m, dossier):
    """Des bornes sur les deux clients pendant que le registre est tenu ouvert
    une seconde à des moments tirés au hasard, par un programme du serveur
    (une sauvegarde) et par un du client 2 (un antivirus) : une session peut
    attendre ou finir en statut 3 sans rien écrire, aucune ne perd rien."""
    local, monte = chemins(dossier, "tenu")
    m["serveur"].epreuve("preparer", local)
    nombre, parallele, duree_max = BORNES
    delai = duree_max + 120
    resultats = en_parallele(
        lambda: m["client1"].epreuve("bornes", BINAIRE, monte, 5, nombre, parallele, duree_max, "refus",
                                     delai=delai),
        lambda: m["client2"].epreuve("bornes", BINAIRE, monte, 7, nombre, parallele, duree_max, "refus",
                                     delai=delai),
        lambda: m["serveur"].epreuve("tenir_ouvert", local + "/donnee/client.txt", 60, delai=120),
        lambda: m["client2"].epreuve("tenir_ouvert", monte + "/donnee/client.txt", 60, delai=120))
    r1, r2, t1, t2 = resultats
    fautes = fautes_des_bornes((("client1", r1), ("client2", r2)),
                               lambda r: f"{r['reussies']} réussies, {r['refusees']} refusées en statut 3,"
                                         f" {r['echecs']} en échec, {r['lectures']} lectures, {r['duree']} s")
    dire(f"    registre tenu ouvert : {t1.get('fois')} fois par le serveur, {t2.get('fois')} par le client 2")
    if "reussies" in r1 and "reussies" in r2:
        v = m["serveur"].epreuve("verifier", local, r1["reussies"], r2["reussies"])
        fautes += [f"final : {f}" for f in v.get("fautes", [])]
    return verdict(fautes)


# Partages de l'épreuve de mise hors tension, l'attente au-delà de laquelle
# une session qui attend le verrou est arrêtée, et l'instant (depuis la
# coupure) où le serveur NFS est redémarré, ce qui libère les verrous NFS v3
# que tient encore le client éteint (le remède que donne le guide).
HORS_TENSION = ["nfs3", "nfs42", "smb-defaut"]
HORS_TENSION_MAX_S = 300
REDEMARRAGE_NFS_S = 120


def arreter_machine(nom):
    """Coupe le courant d'une machine : son QEMU tué sans préavis."""
    with open(os.path.join(TEMP, nom + ".pid")) as f:
        os.kill(int(f.read().strip()), signal.SIGKILL)


def tenir_puis_couper(m, tenante, dossiers):
    """La machine `tenante` prend le verrou de chaque dossier ; une fois tous
    pris (ou au bout d'une minute), elle est mise hors tension. Rend l'instant
    de la coupure, ou None si un verrou n'a pas été pris."""
    for dossier in dossiers:
        _, monte = chemins(dossier, "hors-tension")
        marque = f"/tmp/hors-tension-{dossier}"
        threading.Thread(target=lambda monte=monte, marque=marque: m[tenante].epreuve(
            "tenir", monte + "/donnee/verrou", 3600, marque, delai=3700), daemon=True).start()
    limite = time.monotonic() + 60
    for dossier in dossiers:
        while m[tenante].lancer(f"test -e /tmp/hors-tension-{dossier}", delai=5)[0] != 0:
            if time.monotonic() > limite:
                return None
            time.sleep(0.5)
    arreter_machine(tenante)
    return time.monotonic()


def epreuve_hors_tension(m):
    """Le client 1 tient le verrou de chaque partage quand son courant est
    coupé : combien de temps le client 2 et le serveur attendent-ils avant
    que leurs sauvegardes passent ? Rend un tableau partage -> (client 2,
    serveur) en secondes depuis la coupure, ou "> N s"."""
    for dossier in HORS_TENSION:
        m["serveur"].epreuve("preparer", chemins(dossier, "hors-tension")[0])
    coupure = tenir_puis_couper(m, "client1", HORS_TENSION)
    if coupure is None:
        return {}, ["client1 : verrou jamais pris"]
    appels, cles = [], []
    for dossier in HORS_TENSION:
        local, monte = chemins(dossier, "hors-tension")
        appels.append(lambda monte=monte: m["client2"].epreuve("mesurer", BINAIRE, monte, HORS_TENSION_MAX_S, "partage",
                                                               delai=HORS_TENSION_MAX_S + 30))
        appels.append(lambda local=local: m["serveur"].epreuve("mesurer", BINAIRE, local, HORS_TENSION_MAX_S, "local",
                                                               delai=HORS_TENSION_MAX_S + 30))
        cles += [(dossier, "client2"), (dossier, "serveur")]
    # Le remède du guide pour NFS v3 : redémarrer le serveur NFS, ce que fait
    # ici l'arrêt puis la reprise de ses fils (les verrous v3 tombent avec lockd).
    def redemarrer_nfs():
        time.sleep(max(0.0, coupure + REDEMARRAGE_NFS_S - time.monotonic()))
        m["serveur"].exiger("rpc.nfsd 0 && sleep 1 && rpc.nfsd 8")
        dire(f"    serveur NFS redémarré {time.monotonic() - coupure:.0f} s après la coupure")
    threading.Thread(target=redemarrer_nfs, daemon=True).start()
    mesures, fautes = {}, []
    for (dossier, nom), r in zip(cles, en_parallele(*appels)):
        ecoule = r.get("duree")
        if not r.get("fini"):
            mesures[(dossier, nom)] = f"> {HORS_TENSION_MAX_S} s"
        elif r.get("ok"):
            mesures[(dossier, nom)] = f"{ecoule} s" + (" (comptoir éteint dit)" if r.get("poste_eteint_dit") else "")
        else:
            mesures[(dossier, nom)] = f"échec en {ecoule} s"
            fautes.append(f"{dossier}, {nom} : statut {r.get('statut')} {r.get('erreur', '')}")
    dire(f"    depuis la coupure : {time.monotonic() - coupure:.0f} s")
    return mesures, fautes


COLONNES = ["sauvegarde seule", "bornes sur deux clients", "mêlées au serveur", "verrou", "sessions tuées",
            "registre tenu ouvert"]


def main():
    debut = time.monotonic()
    machines = {nom: Machine(nom) for nom in ("serveur", "client1", "client2")}
    MACHINES.update(machines)
    limite = time.monotonic() + DEMARRAGE_MAX
    en_parallele(*(lambda m=m: m.connecter(limite) for m in machines.values()))
    dire(f"machines prêtes en {time.monotonic() - debut:.0f} s")
    monter_serveur(machines["serveur"])
    en_parallele(lambda: monter_client(machines["client1"], "kiosque1"),
                 lambda: monter_client(machines["client2"], "kiosque2"))
    dire(f"partages montés en {time.monotonic() - debut:.0f} s")
    tableau, details = [], []
    for nom, dossier, *_, soutenu in PARTAGES:
        if SEUL and dossier != SEUL:
            continue
        if not soutenu and not TOUS:
            dire(f"{nom} : non soutenu, non essayé (--tous pour l'essayer)")
            continue
        ligne = []
        epreuves = [("sauvegarde seule", lambda: epreuve_seule(machines, dossier)),
                    ("bornes sur deux clients",
                     lambda: epreuve_bornes(machines, dossier, "deux", "client2")),
                    ("mêlées au serveur",
                     lambda: epreuve_bornes(machines, dossier, "meles", "serveur"))]
        if EPREUVE:
            # Chaque fois dans un dossier neuf : les caches des clients ne
            # suivent pas un dossier refait sous le même nom.
            cas = {"bornes sur deux clients": ("deux", "client2"), "mêlées au serveur": ("meles", "serveur")}
            nom_cas, cote2 = cas[EPREUVE]
            epreuves = [(EPREUVE, lambda i=i: epreuve_bornes(machines, dossier, f"{nom_cas}{i}", cote2))
                        for i in range(REPETER)]
        if not COURT and not EPREUVE:
            epreuves += [("verrou", lambda: epreuve_verrou(machines, dossier)),
                         ("sessions tuées", lambda: epreuve_tuees(machines, dossier)),
                         ("registre tenu ouvert", lambda: epreuve_registre_tenu(machines, dossier))]
        tableau.append((nom, [jouer(nom, titre, epreuve, details) for titre, epreuve in epreuves]))
    # Le refus : une ligne à part, jouée une fois (pas avec PARTAGE_SEUL).
    refus = "ok" if SEUL else jouer("SMB 3, baux du client", "refus des baux", lambda: epreuve_refus_des_baux(machines), details)
    largeur = max(len(n) for n, _ in tableau)
    colonnes = COLONNES if not COURT else COLONNES[:3]
    dire("")
    dire(" | ".join([" " * largeur] + colonnes))
    for nom, ligne in tableau:
        dire(" | ".join([nom.ljust(largeur)] + [r.ljust(len(c)) for r, c in zip(ligne, colonnes)]))
    dire(f"SMB 3 monté sans nolease : refus des baux {refus}")
    # En dernier : la mise hors tension d'un client (qui ne revient pas).
    hors_tension_en_echec = False
    if not COURT:
        dire("mise hors tension du client 1 pendant qu'il tient le verrou…")
        mesures, fautes = epreuve_hors_tension(machines)
        for f in fautes:
            dire(f"    {f}")
        dire("attente jusqu'à la sauvegarde, depuis la coupure :")
        for dossier in HORS_TENSION:
            dire(f"    {dossier} : client 2 {mesures.get((dossier, 'client2'), '?')},"
                 f" serveur {mesures.get((dossier, 'serveur'), '?')}")
        hors_tension_en_echec = bool(fautes)
    # Toute épreuve en échec fait échouer l'étape : un crédit perdu, une
    # session en échec, un registre manquant ou une lecture déchirée.
    echecs = sum(r != "ok" for _, ligne in tableau for r in ligne) + (refus != "ok") + hors_tension_en_echec
    dire(f"partages : {'tout est passé' if not echecs else f'{echecs} épreuves en échec'}"
         f" en {time.monotonic() - debut:.0f} s")
    return 0 if not echecs else 1


def jouer(nom, titre, epreuve, details):
    """Joue une épreuve, dit son résultat et ses premières fautes ; rend "ok" ou "ÉCHEC"."""
    t = time.monotonic()
    dire(f"{nom} : {titre}…")
    resultat, fautes = epreuve()
    dire(f"  {resultat} ({time.monotonic() - t:.0f} s)")
    for f in fautes[:6]:
        dire(f"    {f}")
    if fautes and NOYAUX:
        noyaux(nom, titre)
    details += [(nom, titre, f) for f in fautes]
    return resultat


MACHINES = {}


def noyaux(nom, titre):
    """Après une épreuve en échec (PARTAGE_NOYAUX=1) : ce que les noyaux des
    trois machines ont dit depuis la précédente, et les verrous du serveur."""
    for m in MACHINES.values():
        _, sortie, _ = m.lancer("dmesg -c | tail -n 40; cat /proc/locks | head -n 20; cat /proc/fs/nfsd/clients/*/states 2>/dev/null | head -n 30", delai=10)
        for ligne in sortie.splitlines():
            dire(f"    {m.nom} : {ligne}")


if __name__ == "__main__":
    try:
        sys.exit(main())
    except RuntimeError as e:
        print(f"partage : {e}", file=sys.stderr)
        sys.exit(1)
