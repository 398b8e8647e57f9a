#pragma once

#include <cstdint>
#include <string>

class Entity;

// What the level collision reads of one static mesh of the level: its
// owner, names, flags and its own vertex and index arrays (positions are
// the first 12 bytes of every vertex record; 16-bit index triples). The
// arrays are shared with the body, not copied: they must outlive it.
class Glass;

struct LevelMesh
{
    Entity* owner = nullptr;
    std::string name;
    std::string packageName; // the map the mesh came from; empty for none
    const void* vertices = nullptr;
    int vertexStride = 32;
    int vertexCount = 0;
    const uint16_t* indices = nullptr;
    int indexCount = 0;
    bool noclip = false;
    bool water = false;
    bool phys = false;
    bool glass = false;
    Glass* glassPane = nullptr; // the world's pane record when glass
    bool fromMap = true; // read from a map file (its hull is built each time)
    float scale = 1.0f;  // the mesh's uniform scale, applied to the vertices

    // True when every index names a vertex and the counts fit the arrays'
    // layout; a mesh that fails gets no collision.
    bool Valid() const;
};
