#!/usr/bin/env python3
r"""Joue un scénario de bout en bout sur le vrai programme.

Un scénario est un dossier :
  fixture   nom d'un dossier de tests/fixtures/ qui fournit donnee/ (ou bien :)
  donnee/   les fichiers de départ du scénario
  arguments les arguments de la ligne de commande, un par ligne (aucun si absent)
  entree    l'entrée standard
  sortie    la sortie standard attendue, à l'octet près
  sortie.windows  celle attendue sous Wine, quand elle diffère (si présent)
  erreur    la sortie d'erreur attendue (vide si absent)
  statut    le statut de fin attendu (0 si absent)
  apres/    les fichiers de donnee/ attendus à la fin ; un fichier de départ
            qui n'y figure pas doit être resté identique, et aucun autre
            fichier ne doit apparaître (l'entrée donnee/verrou, qui porte le
            verrou des sauvegardes, y figure dès qu'une sauvegarde l'a pris ;
            le journal des sauvegardes qu'elle tient y compte comme vide).

ou bien un cas d'une table (un fichier NOM.table de tests/scenarios/), qui
range côte à côte des scénarios voisins. Chaque cas commence par une ligne
« === nom » ; chacune de ses parties, par une ligne « --- partie », avec les
mêmes parties que le dossier : « --- fixture NOM » et « --- statut N » sur leur
seule ligne ; « --- arguments », « --- entree », « --- sortie »,
« --- erreur », « --- donnee/FICHIER » (un fichier de départ) et
« --- apres/FICHIER » (un fichier attendu à la fin), suivies de leur contenu,
jusqu'à la partie ou au cas suivant. Ce qui précède le premier cas est un
commentaire. Le contenu est le texte tel quel, chaque ligne finie par une fin de
ligne, à trois écritures près :
  \\      une barre oblique inversée ;
  \xHH    l'octet de valeur hexadécimale HH (une espace ou une tabulation en
          fin de ligne, que les éditeurs retirent, un octet de commande, un
          octet hors UTF-8) ;
  \       en fin de ligne : cette ligne n'a pas de fin de ligne (la dernière
          d'une sortie qui s'arrête sur une invite).

Usage : scenario.py BINAIRE DOSSIER [--ecrire]
        scenario.py BINAIRE TABLE CAS [--ecrire]
--ecrire enregistre ce que le programme a produit comme attendu (pour rédiger
un scénario, à relire ensuite) ; dans une table, seul le cas joué est récrit.
"""
import difflib
import os
import shutil
import sys
import tempfile

from lancement import SOUS_WINE, jouer_entierement

def lire(chemin, defaut=b""):
    try:
        with open(chemin, "rb") as f:
            return f.read()
    except FileNotFoundError:
        return defaut


JOURNAL = b"boutique-journal "


def contenu_dossier(racine):
    """Fichiers sous `racine`, chemin relatif -> octets."""
    fichiers = {}
    for dossier, _, noms in os.walk(racine):
        for nom in noms:
            chemin = os.path.join(dossier, nom)
            octets = lire(chemin)
            # Le journal des sauvegardes que tient l'entrée du verrou : ses
            # empreintes et son compteur ne sont pas de ce que le scénario
            # vérifie (les fichiers eux-mêmes le sont).
            if nom == "verrou" and octets.startswith(JOURNAL):
                octets = b""
            fichiers[os.path.relpath(chemin, racine)] = octets
    return fichiers


def comparer(nom, attendu, obtenu):
    if attendu == obtenu:
        return True
    print(f"--- {nom} diffère")
    diff = difflib.unified_diff(
        attendu.decode("utf-8", "replace").splitlines(keepends=True),
        obtenu.decode("utf-8", "replace").splitlines(keepends=True),
        "attendu", "obtenu")
    sys.stdout.writelines(repr(l)[1:-1] + "\n" for l in diff)
    return False


# --- Un scénario en dossier ---------------------------------------------------

def sortie_attendue(scenario):
    """Le fichier de la sortie attendue : sortie.windows sous Wine, s'il existe."""
    sortie = os.path.join(scenario, "sortie")
    if SOUS_WINE and os.path.exists(sortie + ".windows"):
        return sortie + ".windows"
    return sortie


