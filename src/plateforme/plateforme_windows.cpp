// Couche du système pour Windows, par l'API Win32 : fichiers, verrou des
// sauvegardes, Ctrl-C et fermeture de la console, console en UTF-8.
//
// Les choix propres à Windows, que le reste du programme ne voit pas :
// - Windows refuse de remplacer un fichier que quelqu'un tient ouvert. Un
//   fichier ordinaire ouvert en lecture ne reste donc ouvert que tant qu'on ne
//   fait que le lire : lu jusqu'au bout, ou dès que la couche fait autre chose,
//   il est fermé (un chargement ouvre son fichier, le lit, puis passe au
//   suivant ou à la console). La couche garde alors son chemin et son
//   identité ; une lecture suivante le rouvre par son chemin et vérifie que
//   c'est toujours le même fichier, inchangé, sinon elle échoue (ENOENT) au
//   lieu de lire un autre fichier. La suite conservée d'un fichier chargé est
//   ainsi relue à la sauvegarde là où elle est, sans copie en mémoire, et une
//   sauvegarde dont le fichier chargé a disparu échoue sans rien écrire.
// - Le verrou des sauvegardes est un verrou d'octet (LockFileEx) sur le
//   fichier verrou du dossier (plateforme.h), le même que sous POSIX. Il vaut
//   pour tous les processus de la machine, quel que soit leur utilisateur, et
//   pour ceux d'une autre machine qui partage le dossier ; il tombe quand son
//   processus meurt.
// - Un remplacement ou une ouverture refusés parce qu'un autre processus tient
//   le fichier (un lecteur, un antivirus, l'indexation) sont réessayés pendant
//   ATTENTE_PARTAGE_MS avant d'échouer.
// - La console se lit et s'écrit en UTF-16 (ReadConsoleW, WriteConsoleW),
//   converti depuis et vers l'UTF-8 du programme ; fichiers et tubes passent
//   tels quels, octet pour octet.
// - Ctrl-C, Ctrl-Break et la fermeture de la console arrivent dans un fil à
//   part (SetConsoleCtrlHandler) : ils terminent le processus, la console
//   rétablie, ou attendent la fin des sauvegardes quand elles les retiennent.
#include "plateforme/plateforme.h"

#include <windows.h>

#include <bcrypt.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <cwchar>
#include <fcntl.h>
#include <initializer_list>
#include <io.h>

#include "plateforme/observation.h"

namespace {

// Durée pendant laquelle un fichier tenu par un autre processus est réessayé.
constexpr ULONGLONG ATTENTE_PARTAGE_MS = 2000;

// Plus longue pause entre deux essais d'un verrou ou d'un fichier tenu.
constexpr DWORD PAUSE_MAX_MS = 20;

// Fichiers ouverts à la fois par la couche, entrée et sortie standard comprises.
constexpr int FICHIERS_MAX = 16;
constexpr intptr_t PLACE_ENTREE = 0;
constexpr intptr_t PLACE_SORTIE = 1;

constexpr DWORD PARTAGE_TOTAL = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;

// Une lecture ou une écriture Win32 prend au plus un DWORD d'octets.
constexpr size_t BLOC_SYSTEME_MAX = size_t{1} << 30;

// ---------------------------------------------------------------------------
// Erreurs

// Numéro errno d'une erreur Win32 ; EIO pour une erreur que rien d'autre ne dit.
int numero_de(DWORD code) {
  switch (code) {
    case ERROR_SUCCESS:
      return 0;
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND:
    case ERROR_INVALID_DRIVE:
    case ERROR_BAD_NETPATH:
    case ERROR_BAD_NET_NAME:
    case ERROR_INVALID_NAME:
    case ERROR_BAD_PATHNAME:
      return ENOENT;
    case ERROR_TOO_MANY_OPEN_FILES:
      return EMFILE;
    case ERROR_ACCESS_DENIED:
    case ERROR_SHARING_VIOLATION:
    case ERROR_LOCK_VIOLATION:
    case ERROR_NETWORK_ACCESS_DENIED:
    case ERROR_PRIVILEGE_NOT_HELD:
      return EACCES;
    case ERROR_INVALID_HANDLE:
      return EBADF;
    // Un périphérique absent, ou sous Wine une socket du système hôte.
    case 433:  // ERROR_NO_SUCH_DEVICE, absent des en-têtes de MinGW
    case ERROR_DEV_NOT_EXIST:
      return ENXIO;
    case ERROR_NOT_ENOUGH_MEMORY:
    case ERROR_OUTOFMEMORY:
      return ENOMEM;
    case ERROR_WRITE_PROTECT:
      return EROFS;
    case ERROR_HANDLE_DISK_FULL:
    case ERROR_DISK_FULL:
    case 1295:  // ERROR_DISK_QUOTA_EXCEEDED, absent des en-têtes de MinGW
      return ENOSPC;
    case ERROR_FILE_TOO_LARGE:
      return EFBIG;
    case ERROR_NOT_SUPPORTED:
      return ENOTSUP;
    case ERROR_INVALID_FUNCTION:
    case ERROR_INVALID_PARAMETER:
      return EINVAL;
    case ERROR_FILE_EXISTS:
    case ERROR_ALREADY_EXISTS:
      return EEXIST;
    // Un tube dont le lecteur est parti : ce que POSIX dit EPIPE.
    case ERROR_BROKEN_PIPE:
    case ERROR_NO_DATA:
    case ERROR_PIPE_NOT_CONNECTED:
      return EPIPE;
    case ERROR_BUFFER_OVERFLOW:
    case ERROR_FILENAME_EXCED_RANGE:
      return ENAMETOOLONG;
    case ERROR_DIR_NOT_EMPTY:
      return ENOTEMPTY;
    case ERROR_DIRECTORY:
      return ENOTDIR;
    case ERROR_NOT_SAME_DEVICE:
      return EXDEV;
    case ERROR_CANT_RESOLVE_FILENAME:
      return ELOOP;
    case ERROR_TIMEOUT:
      return ETIMEDOUT;
    default:
      return EIO;
  }
}

int derniere_erreur() { return numero_de(GetLastError()); }

bool est_un_dossier(const wchar_t* chemin) {
  const DWORD attributs = GetFileAttributesW(chemin);
  return attributs != INVALID_FILE_ATTRIBUTES && (attributs & FILE_ATTRIBUTE_DIRECTORY) != 0;
}

// Accès refusé à un dossier : ce que POSIX dit EISDIR.
int numero_pour_chemin(DWORD code, const wchar_t* chemin) {
  if (code == ERROR_ACCESS_DENIED && est_un_dossier(chemin)) return EISDIR;
  return numero_de(code);
}

// ---------------------------------------------------------------------------
// Observation (plateforme/observation.h)

int observer_avant(const AppelSysteme& appel) {
  const Observateur* observateur = observateur_du_systeme();
  return observateur != nullptr && observateur->avant != nullptr ? observateur->avant(appel) : 0;
}

int observer_apres(const AppelSysteme& appel, int resultat) {
  const Observateur* observateur = observateur_du_systeme();
  if (observateur != nullptr && observateur->apres != nullptr) observateur->apres(appel, resultat);
  return resultat;
}

AppelSysteme appel_de(OperationSysteme operation, const char* chemin = nullptr) {
  AppelSysteme appel{};
  appel.operation = operation;
  appel.chemin = chemin;
  return appel;
}

// ---------------------------------------------------------------------------
// Chemins

// Le chemin UTF-8 du programme en UTF-16 pour l'API Win32. Renvoie 0, ou
// ENAMETOOLONG, ou EINVAL pour des octets qui ne sont pas de l'UTF-8.
int chemin_large(const char* chemin, wchar_t (&large)[LONGUEUR_CHEMIN_MAX]) {
  const int longueur = static_cast<int>(std::strlen(chemin));
  if (longueur >= LONGUEUR_CHEMIN_MAX) return ENAMETOOLONG;
  if (longueur == 0) return ENOENT;
  const int unites = MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, chemin, longueur, large,
                                         LONGUEUR_CHEMIN_MAX - 1);
  if (unites == 0) return GetLastError() == ERROR_INSUFFICIENT_BUFFER ? ENAMETOOLONG : EINVAL;
  large[unites] = L'\0';
  return 0;
}

