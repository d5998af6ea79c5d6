// Couche du système pour Windows, par l'API Win32 : fichiers, verrou des
// sauvegardes, processus ; la console est dans console_windows.cpp.
//
// Les choix propres à Windows, que le reste du programme ne voit pas :
// - Windows refuse de remplacer un fichier que quelqu'un tient ouvert. Ce qui
//   le garantit est la règle de donnees/, la même sur tous les systèmes :
//   chaque fichier de données est fermé après son chargement, et le fichier
//   relu sous le verrou l'est avant le renommage. La couche n'y ajoute rien :
//   la poignée d'un fichier reste ouverte jusqu'à ce que le programme le
//   ferme. Un fichier ordinaire ouvert en lecture y est lu à la position que
//   tient la couche, comme pread et read sous POSIX.
// - Le verrou des sauvegardes est un verrou d'octet (LockFileEx) sur le
//   fichier verrou du dossier (plateforme.h), le même que sous POSIX. Il vaut
//   pour tous les processus de la machine, quel que soit leur utilisateur, et
//   pour ceux d'une autre machine qui partage le dossier ; il tombe quand son
//   processus meurt.
// - Un remplacement, une ouverture ou un effacement refusés parce qu'un autre
//   processus tient le fichier (un lecteur, un antivirus, l'indexation) sont
//   réessayés selon le budget REPRISE_FICHIER_TENU (reessayer_tant_que_tenu) ;
//   passé ce délai, le fichier est dit occupé (EBUSY).
// - Fichiers et tubes passent tels quels, octet pour octet ; la console est
//   convertie depuis et vers l'UTF-8 du programme (console_windows.cpp).
// - Chaque opération passe par observee (plateforme/commun.h), comme sous POSIX.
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

#include "plateforme/commun.h"
#include "plateforme/commun_windows.h"
#include "plateforme/reprise.h"

using namespace couche_windows;

namespace {

// Fichiers ouverts à la fois par la couche, flux standard compris.
constexpr int FICHIERS_MAX = 16;
constexpr intptr_t PLACE_ENTREE = 0;
constexpr intptr_t PLACE_SORTIE = 1;
constexpr intptr_t PLACE_ERREUR = 2;

constexpr DWORD PARTAGE_TOTAL = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;

// Une lecture ou une écriture Win32 prend au plus un DWORD d'octets.
constexpr size_t BLOC_SYSTEME_MAX = size_t{1} << 30;

}  // namespace

// ---------------------------------------------------------------------------
// Erreurs

int couche_windows::numero_de(DWORD code) {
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
    // Un fichier qu'un autre programme tient encore, passé l'attente : occupé.
    case ERROR_SHARING_VIOLATION:
    case ERROR_LOCK_VIOLATION:
      return EBUSY;
    case ERROR_ACCESS_DENIED:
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

int couche_windows::derniere_erreur() { return numero_de(GetLastError()); }

namespace {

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
// Poignées du système

// Une poignée Win32 possédée, fermée à la destruction à moins d'avoir été
// lâchée : aucun chemin d'erreur n'a à la fermer lui-même.
class PoigneeSysteme {
 public:
  PoigneeSysteme() = default;
  explicit PoigneeSysteme(HANDLE poignee) : poignee_(poignee) {}
  ~PoigneeSysteme() {
    if (valide()) CloseHandle(poignee_);
  }
  PoigneeSysteme(const PoigneeSysteme&) = delete;
  PoigneeSysteme& operator=(const PoigneeSysteme&) = delete;

  bool valide() const { return poignee_ != INVALID_HANDLE_VALUE && poignee_ != nullptr; }
  HANDLE get() const { return poignee_; }
  // Rend la poignée, que l'appelant possède désormais.
  HANDLE lacher() {
    const HANDLE poignee = poignee_;
    poignee_ = INVALID_HANDLE_VALUE;
    return poignee;
  }

 private:
  HANDLE poignee_ = INVALID_HANDLE_VALUE;
};

// La poignée d'un Dossier (le dossier) et celle d'un Verrou (le fichier verrou).
static_assert(sizeof(HANDLE) == sizeof(intptr_t));
HANDLE poignee_du_dossier(const Dossier& dossier) {
  return reinterpret_cast<HANDLE>(AccesPlateforme::valeur(dossier));
}
void tenir(Dossier& dossier, HANDLE poignee) { AccesPlateforme::valeur(dossier) = reinterpret_cast<intptr_t>(poignee); }
HANDLE poignee_du_verrou(const Verrou& verrou) { return reinterpret_cast<HANDLE>(AccesPlateforme::valeur(verrou)); }
void tenir(Verrou& verrou, HANDLE poignee) { AccesPlateforme::valeur(verrou) = reinterpret_cast<intptr_t>(poignee); }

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

// Un fichier que tient un autre processus : ce qui se réessaie.
bool refus_de_partage(DWORD code) {
  return code == ERROR_SHARING_VIOLATION || code == ERROR_LOCK_VIOLATION;
}

// Fait `essai`, qui rend ERROR_SUCCESS ou l'erreur Win32, et le refait selon
// le budget REPRISE_FICHIER_TENU (plateforme/reprise.h) tant que `tenu` dit
// l'erreur due à un autre processus qui tient le fichier. Rend ERROR_SUCCESS,
// l'erreur d'un refus qui ne se réessaie pas, ou ERROR_SHARING_VIOLATION
// quand le fichier est resté tenu (ce que numero_de dit EBUSY).
template <typename Essai, typename Tenu>
DWORD reessayer_tant_que_tenu(Essai essai, Tenu tenu) {
  Reprise reprise = commencer_reprise(REPRISE_FICHIER_TENU);
  for (;;) {
    const DWORD code = essai();
    if (code == ERROR_SUCCESS || !tenu(code)) return code;
    if (!reprendre(reprise)) return ERROR_SHARING_VIOLATION;
  }
}

template <typename Essai>
DWORD reessayer_tant_que_tenu(Essai essai) {
  return reessayer_tant_que_tenu(essai, refus_de_partage);
}

// Ouvre `chemin` par CreateFileW, réessayé tant qu'un autre processus le
// tient. Renvoie la poignée, ou INVALID_HANDLE_VALUE avec l'erreur Win32 dans `code`.
HANDLE ouvrir_systeme(const wchar_t* chemin, DWORD acces, DWORD partage, DWORD disposition,
                      DWORD attributs, DWORD& code, SECURITY_ATTRIBUTES* securite = nullptr) {
  HANDLE poignee = INVALID_HANDLE_VALUE;
  code = reessayer_tant_que_tenu([&] {
    poignee = CreateFileW(chemin, acces, partage, securite, disposition, attributs, nullptr);
    return poignee != INVALID_HANDLE_VALUE ? ERROR_SUCCESS : GetLastError();
  });
  return poignee;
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
  HANDLE ouvert;
  if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &ouvert)) return GetLastError();
  const PoigneeSysteme jeton(ouvert);
  DWORD taille = 0;
  if (!GetTokenInformation(jeton.get(), TokenUser, prive.utilisateur, sizeof prive.utilisateur, &taille)) {
    return GetLastError();
  }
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
  etat.liens = infos.nNumberOfLinks;
  return ERROR_SUCCESS;
}