def cas_du_dossier(scenario):
    """Le scénario du dossier `scenario`, sous la forme commune (voir jouer)."""
    nom_fixture = lire(os.path.join(scenario, "fixture")).decode().strip()
    if nom_fixture:
        depart = os.path.join(os.path.dirname(__file__), "fixtures", nom_fixture, "donnee")
    else:
        depart = os.path.join(scenario, "donnee")
    return {
        "depart": depart,
        "arguments": lire(os.path.join(scenario, "arguments")).decode().splitlines(),
        "entree": lire(os.path.join(scenario, "entree")),
        "chemin_entree": os.path.join(scenario, "entree"),
        "sortie": lire(sortie_attendue(scenario)),
        "erreur": lire(os.path.join(scenario, "erreur")),
        "statut": int(lire(os.path.join(scenario, "statut"), b"0")),
        "apres": contenu_dossier(os.path.join(scenario, "apres")),
    }


def ecrire_dossier(scenario, execution, initial, final):
    def poser(nom, octets, defaut):
        chemin = os.path.join(scenario, nom)
        if octets == defaut:
            if os.path.exists(chemin):
                os.remove(chemin)
            return
        with open(chemin, "wb") as f:
            f.write(octets)
    poser("sortie", execution.stdout, None)
    poser("erreur", execution.stderr, b"")
    poser("statut", str(execution.returncode).encode() + b"\n", b"0\n")
    apres = os.path.join(scenario, "apres")
    shutil.rmtree(apres, ignore_errors=True)
    for nom, octets in changes(initial, final).items():
        os.makedirs(os.path.dirname(os.path.join(apres, nom)), exist_ok=True)
        with open(os.path.join(apres, nom), "wb") as f:
            f.write(octets)


# --- Une table de scénarios ------------------------------------------------------

class TableIllisible(Exception):
    pass


def dechiffrer(lignes, numero):
    """Le contenu écrit par `lignes` (sans leurs fins de ligne), la première
    étant la ligne `numero` de la table ; TableIllisible sur une écriture
    inconnue."""
    contenu = bytearray()
    for decalage, ligne in enumerate(lignes):
        i, fin_de_ligne = 0, True
        while i < len(ligne):
            if ligne[i] != 0x5C:
                contenu.append(ligne[i])
                i += 1
            elif i + 1 == len(ligne):
                fin_de_ligne = False
                i += 1
            elif ligne[i + 1] == 0x5C:
                contenu.append(0x5C)
                i += 2
            elif ligne[i + 1:i + 2] == b"x" and len(ligne[i + 2:i + 4]) == 2 and all(
                    c in b"0123456789abcdefABCDEF" for c in ligne[i + 2:i + 4]):
                contenu.append(int(ligne[i + 2:i + 4], 16))
                i += 4
            else:
                raise TableIllisible(f"ligne {numero + decalage} : écriture inconnue "
                                     f"{ligne[i:i + 4].decode('utf-8', 'replace')!r}")
        if fin_de_ligne:
            contenu.append(0x0A)
    return bytes(contenu)


def chiffrer(contenu):
    """Les lignes de la table qui écrivent `contenu` (l'inverse de dechiffrer)."""
    if not contenu:
        return b""
    lignes = contenu.split(b"\n")
    derniere_finie = lignes[-1] == b""
    if derniere_finie:
        lignes.pop()
    ecrit = []
    for rang, ligne in enumerate(lignes):
        caracteres = []
        for c in ligne.decode("utf-8", "surrogateescape"):
            if 0xDC80 <= ord(c) <= 0xDCFF:
                caracteres.append(f"\\x{ord(c) - 0xDC00:02x}")
            elif c == "\\":
                caracteres.append("\\\\")
            elif (ord(c) < 0x20 and c != "\t") or ord(c) == 0x7F:
                caracteres.append(f"\\x{ord(c):02x}")
            else:
                caracteres.append(c)
        sans_fin = rang == len(lignes) - 1 and not derniere_finie
        if sans_fin:
            caracteres.append("\\")
        elif caracteres and caracteres[-1] in (" ", "\t"):
            caracteres[-1] = f"\\x{ord(caracteres[-1]):02x}"
        texte = "".join(caracteres)
        if texte.startswith(("=== ", "--- ")):
            texte = f"\\x{ord(texte[0]):02x}" + texte[1:]
        ecrit.append(texte.encode("utf-8", "surrogateescape") + b"\n")
    return b"".join(ecrit)