// ---------------------------------------------------------------------------
// Attentes

// Pause croissante entre deux essais : 1, 2, 4... jusqu'à PAUSE_MAX_MS.
void attendre_un_peu(DWORD& pause) {
  Sleep(pause);
  pause = pause * 2 > PAUSE_MAX_MS ? PAUSE_MAX_MS : pause * 2;
}

// Un fichier que tient un autre processus : ce qui se réessaie.
bool refus_de_partage(DWORD code) {
  return code == ERROR_SHARING_VIOLATION || code == ERROR_LOCK_VIOLATION;
}

// Ouvre `chemin` par CreateFileW, en réessayant pendant ATTENTE_PARTAGE_MS
// quand un autre processus le tient. Renvoie la poignée, ou
// INVALID_HANDLE_VALUE avec l'erreur Win32 dans `code`.
HANDLE ouvrir_systeme(const wchar_t* chemin, DWORD acces, DWORD partage, DWORD disposition,
                      DWORD attributs, DWORD& code, SECURITY_ATTRIBUTES* securite = nullptr) {
  const ULONGLONG debut = GetTickCount64();
  DWORD pause = 1;
  for (;;) {
    const HANDLE poignee = CreateFileW(chemin, acces, partage, securite, disposition, attributs, nullptr);
    if (poignee != INVALID_HANDLE_VALUE) {
      code = ERROR_SUCCESS;
      return poignee;
    }
    code = GetLastError();
    if (!refus_de_partage(code) || GetTickCount64() - debut >= ATTENTE_PARTAGE_MS) {
      return INVALID_HANDLE_VALUE;
    }
    attendre_un_peu(pause);
  }
}

// ---------------------------------------------------------------------------
// Droits d'un fichier privé

// Un descripteur de sécurité qui n'ouvre un fichier qu'à l'utilisateur du
// processus (lire, écrire, effacer), sans rien hériter du dossier : ce que
// sont sous POSIX les droits 0600. Tout tient dans ses tableaux.
struct DescripteurPrive {
  SECURITY_DESCRIPTOR descripteur;
  alignas(8) unsigned char utilisateur[256];  // TOKEN_USER et le SID qui le suit
  alignas(8) unsigned char liste[256];        // la liste d'accès, d'une entrée
};

// Remplit `prive` pour l'utilisateur du processus. Renvoie 0 ou l'erreur Win32.
DWORD preparer_descripteur_prive(DescripteurPrive& prive) {
  HANDLE jeton;
  if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &jeton)) return GetLastError();
  DWORD taille = 0;
  const BOOL lu = GetTokenInformation(jeton, TokenUser, prive.utilisateur, sizeof prive.utilisateur, &taille);
  const DWORD code = lu ? ERROR_SUCCESS : GetLastError();
  CloseHandle(jeton);
  if (code != ERROR_SUCCESS) return code;
  const PSID sid = reinterpret_cast<TOKEN_USER*>(prive.utilisateur)->User.Sid;
  auto* liste = reinterpret_cast<ACL*>(prive.liste);
  constexpr DWORD ACCES = FILE_GENERIC_READ | FILE_GENERIC_WRITE | DELETE;
  if (!InitializeAcl(liste, sizeof prive.liste, ACL_REVISION) ||
      !AddAccessAllowedAce(liste, ACL_REVISION, ACCES, sid) ||
      !InitializeSecurityDescriptor(&prive.descripteur, SECURITY_DESCRIPTOR_REVISION) ||
      !SetSecurityDescriptorDacl(&prive.descripteur, TRUE, liste, FALSE) ||
      !SetSecurityDescriptorControl(&prive.descripteur, SE_DACL_PROTECTED, SE_DACL_PROTECTED)) {
    return GetLastError();
  }
  return ERROR_SUCCESS;
}

// Ouvre `chemin`, fichier ou dossier, pour n'en lire que les attributs, sans
// rien refuser à personne ; `large` reçoit le chemin en UTF-16. Renvoie la
// poignée, ou INVALID_HANDLE_VALUE et le numéro d'erreur dans `numero_erreur`.
HANDLE ouvrir_pour_ses_attributs(const char* chemin, wchar_t (&large)[LONGUEUR_CHEMIN_MAX],
                                 int& numero_erreur) {
  numero_erreur = chemin_large(chemin, large);
  if (numero_erreur != 0) return INVALID_HANDLE_VALUE;
  DWORD code;
  const HANDLE poignee = ouvrir_systeme(large, FILE_READ_ATTRIBUTES, PARTAGE_TOTAL, OPEN_EXISTING,
                                        FILE_FLAG_BACKUP_SEMANTICS, code);
  if (poignee == INVALID_HANDLE_VALUE) numero_erreur = numero_de(code);
  return poignee;
}

// ---------------------------------------------------------------------------
// État d'un fichier

// Nanosecondes depuis 1970 d'une date Win32 (centaines de nanosecondes depuis
// 1601), en arithmétique modulaire : seule l'égalité des dates compte.
int64_t nanosecondes_de(LARGE_INTEGER date) {
  constexpr uint64_t DECALAGE_1601_1970 = 116444736000000000ULL;
  return static_cast<int64_t>((static_cast<uint64_t>(date.QuadPart) - DECALAGE_1601_1970) * 100);
}

