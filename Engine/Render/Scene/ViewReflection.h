// The mirror pass's shared state and its math, open for the water draw and
// for tests.
#pragma once

#include "Core/Containers/DynamicArray.h"
#include "Core/Math/BoundingBox.h"
#include "Core/Math/Matrix.h"
#include "Core/Math/Plane.h"

struct TWater;
class WorldMesh;

// The values of a water record that the mirror pass reads (by slot).
struct ReflectionSlots
{
    static constexpr int UpOffset = 16;        // the cube-map pass's lift
    static constexpr int ClipOffset = 20;      // the oblique plane's distance from the surface
    static constexpr int BoxHalfSize = 21;     // the reflection box around the mirror
    static constexpr int DynamicDistance = 22; // beyond it only the reflect list is mirrored
};

// The last mirror chosen (shared by every view): the mesh, its unit plane
// in world space (the eye on its positive side), the box, the clip offset,
// the far distance of the pass, the six planes of the refraction volume
// (+x, -x, +y, -y, +z, -z) and the meshes its record mirrors.
struct ReflectionState
{
    WorldMesh* mesh = nullptr;
    Plane plane{0, 1, 0, 0};
    BoundingBox box;
    float boxHalfSize = 0.0f;
    float clipOffset = 0.0f;
    float fogEnd = 0.0f;
    Plane refraction[6];
    DynamicArray<WorldMesh*> const* reflectList = nullptr;
};
ReflectionState const& CurrentReflection();

// The record that says what a reflective mesh mirrors: its own water, else
// its environment's; null when it has neither.
TWater const* ReflectionRecord(WorldMesh const* mesh);
// x -> x - 2 (n·x - d) n for a unit plane, as a row-vector matrix.
Matrix ReflectionMatrix(Plane const& plane);
// The post-projection matrix whose near plane is the plane moved away from
// the origin by the offset, in the clip space of viewProjection; the
// identity when the plane does not cut that space.
Matrix ObliqueClipMatrix(Plane const& plane, float clipOffset, Matrix const& viewProjection);
