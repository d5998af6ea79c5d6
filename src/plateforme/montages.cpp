// Lecture de la table des montages de Linux : ce que les options d'un montage réseau retirent aux sauvegardes.
#include "plateforme/montages.h"

#include <charconv>
#include <string_view>

namespace {

// Une option de montage qui retire une garantie, pour les systèmes de fichiers d'une famille.
struct OptionEnCause {
  bool nfs;  // vrai : nfs, nfs4 ; faux : cifs, smb3
  const char* option;
  ReservePartage reserve;
};

constexpr OptionEnCause OPTIONS_EN_CAUSE[] = {
    {true, "nocto", RESERVE_LECTURE_ANCIENNE},
    {true, "nolock", RESERVE_VERROU_LOCAL},
    {true, "local_lock=all", RESERVE_VERROU_LOCAL},
    {true, "local_lock=posix", RESERVE_VERROU_LOCAL},
    {false, "cache=loose", RESERVE_LECTURE_ANCIENNE},
    {false, "cache=ro", RESERVE_LECTURE_ANCIENNE},
    {false, "cache=singleclient", RESERVE_LECTURE_ANCIENNE},
    {false, "nobrl", RESERVE_VERROU_LOCAL},
};

// Retire de `texte` son premier champ, jusqu'au séparateur `separateur`, et le rend.
std::string_view champ_suivant(std::string_view& texte, char separateur) {
  const size_t fin = texte.find(separateur);
  const std::string_view champ = texte.substr(0, fin);
  texte.remove_prefix(fin == std::string_view::npos ? texte.size() : fin + 1);
  return champ;
}

bool lire_nombre(std::string_view texte, uint32_t& nombre) {
  const char* const fin = texte.data() + texte.size();
  const auto [arret, erreur] = std::from_chars(texte.data(), fin, nombre);
  return erreur == std::errc{} && arret == fin && !texte.empty();
}

// La première option de `options` (séparées par des virgules) qui est en cause pour la famille, ou nullptr.
const OptionEnCause* option_en_cause(std::string_view options, bool nfs) {
  while (!options.empty()) {
    const std::string_view option = champ_suivant(options, ',');
    for (const OptionEnCause& en_cause : OPTIONS_EN_CAUSE) {
      if (en_cause.nfs == nfs && option == en_cause.option) return &en_cause;
    }
  }
  return nullptr;
}

}  // namespace

bool reserve_du_montage(const char* texte, size_t taille, uint32_t majeur, uint32_t mineur,
                        ReserveDuDossier& reserve) {
  std::string_view ligne(texte, taille);
  // Champs : identifiant, parent, majeur:mineur, racine, point de montage,
  // options du montage, champs facultatifs, "-", type, source, options du
  // système de fichiers. Les blancs des chemins y sont écrits \040.
  champ_suivant(ligne, ' ');
  champ_suivant(ligne, ' ');
  std::string_view dispositif = champ_suivant(ligne, ' ');
  uint32_t son_majeur, son_mineur;
  if (!lire_nombre(champ_suivant(dispositif, ':'), son_majeur) || !lire_nombre(dispositif, son_mineur)) {
    return false;
  }
  if (son_majeur != majeur || son_mineur != mineur) return false;
  champ_suivant(ligne, ' ');
  champ_suivant(ligne, ' ');
  const std::string_view options_du_montage = champ_suivant(ligne, ' ');
  std::string_view champ;
  do {
    if (ligne.empty()) return false;  // pas de séparateur "-"
    champ = champ_suivant(ligne, ' ');
  } while (champ != "-");
  const std::string_view type = champ_suivant(ligne, ' ');
  champ_suivant(ligne, ' ');
  const std::string_view options_du_systeme = champ_suivant(ligne, ' ');
  reserve = ReserveDuDossier{};
  const bool nfs = type == "nfs" || type == "nfs4";
  if (!nfs && type != "cifs" && type != "smb3") return true;
  const OptionEnCause* en_cause = option_en_cause(options_du_systeme, nfs);
  if (en_cause == nullptr) en_cause = option_en_cause(options_du_montage, nfs);
  if (en_cause != nullptr) reserve = {en_cause->reserve, en_cause->option};
  return true;
}

ReserveDuDossier reserve_des_montages(const char* texte, size_t taille, uint32_t majeur, uint32_t mineur) {
  std::string_view reste(texte, taille);
  while (!reste.empty()) {
    ReserveDuDossier reserve;
    const std::string_view ligne = champ_suivant(reste, '\n');
    if (reserve_du_montage(ligne.data(), ligne.size(), majeur, mineur, reserve) &&
        reserve.reserve != RESERVE_AUCUNE) {
      return reserve;
    }
  }
  return {};
}
