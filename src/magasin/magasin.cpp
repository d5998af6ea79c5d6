// Les fichiers de données vus d'une session : chargement et sauvegarde du
// catalogue, du registre et du mot de passe, et le seul endroit qui dit sur la
// sortie d'erreur ce que ces fichiers ont rencontré (donnees/ ne fait que le rendre).
#include "magasin/magasin.h"

#include <cerrno>
#include <charconv>
#include <optional>
#include <variant>

#include "console/console.h"
#include "donnees/emplacement.h"
#include "donnees/fichiers.h"
#include "donnees/mot_de_passe.h"
#include "plateforme/plateforme.h"
#include "plateforme/reprise.h"

namespace {

// Un numéro de ligne sur 64 bits écrit en décimal, signe et zéro final compris.
constexpr size_t TAILLE_NUMERO_LIGNE = 21;

void signaler_pas_ordinaire(const char* chemin) {
  signaler("%s : ce n'est pas un fichier ordinaire.\n", chemin);
}

// Message d'un fichier temporaire qui n'a pu être créé, ou dont le dossier
// n'a pu être ouvert : chaque table a le sien.
template <typename Ligne>
void signaler_creation_de(const char* chemin, const EchecDonnees& echec);
template <>
void signaler_creation_de<Article>(const char*, const EchecDonnees&) {
  signaler_texte("\n Problème ouverture ficher\n");
}
template <>
void signaler_creation_de<Client>(const char*, const EchecDonnees& echec) {
  signaler_errno("fopen", echec.numero_erreur);
}

// Dit, une fois, qu'un verrou attendu depuis une minute est peut-être tenu
// par un poste éteint, et ce qu'il y a à faire.
void signaler_poste_peut_etre_eteint() {
  signaler("Toujours en attente au bout d'une minute : un autre comptoir a peut-être été éteint pendant "
           "qu'il enregistrait. Rallumez-le, ou libérez son verrou sur le serveur du partage (guide, "
           "annexe A, « Un comptoir éteint pendant qu'il enregistre ») ; la session reprendra d'elle-même.\n");
}

// L'attente d'un verrou, chaque essai par `prendre(attente_max_ms)` (rend
// ETIMEDOUT tant qu'il n'est pas pris) : au bout de ATTENTE_DITE_MS,
// `message` une fois sur la sortie d'erreur ; au bout de
// ATTENTE_POSTE_ETEINT_MS, quand `sur_un_partage()`, le message du poste
// éteint (sur un disque local, l'attente du noyau, sans fin : le verrou meurt
// avec le processus qui le tient) ; puis sans fin.
template <typename Prendre, typename SurUnPartage>
void attendre_un_verrou(Prendre prendre, SurUnPartage sur_un_partage, const char* message) {
  if (prendre(ATTENTE_DITE_MS) != ETIMEDOUT) return;
  signaler_texte(message);
  if (sur_un_partage()) {
    if (prendre(ATTENTE_POSTE_ETEINT_MS - ATTENTE_DITE_MS) != ETIMEDOUT) return;
    signaler_poste_peut_etre_eteint();
  }
  prendre(ATTENTE_SANS_FIN);
}

// Pose le verrou partagé d'un chargement, ouvert, par attendre_un_verrou
// ("Chargement en attente : ...") ; un verrou impossible laisse lire sans verrou.
void attendre_le_verrou_de_lecture(VerrouDeLecture& lecture) {
  attendre_un_verrou([&](int32_t attente_max_ms) { return prendre_verrou_de_lecture(lecture, attente_max_ms); },
                     [&] { return verrou_de_lecture_sur_un_partage(lecture); },
                     "Chargement en attente : une autre session enregistre en ce moment...\n");
}

// Charge le fichier `chemin` sous le verrou partagé : aucune sauvegarde ne
// le remplace pendant qu'il est ouvert. Sans fichier verrou (boutique neuve,
// ou qui ne fait que regarder), ou là où il ne s'ouvre pas, lu sans verrou.
template <typename Ligne>
CompteRenduChargement charger_sous_le_verrou_partage(const char* chemin, typename Regles<Ligne>::Table& table,
                                                     Instantane<Ligne>& instantane, int32_t capacite) {
  VerrouDeLecture lecture;
  if (ouvrir_verrou_de_lecture(lecture, chemin)) attendre_le_verrou_de_lecture(lecture);
  const CompteRenduChargement compte = charger_fichier(table, instantane, capacite);
  lacher_verrou_de_lecture(lecture);
  return compte;
}

// L'attente d'un chargement en échec passager, dite une fois.
void signaler_lecture_en_attente(const char* chemin, int numero_erreur) {
  if (numero_erreur == EBUSY) {
    signaler("%s est ouvert par un autre programme : fermez-le, la lecture se fera.\n", chemin);
  } else {
    signaler("Lecture en attente du partage : %s ne peut être lu pour l'instant (%s)...\n", chemin,
             texte_d_erreur(numero_erreur));
  }
}

template <typename Ligne>
int32_t charger(typename Regles<Ligne>::Table& table, Instantane<Ligne>& instantane, int32_t capacite) {
  const char* const chemin = Regles<Ligne>::chemin;
  CompteRenduChargement compte = charger_sous_le_verrou_partage(chemin, table, instantane, capacite);
  // Un échec qui passe (ESTALE, EINVAL d'un partage, fichier occupé) qui dure
  // au-delà des essais du chargement : dit une fois, attendu encore, puis la
  // session s'arrête, jamais avec une table vide qui n'est pas la vraie.
  if (chargement_a_attendre(compte)) {
    signaler_lecture_en_attente(chemin, compte.echec.numero_erreur);
    Reprise reprise = commencer_reprise(REPRISE_CHARGEMENT_PROLONGE);
    while (chargement_a_attendre(compte) && reprendre(reprise)) {
      compte = charger_sous_le_verrou_partage(chemin, table, instantane, capacite);
    }
    if (chargement_a_attendre(compte)) {
      signaler("%s : toujours illisible (%s) ; la session s'arrête sans rien changer, relancez-la dans un "
               "moment.\n",
               chemin, texte_d_erreur(compte.echec.numero_erreur));
      terminer(STATUT_ECHEC_SAUVEGARDE);
    }
  }
  if (compte.echec.echoue()) {
    if (compte.echec.cause == CAUSE_PAS_ORDINAIRE) {
      signaler_pas_ordinaire(chemin);
    } else {
      signaler_errno("fopen", compte.echec.numero_erreur);
    }
  } else if (compte.ligne_illisible != 0) {
    char numero[TAILLE_NUMERO_LIGNE];
    *std::to_chars(numero, numero + sizeof numero - 1, compte.ligne_illisible).ptr = '\0';
    signaler("%s : ligne %s illisible, la suite du fichier est conservée telle quelle.\n", chemin,
             numero);
  } else if (compte.plein) {
    signaler_texte("Tableau plein");
  }
  return compte.nb_lignes;
}

// Tâches qu'un départ peut avoir : le catalogue et le registre, ou le mot de
// passe seul.
constexpr int TACHES_DEPART_MAX = 2;

// Les sauvegardes d'un départ, préparées, et les verrous de leurs dossiers.
struct Depart {
  VerrousDepart verrous;
  Tache taches[TACHES_DEPART_MAX];
  int nb = 0;
};

// Le fichier d'une tâche tel que l'utilisateur le nomme.
template <typename Ligne>
const char* chemin_de(const TacheTable<Ligne>&) {
  return Regles<Ligne>::chemin;
}
const char* chemin_de(const TacheMotDePasse&) { return CHEMIN_MDP; }
const char* chemin_de(const Tache& tache) {
  return std::visit([](const auto& genre) { return chemin_de(genre); }, tache.genre);
}

// Ce qu'une table dit de ses échecs propres : un temporaire qui n'a pu être
// créé, ou un dossier qui n'a pu être ouvert.
template <typename Ligne>
void dire_echec_propre(const TacheTable<Ligne>&, const char* chemin, const EchecDonnees& echec) {
  signaler_creation_de<Ligne>(chemin, echec);
}
void dire_echec_propre(const TacheMotDePasse&, const char* chemin, const EchecDonnees& echec);
void dire_echec_propre(const Tache& tache, const EchecDonnees& echec) {
  std::visit([&](const auto& genre) { dire_echec_propre(genre, chemin_de(tache), echec); }, tache.genre);
}

// Dit l'issue d'une sauvegarde du départ et la rend.
Sauvegarde dire_issue(const Tache& tache, const EchecDonnees& echec) {
  const char* const chemin = chemin_de(tache);
  switch (echec.etape) {
    case ETAPE_AUCUNE:
      return SAUVEGARDE_REUSSIE;
    case ETAPE_DOSSIER:
      signaler("%s : enregistré, mais la mise sur disque n'a pas pu être confirmée : %s\n", chemin,
               texte_d_erreur(echec.numero_erreur));
      return SAUVEGARDE_NON_CONFIRMEE;
    case ETAPE_REFUS:
      if (echec.cause == CAUSE_NON_LU_AU_CHARGEMENT) {
        signaler("%s : non enregistré, ce fichier n'a pas pu être lu au chargement.\n", chemin);
      } else {
        dire_echec_propre(tache, echec);
      }
      break;
    case ETAPE_PARTAGE:
      if (echec.cause == CAUSE_VERROU_LOCAL) {
        signaler("%s : non enregistré, son dossier est un partage réseau monté avec l'option %s : "
                 "le verrou des sauvegardes n'y arrête pas les autres machines.\n",
                 chemin, echec.option);
      } else if (echec.cause == CAUSE_VERROU_SANS_OPTION) {
        signaler("%s : non enregistré, son dossier est un partage réseau monté sans l'option %s : "
                 "le verrou des sauvegardes n'y arrête pas les autres machines.\n",
                 chemin, echec.option);
      } else if (echec.cause == CAUSE_VERROU_FUSE) {
        signaler("%s : non enregistré, son dossier est un montage FUSE (sshfs, smb:// d'un gestionnaire "
                 "de fichiers...) : le verrou des sauvegardes n'y arrête pas les autres machines.\n",
                 chemin);
      } else {
        signaler("%s : non enregistré, son dossier est un partage réseau monté avec l'option %s : "
                 "la dernière version écrite par une autre machine pourrait ne pas y être relue.\n",
                 chemin, echec.option);
      }
      break;
    case ETAPE_VERROU:
      if (echec.chemin != nullptr) {
        signaler("%s : non enregistré, le verrou %s n'a pas pu être pris : %s\n", chemin, echec.chemin,
                 texte_d_erreur(echec.numero_erreur));
        break;
      }
      dire_echec_propre(tache, echec);
      break;
    case ETAPE_CREATION:
    case ETAPE_VERIFICATION:
      dire_echec_propre(tache, echec);
      break;
    case ETAPE_JOURNAL:
      // Le relevé des sauvegardes, dans le fichier verrou, s'écrit avant le
      // remplacement : son échec laisse le fichier tel qu'il était.
      if (echec.cause == CAUSE_SYSTEME && echec.chemin != nullptr) {
        signaler("%s : non enregistré, le relevé des sauvegardes n'a pas pu être écrit dans %s : %s ; "
                 "rien n'est changé.\n",
                 chemin, echec.chemin, texte_d_erreur(echec.numero_erreur));
        break;
      }
      [[fallthrough]];
    default:
      if (echec.cause == CAUSE_COPIE_PERIMEE) {
        signaler("%s : non enregistré, relu sous le verrou, ce fichier est encore une copie plus ancienne "
                 "que sa dernière version enregistrée (cache d'un partage réseau) ; rien n'est écrit. "
                 "S'il vient d'une restauration, restaurez son dossier entier, verrou compris, le "
                 "programme fermé partout.\n",
                 chemin);
      } else if (echec.cause == CAUSE_VERROU_PERDU) {
        signaler("%s : non enregistré, une autre session a enregistré dans ce dossier pendant que "
                 "celle-ci croyait tenir le verrou (verrou perdu, comme au redémarrage du serveur "
                 "du partage) ; rien n'est écrit.\n",
                 chemin);
      } else if (echec.cause == CAUSE_TEMPORAIRE_GARDE) {
        signaler("%s : pas encore enregistré, ce nom est resté vide et ne se remplace pas : %s ; la "
                 "nouvelle version reste dans %s et la prochaine sauvegarde la mettra en place.\n",
                 chemin, texte_d_erreur(echec.numero_erreur), echec.chemin);
      } else if (echec.cause == CAUSE_VERSION_REMPLACEE) {
        signaler("%s : non enregistré, relu sous le verrou, ce fichier est encore une version déjà "
                 "remplacée par une autre machine (partage réseau) ; rien n'est écrit.\n",
                 chemin);
      } else if (echec.cause == CAUSE_PAS_ORDINAIRE) {
        signaler_pas_ordinaire(chemin);
      } else {
        signaler_errno(chemin, echec.numero_erreur);
      }
      break;
  }
  return SAUVEGARDE_ECHOUEE;
}

// Relit, fusionne et remplace le fichier de la table, verrou tenu ; met dans
// `reliquat_abandonne` qu'un fichier disparu emportait un reliquat.
template <typename Ligne>
EchecDonnees ecrire(const TacheTable<Ligne>& genre, const SauvegardePreparee& preparee, const DossierTenu& tenu,
                    bool& reliquat_abandonne) {
  return enregistrer_prepare(*genre.table, *genre.instantane, preparee, *tenu.dossier, tenu.journal,
                             &reliquat_abandonne);
}
EchecDonnees ecrire(const TacheMotDePasse& genre, const SauvegardePreparee& preparee, const DossierTenu& tenu,
                    bool& reliquat_abandonne);

// Prépare la sauvegarde de la table, sans verrou ni écriture.
template <typename Ligne>
void preparer(const TacheTable<Ligne>& genre, SauvegardePreparee& preparee, bool verrou_voulu) {
  preparer_sauvegarde(*genre.table, *genre.instantane, preparee, verrou_voulu);
}
void preparer(const TacheMotDePasse& genre, SauvegardePreparee& preparee, bool verrou_voulu);

// La tâche du genre donné, préparée et, quand elle a quelque chose à écrire,
// son dossier inscrit aux verrous (un dossier qui ne s'ouvre pas devient son
// échec). Avec `verrou_voulu`, une table est préparée même sans changement.
Tache preparer_tache(VerrousDepart& verrous, const GenreDeTache& genre, bool verrou_voulu = false) {
  Tache tache;
  tache.genre = genre;
  SauvegardePreparee& preparee = tache.preparee;
  std::visit([&](const auto& g) { preparer(g, preparee, verrou_voulu); }, genre);
  if (!preparee.echec.echoue() && !preparee.rien_a_ecrire) {
    tache.rang = ajouter_dossier_de(verrous, preparee.cible, preparee.echec);
  }
  return tache;
}

// Ajoute au départ la tâche du genre donné, préparée ; rend son rang.
int preparer(Depart& depart, const GenreDeTache& genre) {
  depart.taches[depart.nb] = preparer_tache(depart.verrous, genre);
  return depart.nb++;
}

// Dit qu'un remplacement attend que le nom de sa cible se libère.
void annoncer_attente_du_nom(const char* cible) {
  signaler("Enregistrement en attente : %s manque un instant sur le partage, son remplacement est "
           "réessayé...\n",
           cible);
}

// Vrai quand la sauvegarde a échoué parce que le système dit son fichier
// occupé (EBUSY ; sous Windows, tenu par un autre programme qui ne partage
// pas l'écriture ou la suppression) avant de le changer : il est resté tel
// qu'il était, la sauvegarde peut se refaire.
bool fichier_occupe(const EchecDonnees& echec) {
  return echec.echoue() && echec.cause == CAUSE_SYSTEME && echec.numero_erreur == EBUSY &&
         echec.etape != ETAPE_DOSSIER && echec.etape != ETAPE_VERROU;
}

void signaler_fichier_occupe(const char* chemin) {
  signaler("%s est ouvert par un autre programme : fermez-le, l'enregistrement se fera.\n", chemin);
}

// Fait la tâche, les verrous pris, et la dit.
Sauvegarde enregistrer(VerrousDepart& verrous, const Tache& tache, std::optional<SignauxDeFinRetenus>& retenus) {
  const SauvegardePreparee& preparee = tache.preparee;
  EchecDonnees echec = preparee.echec;
  bool reliquat_abandonne = false;
  if (!echec.echoue() && !preparee.rien_a_ecrire) {
    const DossierTenu tenu = dossier_tenu(verrous, tache.rang);
    if (tenu.journal != nullptr) tenu.journal->annoncer_attente = annoncer_attente_du_nom;
    Reprise reprise = commencer_reprise(REPRISE_FICHIER_OCCUPE);
    for (bool dit = false;; dit = true) {
      echec = tenu.echec.echoue()
                  ? tenu.echec
                  : std::visit([&](const auto& genre) { return ecrire(genre, preparee, tenu, reliquat_abandonne); },
                               tache.genre);
      if (!fichier_occupe(echec)) break;
      // Le fichier est resté tel qu'il était : attendu, verrou tenu, autant
      // qu'il faut ; un signal de fin (Ctrl-C) termine pendant l'attente.
      if (!dit) signaler_fichier_occupe(chemin_de(tache));
      retenus.reset();
      reprendre(reprise);
      retenus.emplace();
    }
  }
  if (reliquat_abandonne) {
    signaler("%s : ce fichier a disparu pendant la session ; il est réécrit sans les lignes non lues qu'il "
             "gardait à la fin.\n",
             chemin_de(tache));
  }
  return dire_issue(tache, echec);
}

// Prend les verrous du départ par attendre_un_verrou ("Enregistrement en
// attente : ...") ; aucun signal n'est retenu pendant l'attente.
void attendre_les_verrous(VerrousDepart& verrous) {
  attendre_un_verrou([&](int32_t attente_max_ms) { return prendre_verrous(verrous, attente_max_ms); },
                     [&] { return verrous_attendus_sur_un_partage(verrous); },
                     "Enregistrement en attente : une autre session enregistre en ce moment...\n");
}

// Le départ en un pas, ses tâches préparées et inscrites : les verrous, puis
// les signaux de fin retenus, chaque tâche faite et dite dans l'ordre (son
// issue dans `issues`), les verrous lâchés, et enfin les signaux.
void partir(Depart& depart, Sauvegarde (&issues)[TACHES_DEPART_MAX]) {
  attendre_les_verrous(depart.verrous);
  std::optional<SignauxDeFinRetenus> retenus;
  retenus.emplace();
  for (int k = 0; k < depart.nb; ++k) issues[k] = enregistrer(depart.verrous, depart.taches[k], retenus);
  lacher_verrous(depart.verrous);  // avant que les signaux soient lâchés
}

// Une table seule, comme un départ.
template <typename Ligne>
Sauvegarde sauvegarder_seule(const typename Regles<Ligne>::Table& table, const Instantane<Ligne>& instantane) {
  Depart depart;
  preparer(depart, TacheTable<Ligne>{&table, &instantane});
  Sauvegarde issues[TACHES_DEPART_MAX] = {};
  partir(depart, issues);
  return issues[0];
}

// --- Le mot de passe ----------------------------------------------------------

constexpr char DOSSIER_DONNEE[] = "donnee";

// Remplace mdp.txt (au bout de ses liens) par le nouveau mot chiffré, par les
// étapes de sa tâche (remplacer_mot_de_passe).
EchecDonnees ecrire(const TacheMotDePasse& genre, const SauvegardePreparee& preparee, const DossierTenu& tenu,
                    bool&) {
  return remplacer_mot_de_passe(preparee.cible, *tenu.dossier, *genre.nouveau, tenu.journal);
}

// Les échecs propres au mot de passe : le fichier en place refusé, la
// relecture qui refuse le temporaire, le dossier donnee/ qui n'a pu être
// créé, et sinon le texte du système.
void dire_echec_propre(const TacheMotDePasse&, const char* chemin, const EchecDonnees& echec) {
  if (echec.etape == ETAPE_REFUS) {
    signaler_mot_de_passe_inutilisable();
  } else if (echec.etape == ETAPE_VERIFICATION) {
    signaler("%s : relu, le fichier écrit ne redonne pas le nouveau mot de passe ; rien n'est "
             "changé.\n",
             chemin);
  } else if (echec.operation == OPERATION_CREER_DOSSIER) {
    signaler_errno(DOSSIER_DONNEE, echec.numero_erreur);
  } else {
    signaler_errno(chemin, echec.numero_erreur);
  }
}

// Crée le dossier `chemin` s'il n'existe pas encore, et force alors sur le
// disque le dossier courant qui le reçoit. Renvoie 0, aussi quand il existait
// déjà, ou le numéro d'erreur.
int creer_dossier_au_besoin(const char* chemin) {
  if (const int numero_erreur = creer_dossier(chemin); numero_erreur != 0) {
    return numero_erreur == EEXIST ? 0 : numero_erreur;
  }
  Dossier courant;
  if (const int numero_erreur = ouvrir_dossier(".", courant); numero_erreur != 0) return numero_erreur;
  return forcer_dossier(courant);
}

// Prépare le remplacement de mdp.txt : dossier donnee/ créé au besoin (un
// échec compte comme une création, ETAPE_CREATION), puis le bout
// de la chaîne de liens ; un échec est mis dans la préparation.
void preparer(const TacheMotDePasse&, SauvegardePreparee& preparee, bool) {
  if (const int numero_erreur = creer_dossier_au_besoin(DOSSIER_DONNEE); numero_erreur != 0) {
    preparee.echec = echec_systeme(ETAPE_CREATION, OPERATION_CREER_DOSSIER, numero_erreur);
    return;
  }
  preparee.echec = resoudre_liens(CHEMIN_MDP, preparee.cible);
}

// Les lignes du registre telles que chargées, et telles que la session les
// a maintenant (recopiées dans `place`).
std::span<const Client> lignes_chargees(const InstantaneClients& instantane) {
  return {instantane.lignes.data(), static_cast<size_t>(instantane.nb_lignes)};
}
std::span<const Client> lignes_de_la_session(const TableClients& clients, Client (&place)[CAPACITE_TABLE]) {
  for (int32_t i = 0; i < clients.nb_clients; ++i) place[i] = Regles<Client>::ligne(clients, i);
  return {place, static_cast<size_t>(clients.nb_clients)};
}

// Lancé hors de la boutique (un raccourci fait depuis le programme, une
// épingle de la barre des tâches) : aucun des deux fichiers n'a pu être lu,
// et le dossier donnee/ lui-même manque. Dit une fois où se lancer.
void dire_si_aucune_boutique() {
  EtatFichier etat;
  if (etat_du_chemin(DOSSIER_DONNEE, etat) != ENOENT) return;
#ifdef _WIN32
  signaler_texte("Aucune boutique dans ce dossier (pas de dossier donnee/) : lancez le programme par son "
                 "raccourci ou depuis le dossier de la boutique.\n");
#else
  signaler_texte("Aucune boutique dans ce dossier (pas de dossier donnee/) : lancez le programme depuis le "
                 "dossier de la boutique.\n");
#endif
}

}  // namespace

