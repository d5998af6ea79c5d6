// Lecture de la table des montages de Linux : partage réseau ou non, et ce que son montage retire aux sauvegardes.
#include "plateforme/montages.h"

#include <charconv>
#include <cstring>
#include <string_view>

namespace {

enum Famille { NFS, SMB };

// Une option de montage qui retire une garantie, pour les systèmes de fichiers d'une famille.
struct OptionEnCause {
  Famille famille;
  const char* option;
  ReservePartage reserve;
};

constexpr OptionEnCause OPTIONS_EN_CAUSE[] = {
    {NFS, "nocto", RESERVE_LECTURE_ANCIENNE},
    {NFS, "nolock", RESERVE_VERROU_LOCAL},
    {NFS, "local_lock=all", RESERVE_VERROU_LOCAL},
    {NFS, "local_lock=posix", RESERVE_VERROU_LOCAL},
    {SMB, "cache=loose", RESERVE_LECTURE_ANCIENNE},
    {SMB, "cache=ro", RESERVE_LECTURE_ANCIENNE},
    {SMB, "cache=singleclient", RESERVE_LECTURE_ANCIENNE},
    {SMB, "nobrl", RESERVE_VERROU_LOCAL},
};

// L'option sans laquelle un client SMB prend des baux.
constexpr const char* SANS_BAUX = "nolease";
// Son bit, après ceux de la table.
constexpr uint32_t BIT_SANS_BAUX = uint32_t{1} << std::size(OPTIONS_EN_CAUSE);
static_assert(std::size(OPTIONS_EN_CAUSE) < 31, "un bit par option, dans options_vues");

// Champs d'une ligne, avant "-" et après.
constexpr uint32_t CHAMP_DISPOSITIF = 2, CHAMP_OPTIONS_DU_MONTAGE = 5, PREMIER_CHAMP_FACULTATIF = 6;
constexpr uint32_t CHAMP_TYPE = 0, CHAMP_OPTIONS_DU_SYSTEME = 2;

std::string_view mot_de(const LecteurDeMontages& lecteur) {
  // Un mot plus long que le tampon n'est égal à aucun de ceux qu'on cherche.
  if (lecteur.longueur >= LecteurDeMontages::MOT_MAX) return "\n";
  return {lecteur.mot, lecteur.longueur};
}

bool lire_nombre(std::string_view texte, uint32_t& nombre) {
  const char* const fin = texte.data() + texte.size();
  const auto [arret, erreur] = std::from_chars(texte.data(), fin, nombre);
  return erreur == std::errc{} && arret == fin && !texte.empty();
}

bool est_du_dispositif(std::string_view dispositif, uint32_t majeur, uint32_t mineur) {
  const size_t deux_points = dispositif.find(':');
  uint32_t son_majeur, son_mineur;
  return deux_points != std::string_view::npos && lire_nombre(dispositif.substr(0, deux_points), son_majeur) &&
         lire_nombre(dispositif.substr(deux_points + 1), son_mineur) && son_majeur == majeur &&
         son_mineur == mineur;
}

bool dans_les_options(const LecteurDeMontages& lecteur) {
  return lecteur.apres_tiret ? lecteur.champ == CHAMP_OPTIONS_DU_SYSTEME
                             : lecteur.champ == CHAMP_OPTIONS_DU_MONTAGE;
}

// Une option lue : son bit noté si elle est de la table, ou nolease.
void noter_option(LecteurDeMontages& lecteur) {
  const std::string_view option = mot_de(lecteur);
  for (size_t i = 0; i < std::size(OPTIONS_EN_CAUSE); ++i) {
    if (option == OPTIONS_EN_CAUSE[i].option) lecteur.options_vues |= uint32_t{1} << i;
  }
  if (option == SANS_BAUX) lecteur.options_vues |= BIT_SANS_BAUX;
}

// Un champ lu en entier.
void noter_champ(LecteurDeMontages& lecteur) {
  const std::string_view champ = mot_de(lecteur);
  if (!lecteur.apres_tiret) {
    if (lecteur.champ == CHAMP_DISPOSITIF) {
      lecteur.du_dispositif = est_du_dispositif(champ, lecteur.majeur, lecteur.mineur);
    }
    if (lecteur.champ >= PREMIER_CHAMP_FACULTATIF && champ == "-") {
      lecteur.apres_tiret = true;
      lecteur.champ = 0;
      return;
    }
  } else if (lecteur.champ == CHAMP_TYPE) {
    std::memcpy(lecteur.type, lecteur.mot, sizeof lecteur.type);
    lecteur.longueur_type = lecteur.longueur;
  }
  ++lecteur.champ;
}

// La réserve d'une ligne du dispositif, d'après son type et ses options.
ReserveDuDossier reserve_de_la_ligne(const LecteurDeMontages& lecteur, std::string_view type, bool& partage) {
  const bool nfs = type == "nfs" || type == "nfs4";
  const bool smb = type == "cifs" || type == "smb3";
  partage = nfs || smb;
  if (type == "fuse" || type.substr(0, 5) == "fuse.") return {RESERVE_VERROU_FUSE, ""};
  if (!partage) return {};
  for (size_t i = 0; i < std::size(OPTIONS_EN_CAUSE); ++i) {
    const OptionEnCause& en_cause = OPTIONS_EN_CAUSE[i];
    if ((en_cause.famille == NFS) == nfs && (lecteur.options_vues & (uint32_t{1} << i)) != 0) {
      return {en_cause.reserve, en_cause.option};
    }
  }
  if (smb && (lecteur.options_vues & BIT_SANS_BAUX) == 0) return {RESERVE_VERROU_SANS_OPTION, SANS_BAUX};
  return {};
}

// La ligne finie : son résultat ajouté à celui des lignes d'avant, le lecteur prêt pour la suivante.
void finir_ligne(LecteurDeMontages& lecteur) {
  if (lecteur.longueur > 0 || lecteur.champ > 0 || lecteur.apres_tiret) {
    if (dans_les_options(lecteur)) noter_option(lecteur);
    noter_champ(lecteur);
  }
  // Bien formée : le séparateur passé et le type lu.
  if (lecteur.du_dispositif && lecteur.apres_tiret && lecteur.champ > CHAMP_TYPE) {
    const std::string_view type =
        lecteur.longueur_type < LecteurDeMontages::MOT_MAX
            ? std::string_view(lecteur.type, lecteur.longueur_type)
            : std::string_view(lecteur.type, LecteurDeMontages::MOT_MAX - 1);  // un début de type suffit à fuse.
    bool partage = false;
    const ReserveDuDossier reserve = reserve_de_la_ligne(lecteur, type, partage);
    MontageDuDossier& montage = lecteur.montage;
    montage.trouve = true;
    montage.partage = montage.partage || partage;
    if (montage.reserve.reserve == RESERVE_AUCUNE) montage.reserve = reserve;
  }
  const uint32_t majeur = lecteur.majeur, mineur = lecteur.mineur;
  const MontageDuDossier montage = lecteur.montage;
  lecteur = LecteurDeMontages{};
  lecteur.majeur = majeur;
  lecteur.mineur = mineur;
  lecteur.montage = montage;
}

}  // namespace