// ---------------------------------------------------------------------------
// Fichiers ouverts : la valeur d'une Poignee est leur place dans cette table.

struct Ouvert {
  bool pris = false;
  HANDLE systeme = INVALID_HANDLE_VALUE;
  // Fichier ordinaire ouvert en lecture : lu à `position`, que seules les
  // lectures à la position courante avancent (une lecture à une position
  // donnée ne la déplace pas, comme pread), et jamais écrit.
  bool en_lecture = false;
  int64_t position = 0;  // position courante de ses lectures
};

Ouvert ouverts[FICHIERS_MAX];

// Le fichier d'une poignée, ou nullptr. Les flux standard sont demandés au
// système à chaque fois : ce sont ceux du moment.
Ouvert* ouvert_de(Poignee poignee) {
  if (poignee.valeur >= PLACE_ENTREE && poignee.valeur <= PLACE_ERREUR) {
    constexpr DWORD FLUX[] = {STD_INPUT_HANDLE, STD_OUTPUT_HANDLE, STD_ERROR_HANDLE};
    Ouvert& flux = ouverts[poignee.valeur];
    flux.pris = true;
    flux.systeme = GetStdHandle(FLUX[poignee.valeur]);
    return &flux;
  }
  if (poignee.valeur < 0 || poignee.valeur >= FICHIERS_MAX || !ouverts[poignee.valeur].pris) {
    return nullptr;
  }
  return &ouverts[poignee.valeur];
}

// Une place libre, hors flux standard, ou -1.
intptr_t place_libre() {
  for (intptr_t place = PLACE_ERREUR + 1; place < FICHIERS_MAX; ++place) {
    if (!ouverts[place].pris) return place;
  }
  return -1;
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

}  // namespace

// ---------------------------------------------------------------------------
// Fichiers

// Ferme le fichier à la place `valeur` et libère sa place.
int liberer_fichier(intptr_t& valeur) {
  if (valeur == -1) return 0;
  int numero_erreur = 0;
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

HANDLE couche_windows::systeme_de(Poignee poignee) {
  const Ouvert* ouvert = ouvert_de(poignee);
  return ouvert != nullptr && !ouvert->en_lecture ? ouvert->systeme : INVALID_HANDLE_VALUE;
}

Poignee poignee_entree_standard() { return {PLACE_ENTREE}; }

Poignee poignee_sortie_standard() { return {PLACE_SORTIE}; }

Poignee poignee_erreur_standard() { return {PLACE_ERREUR}; }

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
  preparer_la_console();
  // Le comptoir ouvert, vu de l'installeur (NSIS.template.in le cherche
  // sous le même nom) : tenu, jamais fermé, il tombe avec le processus, même
  // tué. Dans l'espace de la session (Local\) : le programme est installé
  // pour un seul utilisateur, et seuls ses comptoirs tiennent son
  // boutique.exe ; un objet Global\ d'un autre compte bloquerait le sien.
  // Un échec ne change rien à la session : l'installeur ne le verra pas.
  CreateMutexW(nullptr, FALSE, L"Local\\boutique-comptoir");
}


void rendre_non_copiable() {
  // Windows n'a pas d'équivalent simple : rien.
}

void effacer_secret(void* octets, size_t taille) { SecureZeroMemory(octets, taille); }

void patienter_systeme(int32_t millisecondes) { Sleep(millisecondes > 0 ? static_cast<DWORD>(millisecondes) : 0); }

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

