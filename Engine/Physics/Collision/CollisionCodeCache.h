#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "Platform/PhysicsKit/PhysicsKit.h"

struct LevelMesh;

// The on-disk cache of the level meshes' collision trees, one file a mesh:
// a 16-byte frame, a 32-bit byte count N and N bytes of our own checked
// tree blob.
namespace CollisionCodeCache
{
constexpr const char* kFolder = "../Data/Maps/MOPPCode";
// The folder in use: kFolder unless a tool or a fuzz run moved it.
const std::string& Folder();
void SetFolder(const std::string& folder);

// "../Data/Maps/MOPPCode/" + package + "/" + name + vertex count + ".mopp";
// directly in the folder for a mesh without a package.
std::string PathFor(const std::string& package, const std::string& name, int vertexCount);

// The bytes of a cache file for the tree.
std::vector<uint8_t> Encode(const kit::MeshCode* code);
// The tree of a cache file's bytes for that mesh; null for a short,
// damaged or mismatched file.
kit::MeshCode* Decode(const uint8_t* data, size_t size, const kit::MeshArrays& mesh);

// Reads a cache file; null on a miss (no file, or a bad one).
kit::MeshCode* Read(const std::string& path, const kit::MeshArrays& mesh);
// Writes the file through a temporary file that replaces it; false when it
// cannot be written (nothing is reported to the player).
bool Write(const std::string& path, const kit::MeshCode* code);

// Empties the package's cache folder when the map file is newer than it.
void CheckFreshness(const std::string& package);
} // namespace CollisionCodeCache
