// Console de la couche du système pour Windows : texte en UTF-16 vers et
// depuis l'UTF-8 du programme, mot secret lu hors de l'historique, Ctrl-C et
// fermeture de la console, fenêtre qui attend Entrée avant de se fermer.
//
// - La console se lit et s'écrit en UTF-16 (ReadConsoleW, WriteConsoleW) :
//   sortie standard et sortie d'erreur pareillement, quelle que soit la page
//   de code de la console.
// - Un mot tapé l'écho coupé (EchoCoupe) est lu caractère par caractère, la
//   console hors de son mode ligne : elle ne l'édite pas et ne le garde donc
//   pas dans son historique, où la flèche du haut le rappellerait en clair.
// - Ctrl-C, Ctrl-Break et la fermeture de la console arrivent dans un fil à
//   part (SetConsoleCtrlHandler) : ils terminent le processus, la console
//   rétablie, ou attendent la fin des sauvegardes quand elles les retiennent.
// - Un programme seul dans une console ouverte pour lui (raccourci,
//   explorateur) finit par une invite et attend Entrée : sa fenêtre ne se
//   ferme pas sur son dernier message.
#include <windows.h>

#include <cstdlib>
#include <cstring>
#include <initializer_list>

#include "plateforme/commun.h"
#include "plateforme/commun_windows.h"

