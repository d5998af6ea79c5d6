#!/usr/bin/env python3
"""Les paquets et les réglages d'un empaqueteur.

Usage : paquet_test.py paquets SOURCE TRAVAIL VERSION
        paquet_test.py empaqueteur SOURCE TRAVAIL
        paquet_test.py clang_debian SOURCE TRAVAIL

paquets : construit SOURCE par le préréglage paquet dans TRAVAIL, puis
  cpack -G DEB et cpack -G TGZ ; compare le contenu des deux paquets à la liste
  attendue (droits et propriétaire compris), vérifie les champs du .deb, lance
  lintian (seuls les rapports acceptés et expliqués dans doc/paquets.md sont admis),
  puis déballe le .deb : le programme donne sa version, man trouve sa page sous
  LANG=C, les données de démonstration sont celles de demo/donnee. Le programme
  des deux paquets ne demande aucune version de la glibc au-dessus de 2.31
  (objdump -T), et celui du .tar.gz, lancé dans la racine Debian 11 de la
  construction (chroot), joue un scénario de vente à l'octet près ; les
  paquets de cette racine satisfont les dépendances du .deb. Enfin refait
  les deux paquets dans une seconde construction (sur tmpfs quand /dev/shm en
  est un : autre ordre des dossiers, autres tailles de dossier), une seconde
  plus tard, sans SOURCE_DATE_EPOCH : ils doivent être identiques à l'octet
  près, et datés du dernier commit des sources.
empaqueteur : configure seulement, comme une distribution : CMAKE_BUILD_TYPE=None
  et ses propres drapeaux, --compile-no-warning-as-error, libstdc++ partagée ;
  vérifie les lignes de compilation et d'édition de liens.
clang_debian : construit SOURCE et ses tests avec clang++ et les drapeaux de
  dpkg-buildflags (CPPFLAGS, dont _FORTIFY_SOURCE, ajoutés à CXXFLAGS), puis y
  lance les tests qui préchargent la bibliothèque de pannes : elle doit se
  construire, et intercepter encore les appels d'un programme fortifié.
"""
import glob
import gzip
import json
import os
import shutil
import subprocess
import sys
import tarfile
import tempfile
import time

# Fichiers des deux paquets, sous le préfixe, avec leurs droits.
FICHIERS = {
    "bin/boutique": 0o755,
    "share/doc/boutique/changelog.gz": 0o644,
    "share/doc/boutique/copyright": 0o644,
    "share/doc/boutique/exemples/donnee/articles.txt": 0o644,
    "share/doc/boutique/exemples/donnee/client.txt": 0o644,
    "share/doc/boutique/exemples/donnee/mdp.txt": 0o644,
    "share/doc/boutique/guide.html": 0o644,
    "share/doc/boutique/guide.md": 0o644,
    "share/doc-base/boutique": 0o644,
    "share/man/fr/man1/boutique.1.gz": 0o644,
    "share/man/man1/boutique.1.gz": 0o644,
}

# Rapports de lintian acceptés (voir doc/paquets.md) : des mots français
# que son correcteur anglais prend pour des fautes.
ACCEPTES = {
    "spelling-error-in-binary existant existent [usr/bin/boutique]",
    "spelling-error-in-binary invalide invalid [usr/bin/boutique]",
}
ACCEPTE_PREFIXE = "typo-in-manual-page dont don't [usr/share/man/man1/boutique.1.gz:"

# Drapeaux d'une distribution : ceux de dpkg-buildflags sur Debian 12, CPPFLAGS
# ajoutés à CXXFLAGS comme le fait debhelper (CMake ne lit pas CPPFLAGS).
CXXFLAGS = ("-g -O2 -fstack-protector-strong -Wformat -Werror=format-security "
            "-Wdate-time -D_FORTIFY_SOURCE=2")
LDFLAGS = "-Wl,-z,relro"

# La plus vieille glibc soutenue : celle de Debian 11 (cmake/glibc-2.31.cmake).
GLIBC_MINIMALE = (2, 31)
# Le scénario joué dans la racine Debian 11 : une vente, sauvée sous verrou.
SCENARIO_RACINE = "client_exemple_recap"

