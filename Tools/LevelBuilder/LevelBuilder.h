#pragma once

// The level builder: turns a short text description of boxes and quads into
// a level's ".miw" mesh package and its object package, through the
// engine's own writers.
//
// Description, one item a line ("#" starts a comment):
//   box    <name> <texture> <min x y z> <max x y z>
//   quad   <name> <texture> <x y z> <x y z> <x y z> <x y z>   (corners in order)
//   trough <name> <texture> <min x y z> <max x y z> <thickness>
//          (a U open at the top: a floor slab and walls at the low and high
//          x, each a closed box of that thickness, in one mesh)
//   object box <name> <texture> <min x y z> <max x y z>       (into the object package)
//   object zone <name> <min x y z> <max x y z>                 (into the object package)
//   effect <name> <emitter definition> <x y z>                (a particle effect)
//   trail  <name> <trail definition> <followed entity's name>  (a trail following it)
//   corona <name> <texture> <x y z> <colour 0xAARRGGBB> <mode> <max alpha>
//          <fade in> <fade out> <near size> <near distance> <far size>
//          <far distance> <max distance> <trace end offset> <camera offset>
//   sound  <name> <sound> <x y z> <full-volume distance> <cut-off distance>
//          <interval> <random interval>                        (a repeating 3D sound)
// The last four kinds go into the level script beside the mesh package
// (its name with ".lua"), which the game runs when it loads the level
// afresh: each line becomes calls of ENTITY, PARTICLE, BILLBOARD and SND
// with its values. Names are letters, digits and "_", ".", "-", "/" only,
// and numbers finite, so that the script holds nothing but those calls.
// A triangle's front, the side it is drawn from and the side a pawn's
// spheres touch, is where (P1 - P0) x (P2 - P0) points; the vertex normals
// point there too. Boxes are closed: a solid box faces out; a zone box (a
// name the level loader takes for a zone) faces in, so that its planes
// normalize((P2 - P0) x (P1 - P0)) point out of the zone. A quad faces the
// side (c1 - c0) x (c2 - c0) of its first three corners points to.
// Texture coordinates follow the world: a face takes its corners' places
// along its main axis, one texture repeat every 2 metres, v running down a
// wall's height.

#include <cstdint>
#include <string>
#include <vector>

#include "Core/Math/Vector.h"

class WorldMesh;

namespace LevelBuilder
{
struct Item
{
    enum Kind
    {
        Box,
        Quad,
        ObjectBox,
        ObjectZone,
        Trough,
        Effect,
        Trail,
        Corona,
        Sound,
    } kind = Box;
    std::string name;
    std::string texture;        // the effect's emitter, the trail's definition, the corona's texture, the sound
    std::vector<Vector> points; // box: min, max; quad: four corners; trough: min, max; entities: position
    float thickness = 0.0f;     // trough
    std::string follows;        // trail: the followed entity
    uint32_t colour = 0;        // corona
    std::vector<float> numbers; // corona: mode and the ten values after it; sound: its four values
};

// The level script of the items' entities; empty when there are none.
std::string LevelScript(const std::vector<Item>& items);

// True for a mesh name the level loader makes a zone of (death, ice, ladder
// and switch zones included).
bool IsZoneName(const std::string& name);

// Parses the description; false with the line's number and a reason in
// error for a line it cannot read.
bool Parse(const std::string& text, std::vector<Item>& items, std::string& error);

// A world mesh of the item's geometry (box or quad), ready to be written:
// box, submesh, tangents and the layer tiles the loader uses.
WorldMesh* MakeMesh(const Item& item);

// Writes the items: the meshes into the ".miw" package, the objects into the
// object package (skipped when objectPackage is empty), the entities into
// the level script beside the mesh package (an old script goes when there
// are none). False with a reason.
bool Build(const std::vector<Item>& items, const std::string& meshPackage, const std::string& objectPackage,
           std::string& error);
} // namespace LevelBuilder
