#!/usr/bin/env python3
"""L'installeur et l'archive ZIP pour Windows, faits par cpack, essayés sous Wine.

Usage : paquets_windows_test.py SOURCE CONSTRUCTION VERSION CPACK WINE_SH PREFIXE

Fait deux fois l'installeur NSIS et le ZIP (cpack -G "NSIS;ZIP") : les mêmes
octets. Le ZIP : sa liste comparée à l'attendue, ses fichiers à leurs sources,
le manifeste et la version dans boutique.exe ; déballé dans un dossier
quelconque, boutique.exe y mène une session sur donnee/. L'installeur, sans
fenêtre, dans le préfixe Wine : les fichiers du programme, rien de plus dans le
dossier de la boutique (les données de démonstration décochées), les
raccourcis lus dans leurs .lnk (cible, arguments, dossier de départ, la
borne comprise), le programme lancé comme par son raccourci, --version et /?
depuis le chemin installé ; une boutique d'essai à côté (données de
démonstration), qui ne remplace aucun fichier présent, a ses raccourcis et
laisse ceux de la vraie boutique et son dossier retenu ; un comptoir ouvert,
qui fait refuser mise à jour et désinstallation sans rien changer (statut
non nul) ; enfin la désinstallation, qui laisse le dossier de la boutique à
l'octet près. Les textes des pages sont lus dans l'installeur et le
désinstalleur décompressés.

Dans un préfixe Wine à lui (PREFIXE-paquets) : les autres tests y lancent
boutique.exe en même temps, et l'installeur y verrait leurs comptoirs ouverts.
"""
import hashlib
import lzma
import os
import shutil
import struct
import subprocess
import sys
import tempfile
import time
import zipfile

from scenario import contenu_dossier
from seances import entree_de, jouer_entierement, lire_jusqu_a, registre, session_client

echecs = []

# Fichiers de l'archive sous son dossier de tête, et leur source (None :
# boutique.exe, vérifié à part ; le guide en HTML est celui de la
# construction, mis par main()).
ZIP_ATTENDU = {
    "boutique.exe": None,
    "licence.txt": "LICENSE",
    "guide.html": None,
    "exemples/donnee/articles.txt": "demo/donnee/articles.txt",
    "exemples/donnee/client.txt": "demo/donnee/client.txt",
    "exemples/donnee/mdp.txt": "demo/donnee/mdp.txt",
}
INSTALLES = {"boutique.exe", "licence.txt", "guide.html", "desinstaller.exe"}

# Ce que le manifeste et la ressource de version doivent dire, tel qu'écrit
# dans boutique.exe.
MANIFESTE = [
    b'name="boutique"',
    b'level="asInvoker"',
    b'WindowsSettings">UTF-8</activeCodePage>',
    b'WindowsSettings">true</longPathAware>',
]

# Une session client : le client 1 achète une fois l'article 101 (2,40 €),
# sa cagnotte passe de 12,50 à 12,74 ; sur les données de démonstration, puis
# sur un registre qui n'est pas le leur (pour qu'un fichier de démonstration
# posé à sa place se voie).
SESSION = entree_de(session_client(1, (101, 1)))
CLIENTS_DEMO_APRES = registre((1, 12.74, 0), (2, 0, 0), (3, 4.20, 1))
CLIENTS_BOUTIQUE = registre((1, 12.50, 0), (7, 3, 0))
CLIENTS_BOUTIQUE_APRES = registre((1, 12.74, 0), (7, 3, 0))

# Toute attente sous Wine est bornée.
DELAI_S = 120

# Les raccourcis du menu Démarrer : sans winemenubuilder, Wine n'en fait pas
# d'entrées dans les menus du bureau Linux.
ENV_WINE = dict(os.environ, WINEDLLOVERRIDES="winemenubuilder.exe=d")


def verifier(nom, condition, detail=""):
    if not condition:
        echecs.append(nom)
        print(f"ÉCHEC {nom}" + (f"\n{detail}" if detail else ""))
    return condition


def lancer(commande, **options):
    execution = subprocess.run(commande, stdout=subprocess.PIPE, stderr=subprocess.STDOUT,
                               timeout=DELAI_S, **options)
    if execution.returncode != 0:
        print(f"ÉCHEC {' '.join(commande)} : statut {execution.returncode}\n"
              f"{execution.stdout.decode(errors='replace')}")
        sys.exit(1)
    return execution.stdout