// Remplit `etat` pour le fichier ouvert `poignee`. Renvoie 0 ou l'erreur Win32.
DWORD lire_etat(HANDLE poignee, EtatFichier& etat) {
  etat = EtatFichier{};
  if (GetFileType(poignee) != FILE_TYPE_DISK) {
    etat.genre = GENRE_SPECIAL;
    return ERROR_SUCCESS;
  }
  BY_HANDLE_FILE_INFORMATION infos;
  FILE_BASIC_INFO dates;
  if (!GetFileInformationByHandle(poignee, &infos) ||
      !GetFileInformationByHandleEx(poignee, FileBasicInfo, &dates, sizeof dates)) {
    return GetLastError();
  }
  etat.genre = (infos.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0 ? GENRE_DOSSIER : GENRE_ORDINAIRE;
  etat.identite.dispositif = infos.dwVolumeSerialNumber;
  etat.identite.inode = (static_cast<uint64_t>(infos.nFileIndexHigh) << 32) | infos.nFileIndexLow;
  etat.identite.taille =
      static_cast<int64_t>((static_cast<uint64_t>(infos.nFileSizeHigh) << 32) | infos.nFileSizeLow);
  etat.identite.modification_ns = nanosecondes_de(dates.LastWriteTime);
  etat.identite.changement_ns = nanosecondes_de(dates.ChangeTime);
  return ERROR_SUCCESS;
}

// ---------------------------------------------------------------------------
// Fichiers ouverts : la valeur d'une Poignee est leur place dans cette table.

struct Ouvert {
  bool pris = false;
  HANDLE systeme = INVALID_HANDLE_VALUE;  // INVALID_HANDLE_VALUE : relâché (par_chemin)
  // Fichier ordinaire ouvert en lecture : relâché dès qu'on fait autre chose,
  // rouvert par son chemin à la lecture suivante s'il a toujours l'identité
  // qu'il avait à son ouverture.
  bool par_chemin = false;
  Identite identite;
  int64_t position = 0;  // position courante de ses lectures
  wchar_t chemin[LONGUEUR_CHEMIN_MAX];
};

Ouvert ouverts[FICHIERS_MAX];

// Le fichier par_chemin dont la poignée est ouverte, le seul, ou -1.
intptr_t place_tenue = -1;

// Le fichier d'une poignée, ou nullptr. L'entrée et la sortie standard sont
// demandées au système à chaque fois : ce sont celles du moment.
Ouvert* ouvert_de(Poignee poignee) {
  if (poignee.valeur == PLACE_ENTREE || poignee.valeur == PLACE_SORTIE) {
    Ouvert& flux = ouverts[poignee.valeur];
    flux.pris = true;
    flux.systeme = GetStdHandle(poignee.valeur == PLACE_ENTREE ? STD_INPUT_HANDLE : STD_OUTPUT_HANDLE);
    return &flux;
  }
  if (poignee.valeur < 0 || poignee.valeur >= FICHIERS_MAX || !ouverts[poignee.valeur].pris) {
    return nullptr;
  }
  return &ouverts[poignee.valeur];
}

// Une place libre, hors entrée et sortie standard, ou -1.
intptr_t place_libre() {
  for (intptr_t place = PLACE_SORTIE + 1; place < FICHIERS_MAX; ++place) {
    if (!ouverts[place].pris) return place;
  }
  return -1;
}

// Ferme la poignée du fichier par_chemin tenu, sauf s'il est à la place
// `sauf` : à l'appel de toute opération qui porte sur autre chose que lui.
void relacher_le_fichier_tenu(intptr_t sauf = -1) {
  if (place_tenue == -1 || place_tenue == sauf) return;
  Ouvert& tenu = ouverts[place_tenue];
  CloseHandle(tenu.systeme);
  tenu.systeme = INVALID_HANDLE_VALUE;
  place_tenue = -1;
}

// Rend ouverte la poignée du fichier par_chemin à `place`, en le rouvrant au
// besoin : même volume, même fichier, même taille, mêmes dates qu'à son
// ouverture. Renvoie 0 ou le numéro d'erreur (ENOENT quand le chemin ne mène
// plus à ce fichier-là).
int tenir_pour_lire(intptr_t place) {
  Ouvert& fichier = ouverts[place];
  if (fichier.systeme != INVALID_HANDLE_VALUE) return 0;
  DWORD code;
  const HANDLE poignee = ouvrir_systeme(fichier.chemin, GENERIC_READ, PARTAGE_TOTAL, OPEN_EXISTING,
                                        FILE_ATTRIBUTE_NORMAL, code);
  if (poignee == INVALID_HANDLE_VALUE) return numero_pour_chemin(code, fichier.chemin);
  EtatFichier etat;
  code = lire_etat(poignee, etat);
  if (code != ERROR_SUCCESS || etat.genre != GENRE_ORDINAIRE || !(etat.identite == fichier.identite)) {
    CloseHandle(poignee);
    return code != ERROR_SUCCESS ? numero_de(code) : ENOENT;
  }
  fichier.systeme = poignee;
  place_tenue = place;
  return 0;
}

// Un seul ReadFile de `poignee`, à `position` ou à sa position courante (-1).
// La fin d'un fichier ou d'un tube dont l'écrivain est parti rend 0 octet.
int lire_systeme(HANDLE poignee, int64_t position, void* octets, size_t taille, size_t& lus) {
  lus = 0;
  OVERLAPPED emplacement{};
  if (position >= 0) {
    emplacement.Offset = static_cast<DWORD>(static_cast<uint64_t>(position));
    emplacement.OffsetHigh = static_cast<DWORD>(static_cast<uint64_t>(position) >> 32);
  }
  DWORD recus = 0;
  const DWORD voulus = static_cast<DWORD>(taille < BLOC_SYSTEME_MAX ? taille : BLOC_SYSTEME_MAX);
  if (!ReadFile(poignee, octets, voulus, &recus, position >= 0 ? &emplacement : nullptr)) {
    const DWORD code = GetLastError();
    if (code == ERROR_HANDLE_EOF || code == ERROR_BROKEN_PIPE) return 0;
    return numero_de(code);
  }
  lus = recus;
  return 0;
}

// Écrit tout `octets` dans `poignee` (fichier ou tube). Une écriture qui
// n'écrit rien est une erreur (EIO).
int ecrire_systeme(HANDLE poignee, const char* octets, size_t taille) {
  while (taille > 0) {
    DWORD ecrits = 0;
    const DWORD voulus = static_cast<DWORD>(taille < BLOC_SYSTEME_MAX ? taille : BLOC_SYSTEME_MAX);
    if (!WriteFile(poignee, octets, voulus, &ecrits, nullptr)) return derniere_erreur();
    if (ecrits == 0) return EIO;
    octets += ecrits;
    taille -= ecrits;
  }
  return 0;
}

// ---------------------------------------------------------------------------
// Console

// Ce que la console était avant le programme, rétabli à sa fin.
struct EtatConsole {
  bool pages_changees = false;
  UINT page_entree = 0, page_sortie = 0;
  bool echo_coupe = false;
  HANDLE entree_sans_echo = INVALID_HANDLE_VALUE;
  DWORD mode_avec_echo = 0;
};
EtatConsole console_d_origine;

// Garde l'état de la console et les signaux retenus entre le fil principal
// et celui où Windows appelle le gestionnaire de Ctrl-C.
SRWLOCK garde_console = SRWLOCK_INIT;

bool est_une_console(HANDLE poignee) {
  DWORD mode;
  return GetConsoleMode(poignee, &mode) != 0;
}

// Rétablit l'écho et les pages de code de la console. L'appelant tient garde_console.
void retablir_la_console_garde_tenue() {
  EtatConsole& origine = console_d_origine;
  if (origine.echo_coupe) {
    SetConsoleMode(origine.entree_sans_echo, origine.mode_avec_echo);
    origine.echo_coupe = false;
  }
  if (origine.pages_changees) {
    SetConsoleCP(origine.page_entree);
    SetConsoleOutputCP(origine.page_sortie);
    origine.pages_changees = false;
  }
}

void retablir_la_console() {
  AcquireSRWLockExclusive(&garde_console);
  retablir_la_console_garde_tenue();
  ReleaseSRWLockExclusive(&garde_console);
}

// Longueur d'un caractère UTF-8 d'après son premier octet ; 1 pour un octet
// qui n'en commence aucun (il passera tel quel, remplacé par la console).
size_t longueur_utf8(unsigned char premier) {
  if (premier >= 0xF0 && premier <= 0xF7) return 4;
  if (premier >= 0xE0) return premier <= 0xEF ? 3 : 1;
  if (premier >= 0xC0) return 2;
  return 1;
}

bool est_une_suite_utf8(unsigned char octet) { return (octet & 0xC0) == 0x80; }

// Longueur de la partie de `octets` faite de caractères UTF-8 entiers : ce
// qui en reste est le début d'un caractère que l'écriture suivante complétera.
size_t fin_des_caracteres_entiers(const char* octets, size_t taille) {
  for (size_t recul = 1; recul <= 3 && recul <= taille; ++recul) {
    const auto octet = static_cast<unsigned char>(octets[taille - recul]);
    if (est_une_suite_utf8(octet)) continue;
    return longueur_utf8(octet) > recul ? taille - recul : taille;
  }
  return taille;
}

// La console reçoit du texte en UTF-16 (WriteConsoleW), indépendamment de sa
// page de code, et jamais un caractère coupé en deux : le début d'un
// caractère en fin d'écriture attend ici la suite.
char console_debut_de_caractere[4];
size_t console_octets_en_attente = 0;

constexpr int UNITES_CONSOLE = 4096;

int ecrire_en_utf16(HANDLE console, const char* octets, size_t taille) {
  while (taille > 0) {
    size_t morceau = taille < UNITES_CONSOLE ? taille : UNITES_CONSOLE;
    if (morceau < taille) {
      const size_t entier = fin_des_caracteres_entiers(octets, morceau);
      if (entier > 0) morceau = entier;
    }
    wchar_t large[UNITES_CONSOLE];
    const int unites = MultiByteToWideChar(CP_UTF8, 0, octets, static_cast<int>(morceau), large, UNITES_CONSOLE);
    if (unites == 0) return derniere_erreur();
    for (int faites = 0; faites < unites;) {
      DWORD ecrites = 0;
      if (!WriteConsoleW(console, large + faites, static_cast<DWORD>(unites - faites), &ecrites, nullptr)) {
        return derniere_erreur();
      }
      if (ecrites == 0) return EIO;
      faites += static_cast<int>(ecrites);
    }
    octets += morceau;
    taille -= morceau;
  }
  return 0;
}

int ecrire_console(HANDLE console, const char* octets, size_t taille) {
  // D'abord le caractère commencé par l'écriture précédente.
  if (console_octets_en_attente > 0) {
    const size_t voulus = longueur_utf8(static_cast<unsigned char>(console_debut_de_caractere[0]));
    while (console_octets_en_attente < voulus && taille > 0 &&
           est_une_suite_utf8(static_cast<unsigned char>(*octets))) {
      console_debut_de_caractere[console_octets_en_attente++] = *octets++;
      --taille;
    }
    if (console_octets_en_attente < voulus && taille == 0) return 0;
    const size_t en_attente = console_octets_en_attente;
    console_octets_en_attente = 0;
    if (const int numero_erreur = ecrire_en_utf16(console, console_debut_de_caractere, en_attente)) {
      return numero_erreur;
    }
  }
  const size_t entier = fin_des_caracteres_entiers(octets, taille);
  std::memcpy(console_debut_de_caractere, octets + entier, taille - entier);
  console_octets_en_attente = taille - entier;
  return ecrire_en_utf16(console, octets, entier);
}

// La console se lit en UTF-16 (ReadConsoleW) et se rend en UTF-8 : les
// lectures d'octets d'une console en page UTF-8 perdent les caractères non
// ASCII. Une ligne qui commence par Ctrl-Z est la fin de l'entrée, comme
// partout sous Windows.
char console_lue[3 * UNITES_CONSOLE + 4];
size_t console_lue_debut = 0, console_lue_fin = 0;
wchar_t console_demi_paire = 0;  // premier élément d'une paire de substitution
bool console_debut_de_ligne = true;
bool console_finie = false;

int lire_console(HANDLE console, void* octets, size_t taille, size_t& lus) {
  lus = 0;
  while (console_lue_debut == console_lue_fin) {
    if (console_finie) return 0;
    wchar_t large[UNITES_CONSOLE + 1];
    DWORD unites = 0;
    if (console_demi_paire != 0) {
      large[unites++] = console_demi_paire;
      console_demi_paire = 0;
    }
    DWORD recues = 0;
    if (!ReadConsoleW(console, large + unites, UNITES_CONSOLE, &recues, nullptr)) return derniere_erreur();
    // Rien de reçu : un Ctrl-C a interrompu la lecture, son gestionnaire
    // décide de la suite ; la lecture reprend.
    if (recues == 0) continue;
    unites += recues;
    if (console_debut_de_ligne && large[0] == 0x1A) {
      console_finie = true;
      return 0;
    }
    if (large[unites - 1] >= 0xD800 && large[unites - 1] <= 0xDBFF) console_demi_paire = large[--unites];
    if (unites == 0) continue;
    console_debut_de_ligne = large[unites - 1] == L'\n';
    const int convertis = WideCharToMultiByte(CP_UTF8, 0, large, static_cast<int>(unites), console_lue,
                                              sizeof console_lue, nullptr, nullptr);
    if (convertis == 0) return derniere_erreur();
    console_lue_debut = 0;
    console_lue_fin = static_cast<size_t>(convertis);
  }
  const size_t disponibles = console_lue_fin - console_lue_debut;
  lus = taille < disponibles ? taille : disponibles;
  std::memcpy(octets, console_lue + console_lue_debut, lus);
  console_lue_debut += lus;
  return 0;
}

// ---------------------------------------------------------------------------
// Ctrl-C, Ctrl-Break et fermeture de la console

int signaux_retenus = 0;      // SignauxDeFinRetenus vivants
bool signal_en_attente = false;  // arrivé pendant qu'ils étaient retenus

// Termine le processus comme Ctrl-C le fait, la console rétablie. Tous ses
// fils s'arrêtent là où ils sont : le fil principal, en pleine lecture, ne
// continue pas comme si l'entrée s'était finie (ExitProcess le laisse faire sous Wine).
[[noreturn]] void terminer_sur_signal_garde_tenue() {
  retablir_la_console_garde_tenue();
  TerminateProcess(GetCurrentProcess(), STATUS_CONTROL_C_EXIT);
  ExitProcess(STATUS_CONTROL_C_EXIT);
}

// Appelé par Windows dans un fil à lui. Hors des sauvegardes, termine le
// processus comme le gestionnaire par défaut, la console rétablie ; pendant,
// note le signal et attend : la fin des sauvegardes terminera le processus.
BOOL WINAPI reagir_au_controle(DWORD) {
  AcquireSRWLockExclusive(&garde_console);
  if (signaux_retenus == 0) terminer_sur_signal_garde_tenue();
  signal_en_attente = true;
  ReleaseSRWLockExclusive(&garde_console);
  Sleep(INFINITE);
  return TRUE;
}

}  // namespace