int32_t chargementArticles(TableArticles& table, InstantaneArticles& instantane, int32_t capacite) {
  return charger(table, instantane, capacite);
}

int32_t charger_clients(TableClients& table, InstantaneClients& instantane, int32_t capacite) {
  return charger(table, instantane, capacite);
}

void charger_tables(TableArticles& articles, InstantaneArticles& instantane_articles,
                    TableClients& clients, InstantaneClients& instantane_clients) {
  const int32_t nb_articles = chargementArticles(articles, instantane_articles, CAPACITE_TABLE);
  const int32_t nb_clients = charger_clients(clients, instantane_clients, CAPACITE_TABLE);
  if (nb_articles < 0 && nb_clients < 0) dire_si_aucune_boutique();
}

IssuesDuDepart sauvegarder_catalogue_et_registre(const TableArticles& articles,
                                                  const InstantaneArticles& instantane_articles,
                                                  const TableClients& clients,
                                                  const InstantaneClients& instantane_clients) {
  Depart depart;
  const int k_articles = preparer(depart, TacheTable<Article>{&articles, &instantane_articles});
  const int k_clients = preparer(depart, TacheTable<Client>{&clients, &instantane_clients});
  Sauvegarde issues[TACHES_DEPART_MAX] = {};
  partir(depart, issues);
  return {issues[k_articles], issues[k_clients]};
}

