"""Le module d'aide des tests qui pilotent le vrai programme : le lancer
(d'un trait, ou pas à pas en lisant sa sortie), écrire ses fichiers de
données et les entrées de ses sessions, préparer un dossier de travail et en
relever l'état, comparer ce qui est obtenu à ce qui est attendu. Sous Wine, un
lancement que Wine n'a pas mené jusqu'au programme est relancé."""

import collections
import contextlib
import difflib
import os
import re
import resource
import select
import shutil
import socket
import stat
import subprocess
import sys
import tempfile
import time

DELAI = 60  # secondes accordées à toute attente d'une session menée pas à pas

# --- Lancer le programme -------------------------------------------------------

# Posée par les tests de la construction pour Windows (tests/windows.cmake).
SOUS_WINE = bool(os.environ.get("BOUTIQUE_SOUS_WINE"))
ESSAIS_SOUS_WINE = 3


def lancement_rate(execution):
    """Vrai pour un lancement en échec qui n'a rien écrit, ni sur la sortie ni
    sur l'erreur. Le programme écrit sa première invite (ou sa réponse à une
    option) avant toute lecture de l'entrée et avant d'écrire le moindre
    fichier : un tel lancement n'a rien fait. Sous Wine, environ un lancement
    sur mille finit ainsi quand beaucoup démarrent à la fois."""
    return (execution.returncode != 0 and not execution.stdout and not execution.stderr
            and execution.stdout is not None and execution.stderr is not None)


def jouer_entierement(commande, entree=b"", chemin_entree=None, **options):
    """subprocess.run(commande, **options), les deux sorties captées sauf si
    `options` en dit autrement, avec pour entrée standard `entree` (par un
    tube) ou, s'il est donné, le fichier `chemin_entree` ; sous Wine, un
    lancement raté est relancé, au plus deux fois, et dit sur la sortie
    d'erreur du test."""
    options.setdefault("stdout", subprocess.PIPE)
    options.setdefault("stderr", subprocess.PIPE)
    essais = ESSAIS_SOUS_WINE if SOUS_WINE else 1
    for essai in range(1, essais + 1):
        if chemin_entree is None:
            execution = subprocess.run(commande, input=entree, **options)
        else:
            with open(chemin_entree, "rb") as fichier:
                execution = subprocess.run(commande, stdin=fichier, **options)
        if essai == essais or not lancement_rate(execution):
            return execution
        print(f"relancé : lancement {essai} de {commande[0]} fini au statut "
              f"{execution.returncode} sans rien écrire", file=sys.stderr)


def lire_jusqu_a(flux, assez, delai, processus=None):
    """Lit le tube `flux` (la sortie d'un processus) jusqu'à ce que `assez(lu)`
    soit vrai, au plus `delai` secondes ; si `processus` est donné, s'arrête
    aussi quand il a fini et qu'il n'y a plus rien à lire. Rend (lu, raison),
    raison valant "atteint" quand assez(lu), sinon "délai", "fermé" (fin du
    tube) ou "fini" (processus fini)."""
    descripteur = flux.fileno()
    lu, fin = b"", time.monotonic() + delai
    while not assez(lu):
        reste = fin - time.monotonic()
        if reste <= 0:
            return lu, "délai"
        if processus is not None and processus.poll() is not None and \
                not select.select([descripteur], [], [], 0)[0]:
            return lu, "fini"
        if not select.select([descripteur], [], [], reste)[0]:
            return lu, "délai"
        morceau = os.read(descripteur, 65536)
        if not morceau:
            return lu, "fermé"
        lu += morceau
    return lu, "atteint"


# --- Les fichiers de données, aux formats d'écriture du programme -------------

FIXTURE = os.path.join(os.path.dirname(os.path.abspath(__file__)), "fixtures", "boutique", "donnee")

# L'entrée que le programme crée dans donnee/ pour son verrou et garde, et où
# il tient le journal des sauvegardes : les contenus de donnee/ ne la comptent pas.
ENTREE_VERROU = os.environ.get("BOUTIQUE_ENTREE_VERROU") or "verrou"

MDP = b"Sdwurq 3\n"
NOMS_DONNEES = {"articles.txt", "client.txt", "mdp.txt"}


def article(ref, poids, volume, prix):
    return f"\t {ref}\t  {poids:.2f}\t {volume:.2f}\t {prix:.2f}\n".encode()


def client(num, cagnotte, etat):
    return f"{num} {cagnotte:.2f} {etat}\n".encode()


def catalogue(*lignes):
    return b"".join(article(*l) for l in lignes)


def registre(*lignes):
    return b"".join(client(*l) for l in lignes)


