#!/usr/bin/env python3
"""Le guide de la boutique rendu en HTML à la construction : une page complète,
sa table des matières, ses tables et ses exemples en chasse fixe, sans marque
Markdown restée brute.

Usage : guide_html_test.py GUIDE_MD GUIDE_HTML [NAVIGATEUR]

Le HTML est lu par l'analyseur de Python ; avec NAVIGATEUR (chromium), la page
est aussi ouverte par ce vrai moteur, sans fenêtre (--dump-dom), et les mêmes
vérifications portent sur le document qu'il a construit, où il a mis de
lui-même le <tbody> de chaque table : la preuve qu'il les a lues comme des
tables.
"""
import html.parser
import os
import re
import subprocess
import sys
import tempfile

echecs = []


def verifier(nom, condition, detail=""):
    if not condition:
        echecs.append(nom)
        print(f"ÉCHEC {nom}" + (f"\n{detail}" if detail else ""))


class Page(html.parser.HTMLParser):
    """Ce que les vérifications regardent : les balises comptées, les ancres,
    les liens de la table des matières, et le texte montré hors des exemples
    (<pre>) et du code en ligne (<code>)."""

    def __init__(self):
        super().__init__(convert_charrefs=True)
        self.balises = {}
        self.ids = set()
        self.liens_sommaire = []
        self.titres = []
        self.texte = []
        self.pile = []
        self.charset = None

    def handle_starttag(self, balise, attributs):
        attributs = dict(attributs)
        self.balises[balise] = self.balises.get(balise, 0) + 1
        if "id" in attributs:
            self.ids.add(attributs["id"])
        if balise == "meta" and "charset" in attributs:
            self.charset = attributs["charset"].lower()
        if balise == "a" and "nav" in self.pile:
            self.liens_sommaire.append(attributs.get("href", ""))
        if balise in ("h2", "h3") and "nav" not in self.pile:
            self.titres.append(attributs.get("id"))
        if balise not in ("meta", "br", "hr", "img", "input", "link"):
            self.pile.append(balise)

    def handle_endtag(self, balise):
        if balise in self.pile:
            while self.pile.pop() != balise:
                pass

    def handle_data(self, donnees):
        if "pre" not in self.pile and "code" not in self.pile and "style" not in self.pile:
            self.texte.append(donnees)


def blocs_markdown(texte):
    """Nombre de blocs de code et de tables du Markdown."""
    blocs = len(re.findall(r"^```", texte, re.M)) // 2
    tables = len(re.findall(r"^\|(?:---\|)+$", texte, re.M))
    return blocs, tables


def verifier_page(quoi, contenu, blocs, tables, tbody):
    page = Page()
    page.feed(contenu)
    verifier(f"{quoi} : en UTF-8", page.charset == "utf-8" or "utf-8" in contenu[:300].lower())
    verifier(f"{quoi} : un titre", page.balises.get("title", 0) == 1 and page.balises.get("h1", 0) == 1)
    verifier(f"{quoi} : chaque exemple en chasse fixe (<pre>)",
             page.balises.get("pre", 0) == blocs, f"{page.balises.get('pre', 0)} pour {blocs}")
    verifier(f"{quoi} : chaque table", page.balises.get("table", 0) == tables,
             f"{page.balises.get('table', 0)} pour {tables}")
    if tbody:
        verifier(f"{quoi} : chaque table lue par le moteur (<tbody>)",
                 page.balises.get("tbody", 0) == tables)
    attendus = [f"#{i}" for i in page.titres]
    verifier(f"{quoi} : la table des matières pointe sur chaque partie et section",
             len(attendus) > 10 and None not in page.titres and page.liens_sommaire == attendus,
             f"liens {page.liens_sommaire}\ntitres {page.titres}")
    verifier(f"{quoi} : chaque lien mène à une ancre",
             all(l[1:] in page.ids for l in page.liens_sommaire))
    texte = "".join(page.texte)
    for marque, motif in (("bloc de code", r"```"), ("titre", r"(?m)^#+ "),
                          ("gras", r"\*\*"), ("ligne de table", r"\|\s*---"),
                          ("lien", r"\]\("), ("code en ligne", r"`")):
        trouve = re.search(motif, texte)
        verifier(f"{quoi} : aucune marque Markdown brute ({marque})", trouve is None,
                 texte[max(0, trouve.start() - 80):trouve.end() + 80] if trouve else "")


def main():
    guide_md, guide_html = sys.argv[1], sys.argv[2]
    navigateur = sys.argv[3] if len(sys.argv) > 3 else None
    with open(guide_md, encoding="utf-8") as f:
        blocs, tables = blocs_markdown(f.read())
    with open(guide_html, encoding="utf-8") as f:
        contenu = f.read()
    verifier("le Markdown a des tables et des exemples", blocs > 10 and tables > 3)
    verifier("HTML : un document complet", contenu.startswith("<!DOCTYPE html>\n<html lang=\"fr\">"))
    verifier_page("HTML", contenu, blocs, tables, tbody=False)
    if navigateur:
        options = ["--headless", "--disable-gpu", "--no-first-run", "--disable-background-networking",
                   "--disable-component-update", "--disable-sync"]
        if os.geteuid() == 0:
            options.append("--no-sandbox")
        with tempfile.TemporaryDirectory(prefix="boutique-navigateur-") as profil:
            execution = subprocess.run([navigateur, *options, f"--user-data-dir={profil}", "--dump-dom",
                                        "file://" + os.path.abspath(guide_html)],
                                       stdout=subprocess.PIPE, stderr=subprocess.PIPE, timeout=120)
        dom = execution.stdout.decode("utf-8", "replace")
        verifier("navigateur : la page ouverte", execution.returncode == 0 and "<body>" in dom,
                 execution.stderr.decode("utf-8", "replace")[-2000:])
        if execution.returncode == 0:
            verifier_page("navigateur", dom, blocs, tables, tbody=True)
    if echecs:
        print(f"{len(echecs)} échec(s)")
        return 1
    print(f"guide HTML : {blocs} exemples, {tables} tables, table des matières"
          + (", vus aussi par le navigateur" if navigateur else ""))
    return 0


if __name__ == "__main__":
    sys.exit(main())