def lire(chemin):
    with open(chemin, "rb") as f:
        return f.read()



def empreinte(chemin):
    return hashlib.sha256(lire(chemin)).hexdigest()


def fabriquer(cpack, construction, sortie):
    """cpack -G "NSIS;ZIP" vers `sortie` ; renvoie (installeur, archive)."""
    shutil.rmtree(sortie, ignore_errors=True)
    lancer([cpack, "-G", "NSIS;ZIP", "-B", sortie], cwd=construction)
    noms = sorted(n for n in os.listdir(sortie) if n.endswith((".exe", ".zip")))
    if not verifier("cpack : un installeur et une archive", len(noms) == 2, str(noms)):
        sys.exit(1)
    return os.path.join(sortie, noms[0]), os.path.join(sortie, noms[1])


def verifier_programme(nom, octets, source):
    for attendu in MANIFESTE:
        verifier(f"{nom} : manifeste {attendu.decode()}", attendu in octets)
    with open(os.path.join(source, "LICENSE"), encoding="utf-8") as f:
        copyright_ = next(ligne.strip() for ligne in f if ligne.startswith("Copyright "))
    for cle, valeur in (("ProductVersion", VERSION), ("FileVersion", VERSION),
                        ("ProductName", "Boutique"), ("LegalCopyright", copyright_),
                        ("CompanyName", copyright_.split(" ", 3)[3])):
        # La valeur suit sa clé terminée par zéro, alignée sur 4 octets.
        verifier(f"{nom} : ressource de version {cle}",
                 (cle + "\0" + valeur).encode("utf-16-le") in octets or
                 (cle + "\0\0" + valeur).encode("utf-16-le") in octets)


def lire_raccourci(chemin):
    """Cible, arguments et dossier de départ d'un fichier .lnk (format
    MS-SHLLINK : en-tête, liste d'identifiants, LinkInfo, puis les chaînes)."""
    octets = lire(chemin)
    drapeaux = struct.unpack_from("<I", octets, 0x14)[0]
    position = 0x4C
    if drapeaux & 0x01:  # HasLinkTargetIDList
        position += 2 + struct.unpack_from("<H", octets, position)[0]
    cible = None
    if drapeaux & 0x02:  # HasLinkInfo : le chemin local de la cible
        taille, entete, drapeaux_info = struct.unpack_from("<III", octets, position)
        if drapeaux_info & 0x01:
            if entete >= 0x24:
                debut = position + struct.unpack_from("<I", octets, position + 28)[0]
                fin = debut
                while octets[fin:fin + 2] != b"\0\0":
                    fin += 2
                cible = octets[debut:fin].decode("utf-16-le")
            else:
                debut = position + struct.unpack_from("<I", octets, position + 16)[0]
                cible = octets[debut:octets.index(b"\0", debut)].decode("latin-1")
        position += taille
    chaines = {}
    unicode = drapeaux & 0x80
    for bit, nom in ((0x04, "nom"), (0x08, "chemin_relatif"), (0x10, "dossier"),
                     (0x20, "arguments"), (0x40, "icone")):
        if drapeaux & bit:
            nombre = struct.unpack_from("<H", octets, position)[0]
            position += 2
            largeur = 2 if unicode else 1
            brut = octets[position:position + largeur * nombre]
            # Wine compte le zéro final dans la longueur ; Windows, non.
            chaines[nom] = brut.decode("utf-16-le" if unicode else "latin-1").rstrip("\0")
            position += largeur * nombre
    return cible, chaines.get("arguments", ""), chaines.get("dossier")


def chemin_linux(prefixe, chemin_windows):
    """Le chemin Linux d'un chemin C:\\... du préfixe Wine."""
    assert chemin_windows[:3].upper() == "C:\\", chemin_windows
    return os.path.join(prefixe, "drive_c", *chemin_windows[3:].split("\\"))


def wine(wine_sh, prefixe, *arguments, **options):
    options.setdefault("env", ENV_WINE)
    return jouer_entierement([wine_sh, prefixe, *arguments], timeout=DELAI_S, **options)


