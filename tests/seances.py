"""Outils communs aux tests de pannes : sessions types, dossier de travail,
état d'un dossier à l'octet près (liens, tubes et dossiers compris)."""
import os
import resource
import shutil
import socket
import stat
import subprocess
import tempfile

from lancement import jouer_entierement

FIXTURE = os.path.join(os.path.dirname(os.path.abspath(__file__)), "fixtures", "boutique", "donnee")

# L'entrée que le programme crée dans donnee/ pour son verrou et garde ; elle
# tient aussi le journal des sauvegardes.
ENTREE_VERROU = os.environ.get("BOUTIQUE_ENTREE_VERROU") or "verrou"

# Le responsable ajoute l'article 40 et le client 40, puis quitte : les deux fichiers changent.
RESPONSABLE = b"1\nPatron\n5\n40\n2.5\n3\n4.5\n8\n40\n11\n"
# Le client 5 ajoute deux articles 12 (sa cagnotte change), puis quitte sans déduire.
CLIENT = b"2\n5\n0\n50\n30\n2\n12\n4\n9\n0\n"

CONFIRMATIONS = {
    "articles.txt": "Sauvegarde des articles effectuée.\n".encode(),
    "client.txt": "Sauvegarde des clients effectuée.\n".encode(),
}
AU_REVOIR = b"Au revoir !\n"
# Ce que chaque session écrit sur la sortie standard après ses sauvegardes.
FIN = {
    RESPONSABLE: CONFIRMATIONS["articles.txt"] + CONFIRMATIONS["client.txt"] + AU_REVOIR,
    CLIENT: AU_REVOIR,
}


def avant_sauvegardes(sortie, entree):
    """La sortie d'une session réussie, sans ce qu'elle écrit après ses sauvegardes."""
    fin = FIN[entree]
    assert sortie.endswith(fin), sortie[-200:]
    return sortie[: len(sortie) - len(fin)]


def sans_confirmation(sortie, fichier):
    return sortie.replace(CONFIRMATIONS[fichier], b"")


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
                continue  # le verrou et le journal des sauvegardes, pas des données
            else:
                with open(entree.path, "rb") as f:
                    resultat[nom] = f.read(LECTURE_MAX)

    parcourir(racine, "")
    return resultat


def en_socket(chemin):
    """Une socket du domaine Unix à `chemin` (son entrée reste une fois fermée)."""
    with socket.socket(socket.AF_UNIX, socket.SOCK_STREAM) as s:
        s.bind(chemin)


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
