#!/usr/bin/env python3
"""Mesures côte à côte : démarrage, débit d'une longue session, allocations,
appels système des sauvegardes, sauvegarde d'un très long reliquat.

Usage : mesures.py BOUTIQUE OUTILS [--operations N] [--essais N] [--gros-reliquat [Mio]]
        mesures.py BOUTIQUE OUTILS --verifier-allocations

OUTILS est le dossier de construction des tests : programme_vide, plancher,
chronometre et libcompte_allocations.so.

Les rapports sont mesurés dans la même exécution, l'un à côté de l'autre : les
chiffres absolus varient d'une machine à l'autre, les rapports beaucoup moins.
--verifier-allocations ne fait que la mesure des allocations et sort en erreur
si une session longue alloue plus qu'une courte. --gros-reliquat ajoute la
sauvegarde d'un catalogue suivi d'un reliquat de Mio mébioctets (1024 sans
valeur) contre cp du même fichier.
"""
import argparse
import os
import re
import shutil
import statistics
import subprocess
import sys
import tempfile
import time

MDP = b"Sdwurq 3\n"  # le mot de passe est Patron


def ecrire(chemin, contenu):
    with open(chemin, "wb") as f:
        f.write(contenu)


def preparer_donnee(dossier, nb_lignes):
    """donnee/ avec nb_lignes articles (réf. 1 à nb_lignes) et autant de clients."""
    donnee = os.path.join(dossier, "donnee")
    os.makedirs(donnee, exist_ok=True)
    ecrire(os.path.join(donnee, "articles.txt"), "".join(
        f"\t {r}\t  {1 + r % 7:.2f}\t {1 + r % 5:.2f}\t {2 + r % 11:.2f}\n"
        for r in range(1, nb_lignes + 1)).encode())
    ecrire(os.path.join(donnee, "client.txt"), "".join(
        f"{n} {n % 13:.2f} 0\n" for n in range(1, nb_lignes + 1)).encode())
    ecrire(os.path.join(donnee, "mdp.txt"), MDP)


