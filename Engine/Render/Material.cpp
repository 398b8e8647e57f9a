#include "Render/Material.h"

// The material library fills these in; a bare material binds nothing.
void Material::SetTextures(MaterialInput const*) {}

void Material::SetRenderState() {}