def lire_table(chemin):
    """(commentaire de tête, cas) de la table `chemin` : chaque cas est
    (nom, [(partie, valeur de sa ligne, contenu ou None)]), dans l'ordre du
    fichier ; TableIllisible si elle est mal formée."""
    lignes = lire(chemin).split(b"\n")
    if lignes[-1] == b"":
        lignes.pop()
    tete, tous, i = [], [], 0
    while i < len(lignes) and not lignes[i].startswith(b"=== "):
        tete.append(lignes[i])
        i += 1
    while i < len(lignes):
        ligne = lignes[i]
        if ligne.startswith(b"=== "):
            nom = ligne[4:].decode().strip()
            if any(nom == n for n, _ in tous):
                raise TableIllisible(f"ligne {i + 1} : deux cas « {nom} »")
            tous.append((nom, []))
            i += 1
            continue
        if not ligne.startswith(b"--- ") or not tous:
            raise TableIllisible(f"ligne {i + 1} : « === nom » ou « --- partie » attendu")
        partie, _, valeur = ligne[4:].decode().strip().partition(" ")
        debut = i + 1
        i = debut
        while i < len(lignes) and not lignes[i].startswith((b"=== ", b"--- ")):
            i += 1
        if partie in ("fixture", "statut"):
            if i != debut or not valeur:
                raise TableIllisible(f"ligne {debut} : « --- {partie} » veut sa valeur sur sa ligne")
            contenu = None
        elif partie in ("arguments", "entree", "sortie", "erreur") or \
                partie.startswith(("donnee/", "apres/")):
            if valeur:
                raise TableIllisible(f"ligne {debut} : « --- {partie} » veut son contenu en dessous")
            contenu = dechiffrer(lignes[debut:i], debut + 1)
        else:
            raise TableIllisible(f"ligne {debut} : partie inconnue « {partie} »")
        tous[-1][1].append((partie, valeur, contenu))
    return tete, tous


def ecrire_table(chemin, tete, tous):
    with open(chemin, "wb") as f:
        f.write(b"".join(ligne + b"\n" for ligne in tete))
        for nom, parties in tous:
            f.write(f"=== {nom}\n".encode())
            for partie, valeur, contenu in parties:
                f.write(f"--- {partie}{' ' + valeur if valeur else ''}\n".encode())
                if contenu is not None:
                    f.write(chiffrer(contenu))


def cas_de_table(parties):
    """Le cas aux `parties` d'une table, sous la forme commune (voir jouer)."""
    cas = {"depart": {}, "arguments": [], "entree": b"", "chemin_entree": None,
           "sortie": b"", "erreur": b"", "statut": 0, "apres": {}}
    for partie, valeur, contenu in parties:
        if partie == "fixture":
            cas["depart"] = os.path.join(os.path.dirname(__file__), "fixtures", valeur, "donnee")
        elif partie == "statut":
            cas["statut"] = int(valeur)
        elif partie == "arguments":
            cas["arguments"] = contenu.decode().splitlines()
        elif partie.startswith("donnee/"):
            cas["depart"][partie.removeprefix("donnee/")] = contenu
        elif partie.startswith("apres/"):
            cas["apres"][partie.removeprefix("apres/")] = contenu
        else:
            cas[partie] = contenu
    return cas


