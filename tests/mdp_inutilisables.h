// Les fichiers donnee/mdp.txt qui existent mais ne donnent pas un mot d'au
// plus 19 octets suivi d'un décalage sur 32 bits : la connexion les dit
// illisibles, --mot-de-passe refuse de les remplacer. La seule liste de ces
// contenus, une ligne par cas, MDP_INUTILISABLE(nom, contenu) : incluse par
// tests/cesar_test.cpp, lue par tests/seances.py (chaînes en ASCII, avec pour
// seuls échappements \n, \t et \\).
MDP_INUTILISABLE("vide", "")
MDP_INUTILISABLE("blancs seuls", " \n\t\n")
MDP_INUTILISABLE("espaces et lignes vides", "  \n\n")
MDP_INUTILISABLE("mot seul", "Sdwurq\n")
MDP_INUTILISABLE("mot de 20 octets", "abcdefghijklmnopqrst 3\n")
MDP_INUTILISABLE("décalage hors de 32 bits", "Sdwurq 2147483648\n")
MDP_INUTILISABLE("décalage de onze chiffres", "Sdwurq 99999999999\n")
MDP_INUTILISABLE("décalage illisible", "Sdwurq x3\n")
MDP_INUTILISABLE("décalage en lettres", "Sdwurq trois\n")