def session(nom, commande, dossier, clients_apres):
    """Joue SESSION dans `dossier` : donnee/client.txt doit y valoir `clients_apres`."""
    execution = jouer_entierement(commande, entree=SESSION, cwd=dossier, env=ENV_WINE,
                                  timeout=DELAI_S)
    verifier(f"{nom} : statut 0 et « Au revoir ! »", execution.returncode == 0 and
             execution.stdout.endswith("Au revoir !\n".encode()),
             f"statut {execution.returncode}\n{execution.stdout[-300:]!r}\n{execution.stderr!r}")
    verifier(f"{nom} : donnee/client.txt enregistré",
             lire(os.path.join(dossier, "donnee", "client.txt")) == clients_apres,
             repr(lire(os.path.join(dossier, "donnee", "client.txt"))))


def essayer_archive(source, archive, wine_sh, prefixe):
    racine = os.path.basename(archive).removesuffix(".zip") + "/"
    with zipfile.ZipFile(archive) as zip_:
        noms = {n.removeprefix(racine) for n in zip_.namelist() if not n.endswith("/")}
        verifier("ZIP : tout sous son dossier de tête",
                 all(n.startswith(racine) for n in zip_.namelist()), str(zip_.namelist()))
        verifier("ZIP : contenu", noms == set(ZIP_ATTENDU),
                 f"  attendu : {sorted(ZIP_ATTENDU)}\n  obtenu  : {sorted(noms)}")
        for nom, origine in ZIP_ATTENDU.items():
            if origine and nom in noms:
                verifier(f"ZIP : {nom} identique à {origine}",
                         zip_.read(racine + nom) == lire(os.path.join(source, origine)))
        if "boutique.exe" in noms:
            verifier_programme("boutique.exe du ZIP", zip_.read(racine + "boutique.exe"), source)

        # Une clé USB : déballée n'importe où (ici un nom à blanc et accent),
        # les données de démonstration recopiées dans donnee/, le programme
        # lancé depuis ce dossier.
        with tempfile.TemporaryDirectory(prefix="boutique-zip-") as travail:
            cle = os.path.join(travail, "clé usb")
            zip_.extractall(cle)
            dossier = os.path.join(cle, racine)
            shutil.copytree(os.path.join(dossier, "exemples", "donnee"),
                            os.path.join(dossier, "donnee"))
            session("boutique.exe du ZIP", [wine_sh, prefixe,
                                            os.path.join(dossier, "boutique.exe")], dossier,
                    CLIENTS_DEMO_APRES)


def installer(wine_sh, prefixe, installeur, boutique, programme, *options, statut=0):
    commande = [installeur, "/S", f"/DOSSIER={boutique}", *options, f"/D={programme}"]
    execution = wine(wine_sh, prefixe, *commande) if statut == 0 else refus(wine_sh, prefixe, *commande)
    verifier(f"installation {' '.join(options)} : statut {statut}", execution.returncode == statut,
             f"statut {execution.returncode}\n{execution.stderr!r}")


def refus(wine_sh, prefixe, *arguments):
    """Un lancement qui doit finir sur un statut non nul sans rien écrire :
    sans les relances des lancements ratés sous Wine, qui lui ressemblent."""
    return subprocess.run([wine_sh, prefixe, *arguments], stdout=subprocess.PIPE,
                          stderr=subprocess.PIPE, env=ENV_WINE, timeout=DELAI_S)