int64_t instant_du_systeme_ms() { return static_cast<int64_t>(GetTickCount64()); }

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
  AppelSysteme appel = appel_de(OPERATION_ETAT_DU_CHEMIN, chemin);
  return observee(appel, [&] {
    wchar_t large[LONGUEUR_CHEMIN_MAX];
    int numero_erreur;
    const PoigneeSysteme poignee(ouvrir_pour_ses_attributs(chemin, large, numero_erreur));
    if (!poignee.valide()) return numero_erreur;
    return numero_de(lire_etat(poignee.get(), etat));
  });
}

int lire_lien(const char* chemin, char* cible, size_t capacite, int64_t& longueur) {
  longueur = -1;
  AppelSysteme appel = appel_de(OPERATION_LIRE_LIEN, chemin);
  // Les liens de Windows sont suivis par le système à l'ouverture, et un
  // remplacement remplace le lien lui-même : la couche n'en montre aucun.
  (void)cible;
  (void)capacite;
  return observee(appel, [&] {
    wchar_t large[LONGUEUR_CHEMIN_MAX];
    if (const int numero_erreur = chemin_large(chemin, large)) return numero_erreur;
    // Seule l'absence se dit ; un fichier spécial dont Windows ne sait pas
    // lire les attributs n'est pas un lien pour autant.
    if (GetFileAttributesW(large) == INVALID_FILE_ATTRIBUTES) {
      const DWORD code = GetLastError();
      if (code == ERROR_FILE_NOT_FOUND || code == ERROR_PATH_NOT_FOUND) return ENOENT;
    }
    return 0;
  });
}

// ---------------------------------------------------------------------------
// Lecture et écriture

int ouvrir_en_lecture(const char* chemin, Fichier& fichier, EtatFichier& etat) {
  liberer_fichier(AccesPlateforme::valeur(fichier));
  AppelSysteme appel = appel_de(OPERATION_OUVRIR_EN_LECTURE, chemin);
  return observee(appel, [&] {
    const intptr_t place = place_libre();
    if (place < 0) return EMFILE;
    wchar_t large[LONGUEUR_CHEMIN_MAX];
    if (const int numero_erreur = chemin_large(chemin, large)) return numero_erreur;
    // FILE_FLAG_BACKUP_SEMANTICS : un dossier s'ouvre aussi, et l'état le dit.
    DWORD code;
    PoigneeSysteme poignee(ouvrir_systeme(large, GENERIC_READ, PARTAGE_TOTAL, OPEN_EXISTING,
                                          FILE_FLAG_BACKUP_SEMANTICS, code));
    if (!poignee.valide()) return numero_pour_chemin(code, large);
    if ((code = lire_etat(poignee.get(), etat)) != ERROR_SUCCESS) return numero_de(code);
    Ouvert& ouvert = ouverts[place];
    ouvert.pris = true;
    ouvert.position = 0;
    ouvert.systeme = poignee.lacher();
    ouvert.en_lecture = etat.genre == GENRE_ORDINAIRE;
    AccesPlateforme::valeur(fichier) = place;
    appel.poignee = {place};
    return 0;
  });
}

int lire(Poignee source, int64_t position, void* octets, size_t taille, size_t& lus) {
  lus = 0;
  AppelSysteme appel = appel_de(OPERATION_LIRE);
  appel.poignee = source;
  appel.position = position;
  appel.taille = static_cast<int64_t>(taille);
  return observee(appel, [&] {
    Ouvert* ouvert = ouvert_de(source);
    if (ouvert == nullptr) return EBADF;
    if (ouvert->en_lecture) {
      const int64_t depuis = position == POSITION_COURANTE ? ouvert->position : position;
      const int numero_erreur = lire_systeme(ouvert->systeme, depuis, octets, taille, lus);
      if (position == POSITION_COURANTE) ouvert->position += static_cast<int64_t>(lus);
      return numero_erreur;
    }
    if (est_une_console(ouvert->systeme)) return lire_console(ouvert->systeme, octets, taille, lus);
    return lire_systeme(ouvert->systeme, position, octets, taille, lus);
  });
}

int attendre_lecture(Poignee source) {
  AppelSysteme appel = appel_de(OPERATION_ATTENDRE_LECTURE);
  appel.poignee = source;
  // Les tubes anonymes et la console de Windows ne sont jamais non
  // bloquants : la lecture attend d'elle-même.
  return observee(appel, [&] { return ouvert_de(source) != nullptr ? 0 : EBADF; });
}

int ecrire_tout(Poignee destination, const void* octets, size_t taille) {
  AppelSysteme appel = appel_de(OPERATION_ECRIRE);
  appel.poignee = destination;
  appel.taille = static_cast<int64_t>(taille);
  return observee(appel, [&] {
    const HANDLE systeme = systeme_de(destination);
    if (systeme == INVALID_HANDLE_VALUE) return EBADF;
    const char* texte = static_cast<const char*>(octets);
    if (est_une_console(systeme)) return ecrire_console(systeme, texte, taille);
    return ecrire_systeme(systeme, texte, taille);
  });
}

int copier_plage(Poignee source, int64_t debut, int64_t fin, Poignee destination) {
  AppelSysteme appel = appel_de(OPERATION_COPIER);
  appel.poignee = destination;
  appel.source = source;
  appel.position = debut;
  appel.taille = fin - debut;
  return observee(appel, [&] {
    Ouvert* depuis = ouvert_de(source);
    Ouvert* vers = ouvert_de(destination);
    if (depuis == nullptr || vers == nullptr || vers->en_lecture) return EBADF;
    int numero_erreur = 0;
    const HANDLE lu = depuis->systeme;
    static char bloc[1 << 16];
    for (int64_t position = debut; position < fin && numero_erreur == 0;) {
      const int64_t reste = fin - position;
      const size_t voulus = reste < static_cast<int64_t>(sizeof bloc) ? static_cast<size_t>(reste) : sizeof bloc;
      size_t lus = 0;
      numero_erreur = lire_systeme(lu, position, bloc, voulus, lus);
      // Un fichier raccourci depuis sa lecture : la copie s'arrête là.
      if (numero_erreur != 0 || lus == 0) break;
      numero_erreur = ecrire_systeme(vers->systeme, bloc, lus);
      position += static_cast<int64_t>(lus);
    }
    return numero_erreur;
  });
}