# Mêmes données que tests/fixtures/boutique : le client 12 y figure deux fois.
ARTICLES = catalogue((12, 1.5, 2, 3), (7, 1.5, 2, 3.25), (20, 0.5, 1, 2.5), (30, 10, 60, 100))
CLIENTS = registre((5, 10, 0), (12, 12.30, 0), (6, 1, 1), (8, 0, 2), (12, 99, 1))

LIGNE_ARTICLE = re.compile(rb"\t -?\d+\t  -?\d+\.\d\d\t -?\d+\.\d\d\t -?\d+\.\d\d\n")
LIGNE_CLIENT = re.compile(rb"(-?\d+) (-?\d+)\.(\d\d) -?\d+\n")


def depart_boutique(**autres):
    return dict({"articles.txt": ARTICLES, "client.txt": CLIENTS, "mdp.txt": MDP}, **autres)



def lire_mdp_inutilisables():
    """(nom, contenu) de chaque fichier mdp.txt défectueux de la seule liste,
    tests/mdp_inutilisables.h."""
    chemin = os.path.join(os.path.dirname(os.path.abspath(__file__)), "mdp_inutilisables.h")
    with open(chemin, encoding="utf-8") as f:
        texte = f.read()
    cas = re.findall(r'^MDP_INUTILISABLE\("([^"]*)", "((?:[^"\\]|\\.)*)"\)$', texte, re.M)
    assert len(cas) == texte.count("\nMDP_INUTILISABLE("), f"{chemin} : une ligne mal écrite"
    echappements = {"n": b"\n", "t": b"\t", "\\": b"\\"}
    return [(nom, re.sub(rb"\\(.)", lambda m: echappements[m.group(1).decode()], contenu.encode()))
            for nom, contenu in cas]


MDP_INUTILISABLES = lire_mdp_inutilisables()

# --- Les entrées des sessions ----------------------------------------------------

QUESTION_CLIENT = "Veuillez saisir votre numéro de client : ".encode()
QUESTION_MENU = b"Vous choisissez: "

# debut : ce qui mène au chargement ; marque : la première question après lui ;
# reste : tout le reste de l'entrée, jusqu'à la sortie.
Session = collections.namedtuple("Session", "debut marque reste")


def session_client(num, *achats, deduire=None, choix=""):
    """Le client `num` ajoute chaque (référence, quantité), fait les choix
    `choix` du menu, puis quitte, en déduisant `deduire` s'il est donné."""
    reste = f"{num}\n0\n50\n30\n" + "".join(f"2\n{r}\n{q}\n" for r, q in achats) + choix
    reste += "9\n0\n" if deduire is None else f"9\n1\n{deduire}\n"
    return Session(b"2\n", QUESTION_CLIENT, reste.encode())


def session_responsable(*actions):
    return Session(b"1\nPatron\n", QUESTION_MENU, ("".join(actions) + "11\n").encode())


def ajout_article(ref, poids, volume, prix):
    return f"5\n{ref}\n{poids}\n{volume}\n{prix}\n"


def modif_article(ref, poids, volume, prix):
    return f"7\n{ref}\n{poids}\n{volume}\n{prix}\n"


def suppr_article(ref):
    return f"6\n{ref}\n"


def ajout_client(num):
    return f"8\n{num}\n"


def changer_statut(num):
    return f"9\n{num}\n0\n"


def suppr_client(num):
    return f"10\n{num}\n0\n"


def entree_de(session):
    """L'entrée standard entière de `session`, jouée d'un trait."""
    return session.debut + session.reste


# Le responsable ajoute l'article 40 et le client 40, puis quitte : les deux fichiers changent.
RESPONSABLE = entree_de(session_responsable(ajout_article(40, 2.5, 3, 4.5), ajout_client(40)))
# Le client 5 ajoute deux articles 12 (sa cagnotte change), puis quitte sans déduire.
CLIENT = entree_de(session_client(5, (12, 4)))



def changement_mdp(actuel=b"Patron", nouveau=b"Nouveau1"):
    """L'entrée de --mot-de-passe : le mot actuel, puis le nouveau deux fois."""
    return actuel + b"\n" + nouveau + b"\n" + nouveau + b"\n"


CONFIRMATION_ARTICLES = "Sauvegarde des articles effectuée.\n".encode()
CONFIRMATION_CLIENTS = "Sauvegarde des clients effectuée.\n".encode()
CONFIRMATIONS = {"articles.txt": CONFIRMATION_ARTICLES, "client.txt": CONFIRMATION_CLIENTS}
AU_REVOIR = b"Au revoir !\n"
# Ce que chaque session écrit sur la sortie standard après ses sauvegardes.
FIN_RESPONSABLE = CONFIRMATION_ARTICLES + CONFIRMATION_CLIENTS + AU_REVOIR
FIN_CLIENT = AU_REVOIR
FIN = {RESPONSABLE: FIN_RESPONSABLE, CLIENT: FIN_CLIENT}