def textes_compresses(chemin):
    """Les chaînes (UTF-16) de l'en-tête d'un installeur NSIS compressé par
    LZMA : le premier en-tête (signature « NullsoftInst »), puis les cinq
    octets des réglages de LZMA et le flux, qui commence par la longueur de
    l'en-tête où sont les textes des pages et des boîtes, puis cet en-tête ;
    les fichiers (boutique.exe...) suivent, hors de ce qui est rendu."""
    octets = lire(chemin)
    signature = octets.find(b"\xef\xbe\xad\xdeNullsoftInst")
    donnees = octets[signature - 4 + 28:]
    reglages = donnees[0]
    filtre = {"id": lzma.FILTER_LZMA1, "dict_size": struct.unpack_from("<I", donnees, 1)[0],
              "lc": reglages % 9, "lp": reglages // 9 % 5, "pb": reglages // 45}
    decompresseur = lzma.LZMADecompressor(lzma.FORMAT_RAW, filters=[filtre])
    flux = decompresseur.decompress(donnees[5:], max_length=4_000_000)
    longueur = struct.unpack_from("<I", flux, 0)[0] & 0x7FFFFFFF
    return flux[4:4 + longueur].decode("utf-16-le", errors="replace")


def verifier_textes(installeur, desinstalleur):
    textes = textes_compresses(installeur)
    # Le suffixe des raccourcis de l'essai y est une variable, codée à part :
    # les morceaux qui l'entourent.
    for attendu in ("Première étape : choisir le mot de passe du responsable par le raccourci « ",
                    " — mot de passe responsable » du menu Démarrer.",
                    "Un comptoir de la boutique est ouvert : boutique.exe tourne encore.",
                    "Annuler arrête l'installation sans rien changer.",
                    "Local\\boutique-comptoir"):
        verifier(f"installeur : le texte « {attendu[:40]}… »", attendu in textes)
    textes = textes_compresses(desinstalleur)
    for attendu in ("Le dossier de la boutique et ses données (donnee\\) sont gardés : rien n'y "
                    "est effacé.",
                    "Annuler arrête la désinstallation sans rien changer."):
        verifier(f"désinstalleur : le texte « {attendu[:40]}… »", attendu in textes)


CLE_BOUTIQUE = "HKCU\\Software\\Boutique"
CLE_DESINSTALLATION = "HKCU\\Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\Boutique"


def etat_installe(wine_sh, prefixe, dossier_programme, menu):
    """Ce qu'une installation change : les fichiers du programme, les
    raccourcis, les valeurs retenues au registre."""
    return (contenu_dossier(dossier_programme), contenu_dossier(menu),
            requete_registre(wine_sh, prefixe, CLE_BOUTIQUE),
            requete_registre(wine_sh, prefixe, CLE_DESINSTALLATION))


class Comptoir:
    """boutique.exe ouvert dans `dossier`, arrêté à sa première question."""

    def __init__(self, wine_sh, prefixe, exe, dossier):
        self.processus = subprocess.Popen([wine_sh, prefixe, exe], cwd=dossier,
                                          stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                                          stderr=subprocess.DEVNULL, env=ENV_WINE)
        lu, raison = lire_jusqu_a(self.processus.stdout, lambda lu: b"n\xc2\xb0: " in lu,
                                  DELAI_S, self.processus)
        verifier("comptoir ouvert : la première question", raison == "atteint", repr(lu))

    def fermer(self):
        # La fin de l'entrée à la première question : le programme finit.
        self.processus.stdin.close()
        self.processus.stdout.read()
        self.processus.wait(timeout=DELAI_S)


def comptoir_ouvert(wine_sh, prefixe, installeur, boutique, programme, dossier_programme, menu):
    """Un comptoir ouvert : la mise à jour et la désinstallation sans fenêtre
    refusent (statut 2) sans rien changer."""
    comptoir = Comptoir(wine_sh, prefixe, programme + "\\boutique.exe",
                        chemin_linux(prefixe, boutique))
    # Une mise à jour qui réussirait se verrait : la licence remise, le
    # dossier retenu changé.
    licence = os.path.join(dossier_programme, "licence.txt")
    with open(licence, "ab") as f:
        f.write("\nmodifiée avant la mise à jour\n".encode())
    avant = etat_installe(wine_sh, prefixe, dossier_programme, menu)
    installer(wine_sh, prefixe, installeur, boutique + " ailleurs", programme, statut=2)
    verifier("comptoir ouvert : la mise à jour ne change rien",
             etat_installe(wine_sh, prefixe, dossier_programme, menu) == avant)
    verifier("comptoir ouvert : rien créé à l'autre dossier",
             not os.path.exists(chemin_linux(prefixe, boutique + " ailleurs")))

    # Le désinstalleur sans fenêtre : celui du dossier du programme se recopie
    # et rend la main (statut 0, celui de NSIS) ; sa copie, qui décide, est
    # lancée ici comme il la lance (_?=), pour lire son statut.
    execution = wine(wine_sh, prefixe, programme + "\\desinstaller.exe", "/S")
    time.sleep(3)
    verifier("comptoir ouvert : désinstallation refusée, rien de retiré",
             etat_installe(wine_sh, prefixe, dossier_programme, menu) == avant,
             f"statut {execution.returncode}")
    with tempfile.TemporaryDirectory(prefix="desinstalleur-", dir=chemin_linux(prefixe, "C:\\")) as copie:
        shutil.copy(os.path.join(dossier_programme, "desinstaller.exe"), copie)
        execution = refus(wine_sh, prefixe, "C:\\" + os.path.basename(copie) + "\\desinstaller.exe",
                         "/S", f"_?={programme}")
        verifier("comptoir ouvert : la désinstallation sort au statut 2", execution.returncode == 2,
                 f"statut {execution.returncode}")
    verifier("comptoir ouvert : la désinstallation ne change rien",
             etat_installe(wine_sh, prefixe, dossier_programme, menu) == avant)
    comptoir.fermer()

    # Un comptoir lancé d'une autre copie du programme (une clé USB) : seul le
    # mutex qu'il tient le montre, son boutique.exe n'étant pas celui que la
    # mise à jour remplace.
    copie = chemin_linux(prefixe, "C:\\essai-paquets\\Copie")
    os.makedirs(copie)
    shutil.copy(os.path.join(dossier_programme, "boutique.exe"), copie)
    comptoir = Comptoir(wine_sh, prefixe, "C:\\essai-paquets\\Copie\\boutique.exe",
                        chemin_linux(prefixe, boutique))
    installer(wine_sh, prefixe, installeur, boutique + " ailleurs", programme, statut=2)
    verifier("comptoir d'une autre copie : la mise à jour ne change rien",
             etat_installe(wine_sh, prefixe, dossier_programme, menu) == avant)
    comptoir.fermer()

    # La licence d'origine, remise par une mise à jour une fois le comptoir fermé.
    installer(wine_sh, prefixe, installeur, boutique, programme)
    verifier("comptoir fermé : la mise à jour passe", lire(licence) ==
             lire(os.path.join(SOURCE, "LICENSE")))


def requete_registre(wine_sh, prefixe, cle):
    """Valeurs (nom -> texte) de la clé `cle` par reg query, ou None si elle manque."""
    execution = wine(wine_sh, prefixe, "reg", "query", cle)
    if execution.returncode != 0:
        return None
    valeurs = {}
    for ligne in execution.stdout.decode(errors="replace").splitlines():
        morceaux = ligne.strip().split("    ", 2)
        if len(morceaux) == 3:
            valeurs[morceaux[0]] = morceaux[2]
    return valeurs


def raccourcis_de(suffixe, exe, dossier):
    """Les raccourcis d'une boutique, vraie (suffixe "") ou d'essai
    (" (essai)") : nom -> (cible, arguments, départ)."""
    return {f"Boutique{suffixe}.lnk": (exe, "", dossier),
            f"Boutique{suffixe} — mot de passe responsable.lnk": (exe, "--mot-de-passe", dossier),
            f"Borne{suffixe}.lnk": (exe, "--borne", dossier)}


def verifier_raccourcis(menu, attendus):
    verifier(f"raccourcis : les {len(attendus)}", sorted(os.listdir(menu)) == sorted(attendus),
             str(os.listdir(menu)))
    for nom, (cible_attendue, arguments_attendus, depart) in attendus.items():
        if not os.path.isfile(os.path.join(menu, nom)):
            continue
        cible, arguments, dossier = lire_raccourci(os.path.join(menu, nom))
        verifier(f"raccourci {nom} : cible", cible == cible_attendue, str(cible))
        verifier(f"raccourci {nom} : arguments", arguments == arguments_attendus, arguments)
        verifier(f"raccourci {nom} : démarre dans sa boutique", dossier == depart, str(dossier))


def essayer_installeur(source, installeur, wine_sh, prefixe):
    racine = "C:\\essai-paquets"
    shutil.rmtree(chemin_linux(prefixe, racine), ignore_errors=True)
    programme = racine + "\\Programmes\\Boutique"
    # Un blanc : l'option arrive entière entre guillemets ("/DOSSIER=...").
    boutique = racine + "\\Ma boutique"
    dossier_programme = chemin_linux(prefixe, programme)
    dossier_boutique = chemin_linux(prefixe, boutique)
    # Une boutique déjà ouverte : son catalogue et ses clients, pas de mot de passe.
    os.makedirs(os.path.join(dossier_boutique, "donnee"))
    shutil.copy(os.path.join(source, "demo", "donnee", "articles.txt"),
                os.path.join(dossier_boutique, "donnee", "articles.txt"))
    with open(os.path.join(dossier_boutique, "donnee", "client.txt"), "wb") as f:
        f.write(CLIENTS_BOUTIQUE)
    donnees_avant = contenu_dossier(dossier_boutique)

    installer(wine_sh, prefixe, installeur, boutique, programme)
    verifier("installé : les fichiers du programme, et eux seuls",
             set(os.listdir(dossier_programme)) == INSTALLES
             if os.path.isdir(dossier_programme) else False,
             str(os.listdir(dossier_programme)) if os.path.isdir(dossier_programme) else "absent")
    verifier("installé : le guide en HTML",
             os.path.isfile(os.path.join(dossier_programme, "guide.html")) and
             lire(os.path.join(dossier_programme, "guide.html")) == lire(ZIP_ATTENDU["guide.html"]))
    verifier("installé : rien d'ajouté ni de remplacé dans la boutique",
             contenu_dossier(dossier_boutique) == donnees_avant,
             str(sorted(contenu_dossier(dossier_boutique))))

    # Le menu Démarrer de l'utilisateur du préfixe.
    menus = os.path.join(prefixe, "drive_c", "users")
    menu = None
    for utilisateur in os.listdir(menus):
        candidat = os.path.join(menus, utilisateur, "AppData", "Roaming", "Microsoft", "Windows",
                                "Start Menu", "Programs", "Boutique")
        if os.path.isdir(candidat):
            menu = candidat
    if not verifier("installé : le dossier Boutique du menu Démarrer", menu is not None):
        return
    exe = programme + "\\boutique.exe"
    guide = {"Guide de la boutique.lnk": (programme + "\\guide.html", "", boutique)}
    verifier_raccourcis(menu, dict(raccourcis_de("", exe, boutique), **guide))

    # Le programme lancé comme par son raccourci : sa cible, dans son dossier de départ.
    cible, _, dossier = lire_raccourci(os.path.join(menu, "Boutique.lnk"))
    if cible and dossier:
        session("programme installé", [wine_sh, prefixe, cible], chemin_linux(prefixe, dossier),
                CLIENTS_BOUTIQUE_APRES)
    version = wine(wine_sh, prefixe, exe, "--version")
    verifier("programme installé : --version", version.returncode == 0 and
             version.stdout.startswith(f"boutique {VERSION}\nCopyright ".encode()),
             repr(version.stdout))
    aide = wine(wine_sh, prefixe, exe, "--help")
    barre = wine(wine_sh, prefixe, exe, "/?")
    verifier("programme installé : /? est --help", barre.returncode == aide.returncode == 0 and
             barre.stdout == aide.stdout and barre.stderr == aide.stderr == b"",
             f"{barre.stdout!r}\n{aide.stdout!r}")
    verifier("programme installé : --help nomme le guide installé, sans page de manuel",
             "Guide de la boutique, pas à pas : guide.html, à côté de boutique.exe\n".encode()
             in aide.stdout and b"man boutique" not in aide.stdout, repr(aide.stdout[-300:]))

    # Une boutique d'essai à côté, données de démonstration cochées, dans un
    # dossier qui tient déjà un registre : seuls les fichiers qui manquaient
    # sont posés ; ses raccourcis « Boutique (essai) » y démarrent ; ceux de
    # la vraie boutique, octet pour octet, et son dossier retenu restent.
    essai = racine + "\\Essai"
    dossier_essai = chemin_linux(prefixe, essai)
    os.makedirs(os.path.join(dossier_essai, "donnee"))
    with open(os.path.join(dossier_essai, "donnee", "client.txt"), "wb") as f:
        f.write(CLIENTS_BOUTIQUE)
    vrais = contenu_dossier(menu)
    avant_essai = contenu_dossier(dossier_boutique)
    installer(wine_sh, prefixe, installeur, essai, programme, "/DEMO")
    attendu = {os.path.join("donnee", "client.txt"): CLIENTS_BOUTIQUE}
    for nom in ("articles.txt", "mdp.txt"):
        attendu[os.path.join("donnee", nom)] = lire(os.path.join(source, "demo", "donnee", nom))
    verifier("essai : seuls les fichiers manquants posés", contenu_dossier(dossier_essai) == attendu,
             str(sorted(contenu_dossier(dossier_essai))))
    verifier("essai : la vraie boutique inchangée", contenu_dossier(dossier_boutique) == avant_essai)
    tous = contenu_dossier(menu)
    verifier("essai : les raccourcis de la vraie boutique inchangés",
             {nom: tous.get(nom) for nom in vrais} == vrais)
    verifier_raccourcis(menu, dict(raccourcis_de("", exe, boutique),
                                   **raccourcis_de(" (essai)", exe, essai), **guide))
    retenu = requete_registre(wine_sh, prefixe, CLE_BOUTIQUE) or {}
    verifier("essai : le dossier retenu reste celui de la vraie boutique",
             retenu.get("Dossier") == boutique and retenu.get("DossierEssai") == essai, str(retenu))

    # Une mise à jour et une désinstallation pendant qu'un comptoir est ouvert.
    comptoir_ouvert(wine_sh, prefixe, installeur, boutique, programme, dossier_programme, menu)
    verifier_textes(installeur, os.path.join(dossier_programme, "desinstaller.exe"))

    cle_desinstallation = CLE_DESINSTALLATION
    inscrit = requete_registre(wine_sh, prefixe, cle_desinstallation) or {}
    commande = inscrit.get("QuietUninstallString", "")
    verifier("registre : désinstallation sans fenêtre inscrite",
             commande == f'"{programme}\\desinstaller.exe" /S', str(inscrit))
    verifier("registre : dossier de la boutique retenu",
             (requete_registre(wine_sh, prefixe, "HKCU\\Software\\Boutique") or {}).get("Dossier")
             == boutique)

    # Le désinstalleur se recopie ailleurs et rend la main aussitôt : on
    # attend, bornée, la disparition du dossier du programme.
    avant = contenu_dossier(dossier_boutique)
    execution = wine(wine_sh, prefixe, programme + "\\desinstaller.exe", "/S")
    verifier("désinstallation : statut 0", execution.returncode == 0, repr(execution.stderr))
    limite = time.monotonic() + DELAI_S
    while os.path.exists(dossier_programme) and time.monotonic() < limite:
        time.sleep(0.2)
    verifier("désinstallé : le dossier du programme", not os.path.exists(dossier_programme),
             str(os.listdir(dossier_programme)) if os.path.isdir(dossier_programme) else "")
    verifier("désinstallé : les raccourcis", not os.path.exists(menu))
    verifier("désinstallé : le registre", requete_registre(wine_sh, prefixe,
                                                          cle_desinstallation) is None)
    verifier("désinstallé : la boutique à l'octet près", contenu_dossier(dossier_boutique) == avant,
             str(sorted(contenu_dossier(dossier_boutique))))
    verifier("désinstallé : la boutique d'essai à l'octet près",
             contenu_dossier(dossier_essai) == attendu)
    shutil.rmtree(chemin_linux(prefixe, racine), ignore_errors=True)


def main():
    global VERSION, SOURCE
    source, construction, VERSION, cpack, wine_sh, prefixe = sys.argv[1:7]
    SOURCE = source
    prefixe += "-paquets"
    lancer([wine_sh, prefixe, "--demarrer"])
    try:
        return essayer(source, construction, cpack, wine_sh, prefixe)
    finally:
        subprocess.run([wine_sh, prefixe, "--arreter"], timeout=DELAI_S)


def essayer(source, construction, cpack, wine_sh, prefixe):
    ZIP_ATTENDU["guide.html"] = os.path.join(construction, "genere", "guide.html")
    sortie = os.path.join(construction, "paquets_windows")
    installeur, archive = fabriquer(cpack, construction, sortie + "-1")
    encore = fabriquer(cpack, construction, sortie + "-2")
    for premier, second in zip((installeur, archive), encore):
        verifier(f"reproductible : {os.path.basename(premier)}",
                 empreinte(premier) == empreinte(second))
    verifier("noms : boutique-VERSION-win64",
             (os.path.basename(installeur), os.path.basename(archive)) ==
             (f"boutique-{VERSION}-win64.exe", f"boutique-{VERSION}-win64.zip"))
    essayer_archive(source, archive, wine_sh, prefixe)
    essayer_installeur(source, installeur, wine_sh, prefixe)
    shutil.rmtree(sortie + "-2", ignore_errors=True)
    if echecs:
        print(f"{len(echecs)} échec(s)")
        return 1
    print("paquets Windows : tout est conforme")
    return 0


if __name__ == "__main__":
    sys.exit(main())