// ---------------------------------------------------------------------------

// Un Dossier tient la poignée du dossier, un Verrou celle du fichier verrou, en intptr_t.
struct AccesPlateforme {
  static intptr_t& valeur(Fichier& fichier) { return fichier.valeur_; }
  static HANDLE dossier(const Dossier& dossier) { return reinterpret_cast<HANDLE>(dossier.valeur_); }
  static void tenir(Dossier& dossier, HANDLE poignee) { dossier.valeur_ = reinterpret_cast<intptr_t>(poignee); }
  static HANDLE verrou(const Verrou& verrou) { return reinterpret_cast<HANDLE>(verrou.valeur_); }
  static void tenir(Verrou& verrou, HANDLE poignee) { verrou.valeur_ = reinterpret_cast<intptr_t>(poignee); }
  static uint32_t& deja_retenus(SignauxDeFinRetenus& retenus) { return retenus.deja_retenus_; }
};

static_assert(sizeof(HANDLE) == sizeof(intptr_t));

// ---------------------------------------------------------------------------
// Fichiers

namespace {

// Ferme le fichier à la place `valeur` et libère sa place ; rend 0 ou le
// numéro d'erreur de la fermeture. `valeur` vaut -1 ensuite.
int liberer_place(intptr_t& valeur) {
  if (valeur == -1) return 0;
  int numero_erreur = 0;
  if (place_tenue == valeur) place_tenue = -1;
  Ouvert* ouvert = ouvert_de({valeur});
  if (ouvert != nullptr) {
    if (ouvert->systeme != INVALID_HANDLE_VALUE && !CloseHandle(ouvert->systeme)) {
      numero_erreur = derniere_erreur();
    }
    *ouvert = Ouvert{};
  }
  valeur = -1;
  return numero_erreur;
}

}  // namespace

// À la destruction et à la reprise d'un autre, la fermeture se fait sans
// rien dire à personne : son échec n'a pas d'appelant pour l'entendre.
Fichier::~Fichier() { liberer_place(valeur_); }

void Fichier::prendre(Fichier& autre) {
  if (&autre == this) return;
  liberer_place(valeur_);
  valeur_ = autre.valeur_;
  autre.valeur_ = -1;
}