int creer_exclusif(const char* chemin, Fichier& fichier, uint32_t droits) {
  liberer_fichier(AccesPlateforme::valeur(fichier));
  AppelSysteme appel = appel_de(OPERATION_CREER, chemin);
  return observee(appel, [&] {
    const intptr_t place = place_libre();
    if (place < 0) return EMFILE;
    wchar_t large[LONGUEUR_CHEMIN_MAX];
    if (const int numero_erreur = chemin_large(chemin, large)) return numero_erreur;
    // Des droits sans groupe ni autres (0600) : le fichier n'est ouvert qu'à
    // l'utilisateur, dès sa création ; sinon il reçoit ceux que le dossier lègue.
    DWORD code = ERROR_SUCCESS;
    DescripteurPrive prive;
    SECURITY_ATTRIBUTES securite{sizeof securite, &prive.descripteur, FALSE};
    const bool privee = (droits & 077) == 0;
    if (privee && (code = preparer_descripteur_prive(prive)) != ERROR_SUCCESS) return numero_de(code);
    const HANDLE poignee = ouvrir_systeme(large, GENERIC_WRITE, PARTAGE_TOTAL, CREATE_NEW,
                                          FILE_ATTRIBUTE_NORMAL, code, privee ? &securite : nullptr);
    if (poignee == INVALID_HANDLE_VALUE) return numero_de(code);
    Ouvert& ouvert = ouverts[place];
    ouvert.pris = true;
    ouvert.systeme = poignee;
    AccesPlateforme::valeur(fichier) = place;
    appel.poignee = {place};
    return 0;
  });
}

int changer_droits(Poignee fichier, uint32_t) {
  AppelSysteme appel = appel_de(OPERATION_CHANGER_DROITS);
  appel.poignee = fichier;
  // Les droits d'un fichier nouveau sont ceux que le dossier lègue.
  return observee(appel, [] { return 0; });
}

int changer_proprietaire(Poignee fichier, uint32_t, uint32_t) {
  AppelSysteme appel = appel_de(OPERATION_CHANGER_PROPRIETAIRE);
  appel.poignee = fichier;
  return observee(appel, [] { return 0; });
}

int forcer(Poignee fichier) {
  AppelSysteme appel = appel_de(OPERATION_FORCER);
  appel.poignee = fichier;
  return observee(appel, [&] {
    const HANDLE systeme = systeme_de(fichier);
    if (systeme == INVALID_HANDLE_VALUE) return EBADF;
    return FlushFileBuffers(systeme) ? 0 : derniere_erreur();
  });
}

int remplacer(const char* source, const char* cible) {
  AppelSysteme appel = appel_de(OPERATION_REMPLACER, source, cible);
  return observee(appel, [&] {
    wchar_t large_source[LONGUEUR_CHEMIN_MAX], large_cible[LONGUEUR_CHEMIN_MAX];
    if (const int numero_erreur = chemin_large(source, large_source)) return numero_erreur;
    if (const int numero_erreur = chemin_large(cible, large_cible)) return numero_erreur;
    // Windows dit « accès refusé » pour une cible qu'un autre processus tient
    // ouverte : elle se réessaie, sauf un dossier ou un fichier en lecture seule.
    const auto tenue = [&](DWORD code) {
      if (refus_de_partage(code)) return true;
      const DWORD attributs = GetFileAttributesW(large_cible);
      const bool cible_fixe = attributs != INVALID_FILE_ATTRIBUTES &&
                              (attributs & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_READONLY)) != 0;
      return code == ERROR_ACCESS_DENIED && !cible_fixe;
    };
    // Le renommage d'un seul coup de NTFS, écrit sur le disque avant le retour.
    const DWORD code = reessayer_tant_que_tenu([&] {
      return MoveFileExW(large_source, large_cible, MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)
                 ? ERROR_SUCCESS
                 : GetLastError();
    }, tenue);
    return numero_pour_chemin(code, large_cible);
  });
}

int effacer(const char* chemin) {
  AppelSysteme appel = appel_de(OPERATION_EFFACER, chemin);
  return observee(appel, [&] {
    wchar_t large[LONGUEUR_CHEMIN_MAX];
    if (const int numero_erreur = chemin_large(chemin, large)) return numero_erreur;
    const DWORD code =
        reessayer_tant_que_tenu([&] { return DeleteFileW(large) ? ERROR_SUCCESS : GetLastError(); });
    return numero_pour_chemin(code, large);
  });
}

int creer_dossier(const char* chemin) {
  AppelSysteme appel = appel_de(OPERATION_CREER_DOSSIER, chemin);
  return observee(appel, [&] {
    wchar_t large[LONGUEUR_CHEMIN_MAX];
    if (const int numero_erreur = chemin_large(chemin, large)) return numero_erreur;
    return CreateDirectoryW(large, nullptr) ? 0 : derniere_erreur();
  });
}