Sauvegarde sauvegardArticles(const TableArticles& table, const InstantaneArticles& instantane) {
  return sauvegarder_seule(table, instantane);
}

Sauvegarde sauvegarde_clients(const TableClients& table, const InstantaneClients& instantane) {
  return sauvegarder_seule(table, instantane);
}

Sauvegarde sauvegarder_mot_de_passe(const MotDePasseChiffre& nouveau) {
  Depart depart;
  const int k = preparer(depart, TacheMotDePasse{&nouveau});
  Sauvegarde issues[TACHES_DEPART_MAX] = {};
  partir(depart, issues);
  return issues[k];
}

void signaler_mot_de_passe_inutilisable() {
  signaler("%s : ce fichier existe mais n'est pas un mot de passe lisible ; retirez-le pour en "
           "choisir un nouveau.\n",
           CHEMIN_MDP);
}

void signaler_mot_de_passe_illisible(const EchecDonnees& echec) {
  if (echec.cause == CAUSE_PAS_ORDINAIRE) {
    signaler_pas_ordinaire(CHEMIN_MDP);
  } else if (echec.cause == CAUSE_PAS_MOT_DE_PASSE) {
    signaler("%s : aucun mot de passe lisible (un mot d'au plus 19 octets, puis le décalage).\n", CHEMIN_MDP);
  } else {
    signaler("%s : %s\n", CHEMIN_MDP, texte_d_erreur(echec.numero_erreur));
  }
}

