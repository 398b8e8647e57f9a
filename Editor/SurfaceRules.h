#pragma once

// The surface editor's rules that need no window.

#include <string>
#include <vector>

struct lua_State;

namespace SurfaceRules
{
// Writes a value typed into the material grid into the field of the
// material table (a global) that the caption names ("a.b.1": fields a, b,
// then index 1). The field's current type decides: a Boolean takes "true"
// or "false" (any case), a number a finite decimal number, a string any
// text, a colour (a table whose _Class is "Color") its Set method with the
// red, green and blue bytes of rgb. False when nothing was written.
bool WriteField(lua_State* L, char const* material, std::string const& caption, std::string const& text,
                unsigned rgb);
// The path and file name of a chosen texture as the material keeps it:
// "\" made "/", cut to what follows the first "Data/Textures/".
std::string BrowsedTexture(std::string path);
// The index of the first name equal to the submesh's, or -1.
int FindSubmesh(std::vector<std::string> const& names, std::string const& submesh);
// A number format from the material descriptions when it holds exactly one
// conversion of a floating-point number ("%0.3f"), else "%0.2f".
std::string NumberFormat(std::string const& format);
} // namespace SurfaceRules