// ---------------------------------------------------------------------------
// Dossiers et verrou

Dossier::~Dossier() { fermer(*this); }

int ouvrir_dossier(const char* chemin, Dossier& dossier) {
  fermer(dossier);
  AppelSysteme appel = appel_de(OPERATION_OUVRIR_DOSSIER, chemin);
  return observee(appel, [&] {
    wchar_t large[LONGUEUR_CHEMIN_MAX];
    int numero_erreur;
    PoigneeSysteme poignee(ouvrir_pour_ses_attributs(chemin, large, numero_erreur));
    if (!poignee.valide()) return numero_erreur;
    EtatFichier etat;
    if (const DWORD code = lire_etat(poignee.get(), etat); code != ERROR_SUCCESS) return numero_de(code);
    if (etat.genre != GENRE_DOSSIER) return ENOTDIR;
    tenir(dossier, poignee.lacher());
    appel.poignee = {AccesPlateforme::valeur(dossier)};
    return 0;
  });
}

int chemin_canonique(const char* chemin, char* canonique, size_t capacite) {
  AppelSysteme appel = appel_de(OPERATION_CHEMIN_CANONIQUE, chemin);
  return observee(appel, [&] {
    wchar_t large[LONGUEUR_CHEMIN_MAX];
    int numero_erreur;
    const PoigneeSysteme poignee(ouvrir_pour_ses_attributs(chemin, large, numero_erreur));
    if (!poignee.valide()) return numero_erreur;
    // Le chemin du dossier ouvert lui-même, liens résolus : « \\?\C:\... » ou
    // « \\?\UNC\serveur\partage\... », rendu sous sa forme ordinaire.
    wchar_t final[LONGUEUR_CHEMIN_MAX];
    const DWORD unites =
        GetFinalPathNameByHandleW(poignee.get(), final, LONGUEUR_CHEMIN_MAX, FILE_NAME_NORMALIZED);
    if (unites == 0) return derniere_erreur();
    if (unites >= LONGUEUR_CHEMIN_MAX) return ENAMETOOLONG;
    const wchar_t* debut = final;
    if (std::wcsncmp(debut, L"\\\\?\\UNC\\", 8) == 0) {
      debut += 6;
      final[6] = L'\\';  // « \\serveur\partage\... »
    } else if (std::wcsncmp(debut, L"\\\\?\\", 4) == 0) {
      debut += 4;
    }
    const int octets = WideCharToMultiByte(CP_UTF8, 0, debut, -1, canonique, static_cast<int>(capacite),
                                           nullptr, nullptr);
    if (octets == 0) return GetLastError() == ERROR_INSUFFICIENT_BUFFER ? ENAMETOOLONG : EINVAL;
    return 0;
  });
}

int identite_du_dossier(const Dossier& dossier, Identite& identite) {
  AppelSysteme appel = appel_de(OPERATION_IDENTITE_DU_DOSSIER);
  appel.poignee = {AccesPlateforme::valeur(dossier)};
  return observee(appel, [&] {
    BY_HANDLE_FILE_INFORMATION infos;
    if (!GetFileInformationByHandle(poignee_du_dossier(dossier), &infos)) return derniere_erreur();
    identite = Identite{};
    identite.dispositif = infos.dwVolumeSerialNumber;
    identite.inode = (static_cast<uint64_t>(infos.nFileIndexHigh) << 32) | infos.nFileIndexLow;
    return 0;
  });
}