void signaler_chiffrement_impossible(int numero_erreur) {
  if (numero_erreur != 0) {
    signaler("Source aléatoire du système : %s\n", texte_d_erreur(numero_erreur));
  } else {
    signaler("%s : aucun décalage ne donne un mot chiffré sans blanc ; rien n'est changé.\n", CHEMIN_MDP);
  }
}

// --- Le départ du registre commencé par la déduction --------------------------

SoldeFusionne commencer_depart_clients(DepartRegistre& depart, const TableClients& clients,
                                       const InstantaneClients& instantane, int32_t num_client) {
  depart.tache = preparer_tache(depart.verrous, TacheTable<Client>{&clients, &instantane}, true);
  SauvegardePreparee& preparee = depart.tache.preparee;
  attendre_les_verrous(depart.verrous);
  depart.commence = true;
  // Faute de relecture, la sauvegarde échouera sans rien écrire : le montant
  // est testé contre la cagnotte de la session.
  const int32_t index = trouver_index_client(num_client, clients.num_client, clients.nb_clients);
  SoldeFusionne solde = index < 0 ? SoldeFusionne{} : SoldeFusionne{true, clients.cagnotte[index]};
  if (preparee.echec.echoue()) return solde;
  const DossierTenu tenu = dossier_tenu(depart.verrous, depart.tache.rang);
  if (tenu.echec.echoue()) return solde;
  const EchecDonnees echec = relire_sous_verrou(instantane, preparee, *tenu.dossier, depart.leur, depart.nb_leur,
                                                depart.suite, tenu.journal);
  if (echec.echoue()) {
    preparee.echec = echec;  // ce qui n'a pu être relu n'est pas écrit
    return solde;
  }
  depart.relu = true;
  Client mien[CAPACITE_TABLE];
  return solde_fusionne(lignes_chargees(instantane), lignes_de_la_session(clients, mien),
                        {depart.leur, static_cast<size_t>(depart.nb_leur)}, depart.suite, num_client);
}

void garder_le_solde_positif(const DepartRegistre& depart, TableClients& clients,
                             const InstantaneClients& instantane, int32_t num_client) {
  const int32_t index = trouver_index_client(num_client, clients.num_client, clients.nb_clients);
  if (!depart.relu || index < 0) return;
  Client mien[CAPACITE_TABLE];
  clients.cagnotte[index] = cagnotte_sans_arrondi_negatif(
      lignes_chargees(instantane), lignes_de_la_session(clients, mien),
      {depart.leur, static_cast<size_t>(depart.nb_leur)}, depart.suite, static_cast<size_t>(index));
}

Sauvegarde sauvegarde_clients(const TableClients& table, const InstantaneClients& instantane,
                              DepartRegistre& depart) {
  if (!depart.commence) return sauvegarde_clients(table, instantane);
  // Ce qui est écrit est la table telle que la session la passe maintenant.
  Tache tache = depart.tache;
  tache.genre = TacheTable<Client>{&table, &instantane};
  std::optional<SignauxDeFinRetenus> retenus;
  retenus.emplace();
  const Sauvegarde issue = enregistrer(depart.verrous, tache, retenus);
  lacher_verrous(depart.verrous);  // avant que les signaux soient lâchés
  depart.commence = false;
  return issue;
}
