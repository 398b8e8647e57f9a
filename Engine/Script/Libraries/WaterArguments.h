#pragma once

class Script;
class WorldMesh;
struct TWater;
struct lua_State;

// The water records' script arguments. Colour components are given in
// 0 to 255 and stored as their low byte / 255; the flags slot is rebuilt
// from its two booleans on every call; slots a form does not name keep
// their values.

// WORLD.SetupWater: 33 arguments from position 1 (no textures).
void ReadWorldWater(Script& s, TWater& water);
// MESH.SetWaterSurface and ENVIRONMENT.SetWater: arguments 2 to 42 (41 and
// 42 name the two textures; a name shorter than two characters, or one the
// material system cannot load, leaves the slot as it was); the
// environment's form also reads argument 43 into slot 24.
void ReadSurfaceWater(Script& s, TWater& water, bool environmentForm);

// The world mesh named by the string argument, for a reflection list; null
// when the name names no world mesh.
WorldMesh* ReflectedMesh(lua_State* L, int position);