namespace {

// Donne au fichier verrou qui vient d'être créé, ouvert dans `poignee`, la
// lecture et l'écriture pour tous (le groupe « Tout le monde »), en plus des
// droits hérités du dossier : comme sous POSIX (0666), toute session qui peut
// enregistrer dans le dossier peut prendre son verrou, quel que soit le
// compte qui l'a créé (sous Wine, le fichier du système hôte passe à 0666).
// Un refus n'empêche rien : le fichier garde les droits hérités.
void ouvrir_a_tous(HANDLE poignee) {
  SID_IDENTIFIER_AUTHORITY monde = SECURITY_WORLD_SID_AUTHORITY;
  PSID tout_le_monde = nullptr;
  if (!AllocateAndInitializeSid(&monde, 1, SECURITY_WORLD_RID, 0, 0, 0, 0, 0, 0, 0, &tout_le_monde)) return;
  alignas(8) unsigned char place[128];
  auto* liste = reinterpret_cast<ACL*>(place);
  SECURITY_DESCRIPTOR descripteur;
  if (InitializeAcl(liste, sizeof place, ACL_REVISION) &&
      AddAccessAllowedAce(liste, ACL_REVISION, FILE_GENERIC_READ | FILE_GENERIC_WRITE, tout_le_monde) &&
      InitializeSecurityDescriptor(&descripteur, SECURITY_DESCRIPTOR_REVISION) &&
      SetSecurityDescriptorDacl(&descripteur, TRUE, liste, FALSE) &&
      // Les entrées héritées du dossier restent, à côté de celle-ci.
      SetSecurityDescriptorControl(&descripteur, SE_DACL_AUTO_INHERIT_REQ, SE_DACL_AUTO_INHERIT_REQ)) {
    SetKernelObjectSecurity(poignee, DACL_SECURITY_INFORMATION, &descripteur);
  }
  FreeSid(tout_le_monde);
}

// Ouvre (OPEN_EXISTING) ou crée (CREATE_NEW) le fichier verrou `chemin`, pour
// ouvrir_verrou, ouvrir_verrou_en_lecture et creer_verrou, avec l'accès
// `acces` : en lecture et écriture pour l'exclusif (LockFileEx n'en demande
// pas tant, mais Wine ne pose un verrou exclusif sur le fichier du système
// hôte, celui que voient les sessions Linux, qu'ouvert en écriture), en
// lecture seule pour le partagé ; caché et ouvert à tous quand il est créé,
// sans partage de suppression (personne ne l'efface tant qu'il est tenu). Un
// nom de périphérique n'est pas ouvert. Rend 0 ou le numéro d'erreur.
int ouvrir_fichier_verrou(const char* chemin, DWORD disposition, DWORD acces, Verrou& verrou,
                          Identite& identite) {
  wchar_t large[LONGUEUR_CHEMIN_MAX];
  if (const int numero_erreur = chemin_large(chemin, large); numero_erreur != 0) return numero_erreur;
  if (disposition == OPEN_EXISTING) {
    const DWORD attributs = GetFileAttributesW(large);
    if (attributs != INVALID_FILE_ATTRIBUTES && (attributs & FILE_ATTRIBUTE_DIRECTORY) != 0) return EISDIR;
    if (attributs != INVALID_FILE_ATTRIBUTES && (attributs & FILE_ATTRIBUTE_DEVICE) != 0) return EINVAL;
  }
  if (disposition == CREATE_NEW) acces |= WRITE_DAC;
  DWORD code;
  // Pour l'exclusif, lu et écrit : le journal des sauvegardes y est tenu par
  // la poignée verrouillée. Là où l'écriture est refusée, lu seulement : le
  // verrou se prend quand même, le journal ne s'écrira pas.
  HANDLE ouverte = ouvrir_systeme(large, acces, FILE_SHARE_READ | FILE_SHARE_WRITE, disposition,
                                  FILE_ATTRIBUTE_HIDDEN, code);
  if ((ouverte == INVALID_HANDLE_VALUE || ouverte == nullptr) && code == ERROR_ACCESS_DENIED &&
      (acces & GENERIC_WRITE) != 0) {
    ouverte = ouvrir_systeme(large, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, disposition,
                             FILE_ATTRIBUTE_HIDDEN, code);
  }
  PoigneeSysteme poignee(ouverte);
  if (!poignee.valide()) return numero_pour_chemin(code, large);
  EtatFichier etat;
  if (code = lire_etat(poignee.get(), etat); code != ERROR_SUCCESS) return numero_de(code);
  if (etat.genre != GENRE_ORDINAIRE) return etat.genre == GENRE_DOSSIER ? EISDIR : EINVAL;
  if (disposition == CREATE_NEW) ouvrir_a_tous(poignee.get());
  identite = etat.identite;
  tenir(verrou, poignee.lacher());
  return 0;
}

// Vrai quand le fichier ouvert `poignee` est sur un partage réseau (un
// lecteur réseau, un chemin \\serveur\partage) : une attente de verrou dans
// le système y dépend d'une réponse du serveur qui peut ne jamais venir.
bool sur_un_partage(HANDLE poignee) {
  FILE_REMOTE_PROTOCOL_INFO protocole{};
  if (GetFileInformationByHandleEx(poignee, FileRemoteProtocolInfo, &protocole, sizeof protocole)) return true;
  wchar_t chemin[LONGUEUR_CHEMIN_MAX];
  const DWORD longueur = GetFinalPathNameByHandleW(poignee, chemin, LONGUEUR_CHEMIN_MAX, VOLUME_NAME_DOS);
  if (longueur == 0 || longueur >= LONGUEUR_CHEMIN_MAX) return false;
  if (std::wcsncmp(chemin, L"\\\\?\\UNC\\", 8) == 0) return true;
  if (std::wcsncmp(chemin, L"\\\\?\\", 4) != 0 || chemin[5] != L':') return false;
  const wchar_t racine[] = {chemin[4], L':', L'\\', L'\0'};
  return GetDriveTypeW(racine) == DRIVE_REMOTE;
}

// Pose le verrou du premier octet de `verrou`, exclusif ou non selon
// `drapeaux` (LOCKFILE_EXCLUSIVE_LOCK), pour verrouiller et
// verrouiller_en_partage. Sans limite sur un disque local, l'attente est
// celle du système, qui donne le verrou au premier qui l'attend ; bornée, ou
// sur un partage réseau, elle se fait ici, par essais (une demande de verrou
// en attente dans le système ne s'annule pas partout, Wine la dit accordée).
int poser_verrou(HANDLE verrou, DWORD drapeaux, int32_t attente_max_ms) {
  if (verrou == INVALID_HANDLE_VALUE) return EBADF;
  const bool par_essais = attente_max_ms != ATTENTE_SANS_FIN || sur_un_partage(verrou);
  if (!par_essais) {
    OVERLAPPED premier_octet{};
    return LockFileEx(verrou, drapeaux, 0, 1, 0, &premier_octet) ? 0 : derniere_erreur();
  }
  Reprise reprise = attente_max_ms != ATTENTE_SANS_FIN ? commencer_reprise(REPRISE_VERROU_BORNE, attente_max_ms)
                                                       : commencer_reprise(REPRISE_VERROU_PARTAGE);
  for (;;) {
    OVERLAPPED premier_octet{};
    if (LockFileEx(verrou, drapeaux | LOCKFILE_FAIL_IMMEDIATELY, 0, 1, 0, &premier_octet)) return 0;
    const DWORD code = GetLastError();
    if (code != ERROR_LOCK_VIOLATION && code != ERROR_IO_PENDING) return numero_de(code);
    if (!reprendre(reprise)) return ETIMEDOUT;
  }
}

// Ouvre le fichier verrou existant avec l'accès `acces`, pour ouvrir_verrou
// et ouvrir_verrou_en_lecture.
int ouvrir_verrou_existant(const char* chemin, DWORD acces, Verrou& verrou, Identite& identite) {
  fermer(verrou);
  AppelSysteme appel = appel_de(OPERATION_OUVRIR_VERROU, chemin);
  return observee(appel, [&] {
    const int numero_erreur = ouvrir_fichier_verrou(chemin, OPEN_EXISTING, acces, verrou, identite);
    appel.poignee = {AccesPlateforme::valeur(verrou)};
    return numero_erreur;
  });
}

}  // namespace

