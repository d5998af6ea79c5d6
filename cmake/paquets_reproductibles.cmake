# Lancé par cpack une fois chaque paquet fait (CPACK_POST_BUILD_SCRIPTS) : ôte
# des deux paquets ce qui dépend du système de fichiers où ils sont préparés.
#  - Le .tar.gz : cpack range ses entrées dans l'ordre où le système rend le
#    dossier de préparation (ordre de hachage d'ext4, de création de tmpfs) ;
#    il est refait par tar, entrées triées par nom, mêmes droits, root:0 et
#    root:0, datées de SOURCE_DATE_EPOCH quand elle est donnée, puis gzip -n.
#  - Le .deb : cpack en trie le contenu, mais compte dans Installed-Size la
#    taille que le système donne à chaque dossier (4096 octets sous ext4, bien
#    moins sous tmpfs). Il est déballé, Installed-Size recalculé comme
#    dpkg-gencontrol (chaque fichier arrondi au Kio, un Kio par dossier ou
#    lien), puis remballé par dpkg-deb, qui trie les entrées et date le tout
#    de SOURCE_DATE_EPOCH.
# Un outil manquant ou en échec laisse le paquet de cpack tel quel, avec une
# alerte.

# Lance `commandes` (des COMMAND de execute_process) et met dans `variable`
# vrai si toutes ont réussi.
function(lancer_tout variable)
  execute_process(${ARGN} RESULTS_VARIABLE statuts)
  set(reussi TRUE)
  foreach(statut ${statuts})
    if(NOT statut STREQUAL "0")
      set(reussi FALSE)
    endif()
  endforeach()
  set(${variable} ${reussi} PARENT_SCOPE)
endfunction()

function(trier_tar_gz paquet)
  find_program(TAR_PAQUET tar)
  find_program(GZIP_PAQUET gzip)
  if(NOT TAR_PAQUET OR NOT GZIP_PAQUET)
    message(WARNING "${paquet} : tar ou gzip manque, archive laissée dans l'ordre du dossier")
    return()
  endif()
  get_filename_component(dossier ${CPACK_TEMPORARY_DIRECTORY} DIRECTORY)
  get_filename_component(racine ${CPACK_TEMPORARY_DIRECTORY} NAME)
  set(date)
  if(DEFINED ENV{SOURCE_DATE_EPOCH})
    set(date --mtime=@$ENV{SOURCE_DATE_EPOCH})
  endif()
  lancer_tout(reussi
    COMMAND ${TAR_PAQUET} --sort=name --format=gnu --owner=root:0 --group=root:0 ${date}
            -C ${dossier} -cf - ${racine}
    COMMAND ${GZIP_PAQUET} -9n
    OUTPUT_FILE ${paquet}.trie)
  if(reussi)
    file(RENAME ${paquet}.trie ${paquet})
  else()
    file(REMOVE ${paquet}.trie)
    message(WARNING "${paquet} : tar ou gzip a échoué, archive laissée dans l'ordre du dossier")
  endif()
endfunction()

function(remballer_deb paquet)
  find_program(DPKG_DEB_PAQUET dpkg-deb)
  if(NOT DPKG_DEB_PAQUET)
    message(WARNING "${paquet} : dpkg-deb manque, Installed-Size laissé à la mesure du dossier")
    return()
  endif()
  set(deballe ${paquet}.deballe)
  file(REMOVE_RECURSE ${deballe})
  lancer_tout(reussi COMMAND ${DPKG_DEB_PAQUET} --raw-extract ${paquet} ${deballe})
  if(NOT reussi)
    file(REMOVE_RECURSE ${deballe})
    message(WARNING "${paquet} : dpkg-deb --raw-extract a échoué, paquet laissé tel quel")
    return()
  endif()
  file(GLOB_RECURSE entrees LIST_DIRECTORIES true RELATIVE ${deballe} ${deballe}/*)
  set(kio 0)
  foreach(entree ${entrees})
    if(entree MATCHES "^DEBIAN(/|$)")
      continue()
    endif()
    if(IS_SYMLINK ${deballe}/${entree} OR IS_DIRECTORY ${deballe}/${entree})
      math(EXPR kio "${kio} + 1")
    else()
      file(SIZE ${deballe}/${entree} taille)
      math(EXPR kio "${kio} + (${taille} + 1023) / 1024")
    endif()
  endforeach()
  file(READ ${deballe}/DEBIAN/control controle)
  string(REGEX REPLACE "\nInstalled-Size: [0-9]+\n" "\nInstalled-Size: ${kio}\n" controle "${controle}")
  file(WRITE ${deballe}/DEBIAN/control "${controle}")
  lancer_tout(reussi COMMAND ${DPKG_DEB_PAQUET} --root-owner-group -Zgzip --build ${deballe}
                             ${paquet}.remballe
                     OUTPUT_QUIET)
  if(reussi)
    file(RENAME ${paquet}.remballe ${paquet})
  else()
    file(REMOVE ${paquet}.remballe)
    message(WARNING "${paquet} : dpkg-deb --build a échoué, paquet laissé tel quel")
  endif()
  file(REMOVE_RECURSE ${deballe})
endfunction()

foreach(paquet ${CPACK_PACKAGE_FILES})
  if(paquet MATCHES "\\.tar\\.gz$")
    trier_tar_gz(${paquet})
  elseif(paquet MATCHES "\\.deb$")
    remballer_deb(${paquet})
  endif()
endforeach()
