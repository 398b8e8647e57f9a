// Second-generation walk maps made to cost their first route as much as
// the reader lets them: the shapes that ran long before (waypoints with no
// links, a hub joined both ways to thousands of leaves, sets rich in
// portals), each sized by the bytes of its ".wps" file. Shared by the
// navigation tests (as bounds on the work the code counts) and by the
// benchmarks (as first-route times).
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "Core/Files/GFile.h"
#include "Navigation/Pathfinder2.h"

namespace walkmapprobe
{
enum class Shape
{
    Unlinked,     // waypoints with no connections, all in set 0
    UnlinkedSets, // waypoints with no connections, numbered round the 4096 sets
    Hub,          // one waypoint joined both ways to every other, all in set 0
    PortalGrid,   // a grid cut into small sets, every waypoint linked to its eight neighbours
    PortalRich,   // one big linked grid with the most portals a set may have, each to a leaf set
    Serpentine,   // one long corridor folded in rows (the straight line misleads every
                  // search), with the most portals a set may have, each to a leaf set
    PlanHeavy,    // the same corridor, its far end joined through the most portals a set
                  // may have to one last waypoint: the route from its near end to that
                  // waypoint searches the whole corridor once a portal
};

// About bytes long as a ".wps" file.
inline void Make(Pathfinder2& pf, Shape shape, int64_t bytes)
{
    pf.ClearContents();
    auto add = [&](float x, float z, int set) {
        Waypoint2 w;
        w.position = Vector(x, 0, z);
        w.set = uint16_t(set);
        return pf.AddWaypoint(w);
    };
    std::vector<int> from, to;
    int sets = 1;
    switch (shape)
    {
    case Shape::Unlinked:
    case Shape::UnlinkedSets:
    {
        const int n = int(bytes / 23);
        const int side = int(std::sqrt(double(n))) + 1;
        for (int i = 0; i < n; ++i)
            add(float(i % side), float(i / side), shape == Shape::Unlinked ? 0 : i % Pathfinder2::kMaxSets);
        sets = shape == Shape::Unlinked ? 1 : std::min(n, Pathfinder2::kMaxSets);
        break;
    }
    case Shape::Hub:
    {
        // 23 bytes a waypoint and two connections of 8.
        const int leaves = int(bytes / (23 + 16));
        add(0, 0, 0);
        for (int i = 1; i <= leaves; ++i)
        {
            const float a = float(i) * 0.01f;
            add(std::cos(a) * 10.0f, std::sin(a) * 10.0f, 0);
            from.push_back(0);
            to.push_back(i);
        }
        for (int i = 1; i <= leaves; ++i)
        {
            from.push_back(i);
            to.push_back(0);
        }
        break;
    }
    case Shape::PortalGrid:
    {
        // 23 bytes a waypoint and eight connections of 8; sets of 3 x 3.
        const int n = int(bytes / (23 + 64));
        const int side = std::max(2, int(std::sqrt(double(n))));
        const int setSide = 3, setsPerSide = (side + setSide - 1) / setSide;
        for (int z = 0; z < side; ++z)
            for (int x = 0; x < side; ++x)
                add(float(x), float(z), std::min((z / setSide) * setsPerSide + x / setSide, Pathfinder2::kMaxSets - 1));
        for (int z = 0; z < side; ++z)
            for (int x = 0; x < side; ++x)
                for (int dz = -1; dz <= 1; ++dz)
                    for (int dx = -1; dx <= 1; ++dx)
                    {
                        const int nx = x + dx, nz = z + dz;
                        if ((dx || dz) && nx >= 0 && nz >= 0 && nx < side && nz < side)
                        {
                            from.push_back(z * side + x);
                            to.push_back(nz * side + nx);
                        }
                    }
        sets = std::min(setsPerSide * setsPerSide, Pathfinder2::kMaxSets);
        break;
    }
    case Shape::PortalRich:
    {
        // A grid in set 0 (eight links a waypoint) and a leaf of its own
        // set beside each of kMaxPortalsPerSet grid waypoints, spread along
        // the grid's first row and last row.
        const int leaves = Pathfinder2::kMaxPortalsPerSet;
        const int side = std::max(leaves / 2, int(std::sqrt(double(bytes / (23 + 64)))));
        for (int z = 0; z < side; ++z)
            for (int x = 0; x < side; ++x)
                add(float(x), float(z), 0);
        std::vector<std::pair<int, int>> links;
        for (int z = 0; z < side; ++z)
            for (int x = 0; x < side; ++x)
                for (int dz = -1; dz <= 1; ++dz)
                    for (int dx = -1; dx <= 1; ++dx)
                    {
                        const int nx = x + dx, nz = z + dz;
                        if ((dx || dz) && nx >= 0 && nz >= 0 && nx < side && nz < side)
                            links.push_back({z * side + x, nz * side + nx});
                    }
        for (int i = 0; i < leaves; ++i)
        {
            const int x = (i / 2) * side / (leaves / 2), z = i % 2 ? side - 1 : 0;
            const int leaf = add(float(x), i % 2 ? float(side) : -1.0f, 1 + i);
            links.push_back({z * side + x, leaf});
            links.push_back({leaf, z * side + x});
        }
        std::stable_sort(links.begin(), links.end(), [](auto& p, auto& q) { return p.first < q.first; });
        for (auto& [a, b] : links)
        {
            from.push_back(a);
            to.push_back(b);
        }
        sets = 1 + leaves;
        break;
    }
    case Shape::Serpentine:
    {
        // A chain in set 0 (two links a waypoint), rows of 32 running back
        // and forth one unit apart, and a leaf of its own set beside every
        // n / 64th waypoint of it.
        const int leaves = Pathfinder2::kMaxPortalsPerSet;
        const int n = std::max(2 * leaves, int(bytes / (23 + 16)));
        for (int i = 0; i < n; ++i)
        {
            const int row = i / 32, col = row % 2 ? 31 - i % 32 : i % 32;
            add(float(col), float(row), 0);
        }
        std::vector<std::pair<int, int>> links;
        for (int i = 0; i + 1 < n; ++i)
        {
            links.push_back({i, i + 1});
            links.push_back({i + 1, i});
        }
        for (int i = 0; i < leaves; ++i)
        {
            const int at = int(int64_t(i) * (n - 1) / (leaves - 1));
            const int leaf = add(pf[at].position.x + 0.5f, pf[at].position.z + 0.25f, 1 + i);
            links.push_back({at, leaf});
            links.push_back({leaf, at});
        }
        std::stable_sort(links.begin(), links.end(), [](auto& p, auto& q) { return p.first < q.first; });
        for (auto& [a, b] : links)
        {
            from.push_back(a);
            to.push_back(b);
        }
        sets = 1 + leaves;
        break;
    }
    case Shape::PlanHeavy:
    {
        // The corridor (set 0), one waypoint of its own set beside each of
        // its last 64 waypoints (sets 1 to 64), and the goal (set 65) joined
        // to each of those.
        const int bridges = Pathfinder2::kMaxPortalsPerSet;
        const int n = std::max(2 * bridges, int(bytes / (23 + 16)));
        for (int i = 0; i < n; ++i)
        {
            const int row = i / 32, col = row % 2 ? 31 - i % 32 : i % 32;
            add(float(col), float(row), 0);
        }
        const float far = float(n / 32 + 2);
        for (int i = 0; i < bridges; ++i)
            add(float(i % 32), far + float(i / 32), 1 + i);
        const int goal = add(16.0f, far + 3.0f, 1 + bridges);
        std::vector<std::pair<int, int>> links;
        for (int i = 0; i + 1 < n; ++i)
        {
            links.push_back({i, i + 1});
            links.push_back({i + 1, i});
        }
        for (int i = 0; i < bridges; ++i)
        {
            const int at = n - 1 - i, bridge = n + i;
            links.push_back({at, bridge});
            links.push_back({bridge, at});
            links.push_back({bridge, goal});
            links.push_back({goal, bridge});
        }
        std::stable_sort(links.begin(), links.end(), [](auto& p, auto& q) { return p.first < q.first; });
        for (auto& [a, b] : links)
        {
            from.push_back(a);
            to.push_back(b);
        }
        sets = 2 + bridges;
        break;
    }
    }
    pf.MassAddConnection(from, to);
    pf.setCount = uint16_t(sets);
    pf.setEnabled.assign(size_t(sets), true);
}

// The graph as the bytes of its ".wps" file (no stored tables).
inline std::vector<uint8_t> Bytes(Pathfinder2& pf)
{
    GMemFile out;
    out.OpenBlock(std::malloc(64), 0, 64, true);
    std::vector<uint8_t> bytes;
    if (pf.SaveContents(&out, 1.0f, false))
    {
        const uint8_t* p = static_cast<const uint8_t*>(out.GetPtr());
        bytes.assign(p, p + out.GetSize());
    }
    out.Close();
    return bytes;
}

// Reads the bytes as the level's walk map; false when the reader refuses them.
inline bool Load(Pathfinder2& pf, const std::vector<uint8_t>& bytes)
{
    void* block = std::malloc(bytes.size() + 1);
    if (!bytes.empty())
        std::memcpy(block, bytes.data(), bytes.size());
    GMemFile f;
    f.OpenBlock(block, int32_t(bytes.size()), int32_t(bytes.size() + 1), true);
    const bool ok = pf.LoadContents(&f, 1.0f, false);
    f.Close();
    return ok;
}
} // namespace walkmapprobe