namespace couche_windows {

// L'état de la console et ce qui le sert restent à ce fichier ; seules les
// fonctions de commun_windows.h en sortent.
namespace {

// Ce que la console était avant le programme, rétabli à sa fin.
struct EtatConsole {
  bool pages_changees = false;
  UINT page_entree = 0, page_sortie = 0;
  bool echo_coupe = false;
  HANDLE entree_sans_echo = INVALID_HANDLE_VALUE;
  DWORD mode_avec_echo = 0;
  // Le mode d'édition rapide coupé par preparer_la_borne, et le mode d'avant.
  bool edition_rapide_coupee = false;
  HANDLE entree_de_la_borne = INVALID_HANDLE_VALUE;
  DWORD mode_avant_la_borne = 0;
};
EtatConsole console_d_origine;

// Garde l'état de la console et les signaux retenus entre le fil principal
// et celui où Windows appelle le gestionnaire de Ctrl-C.
SRWLOCK garde_console = SRWLOCK_INIT;

// Rend à la console l'écho et le mode ligne qu'EchoCoupe a coupés. L'appelant
// tient garde_console.
void retablir_l_echo_garde_tenue() {
  EtatConsole& origine = console_d_origine;
  if (!origine.echo_coupe) return;
  SetConsoleMode(origine.entree_sans_echo, origine.mode_avec_echo);
  origine.echo_coupe = false;
}

// Rétablit l'écho et les pages de code de la console. L'appelant tient garde_console.
void retablir_la_console_garde_tenue() {
  EtatConsole& origine = console_d_origine;
  retablir_l_echo_garde_tenue();
  if (origine.edition_rapide_coupee) {
    // ENABLE_EXTENDED_FLAGS : sans lui, le bit d'édition rapide resterait tel quel.
    SetConsoleMode(origine.entree_de_la_borne, origine.mode_avant_la_borne | ENABLE_EXTENDED_FLAGS);
    origine.edition_rapide_coupee = false;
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

}  // namespace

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

namespace {

// La console se lit en UTF-16 (ReadConsoleW) et se rend en UTF-8 : les
// lectures d'octets d'une console en page UTF-8 perdent les caractères non
// ASCII. Une ligne qui commence par Ctrl-Z est la fin de l'entrée, comme
// partout sous Windows.
char console_lue[3 * UNITES_CONSOLE + 4];
size_t console_lue_debut = 0, console_lue_fin = 0;
bool console_lue_secrete = false;  // console_lue tient un mot secret, effacé une fois rendu
wchar_t console_demi_paire = 0;  // premier élément d'une paire de substitution
bool console_debut_de_ligne = true;
bool console_finie = false;

bool est_une_demi_paire_haute(wchar_t unite) { return unite >= 0xD800 && unite <= 0xDBFF; }
bool est_une_demi_paire_basse(wchar_t unite) { return unite >= 0xDC00 && unite <= 0xDFFF; }

// Lit une ligne tapée sur `console` caractère par caractère, la console sans
// mode ligne ni écho : elle n'édite pas la ligne et ne la garde donc pas dans
// son historique. Le retour arrière efface le dernier caractère, Entrée finit
// la ligne ; un Ctrl-Z en tête est la fin de l'entrée ; les autres caractères
// de commande sont ignorés, et ceux d'au-delà de `capacite` perdus. Met dans
// `large` la ligne suivie de '\n' et son nombre d'unités dans `unites` (0 : fin
// de l'entrée). Renvoie 0 ou le numéro d'erreur.
int lire_ligne_sans_historique(HANDLE console, wchar_t* large, DWORD capacite, DWORD& unites) {
  unites = 0;
  for (;;) {
    wchar_t tape = 0;
    DWORD recue = 0;
    if (!ReadConsoleW(console, &tape, 1, &recue, nullptr)) return derniere_erreur();
    if (recue == 0) continue;  // un Ctrl-C, que son gestionnaire traite
    if (tape == L'\r' || tape == L'\n') {
      large[unites++] = L'\n';
      return 0;
    }
    if (tape == L'\b' || tape == 0x7F) {
      if (unites > 0) --unites;
      if (unites > 0 && est_une_demi_paire_basse(large[unites]) && est_une_demi_paire_haute(large[unites - 1])) {
        --unites;
      }
      continue;
    }
    if (tape == 0x1A && unites == 0) return 0;
    if (tape < L' ' && tape != L'\t') continue;
    if (unites + 1 < capacite) large[unites++] = tape;
  }
}

}  // namespace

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
    // L'écho coupé sur cette console : un mot secret, lu hors de l'édition de ligne.
    const bool secret = console_d_origine.echo_coupe && console == console_d_origine.entree_sans_echo;
    if (secret) {
      if (const int numero_erreur = lire_ligne_sans_historique(console, large + unites, UNITES_CONSOLE, recues)) {
        return numero_erreur;
      }
      if (recues == 0) {
        console_finie = true;
        return 0;
      }
    } else if (!ReadConsoleW(console, large + unites, UNITES_CONSOLE, &recues, nullptr)) {
      return derniere_erreur();
    }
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
    const DWORD code = convertis == 0 ? GetLastError() : ERROR_SUCCESS;
    if (secret) SecureZeroMemory(large, sizeof large);
    if (convertis == 0) return numero_de(code);
    console_lue_debut = 0;
    console_lue_fin = static_cast<size_t>(convertis);
    console_lue_secrete = secret;
  }
  const size_t disponibles = console_lue_fin - console_lue_debut;
  lus = taille < disponibles ? taille : disponibles;
  std::memcpy(octets, console_lue + console_lue_debut, lus);
  console_lue_debut += lus;
  // Le mot rendu en entier : il n'est plus que chez l'appelant.
  if (console_lue_secrete && console_lue_debut == console_lue_fin) {
    SecureZeroMemory(console_lue, console_lue_fin);
    console_lue_secrete = false;
  }
  return 0;
}

// ---------------------------------------------------------------------------
// Ctrl-C, Ctrl-Break et fermeture de la console

namespace {

int signaux_retenus = 0;      // SignauxDeFinRetenus vivants
bool signal_en_attente = false;  // arrivé pendant qu'ils étaient retenus
// Le statut de fin pendant que le processus attend Entrée devant sa fenêtre
// (quitter_le_processus), -1 avant : Ctrl-C ou la fenêtre fermée le gardent.
int statut_en_sortie = -1;

// Termine le processus comme Ctrl-C le fait, la console rétablie, ou avec
// son statut de fin s'il attendait Entrée pour fermer sa fenêtre. Tous ses
// fils s'arrêtent là où ils sont : le fil principal, en pleine lecture, ne
// continue pas comme si l'entrée s'était finie (ExitProcess le laisse faire sous Wine).
[[noreturn]] void terminer_sur_signal_garde_tenue() {
  retablir_la_console_garde_tenue();
  const UINT statut = statut_en_sortie >= 0 ? static_cast<UINT>(statut_en_sortie) : STATUS_CONTROL_C_EXIT;
  TerminateProcess(GetCurrentProcess(), statut);
  ExitProcess(statut);
}

// Vrai quand une console a été ouverte pour le processus seul (lancé depuis
// un raccourci ou l'explorateur, pas depuis cmd ou PowerShell, qui la
// partagent) et que ses trois flux standard sont cette console.
bool seul_dans_sa_fenetre() {
  for (const DWORD flux : {STD_INPUT_HANDLE, STD_OUTPUT_HANDLE, STD_ERROR_HANDLE}) {
    if (!est_une_console(GetStdHandle(flux))) return false;
  }
  DWORD processus[2];
  return GetConsoleProcessList(processus, 2) == 1;
}

// Attend une ligne sur la console `entree`, sa fin, ou une erreur (la fenêtre fermée).
void attendre_entree(HANDLE entree) {
  for (;;) {
    wchar_t large[UNITES_CONSOLE];
    DWORD recues = 0;
    if (!ReadConsoleW(entree, large, UNITES_CONSOLE, &recues, nullptr)) return;
    if (recues > 0 && large[0] == 0x1A) return;
    for (DWORD i = 0; i < recues; ++i) {
      if (large[i] == L'\n' || large[i] == L'\r') return;
    }
  }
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

bool est_une_console(HANDLE poignee) {
  DWORD mode;
  return GetConsoleMode(poignee, &mode) != 0;
}

void preparer_la_console() {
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

}  // namespace couche_windows

using namespace couche_windows;

// ---------------------------------------------------------------------------
// Processus

void quitter_le_processus(int statut) {
  if (seul_dans_sa_fenetre()) {
    AcquireSRWLockExclusive(&garde_console);
    statut_en_sortie = statut;
    // La console dans son mode d'édition de ligne, avec écho, pour Entrée.
    retablir_l_echo_garde_tenue();
    ReleaseSRWLockExclusive(&garde_console);
    constexpr char INVITE[] = "\nAppuyez sur Entrée pour fermer cette fenêtre.\n";
    const HANDLE entree = GetStdHandle(STD_INPUT_HANDLE);
    // Ce qui a été tapé d'avance ne ferme pas la fenêtre : seule une Entrée
    // tapée une fois l'invite écrite (jetée avant, elle ne perd rien d'après).
    FlushConsoleInputBuffer(entree);
    if (ecrire_console(GetStdHandle(STD_OUTPUT_HANDLE), INVITE, sizeof INVITE - 1) == 0) {
      attendre_entree(entree);
    }
  }
  std::exit(statut);
}

// ---------------------------------------------------------------------------
// Borne

void preparer_la_borne() {
  const HANDLE entree = GetStdHandle(STD_INPUT_HANDLE);
  DWORD mode;
  if (!GetConsoleMode(entree, &mode)) return;
  AcquireSRWLockExclusive(&garde_console);
  // Un clic ou une sélection à la souris ne suspend plus les écritures du
  // programme (Entrée attendue, verrou tenu) ; le reste du mode est gardé.
  if (!console_d_origine.edition_rapide_coupee &&
      SetConsoleMode(entree, (mode | ENABLE_EXTENDED_FLAGS) & ~static_cast<DWORD>(ENABLE_QUICK_EDIT_MODE))) {
    console_d_origine.edition_rapide_coupee = true;
    console_d_origine.entree_de_la_borne = entree;
    console_d_origine.mode_avant_la_borne = mode;
  }
  ReleaseSRWLockExclusive(&garde_console);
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

// La console elle-même, interrogée : _isatty est vrai aussi pour NUL.
bool est_un_terminal(Poignee flux) { return est_une_console(systeme_de(flux)); }

void effacer_l_ecran(Poignee flux) {
  // Tout le tampon de la console, pas seulement la fenêtre : ce qui a défilé
  // disparaît aussi. Un échec ne change rien à la session.
  const HANDLE console = systeme_de(flux);
  CONSOLE_SCREEN_BUFFER_INFO tampon;
  if (!est_une_console(console) || !GetConsoleScreenBufferInfo(console, &tampon)) return;
  const DWORD cases = static_cast<DWORD>(tampon.dwSize.X) * static_cast<DWORD>(tampon.dwSize.Y);
  const COORD origine = {0, 0};
  DWORD ecrites = 0;
  FillConsoleOutputCharacterW(console, L' ', cases, origine, &ecrites);
  FillConsoleOutputAttribute(console, tampon.wAttributes, cases, origine, &ecrites);
  SetConsoleCursorPosition(console, origine);
}

EchoCoupe::EchoCoupe(Poignee flux) {
  const HANDLE console = systeme_de(flux);
  DWORD mode;
  if (!GetConsoleMode(console, &mode)) return;
  AcquireSRWLockExclusive(&garde_console);
  // Ni écho ni mode ligne : le mot est lu caractère par caractère
  // (lire_ligne_sans_historique), hors de l'historique de la console ; Ctrl-C
  // reste un signal.
  constexpr DWORD SANS_LIGNE = ENABLE_LINE_INPUT | ENABLE_ECHO_INPUT;
  if (!console_d_origine.echo_coupe &&
      SetConsoleMode(console, (mode | ENABLE_PROCESSED_INPUT) & ~SANS_LIGNE)) {
    console_d_origine.echo_coupe = true;
    console_d_origine.entree_sans_echo = console;
    console_d_origine.mode_avec_echo = mode;
    coupe_ = true;
  }
  ReleaseSRWLockExclusive(&garde_console);
}

EchoCoupe::~EchoCoupe() {
  if (!coupe_) return;
  AcquireSRWLockExclusive(&garde_console);
  retablir_l_echo_garde_tenue();
  ReleaseSRWLockExclusive(&garde_console);
}
