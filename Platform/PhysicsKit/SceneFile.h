#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "Platform/PhysicsKit/PhysicsKit.h"

// Physics scene files (".hke"): the rigid bodies of a scene with their
// geometry, and the constraints and actions that join them. Our own
// layout, little-endian:
//   "GHSC", u32 version 1,
//   u32 bodies, each: name, u8 flags (1 fixed), f32 mass, 3 f32 position,
//     4 f32 rotation (x, y, z, w), u32 vertices, 3 f32 each, u32 triangles,
//     3 u16 each;
//   u32 constraints, each: kind, i32 body A, i32 body B (-1 none),
//     u8 breakable, f32 threshold, 3 f32 pivot A, 3 f32 pivot B, then
//     (version 2) u8 limits on, 3 f32 each of axis A, axis B, perp A,
//     perp B, 6 f32 limits, f32 length, f32 friction;
//   u32 actions, each: kind, name, i32 body A, i32 body B, f32 strength,
//     f32 damping, 3 f32 pivot A, 3 f32 pivot B, then (version 2) 4 f32
//     rotation (x, y, z, w), f32 rest length, 2 u8 spring flags;
// a name or kind is u32 n and n bytes (at most 255). Version 1 files
// (without the version 2 fields) read with their defaults.
namespace kit
{
struct SceneBody
{
    std::string name;
    bool fixed = false;
    float mass = 0.0f; // 0: infinite
    Vec3 position;
    Quat rotation{0, 0, 0, 1};
    std::vector<Vec3> vertices;
    std::vector<uint16_t> triangles; // index triples
};
struct SceneConstraint
{
    std::string kind;
    int32_t bodyA = -1, bodyB = -1;
    bool breakable = false;
    float threshold = 0.0f;
    Vec3 pivotA, pivotB;
    // The constraint's axes in each body's frame and its limits, as the
    // kit's constraint description reads them (ConstraintDesc).
    bool limitsOn = false;
    Vec3 axisA{1, 0, 0}, axisB{1, 0, 0}, perpA{0, 1, 0}, perpB{0, 1, 0};
    float limits[6] = {};
    float length = 0.0f;
    float friction = 0.0f;
};
struct SceneAction
{
    std::string kind, name;
    int32_t bodyA = -1, bodyB = -1;
    float strength = 0.0f, damping = 0.0f;
    Vec3 pivotA, pivotB;
    Quat rotation{0, 0, 0, 1}; // angular dashpots
    float restLength = 0.0f;   // springs
    uint8_t springFlags[2] = {};
};
struct Scene
{
    std::vector<SceneBody> bodies;
    std::vector<SceneConstraint> constraints;
    std::vector<SceneAction> actions;
};

// False (and an empty scene) for anything but a whole, well-formed file:
// counts that do not fit the bytes, indices outside their vertices, body
// references outside the bodies, numbers that are not finite, flag
// bytes other than 0 and 1.
bool ReadScene(const uint8_t* data, size_t size, Scene& out);
std::vector<uint8_t> WriteScene(const Scene& scene);
} // namespace kit