int fermer(Fichier& fichier) {
  intptr_t& valeur = AccesPlateforme::valeur(fichier);
  if (valeur == -1) return 0;
  AppelSysteme appel = appel_de(OPERATION_FERMER);
  appel.poignee = {valeur};
  // Une fermeture a lieu même quand l'observateur la fait échouer.
  const int refus = observer_avant(appel);
  const int numero_erreur = liberer_place(valeur);
  if (refus != 0) return refus;
  return observer_apres(appel, numero_erreur);
}

Poignee poignee_entree_standard() { return {PLACE_ENTREE}; }

Poignee poignee_sortie_standard() { return {PLACE_SORTIE}; }

// ---------------------------------------------------------------------------
// Processus

void preparer_le_processus() {
  static bool prepare = false;
  if (prepare) return;
  prepare = true;
  // Les octets tels quels : ni \r ajouté, ni \r retiré, ni arrêt à Ctrl-Z ;
  // un flux absent (programme lancé sans console) est laissé tel quel.
  for (FILE* flux : {stdin, stdout, stderr}) {
    if (_fileno(flux) >= 0) _setmode(_fileno(flux), _O_BINARY);
  }
  // Comme sous POSIX : la bibliothèque C de Windows garde la sortie d'erreur
  // en tampon quand elle n'est pas une console, et un message sans fin de
  // ligne paraîtrait après l'invite suivante.
  std::setvbuf(stderr, nullptr, _IONBF, 0);
  // Une console en UTF-8, celui des textes du programme, jusqu'à sa fin.
  if (est_une_console(GetStdHandle(STD_INPUT_HANDLE)) || est_une_console(GetStdHandle(STD_OUTPUT_HANDLE)) ||
      est_une_console(GetStdHandle(STD_ERROR_HANDLE))) {
    AcquireSRWLockExclusive(&garde_console);
    console_d_origine.page_entree = GetConsoleCP();
    console_d_origine.page_sortie = GetConsoleOutputCP();
    console_d_origine.pages_changees = true;
    SetConsoleCP(CP_UTF8);
    SetConsoleOutputCP(CP_UTF8);
    ReleaseSRWLockExclusive(&garde_console);
  }
  std::atexit(retablir_la_console);
  SetConsoleCtrlHandler(reagir_au_controle, TRUE);
}

void rendre_non_copiable() {
  // Windows n'a pas d'équivalent simple : rien.
}

void effacer_secret(void* octets, size_t taille) { SecureZeroMemory(octets, taille); }

void patienter(int32_t millisecondes) { Sleep(millisecondes > 0 ? static_cast<DWORD>(millisecondes) : 0); }

int tirer_au_hasard(void* octets, size_t taille) {
  auto* destination = static_cast<unsigned char*>(octets);
  while (taille > 0) {
    const ULONG morceau = static_cast<ULONG>(taille < BLOC_SYSTEME_MAX ? taille : BLOC_SYSTEME_MAX);
    if (!BCRYPT_SUCCESS(BCryptGenRandom(nullptr, destination, morceau, BCRYPT_USE_SYSTEM_PREFERRED_RNG))) {
      return EIO;
    }
    destination += morceau;
    taille -= morceau;
  }
  return 0;
}

void adopter_la_langue_du_systeme() {
  // Les textes du système sont ceux de texte_d_erreur, ceux de la locale "C"
  // sous POSIX, quelle que soit la langue de Windows : rien à prendre.
}

int64_t instant_ms() { return static_cast<int64_t>(GetTickCount64()); }

const char* texte_d_erreur(int numero_erreur) {
  // Les textes de la bibliothèque C de GNU, ceux du programme sous POSIX : la
  // bibliothèque C de Windows en a d'autres pour certains (« Not enough
  // space », « Resource device »...), et aucun pour ETIMEDOUT ou ELOOP.
  switch (numero_erreur) {
    case 0: return "Success";
    case EPERM: return "Operation not permitted";
    case ENOENT: return "No such file or directory";
    case EINTR: return "Interrupted system call";
    case EIO: return "Input/output error";
    case ENXIO: return "No such device or address";
    case EBADF: return "Bad file descriptor";
    case EAGAIN: return "Resource temporarily unavailable";
    case ENOMEM: return "Cannot allocate memory";
    case EACCES: return "Permission denied";
    case EBUSY: return "Device or resource busy";
    case EEXIST: return "File exists";
    case EXDEV: return "Invalid cross-device link";
    case ENODEV: return "No such device";
    case ENOTDIR: return "Not a directory";
    case EISDIR: return "Is a directory";
    case EINVAL: return "Invalid argument";
    case ENFILE: return "Too many open files in system";
    case EMFILE: return "Too many open files";
    case ENOTTY: return "Inappropriate ioctl for device";
    case EFBIG: return "File too large";
    case ENOSPC: return "No space left on device";
    case ESPIPE: return "Illegal seek";
    case EROFS: return "Read-only file system";
    case EPIPE: return "Broken pipe";
    case ERANGE: return "Numerical result out of range";
    case ENAMETOOLONG: return "File name too long";
    case ENOLCK: return "No locks available";
    case ENOSYS: return "Function not implemented";
    case ENOTEMPTY: return "Directory not empty";
    case EILSEQ: return "Invalid or incomplete multibyte or wide character";
    case ELOOP: return "Too many levels of symbolic links";
    case ENOTSUP: return "Operation not supported";
    case ETIMEDOUT: return "Connection timed out";
    default: {
      static char inconnue[32];
      std::snprintf(inconnue, sizeof inconnue, "Unknown error %d", numero_erreur);
      return inconnue;
    }
  }
}

// ---------------------------------------------------------------------------
// État d'un fichier

int etat_du_chemin(const char* chemin, EtatFichier& etat) {
  relacher_le_fichier_tenu();
  const AppelSysteme appel = appel_de(OPERATION_ETAT_DU_CHEMIN, chemin);
  if (const int refus = observer_avant(appel)) return refus;
  wchar_t large[LONGUEUR_CHEMIN_MAX];
  int numero_erreur;
  const HANDLE poignee = ouvrir_pour_ses_attributs(chemin, large, numero_erreur);
  if (poignee == INVALID_HANDLE_VALUE) return observer_apres(appel, numero_erreur);
  const DWORD code = lire_etat(poignee, etat);
  CloseHandle(poignee);
  return observer_apres(appel, numero_de(code));
}

int lire_lien(const char* chemin, char* cible, size_t capacite, int64_t& longueur) {
  relacher_le_fichier_tenu();
  longueur = -1;
  const AppelSysteme appel = appel_de(OPERATION_LIRE_LIEN, chemin);
  if (const int refus = observer_avant(appel)) return refus;
  // Les liens de Windows sont suivis par le système à l'ouverture, et un
  // remplacement remplace le lien lui-même : la couche n'en montre aucun.
  (void)cible;
  (void)capacite;
  wchar_t large[LONGUEUR_CHEMIN_MAX];
  if (const int numero_erreur = chemin_large(chemin, large)) return observer_apres(appel, numero_erreur);
  // Seule l'absence se dit ; un fichier spécial dont Windows ne sait pas
  // lire les attributs n'est pas un lien pour autant.
  if (GetFileAttributesW(large) == INVALID_FILE_ATTRIBUTES) {
    const DWORD code = GetLastError();
    if (code == ERROR_FILE_NOT_FOUND || code == ERROR_PATH_NOT_FOUND) return observer_apres(appel, ENOENT);
  }
  return observer_apres(appel, 0);
}

// ---------------------------------------------------------------------------
// Lecture et écriture