void commencer_montages(LecteurDeMontages& lecteur, uint32_t majeur, uint32_t mineur) {
  lecteur = LecteurDeMontages{};
  lecteur.majeur = majeur;
  lecteur.mineur = mineur;
}

void lire_montages(LecteurDeMontages& lecteur, const char* octets, size_t taille) {
  for (size_t i = 0; i < taille; ++i) {
    const char octet = octets[i];
    if (octet == '\n') {
      finir_ligne(lecteur);
      continue;
    }
    // Un blanc finit un champ ; dans un champ d'options, une virgule finit une option.
    const bool fin_de_champ = octet == ' ';
    if (fin_de_champ || (octet == ',' && dans_les_options(lecteur))) {
      if (dans_les_options(lecteur)) noter_option(lecteur);
      if (fin_de_champ) noter_champ(lecteur);
      lecteur.longueur = 0;
      continue;
    }
    if (lecteur.longueur < LecteurDeMontages::MOT_MAX - 1) lecteur.mot[lecteur.longueur] = octet;
    ++lecteur.longueur;
  }
}

MontageDuDossier finir_montages(LecteurDeMontages& lecteur) {
  finir_ligne(lecteur);
  return lecteur.montage;
}

MontageDuDossier montage_des_montages(const char* texte, size_t taille, uint32_t majeur, uint32_t mineur) {
  LecteurDeMontages lecteur;
  commencer_montages(lecteur, majeur, mineur);
  lire_montages(lecteur, texte, taille);
  return finir_montages(lecteur);
}