Verrou::~Verrou() { fermer(*this); }

int ouvrir_verrou(const char* chemin, Verrou& verrou, Identite& identite) {
  return ouvrir_verrou_existant(chemin, GENERIC_READ | GENERIC_WRITE, verrou, identite);
}

// En lecture-écriture comme l'exclusif (lu seulement là où l'écriture est
// refusée : ouvrir_fichier_verrou), pour que le verrou partagé se pose de
// même sur tout système de fichiers (sous Wine, un NFS v4 qui délègue la lecture).
int ouvrir_verrou_en_lecture(const char* chemin, Verrou& verrou, Identite& identite) {
  return ouvrir_verrou_existant(chemin, GENERIC_READ | GENERIC_WRITE, verrou, identite);
}

int creer_verrou(const char* chemin, Verrou& verrou, Identite& identite) {
  fermer(verrou);
  AppelSysteme appel = appel_de(OPERATION_CREER_VERROU, chemin);
  return observee(appel, [&] {
    const int numero_erreur =
        ouvrir_fichier_verrou(chemin, CREATE_NEW, GENERIC_READ | GENERIC_WRITE, verrou, identite);
    appel.poignee = {AccesPlateforme::valeur(verrou)};
    return numero_erreur;
  });
}

int verrouiller(Verrou& tenu, int32_t attente_max_ms) {
  AppelSysteme appel = appel_de(OPERATION_VERROUILLER);
  appel.poignee = {AccesPlateforme::valeur(tenu)};
  return observee(appel,
                  [&] { return poser_verrou(poignee_du_verrou(tenu), LOCKFILE_EXCLUSIVE_LOCK, attente_max_ms); });
}

int verrouiller_en_partage(Verrou& tenu, int32_t attente_max_ms) {
  AppelSysteme appel = appel_de(OPERATION_VERROUILLER_EN_PARTAGE);
  appel.poignee = {AccesPlateforme::valeur(tenu)};
  return observee(appel, [&] { return poser_verrou(poignee_du_verrou(tenu), 0, attente_max_ms); });
}

int etat_du_verrou(const Verrou& tenu, EtatFichier& etat) {
  AppelSysteme appel = appel_de(OPERATION_ETAT_DU_VERROU);
  appel.poignee = {AccesPlateforme::valeur(tenu)};
  return observee(appel, [&] { return numero_de(lire_etat(poignee_du_verrou(tenu), etat)); });
}

int forcer_dossier(const Dossier& dossier) {
  AppelSysteme appel = appel_de(OPERATION_FORCER_DOSSIER);
  appel.poignee = {AccesPlateforme::valeur(dossier)};
  // MOVEFILE_WRITE_THROUGH a déjà mis le renommage sur le disque ; Windows ne
  // sait pas forcer un dossier.
  return observee(appel, [&] { return poignee_du_dossier(dossier) != INVALID_HANDLE_VALUE ? 0 : EBADF; });
}

int revalider_dossier(const Dossier& dossier) {
  AppelSysteme appel = appel_de(OPERATION_REVALIDER_DOSSIER);
  appel.poignee = {AccesPlateforme::valeur(dossier)};
  // Un partage SMB vu de Windows tient ses entrées à jour par le serveur
  // (baux et notifications) : rien à revoir.
  return observee(appel, [&] { return poignee_du_dossier(dossier) != INVALID_HANDLE_VALUE ? 0 : EBADF; });
}

void fermer(Dossier& dossier) {
  const HANDLE poignee = poignee_du_dossier(dossier);
  if (poignee != INVALID_HANDLE_VALUE) CloseHandle(poignee);
  tenir(dossier, INVALID_HANDLE_VALUE);
}

void fermer(Verrou& tenu) {
  const HANDLE verrou = poignee_du_verrou(tenu);
  if (verrou == INVALID_HANDLE_VALUE) return;
  // Lâché d'abord : la fermeture seule le lâche « selon les ressources du système ».
  OVERLAPPED premier_octet{};
  UnlockFileEx(verrou, 0, 1, 0, &premier_octet);
  CloseHandle(verrou);
  tenir(tenu, INVALID_HANDLE_VALUE);
}

// ---------------------------------------------------------------------------
// Partages réseau

// Un partage SMB garde au serveur ses verrous d'octets et ses versions :
// aucune option du client ne les retire.
void reserve_du_dossier(const char*, ReserveDuDossier& reserve) { reserve = {}; }

// Windows garde le nom d'un fichier remplacé sur un partage SMB : rien à réessayer.
bool partage_du_systeme(const char*) { return false; }

// ---------------------------------------------------------------------------
// Contenu du fichier verrou, entrées d'un dossier

