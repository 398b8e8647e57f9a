#include "Render/MaterialSystem.h"

// No material library is loaded yet: nothing is found and nothing animates.
Material* MaterialSystem::FindMaterial(char const*) { return nullptr; }

void MaterialSystem::Tick(float) {}
