#pragma once

#include <cstdint>

#include "Render/Materials/ShaderScriptTokenizer.h"

class Material;
class MaterialPass;
class MaterialSystem;
struct StreamDef;
struct TextureStage;

// Reads the materials of one shader script into a material system.
//
// A script is a sequence of blocks "shader [<class>] name [copy other] {
// pass [copy previous] { statements } ... setflag flag }"; words outside
// blocks are ignored. The optional class (nv20, nv25, r200, nv30, nv40) is
// the least hardware class the block needs; the first definition of a name
// that the device can use wins. Statements (keywords lower case):
//   depthtest|depthwrite|colorwrite|alphawrite|stenciltest|alphatest|
//     scissortest true|false|1|0
//   alphafunc|stencilfunc <compare>   alpharef|stencilref|stencilmask <int>
//   stencilfailop|stencilzfailop|stencilpassop <op>   blend <mode>
//   cull none|ccw|cw   fill solid|lines|points
//   texop [n] [.a|.alpha] = disable|diffuse|color|texture [<op> <arg>]
//   texenv [n] = {wrap|clamp|mirror|border|point|bilinear_nomips|bilinear|
//     skiptexfiltering}
//   tile [n] = u v   rot [n] = r   mat [n] = m0..m7   pan [n] = u v
//   xform [n] = $alphaxform|$blendxform|$detailxform|$identity|$proj|$none
//   coordindex [n] = k   color = ( r , g , b , a )
//   map [n] = file|$source   vshader = name [def code [, code]]
//   fshader = name|0|null   fx = technique [def code [, code]]
//   target = $fb|$fbtex1|$fbtex2
// Malformed statements do nothing, except these, which end the file (the
// material being read is dropped, earlier ones stay): an xform value without
// "$", a malformed colour list, "def" or "," without a following word, and
// the end of the text inside a block.
class ShaderScriptParser
{
public:
    ShaderScriptParser(MaterialSystem* materials, char const* text, int size);

    // Parses the whole text; false when a failure ended it early.
    bool Parse();

    // The stream-format code of a "def" name.
    static int StreamFormatCode(char const* name);

private:
    bool ParseMaterial();
    bool ParseStatement(MaterialPass& pass, char const* keyword);
    TextureStage* ReadUnit(MaterialPass& pass);
    bool ReadEquals();
    bool ReadStreams(StreamDef& streams, bool& failed);
    float NextFloat(float whenMissing);
    int DeviceHWClass() const;

    MaterialSystem* materials;
    ShaderScriptTokenizer tokens;
};
