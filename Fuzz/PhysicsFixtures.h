// Fixture geometry of the physics fuzz targets: a bumpy grid in the level's
// vertex layout, the same in every run so that cache files made from it in
// the seed corpus stay valid.
#pragma once

#include <cstdint>
#include <vector>

#include "Platform/PhysicsKit/PhysicsKit.h"

namespace fuzz
{
struct GridMesh
{
    std::vector<float> vertices; // 8 floats a vertex
    std::vector<uint16_t> indices;

    explicit GridMesh(int n = 6, float h = 5.0f)
    {
        for (int z = 0; z <= n; ++z)
            for (int x = 0; x <= n; ++x)
                vertices.insert(vertices.end(), {-h + 2 * h * float(x) / float(n), 0.05f * float((x * 7 + z * 3) % 5),
                                                 -h + 2 * h * float(z) / float(n), 0, 1, 0, 0, 0});
        for (int z = 0; z < n; ++z)
            for (int x = 0; x < n; ++x)
            {
                const uint16_t a = uint16_t(z * (n + 1) + x), b = uint16_t(a + 1), c = uint16_t(a + n + 1),
                               d = uint16_t(c + 1);
                indices.insert(indices.end(), {a, c, b, b, c, d});
            }
    }
    kit::MeshArrays Arrays() const
    {
        return kit::MeshArrays{vertices.data(), 32, int(vertices.size() / 8), indices.data(), int(indices.size() / 3)};
    }
};
} // namespace fuzz