int ouvrir_en_lecture(const char* chemin, Fichier& fichier, EtatFichier& etat) {
  liberer_place(AccesPlateforme::valeur(fichier));
  relacher_le_fichier_tenu();
  AppelSysteme appel = appel_de(OPERATION_OUVRIR_EN_LECTURE, chemin);
  if (const int refus = observer_avant(appel)) return refus;
  const intptr_t place = place_libre();
  if (place < 0) return observer_apres(appel, EMFILE);
  Ouvert& ouvert = ouverts[place];
  if (const int numero_erreur = chemin_large(chemin, ouvert.chemin)) return observer_apres(appel, numero_erreur);
  // FILE_FLAG_BACKUP_SEMANTICS : un dossier s'ouvre aussi, et l'état le dit.
  DWORD code;
  const HANDLE poignee = ouvrir_systeme(ouvert.chemin, GENERIC_READ, PARTAGE_TOTAL, OPEN_EXISTING,
                                        FILE_FLAG_BACKUP_SEMANTICS, code);
  if (poignee == INVALID_HANDLE_VALUE) return observer_apres(appel, numero_pour_chemin(code, ouvert.chemin));
  code = lire_etat(poignee, etat);
  if (code != ERROR_SUCCESS) {
    CloseHandle(poignee);
    return observer_apres(appel, numero_de(code));
  }
  ouvert.pris = true;
  ouvert.position = 0;
  ouvert.systeme = poignee;
  if (etat.genre == GENRE_ORDINAIRE) {
    ouvert.par_chemin = true;
    ouvert.identite = etat.identite;
    place_tenue = place;
  }
  AccesPlateforme::valeur(fichier) = place;
  appel.poignee = {place};
  return observer_apres(appel, 0);
}

int lire(Poignee source, int64_t position, void* octets, size_t taille, size_t& lus) {
  lus = 0;
  AppelSysteme appel = appel_de(OPERATION_LIRE);
  appel.poignee = source;
  appel.position = position;
  appel.taille = static_cast<int64_t>(taille);
  if (const int refus = observer_avant(appel)) return refus;
  relacher_le_fichier_tenu(source.valeur);
  Ouvert* ouvert = ouvert_de(source);
  if (ouvert == nullptr) return observer_apres(appel, EBADF);
  if (ouvert->par_chemin) {
    if (const int numero_erreur = tenir_pour_lire(source.valeur)) return observer_apres(appel, numero_erreur);
    const int64_t depuis = position == POSITION_COURANTE ? ouvert->position : position;
    const int numero_erreur = lire_systeme(ouvert->systeme, depuis, octets, taille, lus);
    if (position == POSITION_COURANTE) ouvert->position += static_cast<int64_t>(lus);
    // Lu jusqu'au bout : relâché tout de suite, sans attendre l'opération suivante.
    if (numero_erreur != 0 || lus == 0 || depuis + static_cast<int64_t>(lus) >= ouvert->identite.taille) {
      relacher_le_fichier_tenu();
    }
    return observer_apres(appel, numero_erreur);
  }
  if (est_une_console(ouvert->systeme)) return observer_apres(appel, lire_console(ouvert->systeme, octets, taille, lus));
  return observer_apres(appel, lire_systeme(ouvert->systeme, position, octets, taille, lus));
}

int attendre_lecture(Poignee source) {
  relacher_le_fichier_tenu();
  AppelSysteme appel = appel_de(OPERATION_ATTENDRE_LECTURE);
  appel.poignee = source;
  if (const int refus = observer_avant(appel)) return refus;
  // Les tubes anonymes et la console de Windows ne sont jamais non
  // bloquants : la lecture attend d'elle-même.
  return observer_apres(appel, ouvert_de(source) != nullptr ? 0 : EBADF);
}

int ecrire_tout(Poignee destination, const void* octets, size_t taille) {
  relacher_le_fichier_tenu();
  AppelSysteme appel = appel_de(OPERATION_ECRIRE);
  appel.poignee = destination;
  appel.taille = static_cast<int64_t>(taille);
  if (const int refus = observer_avant(appel)) return refus;
  Ouvert* ouvert = ouvert_de(destination);
  if (ouvert == nullptr || ouvert->par_chemin) return observer_apres(appel, EBADF);
  const char* texte = static_cast<const char*>(octets);
  if (est_une_console(ouvert->systeme)) return observer_apres(appel, ecrire_console(ouvert->systeme, texte, taille));
  return observer_apres(appel, ecrire_systeme(ouvert->systeme, texte, taille));
}

int copier_plage(Poignee source, int64_t debut, int64_t fin, Poignee destination) {
  AppelSysteme appel = appel_de(OPERATION_COPIER);
  appel.poignee = destination;
  appel.source = source;
  appel.position = debut;
  appel.taille = fin - debut;
  if (const int refus = observer_avant(appel)) return refus;
  relacher_le_fichier_tenu(source.valeur);
  Ouvert* depuis = ouvert_de(source);
  Ouvert* vers = ouvert_de(destination);
  if (depuis == nullptr || vers == nullptr || vers->par_chemin) return observer_apres(appel, EBADF);
  int numero_erreur = depuis->par_chemin ? tenir_pour_lire(source.valeur) : 0;
  if (numero_erreur != 0) return observer_apres(appel, numero_erreur);
  const HANDLE lu = depuis->systeme;
  static char bloc[1 << 16];
  for (int64_t position = debut; position < fin && numero_erreur == 0;) {
    const int64_t reste = fin - position;
    size_t lus = 0;
    numero_erreur = lire_systeme(lu, position, bloc, reste < static_cast<int64_t>(sizeof bloc) ? static_cast<size_t>(reste) : sizeof bloc, lus);
    // Un fichier raccourci depuis sa lecture : la copie s'arrête là.
    if (numero_erreur != 0 || lus == 0) break;
    numero_erreur = ecrire_systeme(vers->systeme, bloc, lus);
    position += static_cast<int64_t>(lus);
  }
  relacher_le_fichier_tenu();
  return observer_apres(appel, numero_erreur);
}

int creer_exclusif(const char* chemin, Fichier& fichier, uint32_t droits) {
  relacher_le_fichier_tenu();
  liberer_place(AccesPlateforme::valeur(fichier));
  AppelSysteme appel = appel_de(OPERATION_CREER, chemin);
  if (const int refus = observer_avant(appel)) return refus;
  const intptr_t place = place_libre();
  if (place < 0) return observer_apres(appel, EMFILE);
  Ouvert& ouvert = ouverts[place];
  if (const int numero_erreur = chemin_large(chemin, ouvert.chemin)) return observer_apres(appel, numero_erreur);
  // Des droits sans groupe ni autres (0600) : le fichier n'est ouvert qu'à
  // l'utilisateur, dès sa création ; sinon il reçoit ceux que le dossier lègue.
  DWORD code = ERROR_SUCCESS;
  DescripteurPrive prive;
  SECURITY_ATTRIBUTES securite{sizeof securite, &prive.descripteur, FALSE};
  const bool privee = (droits & 077) == 0;
  if (privee && (code = preparer_descripteur_prive(prive)) != ERROR_SUCCESS) {
    return observer_apres(appel, numero_de(code));
  }
  const HANDLE poignee = ouvrir_systeme(ouvert.chemin, GENERIC_WRITE, PARTAGE_TOTAL, CREATE_NEW,
                                        FILE_ATTRIBUTE_NORMAL, code, privee ? &securite : nullptr);
  if (poignee == INVALID_HANDLE_VALUE) return observer_apres(appel, numero_de(code));
  ouvert.pris = true;
  ouvert.systeme = poignee;
  AccesPlateforme::valeur(fichier) = place;
  appel.poignee = {place};
  return observer_apres(appel, 0);
}

int changer_droits(Poignee fichier, uint32_t) {
  relacher_le_fichier_tenu();
  AppelSysteme appel = appel_de(OPERATION_CHANGER_DROITS);
  appel.poignee = fichier;
  if (const int refus = observer_avant(appel)) return refus;
  // Les droits d'un fichier nouveau sont ceux que le dossier lègue.
  return observer_apres(appel, 0);
}