echecs = []


def verifier(nom, condition, detail=""):
    if not condition:
        echecs.append(nom)
        print(f"ÉCHEC {nom}" + (f"\n{detail}" if detail else ""))


def lancer(commande, **options):
    execution = subprocess.run(commande, stdout=subprocess.PIPE, stderr=subprocess.STDOUT,
                               text=True, **options)
    if execution.returncode != 0:
        print(f"ÉCHEC {' '.join(commande)} : statut {execution.returncode}\n{execution.stdout}")
        sys.exit(1)
    return execution.stdout


def travaux():
    niveau = os.environ.get("CMAKE_BUILD_PARALLEL_LEVEL")
    return niveau or str(min(4, len(os.sched_getaffinity(0))))


def contenu_deb(deb):
    """Chemin sous ./usr/ -> (droits, propriétaire) des fichiers du .deb."""
    fichiers = {}
    for ligne in lancer(["dpkg-deb", "--contents", deb]).splitlines():
        droits, proprietaire, _, _, _, chemin = ligne.split(None, 5)
        if droits.startswith("-"):
            verifier(f".deb : {chemin} sous ./usr/", chemin.startswith("./usr/"))
            fichiers[chemin.removeprefix("./usr/")] = (droits, proprietaire)
    return fichiers


def droits_texte(mode):
    return "-" + "".join(lettre if mode & (1 << (8 - i)) else "-"
                         for i, lettre in enumerate("rwxrwxrwx"))


def construire_paquets(source, construction, version, environnement=None):
    """Construit le préréglage paquet dans `construction`, puis les deux
    paquets ; rend (.deb, .tar.gz)."""
    lancer(["cmake", "--preset", "paquet", "-B", construction], cwd=source, env=environnement)
    lancer(["cmake", "--build", construction, "-j", travaux()], env=environnement)
    for generateur in ("DEB", "TGZ"):
        lancer(["cpack", "-G", generateur], cwd=construction, env=environnement)
    # Les noms portent l'architecture et le système : un seul de chaque.
    (deb,) = glob.glob(os.path.join(construction, f"boutique_{version}_*.deb"))
    (tgz,) = glob.glob(os.path.join(construction, f"boutique-{version}-*.tar.gz"))
    return deb, tgz


def lire_octets(chemin):
    with open(chemin, "rb") as f:
        return f.read()


def numeros(texte):
    return tuple(int(nombre) for nombre in texte.split("."))


def versions_glibc(programme):
    """Les versions GLIBC_x.y demandées par `programme` (objdump -T)."""
    versions = set()
    for ligne in lancer(["objdump", "-T", programme]).splitlines():
        for mot in ligne.replace("(", " ").replace(")", " ").split():
            if mot.startswith("GLIBC_") and mot[6:].replace(".", "").isdigit():
                versions.add(numeros(mot[6:]))
    return versions


def verifier_glibc(nom, programme):
    versions = versions_glibc(programme)
    trop_recentes = sorted(v for v in versions if v > GLIBC_MINIMALE)
    verifier(f"{nom} : aucune version de la glibc au-dessus de 2.31", versions and not trop_recentes,
             f"  demandées : {sorted(versions)}")


def racine_de(construction):
    """La racine Debian 11 dont la construction a pris la glibc."""
    with open(os.path.join(construction, "CMakeCache.txt")) as f:
        for ligne in f:
            if ligne.startswith("BOUTIQUE_RACINE_ANCIENNE:"):
                return os.path.realpath(ligne.split("=", 1)[1].strip())
    return None


