# Rend le guide de la boutique en une page HTML : cmark-gfm (CMARK_GFM, avec
# son extension des tables) fait le corps depuis le Markdown ENTREE ; ce script
# y numérote les titres des parties et des sections (id="s1", "s2"...), met à
# la place de la section « Sommaire » une table des matières qui pointe sur
# eux, et enveloppe le tout d'une page complète (encodage, langue, styles des
# tables et des exemples en chasse fixe) écrite dans SORTIE.
# Usage : cmake -DCMARK_GFM=... -DENTREE=guide.md -DSORTIE=guide.html -P guide_html.cmake
cmake_minimum_required(VERSION 3.25)
execute_process(COMMAND ${CMARK_GFM} --extension table --to html ${ENTREE}
                OUTPUT_VARIABLE corps RESULT_VARIABLE statut ERROR_VARIABLE erreur)
if(NOT statut EQUAL 0)
  message(FATAL_ERROR "cmark-gfm sur ${ENTREE} : statut ${statut}\n${erreur}")
endif()

# Le titre de la page : celui du premier niveau.
string(REGEX MATCH "<h1>([^<]*)</h1>" titre_h1 "${corps}")
set(titre "${CMAKE_MATCH_1}")
if(titre STREQUAL "")
  message(FATAL_ERROR "${ENTREE} : aucun titre de premier niveau")
endif()

# La section « Sommaire » du Markdown, de son titre au titre suivant, est
# retirée : la table des matières prend sa place.
string(FIND "${corps}" "<h2>Sommaire</h2>" debut_sommaire)
if(debut_sommaire EQUAL -1)
  message(FATAL_ERROR "${ENTREE} : aucune section « Sommaire »")
endif()
string(SUBSTRING "${corps}" 0 ${debut_sommaire} avant)
string(SUBSTRING "${corps}" ${debut_sommaire} -1 reste)
string(LENGTH "<h2>Sommaire</h2>" longueur)
string(SUBSTRING "${reste}" ${longueur} -1 reste)
string(FIND "${reste}" "<h2" fin_sommaire)
string(SUBSTRING "${reste}" ${fin_sommaire} -1 reste)

# Chaque titre de niveau 2 ou 3 reçoit son ancre ; la table des matières les
# suit, les sections (niveau 3) dans la liste de leur partie (niveau 2).
set(apres "")
set(table "<nav id=\"sommaire\">\n<h2>Sommaire</h2>\n<ul>\n")
set(numero 0)
set(sous_liste_ouverte FALSE)
while(TRUE)
  string(REGEX MATCH "<h([23])>([^<]*)</h[23]>" titre_section "${reste}")
  if(titre_section STREQUAL "")
    break()
  endif()
  set(niveau "${CMAKE_MATCH_1}")
  set(texte "${CMAKE_MATCH_2}")
  math(EXPR numero "${numero} + 1")
  string(FIND "${reste}" "${titre_section}" position)
  string(SUBSTRING "${reste}" 0 ${position} morceau)
  string(LENGTH "${titre_section}" longueur)
  math(EXPR position "${position} + ${longueur}")
  string(SUBSTRING "${reste}" ${position} -1 reste)
  string(APPEND apres "${morceau}<h${niveau} id=\"s${numero}\">${texte}</h${niveau}>")
  set(lien "<a href=\"#s${numero}\">${texte}</a>")
  if(niveau STREQUAL "2")
    if(sous_liste_ouverte)
      string(APPEND table "</ul></li>\n")
      set(sous_liste_ouverte FALSE)
    elseif(numero GREATER 1)
      string(APPEND table "</li>\n")
    endif()
    string(APPEND table "<li>${lien}")
  else()
    if(NOT sous_liste_ouverte)
      string(APPEND table "\n<ul>\n")
      set(sous_liste_ouverte TRUE)
    endif()
    string(APPEND table "<li>${lien}</li>\n")
  endif()
endwhile()
if(sous_liste_ouverte)
  string(APPEND table "</ul></li>\n")
elseif(numero GREATER 0)
  string(APPEND table "</li>\n")
endif()
string(APPEND table "</ul>\n</nav>\n")
string(APPEND apres "${reste}")

file(WRITE ${SORTIE} "<!DOCTYPE html>
<html lang=\"fr\">
<head>
<meta charset=\"utf-8\">
<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\">
<title>${titre}</title>
<style>
body { font-family: sans-serif; line-height: 1.45; max-width: 52em; margin: 1em auto; padding: 0 1em; }
pre, code { font-family: monospace; }
pre { background: #f4f4f4; border: 1px solid #ddd; padding: 0.6em; overflow-x: auto; tab-size: 8; }
table { border-collapse: collapse; margin: 1em 0; }
th, td { border: 1px solid #bbb; padding: 0.3em 0.5em; vertical-align: top; text-align: left; }
th { background: #eee; }
blockquote { border-left: 4px solid #c90; background: #fff8e6; margin: 1em 0; padding: 0.2em 1em; }
nav#sommaire { border: 1px solid #ddd; padding: 0 1em; }
</style>
</head>
<body>
${avant}${table}${apres}</body>
</html>
")