def avant_sauvegardes(sortie, entree):
    """La sortie d'une session réussie, sans ce qu'elle écrit après ses sauvegardes."""
    fin = FIN[entree]
    assert sortie.endswith(fin), sortie[-200:]
    return sortie[: len(sortie) - len(fin)]


def sans_confirmation(sortie, fichier):
    return sortie.replace(CONFIRMATIONS[fichier], b"")


def mener_jusqu_a_la_question(processus, session):
    """Écrit le début de `session` à `processus` et lit sa sortie jusqu'à la
    marque de sa première question après le chargement ; rend ce qui a été lu,
    ou lève AssertionError si elle ne vient pas dans le DELAI."""
    processus.stdin.write(session.debut)
    processus.stdin.flush()
    sortie, raison = lire_jusqu_a(processus.stdout, lambda lu: session.marque in lu, DELAI)
    if raison != "atteint":
        raise AssertionError(f"{session.marque!r} jamais affiché (sortie : {raison}) ; "
                             f"sortie : {sortie[-300:]!r}")
    return sortie


# --- Dossiers de travail et leur état --------------------------------------------

# Marqueurs de ce que doit être une entrée de donnee/ qui n'est pas un fichier.
ABSENT, DOSSIER, TUBE, SOCKET = "<absent>", "<dossier>", "<tube>", "<socket>"


def preparer(travail, fichiers):
    donnee = os.path.join(travail, "donnee")
    os.mkdir(donnee)
    preparer_dans(donnee, fichiers)
    return donnee


def preparer_dans(donnee, fichiers):
    for nom, octets in fichiers.items():
        with open(os.path.join(donnee, nom), "wb") as f:
            f.write(octets)


def contenu(donnee):
    """Entrées de donnee/ : nom -> octets, ou DOSSIER, TUBE, SOCKET ; l'entrée
    du verrou, fichier ordinaire, n'y est pas."""
    resultat = {}
    for nom in os.listdir(donnee):
        chemin = os.path.join(donnee, nom)
        etat = os.lstat(chemin)
        if stat.S_ISDIR(etat.st_mode):
            resultat[nom] = DOSSIER
        elif stat.S_ISFIFO(etat.st_mode):
            resultat[nom] = TUBE
        elif stat.S_ISSOCK(etat.st_mode):
            resultat[nom] = SOCKET
        elif nom == ENTREE_VERROU and stat.S_ISREG(etat.st_mode):
            # Pas ouverte : fermer un descripteur du fichier lâcherait le
            # verrou que le test y tient peut-être (verrous POSIX par processus).
            continue
        else:
            with open(chemin, "rb") as f:
                resultat[nom] = f.read()
    return resultat


# Au-delà, un fichier n'est lu que jusque-là : un programme emballé ne fait pas
# tomber le test.
LECTURE_MAX = 8 << 20
# Taille de fichier permise aux sessions : bien plus que ce qu'écrit un
# programme juste, assez peu pour qu'un programme emballé ne remplisse pas le disque.
TAILLE_FICHIER_MAX = 64 << 20


def borner_fichiers():
    """À lancer dans l'enfant (preexec_fn) : borne la taille des fichiers qu'il écrit."""
    molle, dure = resource.getrlimit(resource.RLIMIT_FSIZE)
    if molle == resource.RLIM_INFINITY or molle > TAILLE_FICHIER_MAX:
        resource.setrlimit(resource.RLIMIT_FSIZE, (TAILLE_FICHIER_MAX, dure))


def etat(racine):
    """Tout ce qui est sous `racine`, chemin relatif -> octets d'un fichier
    ordinaire, ("lien", cible), ("tube",), ("socket",) ou ("dossier",) ; les
    liens ne sont pas suivis, l'entrée du verrou (ENTREE_VERROU), fichier
    ordinaire, n'y est pas."""
    resultat = {}

    def parcourir(dossier, prefixe):
        for entree in sorted(os.scandir(dossier), key=lambda e: e.name):
            nom = prefixe + entree.name
            mode = entree.stat(follow_symlinks=False).st_mode
            if stat.S_ISLNK(mode):
                resultat[nom] = ("lien", os.readlink(entree.path))
            elif stat.S_ISFIFO(mode):
                resultat[nom] = ("tube",)
            elif stat.S_ISSOCK(mode):
                resultat[nom] = ("socket",)
            elif stat.S_ISDIR(mode):
                resultat[nom] = ("dossier",)
                parcourir(entree.path, nom + "/")
            elif entree.name == ENTREE_VERROU and stat.S_ISREG(mode):
                continue
            else:
                with open(entree.path, "rb") as f:
                    resultat[nom] = f.read(LECTURE_MAX)

    parcourir(racine, "")
    return resultat