def jouer_dans_la_racine(source, racine, programme):
    """Joue SCENARIO_RACINE par `programme`, recopié dans `racine` et lancé
    par chroot (par un espace de noms d'utilisateur hors de root)."""
    sys.path.insert(0, os.path.join(source, "tests"))
    import scenario
    chroot = ["chroot"] if os.geteuid() == 0 else ["unshare", "--map-root-user", "chroot"]
    with tempfile.TemporaryDirectory(prefix="boutique-racine-", dir=os.path.join(racine, "tmp")) as ici:
        dedans = ici.removeprefix(racine)
        shutil.copy(programme, os.path.join(ici, "boutique"))
        # Le lanceur que reçoit scenario.py : le programme dans la racine, dans
        # le dossier de travail du scénario, qui est sous la racine.
        lanceur = os.path.join(ici, "lanceur")
        with open(lanceur, "w") as f:
            f.write("#!/bin/sh\n"
                    f"exec {' '.join(chroot)} '{racine}' /bin/sh -c 'cd \"$1\" && shift && exec \"$@\"' "
                    f"sh \"${{PWD#'{racine}'}}\" '{dedans}/boutique' \"$@\"\n")
        os.chmod(lanceur, 0o755)
        sortie = lancer([lanceur, "--version"], cwd=ici)
        verifier("programme du .tar.gz sous Debian 11 : version", sortie.startswith("boutique "), sortie)
        tempfile.tempdir = ici
        try:
            cas = scenario.cas_du_dossier(os.path.join(source, "tests", "scenarios", SCENARIO_RACINE))
            reussi = scenario.jouer(lanceur, cas)[0]
        finally:
            tempfile.tempdir = None
        verifier(f"programme du .tar.gz sous Debian 11 : scénario {SCENARIO_RACINE}", reussi)


def dependances_dans_la_racine(racine, depends):
    """Chaque dépendance « paquet (>= version) » du .deb, satisfaite par les
    paquets de la racine Debian 11 : le .deb s'y installe."""
    for dependance in depends.split(", "):
        paquet, _, reste = dependance.partition(" (>= ")
        installe = subprocess.run(["dpkg-query", "--admindir", os.path.join(racine, "var/lib/dpkg"),
                                   "-W", "-f", "${Version}", paquet],
                                  stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True)
        verifier(f".deb sous Debian 11 : {dependance}", installe.returncode == 0 and
                 (not reste or subprocess.run(["dpkg", "--compare-versions", installe.stdout, "ge",
                                               reste.removesuffix(")")]).returncode == 0),
                 f"  installé : {installe.stdout or 'rien'}")


def reproductibles(source, deb, tgz, version):
    """Refait les paquets ailleurs et compare, octet par octet, à `deb` et `tgz`."""
    environnement = dict(os.environ)
    environnement.pop("SOURCE_DATE_EPOCH", None)
    ailleurs = "/dev/shm" if os.path.isdir("/dev/shm") and os.access("/dev/shm", os.W_OK) else None
    time.sleep(1.1)  # une autre seconde : une date de l'instant se verrait
    with tempfile.TemporaryDirectory(prefix="boutique-paquet-", dir=ailleurs) as seconde:
        deb2, tgz2 = construire_paquets(source, seconde, version, environnement)
        for nom, premier, second in ((".deb", deb, deb2), (".tar.gz", tgz, tgz2)):
            verifier(f"{nom} : identique d'une construction à l'autre",
                     lire_octets(premier) == lire_octets(second),
                     f"  {premier}\n  {second}")
    commit = subprocess.run(["git", "-C", source, "log", "-1", "--format=%ct"],
                            stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True)
    if commit.returncode == 0 and commit.stdout.strip().isdigit():
        date = int(commit.stdout)
        with tarfile.open(tgz) as archive:
            dates = {membre.mtime for membre in archive.getmembers()}
        verifier(".tar.gz : daté du dernier commit", dates == {date}, f"{dates} au lieu de {date}")
        membres = lancer(["ar", "tv", deb], env=dict(os.environ, TZ="UTC0", LC_ALL="C"))
        verifier(".deb : membres datés du dernier commit", all(
            time.strftime("%b %e %H:%M %Y", time.gmtime(date)) in ligne
            for ligne in membres.splitlines()), membres)


