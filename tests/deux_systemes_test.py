#!/usr/bin/env python3
"""Le programme Linux et le programme Windows (sous Wine) sur le même donnee/,
à la fois : leurs verrous des sauvegardes s'excluent (le verrou OFD de
donnee/verrou d'un côté, LockFileEx que Wine pose en verrou POSIX sur le même
fichier de l'autre).

Usage : deux_systemes_test.py BINAIRE_LINUX LANCEUR_WINDOWS [PARTIE...]
Parties : kiosques, responsables (toutes si aucune).

kiosques      Des kiosques, un sur deux Linux, l'autre Windows, par lots :
              chaque kiosque d'un lot est mené jusqu'à la question qui suit
              le chargement, puis tous partent ensemble, chacun créditant le
              client 5 d'un article (la fusion joue à chaque départ). Aucune
              session en échec, chaque crédit compté une fois, et un lecteur
              qui relit le registre en boucle ne le trouve jamais absent ni
              déchiré ; le journal des sauvegardes de donnee/verrou, écrit par
              les deux systèmes, compte chaque sauvegarde et finit sur la
              version du registre en place.
responsables  De même avec des responsables qui changent les deux tables :
              chacun ajoute son article et son client ; chaque ajout est là
              une fois, et le lecteur relit aussi le catalogue.

Un lancement sous Wine qui meurt sans rien écrire (Wine ne l'a pas mené
jusqu'au programme, qui n'a alors rien lu ni écrit) est relancé, au plus deux
fois, et dit sur la sortie d'erreur du test. Chaque attente est bornée.
"""
import collections
import multiprocessing
import os
import subprocess
import sys
import tempfile
import time

from seances import (ARTICLES, CLIENTS, DELAI, FIN_CLIENT, FIN_RESPONSABLE, LIGNE_ARTICLE,
                              LIGNE_CLIENT, NOMS_DONNEES, article, client, comparer, contenu,
                              depart_boutique, mener_jusqu_a_la_question, preparer, session_client,
                              session_responsable, ajout_article, ajout_client)

LANCEMENTS_MAX = 3


class Kiosque:
    """Une session menée par des tubes jusqu'à sa première question après le
    chargement ; un lancement mort sans rien écrire est relancé."""

    def __init__(self, commande, travail, session):
        self.session = session
        for essai in range(1, LANCEMENTS_MAX + 1):
            self.processus = subprocess.Popen(commande, cwd=travail, stdin=subprocess.PIPE,
                                              stdout=subprocess.PIPE, stderr=subprocess.PIPE)
            try:
                self.sortie = mener_jusqu_a_la_question(self.processus, session)
                return
            except (AssertionError, BrokenPipeError):
                sortie, erreur = self.processus.communicate(timeout=DELAI)
                if essai == LANCEMENTS_MAX or sortie or erreur or self.processus.returncode == 0:
                    raise AssertionError(f"{commande[0]} : statut {self.processus.returncode}, "
                                         f"sortie {sortie[-200:]!r}, erreur {erreur!r}")
                print(f"relancé : lancement {essai} de {commande[0]} fini au statut "
                      f"{self.processus.returncode} sans rien écrire", file=sys.stderr)

    def partir(self):
        self.processus.stdin.write(self.session.reste)
        self.processus.stdin.close()
        self.processus.stdin = None

    def finir(self):
        """Rend (statut, sortie, erreur), le kiosque tué s'il ne finit pas à temps."""
        try:
            sortie, erreur = self.processus.communicate(timeout=DELAI)
        except subprocess.TimeoutExpired:
            self.processus.kill()
            sortie, erreur = self.processus.communicate()
            return "délai dépassé", self.sortie + sortie, erreur
        return self.processus.returncode, self.sortie + sortie, erreur