int changer_proprietaire(Poignee fichier, uint32_t, uint32_t) {
  relacher_le_fichier_tenu();
  AppelSysteme appel = appel_de(OPERATION_CHANGER_PROPRIETAIRE);
  appel.poignee = fichier;
  if (const int refus = observer_avant(appel)) return refus;
  return observer_apres(appel, 0);
}

int forcer(Poignee fichier) {
  relacher_le_fichier_tenu();
  AppelSysteme appel = appel_de(OPERATION_FORCER);
  appel.poignee = fichier;
  if (const int refus = observer_avant(appel)) return refus;
  Ouvert* ouvert = ouvert_de(fichier);
  if (ouvert == nullptr || ouvert->par_chemin) return observer_apres(appel, EBADF);
  return observer_apres(appel, FlushFileBuffers(ouvert->systeme) ? 0 : derniere_erreur());
}

int remplacer(const char* source, const char* cible) {
  relacher_le_fichier_tenu();
  AppelSysteme appel = appel_de(OPERATION_REMPLACER, source);
  appel.autre_chemin = cible;
  if (const int refus = observer_avant(appel)) return refus;
  wchar_t large_source[LONGUEUR_CHEMIN_MAX], large_cible[LONGUEUR_CHEMIN_MAX];
  if (const int numero_erreur = chemin_large(source, large_source)) return observer_apres(appel, numero_erreur);
  if (const int numero_erreur = chemin_large(cible, large_cible)) return observer_apres(appel, numero_erreur);
  // Le renommage d'un seul coup de NTFS, écrit sur le disque avant le retour.
  const ULONGLONG debut = GetTickCount64();
  DWORD pause = 1;
  for (;;) {
    if (MoveFileExW(large_source, large_cible, MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
      return observer_apres(appel, 0);
    }
    const DWORD code = GetLastError();
    // Windows dit « accès refusé » pour une cible qu'un autre processus tient
    // ouverte : elle se réessaie, sauf un dossier ou un fichier en lecture seule.
    const DWORD attributs = GetFileAttributesW(large_cible);
    const bool cible_fixe = attributs != INVALID_FILE_ATTRIBUTES &&
                            (attributs & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_READONLY)) != 0;
    const bool tenue = refus_de_partage(code) || (code == ERROR_ACCESS_DENIED && !cible_fixe);
    if (!tenue || GetTickCount64() - debut >= ATTENTE_PARTAGE_MS) {
      return observer_apres(appel, numero_pour_chemin(code, large_cible));
    }
    attendre_un_peu(pause);
  }
}

int effacer(const char* chemin) {
  relacher_le_fichier_tenu();
  const AppelSysteme appel = appel_de(OPERATION_EFFACER, chemin);
  if (const int refus = observer_avant(appel)) return refus;
  wchar_t large[LONGUEUR_CHEMIN_MAX];
  if (const int numero_erreur = chemin_large(chemin, large)) return observer_apres(appel, numero_erreur);
  const ULONGLONG debut = GetTickCount64();
  DWORD pause = 1;
  while (!DeleteFileW(large)) {
    const DWORD code = GetLastError();
    if (!refus_de_partage(code) || GetTickCount64() - debut >= ATTENTE_PARTAGE_MS) {
      return observer_apres(appel, numero_pour_chemin(code, large));
    }
    attendre_un_peu(pause);
  }
  return observer_apres(appel, 0);
}

int creer_dossier(const char* chemin) {
  relacher_le_fichier_tenu();
  const AppelSysteme appel = appel_de(OPERATION_CREER_DOSSIER, chemin);
  if (const int refus = observer_avant(appel)) return refus;
  wchar_t large[LONGUEUR_CHEMIN_MAX];
  if (const int numero_erreur = chemin_large(chemin, large)) return observer_apres(appel, numero_erreur);
  return observer_apres(appel, CreateDirectoryW(large, nullptr) ? 0 : derniere_erreur());
}

// ---------------------------------------------------------------------------
// Dossiers et verrou

Dossier::~Dossier() { fermer(*this); }

int ouvrir_dossier(const char* chemin, Dossier& dossier) {
  relacher_le_fichier_tenu();
  fermer(dossier);
  const AppelSysteme appel = appel_de(OPERATION_OUVRIR_DOSSIER, chemin);
  if (const int refus = observer_avant(appel)) return refus;
  wchar_t large[LONGUEUR_CHEMIN_MAX];
  int numero_erreur;
  const HANDLE poignee = ouvrir_pour_ses_attributs(chemin, large, numero_erreur);
  if (poignee == INVALID_HANDLE_VALUE) return observer_apres(appel, numero_erreur);
  DWORD code;
  EtatFichier etat;
  code = lire_etat(poignee, etat);
  if (code != ERROR_SUCCESS || etat.genre != GENRE_DOSSIER) {
    CloseHandle(poignee);
    return observer_apres(appel, code != ERROR_SUCCESS ? numero_de(code) : ENOTDIR);
  }
  AccesPlateforme::tenir(dossier, poignee);
  return observer_apres(appel, 0);
}

int chemin_canonique(const char* chemin, char* canonique, size_t capacite) {
  relacher_le_fichier_tenu();
  const AppelSysteme appel = appel_de(OPERATION_CHEMIN_CANONIQUE, chemin);
  if (const int refus = observer_avant(appel)) return refus;
  wchar_t large[LONGUEUR_CHEMIN_MAX];
  int numero_erreur;
  const HANDLE poignee = ouvrir_pour_ses_attributs(chemin, large, numero_erreur);
  if (poignee == INVALID_HANDLE_VALUE) return observer_apres(appel, numero_erreur);
  // Le chemin du dossier ouvert lui-même, liens résolus : « \\?\C:\... » ou
  // « \\?\UNC\serveur\partage\... », rendu sous sa forme ordinaire.
  wchar_t final[LONGUEUR_CHEMIN_MAX];
  const DWORD unites = GetFinalPathNameByHandleW(poignee, final, LONGUEUR_CHEMIN_MAX, FILE_NAME_NORMALIZED);
  const DWORD code = unites == 0 ? GetLastError() : ERROR_SUCCESS;
  CloseHandle(poignee);
  if (unites == 0) return observer_apres(appel, numero_de(code));
  if (unites >= LONGUEUR_CHEMIN_MAX) return observer_apres(appel, ENAMETOOLONG);
  const wchar_t* debut = final;
  if (std::wcsncmp(debut, L"\\\\?\\UNC\\", 8) == 0) {
    debut += 6;
    final[6] = L'\\';  // « \\serveur\partage\... »
  } else if (std::wcsncmp(debut, L"\\\\?\\", 4) == 0) {
    debut += 4;
  }
  const int octets = WideCharToMultiByte(CP_UTF8, 0, debut, -1, canonique, static_cast<int>(capacite),
                                         nullptr, nullptr);
  if (octets == 0) {
    return observer_apres(appel, GetLastError() == ERROR_INSUFFICIENT_BUFFER ? ENAMETOOLONG : EINVAL);
  }
  return observer_apres(appel, 0);
}

int identite_du_dossier(const Dossier& dossier, Identite& identite) {
  relacher_le_fichier_tenu();
  const AppelSysteme appel = appel_de(OPERATION_IDENTITE_DU_DOSSIER);
  if (const int refus = observer_avant(appel)) return refus;
  BY_HANDLE_FILE_INFORMATION infos;
  if (!GetFileInformationByHandle(AccesPlateforme::dossier(dossier), &infos)) {
    return observer_apres(appel, derniere_erreur());
  }
  identite = Identite{};
  identite.dispositif = infos.dwVolumeSerialNumber;
  identite.inode = (static_cast<uint64_t>(infos.nFileIndexHigh) << 32) | infos.nFileIndexLow;
  return observer_apres(appel, 0);
}