def paquets(source, travail, version):
    construction = os.path.join(travail, "construction")
    shutil.rmtree(travail, ignore_errors=True)
    deb, tgz = construire_paquets(source, construction, version)

    attendu = {chemin: (droits_texte(mode), "root/root") for chemin, mode in FICHIERS.items()}
    obtenu = contenu_deb(deb)
    verifier(".deb : contenu", obtenu == attendu, f"  attendu : {attendu}\n  obtenu  : {obtenu}")
    with tarfile.open(tgz) as archive:
        racine = os.path.basename(tgz).removesuffix(".tar.gz") + "/"
        obtenu = {membre.name.removeprefix(racine): membre.mode for membre in archive.getmembers()
                  if membre.isfile()}
    verifier(".tar.gz : contenu", obtenu == FICHIERS, f"  attendu : {FICHIERS}\n  obtenu  : {obtenu}")

    champs = {}
    for champ in ("Package", "Version", "Section", "Maintainer", "Homepage", "Depends",
                  "Description"):
        champs[champ] = lancer(["dpkg-deb", "--field", deb, champ]).strip()
    verifier(".deb : nom et version", (champs["Package"], champs["Version"]) == ("boutique", version),
             str(champs))
    verifier(".deb : section", champs["Section"] == "misc", str(champs))
    verifier(".deb : responsable et page d'accueil", "@" in champs["Maintainer"] and
             champs["Homepage"].startswith("https://"), str(champs))
    # Calculées par dpkg-shlibdeps : libstdc++ est liée dans le programme, et
    # la glibc demandée n'est pas plus récente que 2.31.
    depends = champs["Depends"]
    libc6 = depends.removeprefix("libc6 (>= ").split(")")[0]
    verifier(".deb : dépendances", depends.startswith("libc6 (>= ") and
             libc6.replace(".", "").isdigit() and numeros(libc6) <= GLIBC_MINIMALE and
             "libstdc++" not in depends, depends)
    description = champs["Description"].splitlines()
    verifier(".deb : description courte et longue", len(description) > 2 and
             description[0].startswith("programme en console"), champs["Description"])

    rapport = subprocess.run(["lintian", "--display-info", "--pedantic", "--display-experimental",
                              deb], stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True)
    etiquettes = [ligne.split(": ", 2)[2] for ligne in rapport.stdout.splitlines()
                  if len(ligne) > 2 and ligne[1] == ":" and ligne[0] in "EWIPX"]
    refusees = [e for e in etiquettes if e not in ACCEPTES and not e.startswith(ACCEPTE_PREFIXE)]
    verifier("lintian : aucun rapport hors des rapports acceptés", rapport.returncode == 0 and
             not refusees, rapport.stdout)

    with tempfile.TemporaryDirectory(prefix="boutique-deb-") as deballe:
        lancer(["dpkg-deb", "--extract", deb, deballe])
        usr = os.path.join(deballe, "usr")
        verifier_glibc("programme du .deb", os.path.join(usr, "bin", "boutique"))
        sortie = lancer([os.path.join(usr, "bin", "boutique"), "--version"])
        verifier("programme du .deb : version", sortie.startswith(f"boutique {version}\nCopyright "),
                 sortie)
        page = lancer(["man", "-M", os.path.join(usr, "share", "man"), "-P", "cat", "boutique"],
                      env=dict(os.environ, LANG="C", LC_ALL="C", LANGUAGE="", MANWIDTH="80"))
        verifier("page du .deb sous LANG=C", page.startswith("BOUTIQUE(1)"), page[:300])
        with gzip.open(os.path.join(usr, "share", "doc", "boutique", "changelog.gz"), "rt") as f:
            premiere = f.readline()
        verifier("journal des versions : version du projet en tête",
                 premiere.startswith(f"boutique ({version}) "), premiere)
        for nom in ("articles.txt", "client.txt", "mdp.txt"):
            with open(os.path.join(source, "demo", "donnee", nom), "rb") as f:
                demo = f.read()
            with open(os.path.join(usr, "share", "doc", "boutique", "exemples", "donnee", nom),
                      "rb") as f:
                verifier(f"exemple {nom}", f.read() == demo)
    with tempfile.TemporaryDirectory(prefix="boutique-tgz-") as deballe:
        with tarfile.open(tgz) as archive:
            archive.extractall(deballe)
        (programme,) = glob.glob(os.path.join(deballe, "*", "bin", "boutique"))
        verifier_glibc("programme du .tar.gz", programme)
        racine = racine_de(construction)
        verifier("construction : racine Debian 11", racine is not None and os.path.isdir(racine),
                 str(racine))
        if racine is not None:
            jouer_dans_la_racine(source, racine, programme)
            dependances_dans_la_racine(racine, depends)
    reproductibles(source, deb, tgz, version)
    shutil.rmtree(travail, ignore_errors=True)