int lire_verrou(Verrou& verrou, void* octets, size_t taille, size_t& lus) {
  lus = 0;
  AppelSysteme appel = appel_de(OPERATION_LIRE_VERROU);
  appel.poignee = {AccesPlateforme::valeur(verrou)};
  appel.taille = static_cast<int64_t>(taille);
  return observee(appel, [&] {
    const HANDLE poignee = poignee_du_verrou(verrou);
    if (poignee == INVALID_HANDLE_VALUE) return EBADF;
    while (lus < taille) {
      size_t recus = 0;
      if (const int numero_erreur = lire_systeme(poignee, static_cast<int64_t>(lus),
                                                 static_cast<char*>(octets) + lus, taille - lus, recus)) {
        return numero_erreur;
      }
      if (recus == 0) break;
      lus += recus;
    }
    return 0;
  });
}

int ecrire_verrou(Verrou& verrou, const void* octets, size_t taille) {
  AppelSysteme appel = appel_de(OPERATION_ECRIRE_VERROU);
  appel.poignee = {AccesPlateforme::valeur(verrou)};
  appel.taille = static_cast<int64_t>(taille);
  return observee(appel, [&] {
    const HANDLE poignee = poignee_du_verrou(verrou);
    if (poignee == INVALID_HANDLE_VALUE) return EBADF;
    // Le premier octet, celui que couvrent les verrous, n'est écrit que s'il
    // change (voir ecrire_verrou) : le journal commence toujours de même.
    size_t deja = 0;
    char premier = 0;
    size_t recus = 0;
    if (taille > 0 && lire_systeme(poignee, 0, &premier, 1, recus) == 0 && recus == 1 &&
        premier == *static_cast<const char*>(octets)) {
      deja = 1;
    }
    LARGE_INTEGER debut{};
    debut.QuadPart = static_cast<LONGLONG>(deja);
    if (!SetFilePointerEx(poignee, debut, nullptr, FILE_BEGIN)) return derniere_erreur();
    if (const int numero_erreur = ecrire_systeme(poignee, static_cast<const char*>(octets) + deja, taille - deja)) {
      return numero_erreur;
    }
    return SetEndOfFile(poignee) ? 0 : derniere_erreur();
  });
}

int forcer_verrou(Verrou& verrou) {
  AppelSysteme appel = appel_de(OPERATION_FORCER_VERROU);
  appel.poignee = {AccesPlateforme::valeur(verrou)};
  return observee(appel, [&] {
    const HANDLE poignee = poignee_du_verrou(verrou);
    if (poignee == INVALID_HANDLE_VALUE) return EBADF;
    return FlushFileBuffers(poignee) ? 0 : derniere_erreur();
  });
}

int lister_dossier(const char* chemin, void (*pour_chaque)(const char* nom, void* contexte), void* contexte) {
  AppelSysteme appel = appel_de(OPERATION_LISTER_DOSSIER, chemin);
  return observee(appel, [&] {
    wchar_t motif[LONGUEUR_CHEMIN_MAX];
    if (const int numero_erreur = chemin_large(chemin, motif)) return numero_erreur;
    const size_t longueur = std::wcslen(motif);
    if (longueur + 3 > LONGUEUR_CHEMIN_MAX) return ENAMETOOLONG;
    std::wcscpy(motif + longueur, L"\\*");
    WIN32_FIND_DATAW trouve;
    const HANDLE recherche = FindFirstFileW(motif, &trouve);
    if (recherche == INVALID_HANDLE_VALUE) {
      const DWORD code = GetLastError();
      return code == ERROR_FILE_NOT_FOUND ? 0 : numero_de(code);
    }
    do {
      char nom[LONGUEUR_CHEMIN_MAX];
      const int octets = WideCharToMultiByte(CP_UTF8, 0, trouve.cFileName, -1, nom, sizeof nom, nullptr, nullptr);
      if (octets <= 0 || std::strcmp(nom, ".") == 0 || std::strcmp(nom, "..") == 0) continue;
      pour_chaque(nom, contexte);
    } while (FindNextFileW(recherche, &trouve));
    const DWORD code = GetLastError();
    FindClose(recherche);
    return code == ERROR_NO_MORE_FILES ? 0 : numero_de(code);
  });
}

// ---------------------------------------------------------------------------
// Dossiers synchronisés par un client de nuage

int dossier_synchronise(int rang, char* dossier, size_t capacite) {
  // Les variables que pose OneDrive, le client de nuage de Windows : le
  // dossier du compte personnel et celui du compte professionnel.
  static const wchar_t* const VARIABLES[DOSSIERS_SYNCHRONISES_MAX] = {L"OneDrive", L"OneDriveConsumer",
                                                                      L"OneDriveCommercial"};
  if (rang < 0 || rang >= DOSSIERS_SYNCHRONISES_MAX) return ENOENT;
  wchar_t large[LONGUEUR_CHEMIN_MAX];
  const DWORD unites = GetEnvironmentVariableW(VARIABLES[rang], large, LONGUEUR_CHEMIN_MAX);
  if (unites == 0) return ENOENT;
  if (unites >= LONGUEUR_CHEMIN_MAX) return ENAMETOOLONG;
  const int octets =
      WideCharToMultiByte(CP_UTF8, 0, large, -1, dossier, static_cast<int>(capacite), nullptr, nullptr);
  if (octets == 0) return GetLastError() == ERROR_INSUFFICIENT_BUFFER ? ENAMETOOLONG : EINVAL;
  return 0;
}