def en_socket(chemin):
    """Une socket du domaine Unix à `chemin` (son entrée reste une fois fermée)."""
    with socket.socket(socket.AF_UNIX, socket.SOCK_STREAM) as s:
        s.bind(chemin)


def sans_passage_pour_les_autres(chemin):
    """Le premier dossier au-dessus de `chemin` (lui compris) qu'un compte
    autre que son propriétaire et hors de son groupe ne peut pas traverser, ou
    None."""
    dossier = os.path.abspath(chemin)
    while True:
        if not os.stat(dossier).st_mode & stat.S_IXOTH:
            return dossier
        parent = os.path.dirname(dossier)
        if parent == dossier:
            return None
        dossier = parent


@contextlib.contextmanager
def copie_pour_un_autre(binaire, *dossiers):
    """Pour lancer le programme sous un autre compte (nobody, un membre du
    groupe de la boutique) : le dossier du clone ne lui est souvent pas
    ouvert (0700 sous mktemp -d, 0750 pour un dossier personnel). Rend le
    chemin d'une copie de `binaire` dans un dossier neuf que tous peuvent
    traverser, retiré à la sortie ; ou None, après avoir dit pourquoi, si ce
    dossier ou l'un des `dossiers` de travail reste hors d'atteinte de ce
    compte (un dossier temporaire fermé au-dessus d'eux)."""
    with tempfile.TemporaryDirectory(prefix="boutique-autre-compte-") as dossier:
        os.chmod(dossier, 0o755)
        copie = os.path.join(dossier, os.path.basename(binaire))
        shutil.copy2(binaire, copie)
        os.chmod(copie, 0o755)
        for chemin in (dossier, *dossiers):
            ferme = sans_passage_pour_les_autres(chemin)
            if ferme is not None:
                print(f"un autre compte ne peut pas atteindre {chemin} : {ferme} lui est fermé "
                      f"(donner à TMPDIR un dossier que tous peuvent traverser)")
                yield None
                return
        yield copie


class Travail:
    """Dossier temporaire qui contient une copie de la fixture dans donnee/."""

    def __init__(self, prefixe):
        self._dossier = tempfile.TemporaryDirectory(prefix=prefixe)
        self.racine = self._dossier.name
        self.donnee = os.path.join(self.racine, "donnee")
        shutil.copytree(FIXTURE, self.donnee)

    def chemin(self, *noms):
        return os.path.join(self.racine, *noms)

    def __enter__(self):
        return self

    def __exit__(self, *_):
        self._dossier.cleanup()


# --- Jouer une session et comparer ---------------------------------------------

class Expiree:
    """Résultat d'une session qui n'a pas fini à temps (et a été tuée)."""
    returncode = "délai dépassé"
    stdout = b""
    stderr = b""


def jouer(binaire, travail, entree, environnement=None, delai=20, **options):
    """Joue une session complète dans `travail` ; renvoie le CompletedProcess,
    ou Expiree si elle n'a pas fini dans le délai."""
    options.setdefault("preexec_fn", borner_fichiers)
    try:
        return jouer_entierement([binaire], entree, cwd=travail.racine, timeout=delai,
                                 env=dict(os.environ, **(environnement or {})), **options)
    except subprocess.TimeoutExpired:
        return Expiree()


def abrege(valeur, longueur=3000):
    texte = repr(valeur)
    return texte if len(texte) <= longueur else texte[:longueur] + f"... ({len(texte)} caractères)"


def verifier(nom_cas, obtenu, attendu):
    if obtenu == attendu:
        return True
    print(f"ÉCHEC {nom_cas}\n  attendu : {abrege(attendu)}\n  obtenu  : {abrege(obtenu)}")
    return False


def comparer(nom_cas, quoi, obtenu, attendu):
    if obtenu == attendu:
        return True
    print(f"ÉCHEC {nom_cas} : {quoi}")
    if isinstance(obtenu, bytes) and isinstance(attendu, bytes):
        # Les lignes qui diffèrent seulement, les fichiers pouvant être longs.
        diff = difflib.diff_bytes(difflib.unified_diff, attendu.splitlines(keepends=True),
                                  obtenu.splitlines(keepends=True), b"attendu", b"obtenu", n=1)
        for ligne in list(diff)[:40]:
            print("  " + repr(ligne)[2:-1])
    else:
        print(f"  attendu : {attendu!r}\n  obtenu  : {obtenu!r}")
    return False