def empaqueteur(source, travail):
    shutil.rmtree(travail, ignore_errors=True)
    environnement = dict(os.environ, CXXFLAGS=CXXFLAGS, LDFLAGS=LDFLAGS)
    environnement.pop("CMAKE_BUILD_TYPE", None)
    lancer(["cmake", "-S", source, "-B", travail, "-G", "Unix Makefiles",
            "-DCMAKE_BUILD_TYPE=None", "-DBUILD_TESTING=OFF", "-DBOUTIQUE_LIBSTDCXX_STATIQUE=OFF",
            "-DCMAKE_COMPILE_WARNING_AS_ERROR=ON", "--compile-no-warning-as-error",
            "-DCMAKE_EXPORT_COMPILE_COMMANDS=ON"], env=environnement)
    with open(os.path.join(travail, "compile_commands.json")) as f:
        commandes = json.load(f)
    main = next(c["command"] for c in commandes if c["file"].endswith("src/demarrage/main.cpp"))
    options = main.split()
    for drapeau in (CXXFLAGS + " -Wall -Wextra").split():
        verifier(f"compilation : {drapeau} présent", drapeau in options, main)
    for drapeau in ("-Werror", "-O3", "-DNDEBUG"):
        verifier(f"compilation : {drapeau} absent", drapeau not in options, main)
    with open(os.path.join(travail, "CMakeFiles", "boutique.dir", "link.txt")) as f:
        liens = f.read().split()
    verifier("édition de liens : drapeaux de la distribution", LDFLAGS in liens, " ".join(liens))
    verifier("édition de liens : libstdc++ partagée", "-static-libstdc++" not in liens and
             not any("-Bstatic" in l for l in liens), " ".join(liens))
    shutil.rmtree(travail, ignore_errors=True)


def clang_debian(source, travail):
    shutil.rmtree(travail, ignore_errors=True)
    drapeaux = {nom: lancer(["dpkg-buildflags", "--get", nom], cwd=source).strip()
                for nom in ("CPPFLAGS", "CXXFLAGS", "LDFLAGS")}
    verifier("dpkg-buildflags : _FORTIFY_SOURCE dans CPPFLAGS",
             "_FORTIFY_SOURCE" in drapeaux["CPPFLAGS"], drapeaux["CPPFLAGS"])
    environnement = dict(os.environ, CXX="clang++", LDFLAGS=drapeaux["LDFLAGS"],
                         CXXFLAGS=drapeaux["CXXFLAGS"] + " " + drapeaux["CPPFLAGS"])
    environnement.pop("CMAKE_BUILD_TYPE", None)
    lancer(["cmake", "-S", source, "-B", travail, "-DCMAKE_BUILD_TYPE=None", "-DBUILD_TESTING=ON",
            "-DCMAKE_COMPILE_WARNING_AS_ERROR=ON"], env=environnement)
    lancer(["cmake", "--build", travail, "-j", travaux()], env=environnement)
    lancer(["ctest", "--test-dir", travail, "--output-on-failure",
            "-R", "^(pannes[.]sauvegarde|mot_de_passe[.]pannes)$"])
    shutil.rmtree(travail, ignore_errors=True)


def main():
    mode, source, travail = sys.argv[1], os.path.abspath(sys.argv[2]), os.path.abspath(sys.argv[3])
    if mode == "paquets":
        paquets(source, travail, sys.argv[4])
    elif mode == "clang_debian":
        clang_debian(source, travail)
    else:
        empaqueteur(source, travail)
    if echecs:
        sys.exit(1)
    print(f"{mode} : toutes les vérifications réussies")


if __name__ == "__main__":
    main()