def lire_en_boucle(donnee, noms, arret, resultat):
    """Relit les fichiers `noms` de `donnee` en boucle jusqu'à `arret`, dans un
    processus à part. Chaque lecture doit trouver le fichier, entier (lignes
    bien formées, fin de ligne finale), jamais plus court en lignes qu'avant ;
    la cagnotte du client 5 ne baisse jamais. Envoie (lectures, fautes)."""
    formes = {"articles.txt": LIGNE_ARTICLE, "client.txt": LIGNE_CLIENT}
    lectures, fautes, lignes_vues, centimes = 0, [], collections.Counter(), 0
    while not arret.is_set() and len(fautes) < 5:
        for nom in noms:
            try:
                with open(os.path.join(donnee, nom), "rb") as f:
                    octets = f.read()
            except OSError as e:
                fautes.append(f"{nom} illisible : {e}")
                continue
            lectures += 1
            lignes = octets.splitlines(keepends=True)
            trouvees = [formes[nom].fullmatch(l) for l in lignes]
            if not octets.endswith(b"\n") or not all(trouvees):
                fautes.append(f"{nom} déchiré : {octets[-200:]!r}")
                continue
            if len(lignes) < lignes_vues[nom]:
                fautes.append(f"{nom} passe de {lignes_vues[nom]} à {len(lignes)} lignes")
            lignes_vues[nom] = max(lignes_vues[nom], len(lignes))
            if nom == "client.txt" and trouvees[0][1] == b"5":
                cagnotte = int(trouvees[0][2]) * 100 + int(trouvees[0][3])
                if cagnotte < centimes:
                    fautes.append(f"la cagnotte du client 5 baisse : {octets!r}")
                centimes = max(centimes, cagnotte)
    resultat.send((lectures, fautes))


def par_lots(commandes, sessions, lot, donnee, noms_lus):
    """Joue `sessions` par lots de `lot`, la k-ième par commandes[k % 2], chaque
    lot chargé puis parti d'un coup, pendant qu'un lecteur relit `noms_lus`.
    Rend ([(système, statut, sortie, erreur)], lectures, fautes, durée)."""
    contexte = multiprocessing.get_context("fork")
    arret, (recu, envoi) = contexte.Event(), contexte.Pipe(duplex=False)
    lecteur = contexte.Process(target=lire_en_boucle, args=(donnee, noms_lus, arret, envoi))
    resultats = []
    debut = time.monotonic()
    lecteur.start()
    try:
        for premier in range(0, len(sessions), lot):
            kiosques = []
            try:
                for k in range(premier, min(premier + lot, len(sessions))):
                    systeme = ("linux", "windows")[k % 2]
                    kiosques.append((systeme, Kiosque(commandes[k % 2], os.path.dirname(donnee), sessions[k])))
                for _, kiosque in kiosques:
                    kiosque.partir()
                resultats += [(systeme, *kiosque.finir()) for systeme, kiosque in kiosques]
            finally:
                for _, kiosque in kiosques:
                    if kiosque.processus.poll() is None:
                        kiosque.processus.kill()
                        kiosque.processus.communicate()
    finally:
        arret.set()
        lectures, fautes = recu.recv() if recu.poll(DELAI) else (0, ["lecteur muet"])
        lecteur.join(DELAI)
    return resultats, lectures, fautes, time.monotonic() - debut


def empreinte(octets):
    """L'empreinte FNV-1a sur 64 bits du journal des sauvegardes."""
    valeur = 14695981039346656037
    for octet in octets:
        valeur = ((valeur ^ octet) * 1099511628211) % (1 << 64)
    return valeur


def journal(donnee):
    """Le journal des sauvegardes que tient donnee/verrou : (compteur, dernière
    version de chaque fichier suivi, « taille:empreinte »), ou None s'il n'est
    pas entier."""
    with open(os.path.join(donnee, "verrou"), "rb") as f:
        lignes = f.read().decode().splitlines()
    if not lignes or lignes[0] != "boutique-journal 1" or not lignes[-1].startswith("fin "):
        return None
    compteur, versions = None, {}
    for ligne in lignes[1:-1]:
        mots = ligne.split(" ")
        if mots[0] == "compteur":
            compteur = int(mots[1])
        elif mots[0] == "fichier":
            versions[mots[1]] = mots[2]
    return compteur, versions


def version(octets):
    return f"{len(octets)}:{empreinte(octets):016x}"


def en_echec(resultats, fin):
    return [(systeme, statut, erreur, sortie[-60:]) for systeme, statut, sortie, erreur in resultats
            if statut != 0 or erreur or not sortie.endswith(fin)]


