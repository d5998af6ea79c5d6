#!/usr/bin/env python3
"""Lit les sources : hors de src/plateforme/, un fichier n'inclut que des en-têtes
du projet et de la bibliothèque standard C++ (aucun en-tête du système :
<unistd.h>, <fcntl.h>, <termios.h>, <signal.h>, <poll.h>, <sys/...>, <windows.h>...) ;
et les en-têtes de la couche ne montrent aucun type du système, sauf ceux
qu'une seule mise en œuvre partage entre ses fichiers (nom en _posix.h ou
_windows.h), qu'aucun fichier hors de src/plateforme/ n'inclut.

Usage : entetes_test.py DOSSIER_SRC
"""
import os
import re
import sys

# La bibliothèque standard C++20, sans <csignal> : les signaux sont l'affaire de la couche.
STANDARD = set("""
algorithm any array atomic barrier bit bitset cassert cctype cerrno cfenv cfloat charconv chrono
cinttypes climits clocale cmath codecvt compare complex concepts condition_variable coroutine
csetjmp cstdarg cstddef cstdint cstdio cstdlib cstring ctime cuchar cwchar cwctype deque exception
execution expected filesystem format forward_list fstream functional future initializer_list iomanip
ios iosfwd iostream istream iterator latch limits list locale map memory memory_resource mutex new
numbers numeric optional ostream queue random ranges ratio regex scoped_allocator semaphore set
shared_mutex source_location span sstream stack stdexcept stop_token streambuf string string_view
syncstream system_error thread tuple type_traits typeindex typeinfo unordered_map unordered_set
utility valarray variant vector version
""".split())

INCLUSION = re.compile(r'^\s*#\s*include\s*([<"])([^>"]+)[>"]', re.M)
TYPES_DU_SYSTEME = re.compile(r"\b(struct\s+stat|sigset_t|termios|off_t|ssize_t|pid_t|mode_t|uid_t|gid_t|"
                              r"HANDLE|DWORD)\b")


def main():
    src = os.path.abspath(sys.argv[1])
    plateforme = os.path.join(src, "plateforme")
    fautes, lus = [], 0
    for dossier, _, noms in os.walk(src):
        for nom in sorted(noms):
            if not nom.endswith((".h", ".cpp", ".h.in")):
                continue
            chemin = os.path.join(dossier, nom)
            relatif = os.path.relpath(chemin, os.path.dirname(src))
            with open(chemin, encoding="utf-8") as f:
                texte = f.read()
            lus += 1
            dans_la_couche = os.path.commonpath([chemin, plateforme]) == plateforme
            # L'en-tête interne d'une mise en œuvre parle au système comme elle.
            mise_en_oeuvre = dans_la_couche and nom.endswith(("_posix.h", "_windows.h"))
            for forme, entete in INCLUSION.findall(texte):
                # Un en-tête du projet, ou engendré par CMake depuis son modèle .in.
                projet = forme == '"' and (os.path.exists(os.path.join(src, entete)) or
                                           os.path.exists(os.path.join(src, entete + ".in")))
                if dans_la_couche and (not nom.endswith(".h") or mise_en_oeuvre):
                    continue  # la mise en œuvre de la couche parle au système
                if not dans_la_couche and entete.endswith(("_posix.h", "_windows.h")):
                    fautes.append(f"{relatif} : inclut {entete}, interne à la couche")
                if dans_la_couche and nom.endswith(".h") and not projet and entete not in ("cstddef", "cstdint"):
                    fautes.append(f"{relatif} : l'en-tête de la couche inclut <{entete}>")
                elif not dans_la_couche and not projet and entete not in STANDARD:
                    fautes.append(f"{relatif} : inclut {'<' if forme == '<' else chr(34)}{entete}"
                                  f"{'>' if forme == '<' else chr(34)}, un en-tête du système hors de src/plateforme/")
            if dans_la_couche and nom.endswith(".h") and not mise_en_oeuvre:
                sans_commentaires = re.sub(r"//[^\n]*", "", texte)
                for trouve in sorted(set(TYPES_DU_SYSTEME.findall(sans_commentaires))):
                    fautes.append(f"{relatif} : type du système {trouve} dans l'en-tête de la couche")
    if lus < 20 or not os.path.isdir(plateforme):
        fautes.append(f"{src} : {lus} fichiers lus, src/plateforme/ {'présent' if os.path.isdir(plateforme) else 'absent'}")
    for faute in fautes:
        print(faute)
    print(f"{lus} fichiers lus, {len(fautes)} faute(s)")
    return 1 if fautes else 0


if __name__ == "__main__":
    sys.exit(main())
