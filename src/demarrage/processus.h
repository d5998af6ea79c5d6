// Préparation du processus avant toute écriture : signaux d'écriture ignorés, langue des textes du système.
#pragma once

// Ignore SIGPIPE et SIGXFSZ (console/signaux.h), puis prend dans
// l'environnement la langue et le codage des textes du système (LC_MESSAGES,
// LC_CTYPE) : "fopen: ..." et les messages de sauvegarde parlent la langue de
// l'utilisateur. Un codage autre que UTF-8, ou une locale absente, laisse les
// deux à "C" : les textes du programme sont en UTF-8, ceux du système doivent
// l'être aussi. Les nombres, la lecture des jetons et les textes du programme
// ne dépendent d'aucune locale. À appeler en tout premier, avant --help.
void preparer_processus();