def kiosques(commandes, nb=48, lot=8):
    nom = "kiosques"
    reussi = True
    with tempfile.TemporaryDirectory(prefix="boutique-deux-systemes-") as travail:
        donnee = preparer(travail, depart_boutique())
        sessions = [session_client(5, (20, 1)) for _ in range(nb)]
        resultats, lectures, fautes, duree = par_lots(commandes, sessions, lot, donnee, ["client.txt"])
        for faute in fautes:
            reussi &= comparer(nom, "lecture du registre", faute, None)
        mauvais = en_echec(resultats, FIN_CLIENT)
        reussi &= comparer(nom, f"sessions en échec ({len(mauvais)}), la première", mauvais[:1], [])
        reussis = sum(1 for _, statut, _, _ in resultats if statut == 0)
        final = contenu(donnee)
        reussi &= comparer(nom, "entrées de donnee/", sorted(final), sorted(NOMS_DONNEES))
        # 10.00 + 0.25 par session finie au statut 0, exact en binaire.
        reussi &= comparer(nom, "registre : chaque crédit une fois", final.get("client.txt"),
                           client(5, 10 + 0.25 * reussis, 0) + CLIENTS[len(client(5, 10, 0)):])
        # Chaque sauvegarde, de l'un ou l'autre système, a lu le journal de la
        # précédente et l'a écrit deux fois (le remplacement annoncé, puis fait).
        reussi &= comparer(nom, "journal des sauvegardes : compteur, dernière version du registre",
                           journal(donnee), (2 * reussis, {"client.txt": version(final.get("client.txt", b""))}))
    print(f"kiosques : {nb} sessions ({lot} à la fois, Linux et Windows alternés), "
          f"{lectures} lectures, {duree:.1f} s")
    return reussi


def responsables(commandes, nb=24, lot=6):
    nom = "responsables"
    reussi = True
    with tempfile.TemporaryDirectory(prefix="boutique-deux-systemes-") as travail:
        donnee = preparer(travail, depart_boutique())
        numeros = [1000 + k for k in range(nb)]
        sessions = [session_responsable(ajout_article(n, 1, 1, 2.5), ajout_client(n)) for n in numeros]
        resultats, lectures, fautes, duree = par_lots(commandes, sessions, lot, donnee,
                                                      ["articles.txt", "client.txt"])
        for faute in fautes:
            reussi &= comparer(nom, "lecture", faute, None)
        mauvais = en_echec(resultats, FIN_RESPONSABLE)
        reussi &= comparer(nom, f"sessions en échec ({len(mauvais)}), la première", mauvais[:1], [])
        final = contenu(donnee)
        reussi &= comparer(nom, "entrées de donnee/", sorted(final), sorted(NOMS_DONNEES))
        for fichier, depart, ligne in (("articles.txt", ARTICLES, lambda n: article(n, 1, 1, 2.5)),
                                       ("client.txt", CLIENTS, lambda n: client(n, 0, 0))):
            octets = final.get(fichier, b"")
            reussi &= comparer(nom, f"{fichier} : le départ en tête", octets[:len(depart)], depart)
            vus = collections.Counter(octets[len(depart):].splitlines(keepends=True))
            attendus = collections.Counter(ligne(n) for n in numeros)
            reussi &= comparer(nom, f"{fichier} : ajouts manquants, en double ou en trop",
                               sorted((vus - attendus) + (attendus - vus)), [])
    print(f"responsables : {nb} sessions ({lot} à la fois, Linux et Windows alternés), "
          f"{lectures} lectures, {duree:.1f} s")
    return reussi


PARTIES = {"kiosques": kiosques, "responsables": responsables}


def main():
    commandes = [[os.path.abspath(sys.argv[1])], [os.path.abspath(sys.argv[2])]]
    reussi = True
    for partie in sys.argv[3:] or PARTIES:
        try:
            reussi &= PARTIES[partie](commandes)
        except (AssertionError, subprocess.TimeoutExpired) as e:
            print(f"ÉCHEC {partie} : {e}")
            reussi = False
    print("deux systèmes : tout est conforme" if reussi else "deux systèmes : des cas ont échoué")
    return 0 if reussi else 1


if __name__ == "__main__":
    sys.exit(main())