def session_client(operations, nb_articles):
    """Client 1, sans budget, véhicule immense ; ajouts, récapitulatifs, modifications,
    retraits et remises à zéro du panier, par motifs de dix opérations."""
    morceaux = ["2\n1\n0\n1000000\n1000000\n"]
    for k in range(operations // 10):
        a, b, c = (3 * k) % nb_articles + 1, (3 * k + 1) % nb_articles + 1, (3 * k + 2) % nb_articles + 1
        morceaux.append(f"2\n{a}\n1\n2\n{b}\n2\n1\n4\n{a}\n3\n3\n{b}\n1\n5\n2\n{c}\n1\n3\n{c}\n1\n")
    morceaux.append("9\n0\n")
    return "".join(morceaux).encode()


def session_responsable(operations, nb_lignes):
    """Consultations, ajouts, modifications et suppressions d'articles et de clients,
    listes complètes comprises, par motifs de dix opérations."""
    morceaux = ["1\nPatron\n"]
    for k in range(operations // 10):
        r = k % nb_lignes + 1
        morceaux.append(f"2\n{r}\n3\n{r}\n5\n1000\n1.5\n2\n3\n7\n1000\n2\n3\n4\n6\n1000\n"
                        f"8\n1000\n10\n1000\n0\n7\n{r}\n1\n2\n3\n1\n4\n")
    morceaux.append("11\n")
    return "".join(morceaux).encode()


def chronometrer(chronometre, essais, entree, sortie, programmes):
    """Lance les programmes tour à tour, `essais` fois chacun, depuis le dossier de
    l'entrée ; rend, par programme, la liste des (secondes, mémoire maximale en Kio)."""
    lignes = subprocess.run([chronometre, str(essais), entree, sortie, *programmes], check=True,
                            cwd=os.path.dirname(entree), stdout=subprocess.PIPE,
                            text=True).stdout.split("\n")
    mesures = {programme: [] for programme in programmes}
    for ligne in filter(None, lignes):
        programme, nanosecondes, memoire = ligne.rsplit(" ", 2)
        mesures[programme].append((int(nanosecondes) / 1e9, int(memoire)))
    return mesures


SESSION_INCHANGEE = b"1\nPatron\n11\n"
RAPPORT_DEMARRAGE_MAX = 1.1  # boutique/vide pour une session qui ne change rien


def session_un_article(ref, valeur):
    """Le responsable change poids, volume et prix de l'article `ref` puis quitte."""
    return f"1\nPatron\n7\n{ref}\n{valeur}\n{valeur + 1}\n{valeur + 2}\n11\n".encode()


def mesurer_demarrage(boutique, outils, dossier, essais):
    """Le responsable sur des tables pleines (100 lignes) quitte aussitôt sans rien
    changer, contre le programme vide et contre le plancher (les mêmes appels
    système, sans rien analyser ni formater) : en alternance. Signale un rapport
    boutique/vide au-delà de RAPPORT_DEMARRAGE_MAX."""
    preparer_donnee(dossier, 100)
    entree = os.path.join(dossier, "entree_demarrage")
    ecrire(entree, SESSION_INCHANGEE)
    vide, plancher = os.path.join(outils, "programme_vide"), os.path.join(outils, "plancher")
    mesures = chronometrer(os.path.join(outils, "chronometre"), essais, entree,
                           os.path.join(dossier, "sortie"), [boutique, vide, plancher])
    temps = {p: statistics.median(t for t, _ in mesures[p]) for p in mesures}
    memoire = {p: max(m for _, m in mesures[p]) for p in mesures}
    print(f"démarrage ({essais} essais, médianes) : boutique {temps[boutique] * 1e3:.3f} ms, "
          f"programme vide {temps[vide] * 1e3:.3f} ms, plancher {temps[plancher] * 1e3:.3f} ms ; "
          f"rapports boutique/vide {temps[boutique] / temps[vide]:.2f}, "
          f"plancher/vide {temps[plancher] / temps[vide]:.2f}, "
          f"boutique/plancher {temps[boutique] / temps[plancher]:.2f}")
    print(f"mémoire maximale : boutique {memoire[boutique]} Kio, programme vide {memoire[vide]} Kio, "
          f"rapport {memoire[boutique] / memoire[vide]:.2f}")
    rapport = temps[boutique] / temps[vide]
    if rapport > RAPPORT_DEMARRAGE_MAX:
        print(f"ATTENTION : démarrage boutique/vide {rapport:.2f} au-delà de {RAPPORT_DEMARRAGE_MAX}")


def mesurer_debit(boutique, outils, dossier, operations, essais=5):
    """Une session client et une session responsable de operations/2 opérations
    chacune, contre cat du même nombre d'octets de sortie ; les trois tour à tour,
    `essais` fois, et la meilleure durée de chacun."""
    chronometre = os.path.join(outils, "chronometre")
    sortie = os.path.join(dossier, "sortie")
    cat = shutil.which("cat")
    sessions = {}
    for nom, script in (("client", session_client(operations // 2, 50)),
                        ("responsable", session_responsable(operations // 2, 50))):
        sessions[nom] = os.path.join(dossier, f"entree_{nom}")
        ecrire(sessions[nom], script)
    durees = {nom: [] for nom in (*sessions, "cat")}
    octets = 0
    for essai in range(essais):
        for nom, entree in sessions.items():
            preparer_donnee(dossier, 50)
            durees[nom] += [t for t, _ in chronometrer(chronometre, 1, entree, sortie, [boutique])[boutique]]
            if essai == 0:
                octets += os.path.getsize(sortie)
        modele = os.path.join(dossier, "octets")
        if essai == 0:
            ecrire(modele, b"x" * octets)
        durees["cat"] += [t for t, _ in chronometrer(chronometre, 1, modele, sortie, [cat])[cat]]
    duree_boutique = min(durees["client"]) + min(durees["responsable"])
    duree_cat = min(durees["cat"])
    print(f"débit ({operations} opérations, {octets / 1e6:.1f} Mo écrits, meilleur de {essais}) : "
          f"boutique {duree_boutique:.3f} s ({octets / 1e6 / duree_boutique:.0f} Mo/s), cat "
          f"{duree_cat:.3f} s ({octets / 1e6 / duree_cat:.0f} Mo/s), "
          f"rapport de débit {duree_cat / duree_boutique:.2f}")


def compter_allocations(boutique, compteur, dossier, nom, script):
    preparer_donnee(dossier, 50)
    entree = os.path.join(dossier, "entree_allocations")
    ecrire(entree, script)
    compte = os.path.join(dossier, "allocations")
    environnement = dict(os.environ, LD_PRELOAD=compteur, BOUTIQUE_ALLOCATIONS=compte)
    with open(entree, "rb") as fichier_entree:
        statut = subprocess.run([boutique], cwd=dossier, stdin=fichier_entree,
                                stdout=subprocess.DEVNULL, env=environnement).returncode
    if statut != 0:
        sys.exit(f"la session {nom} a fini avec le statut {statut}")
    with open(compte) as f:
        return int(f.read())


def mesurer_allocations(boutique, compteur, dossier, operations):
    """Allocations d'une session de 100 opérations et d'une de `operations` : égales
    quand aucune opération n'alloue. Rend vrai si elles le sont."""
    egales = True
    for nom, fabrique in (("client", session_client), ("responsable", session_responsable)):
        courte = compter_allocations(boutique, compteur, dossier, nom, fabrique(100, 50))
        longue = compter_allocations(boutique, compteur, dossier, nom, fabrique(operations, 50))
        print(f"allocations, session {nom} : {courte} pour 100 opérations, "
              f"{longue} pour {operations}")
        egales &= courte == longue
    return egales


# Appels suivis sous strace : écritures, créations, renommages, mises sur disque, copies.
APPELS_SUIVIS = ("write,pwrite64,writev,rename,renameat,renameat2,fsync,fdatasync,openat,"
                 "copy_file_range,flock")
APPEL = re.compile(r"^(?:\[pid\s+\d+\]\s+|\d+\s+)?(\w+)\((.*)$")
DESCRIPTEUR = re.compile(r"(-?\d+)(?:<([^>]*)>)?")
CHAINE = re.compile(r'"((?:[^"\\]|\\.)*)"')


def nom_de_fichier(chemin):
    """« articles.txt » pour …/donnee/articles.txt et …/donnee/articles.txt.tmp."""
    nom = os.path.basename(chemin)
    return nom[:-len(".tmp")] if nom.endswith(".tmp") else nom


def compter_appels(journal):
    """Compte, dans le journal de strace -y, les écritures sur un descripteur autre
    que 1 et 2, les temporaires .tmp créés, les renommages, les fsync et fdatasync,
    les copy_file_range et les flock ; chacun aussi par fichier de données visé."""
    compte = {cle: 0 for cle in ("écritures", "temporaires", "renommages", "fsync",
                                 "copy_file_range", "flock")}
    par_fichier = {}

    def noter(cle, fichier):
        compte[cle] += 1
        par_fichier.setdefault(fichier, {}).setdefault(cle, 0)
        par_fichier[fichier][cle] += 1

    with open(journal, errors="replace") as f:
        for ligne in f:
            trouve = APPEL.match(ligne)
            if trouve is None:
                continue
            appel, arguments = trouve.groups()
            premier = DESCRIPTEUR.match(arguments)
            chemin = (premier.group(2) or "") if premier else ""
            if appel in ("write", "pwrite64", "writev"):
                if premier and premier.group(1) not in ("1", "2"):
                    noter("écritures", nom_de_fichier(chemin))
            elif appel == "openat":
                chaines = CHAINE.findall(arguments)
                if chaines and chaines[0].endswith(".tmp") and "O_CREAT" in arguments:
                    noter("temporaires", nom_de_fichier(chaines[0]))
            elif appel.startswith("rename"):
                chaines = CHAINE.findall(arguments)
                noter("renommages", nom_de_fichier(chaines[-1]) if chaines else "?")
            elif appel in ("fsync", "fdatasync"):
                noter("fsync", nom_de_fichier(chemin))
            elif appel == "copy_file_range":
                # copy_file_range(entrée, décalage, sortie, …) : le fichier écrit est le troisième
                sortie = DESCRIPTEUR.search(arguments.split(", ")[2]) if arguments.count(", ") >= 2 else None
                noter("copy_file_range", nom_de_fichier(sortie.group(2) or "") if sortie else "?")
            elif appel == "flock":
                noter("flock", nom_de_fichier(chemin))
    return compte, par_fichier


def decrire_appels(compte, par_fichier):
    texte = ", ".join(f"{cle} {valeur}" for cle, valeur in compte.items())
    details = " ; ".join(f"{fichier} : " + ", ".join(f"{c} {v}" for c, v in sorted(cles.items()))
                        for fichier, cles in sorted(par_fichier.items()))
    return texte + (f" ({details})" if details else "")


def suite_des_appels(strace, dossier, programme, entree):
    """Noms des appels système de `programme` lancé sur `entree`, dans l'ordre."""
    journal = os.path.join(dossier, "journal_complet")
    with open(entree, "rb") as fichier_entree:
        subprocess.run([strace, "-o", journal, programme], cwd=dossier, stdin=fichier_entree,
                       stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, check=True)
    with open(journal, errors="replace") as f:
        return [trouve.group(1) for trouve in map(APPEL.match, f) if trouve]


def comparer_plancher(strace, outils, boutique, dossier):
    """Le plancher doit faire les appels système de la session sans changement,
    dans le même ordre. Rend vrai s'il les fait."""
    preparer_donnee(dossier, 100)
    entree = os.path.join(dossier, "entree_appels")
    ecrire(entree, SESSION_INCHANGEE)
    suites = [suite_des_appels(strace, dossier, p, entree)
              for p in (boutique, os.path.join(outils, "plancher"))]
    if suites[0] == suites[1]:
        print(f"plancher : mêmes appels système que la session sans changement ({len(suites[0])})")
        return True
    commun = next((k for k, (a, b) in enumerate(zip(*suites)) if a != b), min(map(len, suites)))
    print(f"ATTENTION : le plancher s'écarte de la session sans changement à l'appel {commun + 1} : "
          f"boutique {suites[0][commun:commun + 3]}, plancher {suites[1][commun:commun + 3]}")
    return False


def mesurer_appels_systeme(boutique, outils, dossier):
    """Sous strace, sur des tables pleines : le responsable qui ne change rien ne
    doit rien écrire, créer, renommer ni forcer sur le disque ; celui qui change
    un article renomme articles.txt seul ; le plancher fait les appels de la
    session sans changement. Rend faux si l'un d'eux s'écarte."""
    strace = shutil.which("strace")
    if strace is None:
        print("appels système : strace absent, mesure sautée")
        return True
    conforme = comparer_plancher(strace, outils, boutique, dossier)
    for nom, script in (("sans changement", SESSION_INCHANGEE),
                        ("un article changé", session_un_article(1, 9.5))):
        preparer_donnee(dossier, 100)
        entree, journal = os.path.join(dossier, "entree_appels"), os.path.join(dossier, "journal")
        ecrire(entree, script)
        with open(entree, "rb") as fichier_entree:
            statut = subprocess.run([strace, "-f", "-y", "-e", f"trace={APPELS_SUIVIS}", "-o", journal,
                                     boutique], cwd=dossier, stdin=fichier_entree,
                                    stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL).returncode
        if statut != 0:
            sys.exit(f"la session « {nom} » sous strace a fini avec le statut {statut}")
        compte, par_fichier = compter_appels(journal)
        print(f"appels système, session {nom} : {decrire_appels(compte, par_fichier)}")
        if nom == "sans changement":
            attendu = all(v == 0 for cle, v in compte.items() if cle != "flock")
        else:
            attendu = (compte["renommages"] == 1 and "client.txt" not in par_fichier
                       and par_fichier.get("articles.txt", {}).get("renommages") == 1)
        if not attendu:
            print(f"ATTENTION : session {nom}, attendu : "
                  + ("ni écriture, ni temporaire, ni renommage, ni fsync" if nom == "sans changement"
                     else "un seul renommage, celui d'articles.txt, et rien pour client.txt"))
            conforme = False
    return conforme


def preparer_gros_reliquat(chemin, taille):
    """articles.txt : cinq articles, un enregistrement illisible (virgule décimale)
    puis du texte jusqu'à `taille` octets, que le chargement garde tel quel."""
    debut = "".join(f"\t {r}\t  {r}.00\t 1.00\t 2.00\n" for r in range(1, 6))
    debut += "6\t  1,50\t 2.00\t 3.00\n"  # en début de ligne : le reliquat part de là
    motif = b"\t 7\t  1.00\t 2.00\t 3.00\n" * 40000
    with open(chemin, "wb") as f:
        f.write(debut.encode())
        reste = taille - len(debut)
        while reste > 0:
            f.write(motif[:reste])
            reste -= min(reste, len(motif))


def mesurer_gros_reliquat(boutique, dossier, mio, essais=3):
    """Une session qui change un article d'un catalogue suivi d'un reliquat de `mio`
    Mio, contre cp du même fichier vers un nouveau fichier du même dossier ;
    meilleur de `essais` chacun. Le dossier doit pouvoir tenir deux fois le
    fichier (l'ancien et le temporaire, l'original et la copie), sinon la
    taille retombe à 256 Mio, puis la mesure est sautée."""
    libre = shutil.disk_usage(dossier).free
    for essai_mio in (mio, min(mio, 256)):
        if 2 * essai_mio * 2**20 + 64 * 2**20 <= libre:
            break
    else:
        print(f"gros reliquat : {libre / 2**20:.0f} Mio libres dans {dossier}, mesure sautée")
        return
    if essai_mio != mio:
        print(f"gros reliquat : {libre / 2**20:.0f} Mio libres, pas assez pour {mio} Mio ; "
              f"repli sur {essai_mio} Mio")
    preparer_donnee(dossier, 1)
    donnee = os.path.join(dossier, "donnee")
    articles, copie = os.path.join(donnee, "articles.txt"), os.path.join(donnee, "copie.txt")
    cp = shutil.which("cp")
    preparer_gros_reliquat(articles, essai_mio * 2**20)
    taille = os.path.getsize(articles)
    entree = os.path.join(dossier, "entree_reliquat")
    durees = {"boutique": [], "cp": []}
    try:
        for essai in range(essais):
            # une valeur neuve à chaque essai, d'un chiffre comme l'ancienne : la session
            # change vraiment l'article et le fichier garde sa taille
            ecrire(entree, session_un_article(1, 2 + essai))
            with open(entree, "rb") as fichier_entree:
                debut = time.perf_counter()
                statut = subprocess.run([boutique], cwd=dossier, stdin=fichier_entree,
                                        stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL).returncode
                durees["boutique"].append(time.perf_counter() - debut)
            if statut != 0 or os.path.getsize(articles) != taille:
                sys.exit(f"gros reliquat : statut {statut}, {os.path.getsize(articles)} octets "
                         f"au lieu de {taille}")
            debut = time.perf_counter()
            subprocess.run([cp, articles, copie], check=True)
            durees["cp"].append(time.perf_counter() - debut)
            os.unlink(copie)
    finally:
        for chemin in (articles, copie):
            if os.path.exists(chemin):
                os.unlink(chemin)
    boutique_s, cp_s = min(durees["boutique"]), min(durees["cp"])
    print(f"gros reliquat ({taille / 2**20:.0f} Mio, meilleur de {essais}) : sauvegarde boutique "
          f"{boutique_s:.3f} s, cp {cp_s:.3f} s, rapport boutique/cp {boutique_s / cp_s:.2f}")


def main():
    arguments = argparse.ArgumentParser()
    arguments.add_argument("boutique")
    arguments.add_argument("outils")
    arguments.add_argument("--operations", type=int, default=100_000)
    arguments.add_argument("--essais", type=int, default=300)
    arguments.add_argument("--verifier-allocations", action="store_true")
    arguments.add_argument("--gros-reliquat", type=int, nargs="?", const=1024, default=None,
                           metavar="MIO")
    options = arguments.parse_args()
    sys.stdout.reconfigure(line_buffering=True)  # chaque chiffre paraît dès qu'il est mesuré
    boutique, outils = os.path.abspath(options.boutique), os.path.abspath(options.outils)
    compteur = os.path.join(outils, "libcompte_allocations.so")
    racine = "/dev/shm" if os.path.isdir("/dev/shm") else None
    with tempfile.TemporaryDirectory(prefix="boutique-mesures-", dir=racine) as dossier:
        if options.verifier_allocations:
            return 0 if mesurer_allocations(boutique, compteur, dossier, 10_000) else 1
        print(f"dossier de travail : {racine or tempfile.gettempdir()}")
        mesurer_demarrage(boutique, outils, dossier, options.essais)
        mesurer_debit(boutique, outils, dossier, options.operations)
        mesurer_allocations(boutique, compteur, dossier, options.operations)
        mesurer_appels_systeme(boutique, outils, dossier)
        if options.gros_reliquat is not None:
            mesurer_gros_reliquat(boutique, dossier, options.gros_reliquat)
    return 0


if __name__ == "__main__":
    sys.exit(main())
