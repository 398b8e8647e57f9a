#pragma once

#include <string>
#include <vector>

#include "Core/Math/Vector.h"
#include "Platform/PhysicsKit/PhysicsKit.h"

class PhysicsEngine;

// The convex pieces of ragdoll parts, shared through the engine's
// convex-hull cache under "resource:part".
namespace RagdollHulls
{
struct Piece
{
    std::vector<kit::Vec3> vertices;
    int planes = 0; // fewer than 4: degenerate, no piece
    float volume = 0.0f;
    kit::Vec3 centroid;
    kit::Vec3 halfExtents; // of the vertices' bounds about the centroid
};

// The hull of the points at scale x: from the cache (rescaled) when it holds
// the key, else built (after merging points closer than 0.0001 when enough
// stay and they span a volume) and stored at scale x.
Piece PartPiece(PhysicsEngine* engine, const std::string& key, const std::vector<Vector>& points, float x);
// The box inertia of the piece's bounds for the mass.
kit::Vec3 Inertia(const Piece& piece, float mass);
// True when the points lie in one plane (tolerance 1e-11).
bool Coplanar(const std::vector<kit::Vec3>& points);
} // namespace RagdollHulls
