// Observation des opérations de fichier de la couche du système, pour les tests seulement.
#include "plateforme/observation.h"

namespace {

const Observateur* observateur_installe = nullptr;

}  // namespace

void observer_le_systeme(const Observateur* observateur) { observateur_installe = observateur; }

const Observateur* observateur_du_systeme() { return observateur_installe; }