namespace {

// Ouvre (OPEN_EXISTING) ou crée (CREATE_NEW) le fichier verrou `chemin`, pour
// ouvrir_verrou et creer_verrou : lu seulement (LockFileEx n'en demande pas
// plus), caché quand il est créé, sans partage de suppression (personne ne
// l'efface tant qu'il est tenu). Rend 0 ou le numéro d'erreur.
int ouvrir_fichier_verrou(const char* chemin, DWORD disposition, Verrou& verrou, Identite& identite) {
  wchar_t large[LONGUEUR_CHEMIN_MAX];
  if (const int numero_erreur = chemin_large(chemin, large); numero_erreur != 0) return numero_erreur;
  DWORD code;
  const HANDLE poignee = ouvrir_systeme(large, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, disposition,
                                        FILE_ATTRIBUTE_HIDDEN, code);
  if (poignee == INVALID_HANDLE_VALUE) return numero_pour_chemin(code, large);
  EtatFichier etat;
  code = lire_etat(poignee, etat);
  if (code != ERROR_SUCCESS || etat.genre != GENRE_ORDINAIRE) {
    CloseHandle(poignee);
    return code != ERROR_SUCCESS ? numero_de(code) : etat.genre == GENRE_DOSSIER ? EISDIR : EINVAL;
  }
  identite = etat.identite;
  AccesPlateforme::tenir(verrou, poignee);
  return 0;
}

}  // namespace

Verrou::~Verrou() { fermer(*this); }

int ouvrir_verrou(const char* chemin, Verrou& verrou, Identite& identite) {
  relacher_le_fichier_tenu();
  fermer(verrou);
  const AppelSysteme appel = appel_de(OPERATION_OUVRIR_VERROU, chemin);
  if (const int refus = observer_avant(appel)) return refus;
  return observer_apres(appel, ouvrir_fichier_verrou(chemin, OPEN_EXISTING, verrou, identite));
}

int creer_verrou(const char* chemin, Verrou& verrou, Identite& identite) {
  relacher_le_fichier_tenu();
  fermer(verrou);
  const AppelSysteme appel = appel_de(OPERATION_CREER_VERROU, chemin);
  if (const int refus = observer_avant(appel)) return refus;
  return observer_apres(appel, ouvrir_fichier_verrou(chemin, CREATE_NEW, verrou, identite));
}

int verrouiller(Verrou& tenu, int32_t attente_max_ms) {
  relacher_le_fichier_tenu();
  const AppelSysteme appel = appel_de(OPERATION_VERROUILLER);
  if (const int refus = observer_avant(appel)) return refus;
  const HANDLE verrou = AccesPlateforme::verrou(tenu);
  if (verrou == INVALID_HANDLE_VALUE) return observer_apres(appel, EBADF);
  // Sans limite, l'attente est celle du système, qui donne le verrou au
  // premier qui l'attend.
  if (attente_max_ms == ATTENTE_SANS_FIN) {
    OVERLAPPED premier_octet{};
    return observer_apres(appel, LockFileEx(verrou, LOCKFILE_EXCLUSIVE_LOCK, 0, 1, 0, &premier_octet)
                                     ? 0
                                     : derniere_erreur());
  }
  // Bornée, elle se fait ici, par essais : une demande de verrou en attente
  // dans le système ne s'annule pas partout (Wine la dit accordée).
  const ULONGLONG debut = GetTickCount64();
  DWORD pause = 1;
  for (;;) {
    OVERLAPPED premier_octet{};
    if (LockFileEx(verrou, LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY, 0, 1, 0, &premier_octet)) {
      return observer_apres(appel, 0);
    }
    const DWORD code = GetLastError();
    if (code != ERROR_LOCK_VIOLATION && code != ERROR_IO_PENDING) return observer_apres(appel, numero_de(code));
    if (GetTickCount64() - debut >= static_cast<ULONGLONG>(attente_max_ms)) {
      return observer_apres(appel, ETIMEDOUT);
    }
    attendre_un_peu(pause);
  }
}

int forcer_dossier(const Dossier& dossier) {
  relacher_le_fichier_tenu();
  const AppelSysteme appel = appel_de(OPERATION_FORCER_DOSSIER);
  if (const int refus = observer_avant(appel)) return refus;
  // MOVEFILE_WRITE_THROUGH a déjà mis le renommage sur le disque ; Windows ne
  // sait pas forcer un dossier.
  return observer_apres(appel, AccesPlateforme::dossier(dossier) != INVALID_HANDLE_VALUE ? 0 : EBADF);
}

void fermer(Dossier& dossier) {
  const HANDLE poignee = AccesPlateforme::dossier(dossier);
  if (poignee != INVALID_HANDLE_VALUE) CloseHandle(poignee);
  AccesPlateforme::tenir(dossier, INVALID_HANDLE_VALUE);
}

void fermer(Verrou& tenu) {
  const HANDLE verrou = AccesPlateforme::verrou(tenu);
  if (verrou == INVALID_HANDLE_VALUE) return;
  // Lâché d'abord : la fermeture seule le lâche « selon les ressources du système ».
  OVERLAPPED premier_octet{};
  UnlockFileEx(verrou, 0, 1, 0, &premier_octet);
  CloseHandle(verrou);
  AccesPlateforme::tenir(tenu, INVALID_HANDLE_VALUE);
}

// ---------------------------------------------------------------------------
// Signaux de fin

SignauxDeFinRetenus::SignauxDeFinRetenus() {
  AcquireSRWLockExclusive(&garde_console);
  AccesPlateforme::deja_retenus(*this) = signaux_retenus > 0 ? 1 : 0;
  ++signaux_retenus;
  ReleaseSRWLockExclusive(&garde_console);
}

SignauxDeFinRetenus::~SignauxDeFinRetenus() {
  AcquireSRWLockExclusive(&garde_console);
  --signaux_retenus;
  // Comme un signal débloqué sous POSIX : il termine le processus ici.
  if (signaux_retenus == 0 && signal_en_attente) terminer_sur_signal_garde_tenue();
  ReleaseSRWLockExclusive(&garde_console);
}

// ---------------------------------------------------------------------------
// Terminal

bool est_un_terminal(Poignee flux) {
  // La console elle-même, interrogée : _isatty est vrai aussi pour NUL.
  const Ouvert* ouvert = ouvert_de(flux);
  return ouvert != nullptr && !ouvert->par_chemin && est_une_console(ouvert->systeme);
}

EchoCoupe::EchoCoupe(Poignee flux) {
  const Ouvert* ouvert = ouvert_de(flux);
  DWORD mode;
  if (ouvert == nullptr || ouvert->par_chemin || !GetConsoleMode(ouvert->systeme, &mode)) return;
  AcquireSRWLockExclusive(&garde_console);
  if (!console_d_origine.echo_coupe &&
      SetConsoleMode(ouvert->systeme, (mode | ENABLE_LINE_INPUT) & ~static_cast<DWORD>(ENABLE_ECHO_INPUT))) {
    console_d_origine.echo_coupe = true;
    console_d_origine.entree_sans_echo = ouvert->systeme;
    console_d_origine.mode_avec_echo = mode;
    coupe_ = true;
  }
  ReleaseSRWLockExclusive(&garde_console);
}

EchoCoupe::~EchoCoupe() {
  if (!coupe_) return;
  AcquireSRWLockExclusive(&garde_console);
  if (console_d_origine.echo_coupe) {
    SetConsoleMode(console_d_origine.entree_sans_echo, console_d_origine.mode_avec_echo);
    console_d_origine.echo_coupe = false;
  }
  ReleaseSRWLockExclusive(&garde_console);
}