def ecrire_cas(chemin, tete, tous, nom, execution, initial, final):
    """Récrit dans la table le cas `nom` avec ce que le programme a produit ;
    ses autres parties et les autres cas restent tels quels."""
    rang = next(r for r, (n, _) in enumerate(tous) if n == nom)
    gardees = [p for p in tous[rang][1]
               if p[0] not in ("sortie", "erreur", "statut") and not p[0].startswith("apres/")]
    gardees.append(("sortie", "", execution.stdout))
    if execution.stderr:
        gardees.append(("erreur", "", execution.stderr))
    if execution.returncode != 0:
        gardees.append(("statut", str(execution.returncode), None))
    for fichier, octets in sorted(changes(initial, final).items()):
        gardees.append(("apres/" + fichier, "", octets))
    tous[rang] = (nom, gardees)
    ecrire_table(chemin, tete, tous)


# --- Le jeu d'un scénario -------------------------------------------------------

def changes(initial, final):
    """Les fichiers de `final` absents d'`initial` ou différents."""
    return {nom: octets for nom, octets in final.items() if initial.get(nom) != octets}


def jouer(binaire, cas):
    """Joue `cas` : "depart" (un dossier à recopier en donnee/, ou les fichiers
    de départ, nom -> octets), "arguments", "entree" (ou le fichier
    "chemin_entree"), puis les attendus "sortie", "erreur", "statut" et
    "apres" (nom -> octets). Rend (réussi, exécution, fichiers de départ,
    fichiers finaux) ; chaque différence est dite sur la sortie."""
    depart = cas["depart"]
    with tempfile.TemporaryDirectory(prefix="boutique-scenario-") as travail:
        donnee = os.path.join(travail, "donnee")
        if isinstance(depart, dict):
            os.mkdir(donnee)
            for nom, octets in depart.items():
                os.makedirs(os.path.dirname(os.path.join(donnee, nom)), exist_ok=True)
                with open(os.path.join(donnee, nom), "wb") as f:
                    f.write(octets)
            initial = dict(depart)
        elif os.path.isdir(depart):
            shutil.copytree(depart, donnee)
            initial = contenu_dossier(depart)
        else:
            os.mkdir(donnee)
            initial = {}
        chemin_entree = cas["chemin_entree"]
        if chemin_entree is None or not os.path.exists(chemin_entree):
            # L'entrée standard est un fichier, comme celle d'un scénario en dossier.
            chemin_entree = os.path.join(travail, "entree")
            with open(chemin_entree, "wb") as f:
                f.write(cas["entree"])
        execution = jouer_entierement([os.path.abspath(binaire)] + cas["arguments"],
                                      chemin_entree=chemin_entree, cwd=travail, timeout=60)
        final = contenu_dossier(donnee)
    attendu_final = dict(initial)
    attendu_final.update(cas["apres"])
    reussi = comparer("sortie", cas["sortie"], execution.stdout)
    reussi &= comparer("erreur", cas["erreur"], execution.stderr)
    if execution.returncode != cas["statut"]:
        print(f"--- statut {execution.returncode}, attendu {cas['statut']}")
        reussi = False
    for nom in sorted(set(attendu_final) | set(final)):
        reussi &= comparer("donnee/" + nom, attendu_final.get(nom, b"<absent>"),
                           final.get(nom, b"<absent>"))
    return reussi, execution, initial, final


def main(arguments):
    ecrire = "--ecrire" in arguments
    arguments = [a for a in arguments if a != "--ecrire"]
    binaire, chemin = arguments[0], arguments[1]
    if os.path.isdir(chemin):
        reussi, execution, initial, final = jouer(binaire, cas_du_dossier(chemin))
        if ecrire:
            ecrire_dossier(chemin, execution, initial, final)
        return reussi or ecrire
    nom = arguments[2]
    try:
        tete, tous = lire_table(chemin)
    except TableIllisible as erreur:
        print(f"{chemin} : {erreur}")
        return False
    parties = next((p for n, p in tous if n == nom), None)
    if parties is None:
        print(f"{chemin} : aucun cas « {nom} »")
        return False
    reussi, execution, initial, final = jouer(binaire, cas_de_table(parties))
    if ecrire:
        ecrire_cas(chemin, tete, tous, nom, execution, initial, final)
    return reussi or ecrire


if __name__ == "__main__":
    sys.exit(0 if main(sys.argv[1:]) else 1)
