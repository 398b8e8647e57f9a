// The first-generation walk map (".wpm"), little-endian:
//
//   i32 -1, i32 -1, i32 Z, i32 Q,
//   Z zone names, Q portal names     (name: i32 L with the terminator, L bytes)
//   Z zone blocks, Q node blocks
//
// An older layout starts with Z and Q directly and has no names.
//
// Zone block: i32 N, N x (f32 x, y, z), i32 W, W x u32 for-all-monsters
// flags, byte has-connections [i32 C, C x f32 lengths, C x i32 neighbours,
// N x i32 row starts, N x i32 row counts], byte has-portal-table, i32 P,
// P x i32 node indices, and when P > 0: P x P f32 routes, i32 W2, and W2 x
// u32 pair flags when W is not 0.
//
// Node block: i32 K, S x K i32 waypoint indices (S the number of zones the
// world's portal lists), byte wide.
//
// Lengths and positions are multiplied by the scale on both sides; the
// no-route marker FLT_MAX stays FLT_MAX. Every count is checked against the
// bytes left before anything is allocated for it, and route lengths must not
// be negative.
#include <cmath>
#include <cstdint>
#include <cstring>
#include <memory>

#include "Core/Files/GFile.h"
#include "Core/Files/GFileManager.h"
#include "Core/Text/String.h"
#include "Navigation/Pathfinder.h"
#include "Navigation/WalkMapIO.h"
#include "World/World.h"
#include "World/Zones/Portal.h"
#include "World/Zones/Zone.h"

namespace
{
constexpr int MaxNameBytes = 1024;

using WalkMapIO::Reader;
using WalkMapIO::WriteByte;
using WalkMapIO::WriteBytes;
using WalkMapIO::WriteI32;

float Scaled(float v, float scale)
{
    return v == FLT_MAX ? FLT_MAX : v * scale;
}

bool WriteName(GFile* f, const String& name)
{
    const int32_t l = name.AsChar() ? name.Len() + 1 : 0;
    return WriteI32(f, l) && WriteBytes(f, name.AsChar(), l);
}

bool ReadName(Reader& r, String& out)
{
    int32_t l;
    if (!r.Count(l, 1) || l > MaxNameBytes)
        return false;
    std::vector<char> bytes(static_cast<size_t>(l) + 1, 0);
    if (!r.Bytes(bytes.data(), l))
        return false;
    out = l > 0 ? String(bytes.data()) : String();
    return true;
}

int WordsFor(int64_t bits)
{
    return int(bits / 32 + 1);
}

// Stores `words` words into the set (which then holds exactly that many).
void TakeWords(BitSet& set, const std::vector<uint32_t>& words)
{
    if (words.empty())
    {
        set.Release();
        return;
    }
    set.Resize(int((words.size() - 1) * 32));
    std::memcpy(set.GetPtrToData(), words.data(), words.size() * 4);
}
} // namespace

// ---------------------------------------------------------------- zone block

int WaypointSet::SaveContents(const Pathfinder& pathfinder, GFile* f, float scale)
{
    const int n = waypoints.Size();
    bool ok = WriteI32(f, n);
    for (int i = 0; ok && i < n; ++i)
    {
        const float xyz[3] = {waypoints[i].x * scale, waypoints[i].y * scale, waypoints[i].z * scale};
        ok = WriteBytes(f, xyz, 12);
    }
    const int32_t w = forAllMonsters.GetSize();
    ok = ok && WriteI32(f, w) && WriteBytes(f, forAllMonsters.GetPtrToData(), int64_t(w) * 4);
    ok = ok && WriteByte(f, storage != Storage::None);
    if (ok && storage != Storage::None)
    {
        if (storage == Storage::Dense && n > 0)
            PackDistances();
        const int32_t c = int32_t(neighbours.size());
        std::vector<float> lengths(distances.size());
        for (size_t e = 0; e < distances.size(); ++e)
            lengths[e] = Scaled(distances[e], scale);
        ok = WriteI32(f, c) && WriteBytes(f, lengths.data(), int64_t(c) * 4) &&
             WriteBytes(f, neighbours.data(), int64_t(c) * 4);
        std::vector<int32_t> starts(static_cast<size_t>(n), 0), counts(static_cast<size_t>(n), 0);
        for (int i = 0; i < n && i < int(rowStart.size()); ++i)
        {
            starts[i] = rowStart[i];
            counts[i] = rowCount[i];
        }
        ok = ok && WriteBytes(f, starts.data(), int64_t(n) * 4) && WriteBytes(f, counts.data(), int64_t(n) * 4);
    }
    const int p = portalNodes.Size();
    ok = ok && WriteByte(f, !portalDistances.empty()) && WriteI32(f, p);
    for (int i = 0; ok && i < p; ++i)
        ok = WriteI32(f, pathfinder.NodeIndex(portalNodes[i]));
    if (ok && p > 0)
    {
        std::vector<float> routes(static_cast<size_t>(p) * p, FLT_MAX);
        for (size_t e = 0; e < routes.size() && e < portalDistances.size(); ++e)
            routes[e] = Scaled(portalDistances[e], scale);
        const int32_t w2 = portalForAll.GetSize();
        ok = WriteBytes(f, routes.data(), int64_t(routes.size()) * 4) && WriteI32(f, w2);
        if (ok && w != 0)
            ok = WriteBytes(f, portalForAll.GetPtrToData(), int64_t(w2) * 4);
    }
    return ok ? 1 : 0;
}

int WaypointSet::LoadContents(GFile* f, const int* portalMap, int nodeCount, int nodeLimit, float scale)
{
    Reader r(f);
    int32_t n;
    if (!r.Count(n, 12))
        return 0;
    std::vector<float> xyz(static_cast<size_t>(n) * 3);
    if (!r.Bytes(xyz.data(), int64_t(n) * 12))
        return 0;
    // The block is read into a new set: the waypoints are appended as they
    // are, and the flags sized once.
    ClearDistances();
    for (int i = 0; i < n; ++i)
        waypoints.Add(Waypoint(xyz[static_cast<size_t>(i) * 3] * scale, xyz[static_cast<size_t>(i) * 3 + 1] * scale, xyz[static_cast<size_t>(i) * 3 + 2] * scale));
    const int total = waypoints.Size();
    selected.Resize(total);
    disabled.Resize(total);

    int32_t w;
    if (!r.Count(w, 4) || (w != 0 && w < WordsFor(total)))
        return 0;
    std::vector<uint32_t> words(static_cast<size_t>(w));
    if (!r.Bytes(words.data(), int64_t(w) * 4))
        return 0;
    TakeWords(forAllMonsters, words);

    uint8_t hasConnections;
    if (!r.Byte(hasConnections))
        return 0;
    ClearDistances();
    if (hasConnections)
    {
        int32_t c;
        if (!r.Count(c, 8) || int64_t(c) * 8 + int64_t(total) * 8 > r.Left())
            return 0;
        std::vector<float> d(static_cast<size_t>(c));
        std::vector<int32_t> nb(static_cast<size_t>(c)), rs(static_cast<size_t>(total)), rc(static_cast<size_t>(total));
        if (!r.Bytes(d.data(), int64_t(c) * 4) || !r.Bytes(nb.data(), int64_t(c) * 4) ||
            !r.Bytes(rs.data(), int64_t(total) * 4) || !r.Bytes(rc.data(), int64_t(total) * 4))
            return 0;
        for (int32_t v : nb)
            if (v < 0 || v >= total)
                return 0;
        int64_t next = 0;
        for (int i = 0; i < total; ++i)
        {
            if (rs[i] != next || rc[i] < 0)
                return 0;
            next += rc[i];
        }
        if (next != c)
            return 0;
        for (float& v : d)
            v = Scaled(v, scale);
        distances.swap(d);
        neighbours.swap(nb);
        rowStart.swap(rs);
        rowCount.swap(rc);
        storage = Storage::Packed;
    }

    ClearConnections();
    uint8_t hasTable;
    int32_t p;
    if (!r.Byte(hasTable) || !r.Count(p, 4))
        return 0;
    std::vector<int32_t> stored(static_cast<size_t>(p));
    if (!r.Bytes(stored.data(), int64_t(p) * 4))
        return 0;
    std::vector<int> kept;
    for (int i = 0; i < p; ++i)
    {
        if (stored[i] < 0 || stored[i] >= nodeCount)
            return 0;
        const int node = portalMap ? portalMap[stored[i]] : stored[i];
        if (node == -1)
            continue;
        if (node < 0 || node >= nodeLimit)
            return 0;
        kept.push_back(i);
        loadedNodes.push_back(node);
    }
    if (p > 0)
    {
        const int64_t cells = int64_t(p) * p;
        if (cells * 4 > r.Left())
            return 0;
        std::vector<float> routes(static_cast<size_t>(cells));
        int32_t w2;
        if (!r.Bytes(routes.data(), cells * 4) || !r.I32(w2) || w2 < 0)
            return 0;
        // The portal search adds these up: a negative or undefined length
        // would let it go round in circles.
        for (float& v : routes)
        {
            if (std::isnan(v) || v < 0.0f)
                return 0;
            v = Scaled(v, scale);
        }
        std::vector<uint32_t> pairWords;
        if (w != 0)
        {
            if (int64_t(w2) * 4 > r.Left() || (w2 != 0 && w2 < WordsFor(cells)))
                return 0;
            pairWords.resize(static_cast<size_t>(w2));
            if (!r.Bytes(pairWords.data(), int64_t(w2) * 4))
                return 0;
        }
        BitSet pairs;
        TakeWords(pairs, pairWords);
        const int keptCount = int(kept.size());
        if (keptCount == p)
        {
            portalDistances.swap(routes);
            portalForAll = pairs;
        }
        else if (keptCount > 0)
        {
            portalDistances.assign(static_cast<size_t>(keptCount) * keptCount, FLT_MAX);
            if (pairs.GetSize() > 0)
                portalForAll.Resize(keptCount * keptCount);
            for (int a = 0; a < keptCount; ++a)
                for (int b = 0; b < keptCount; ++b)
                {
                    const int from = kept[a] * p + kept[b];
                    portalDistances[static_cast<size_t>(a) * keptCount + b] = routes[static_cast<size_t>(from)];
                    if (TestFlag(pairs, from))
                        portalForAll.Set(a * keptCount + b);
                }
        }
    }
    return 1;
}

void WaypointSet::InLoadTransformNodeIndicesIntoPointers(Pathfinder& pathfinder)
{
    portalNodes.Clear();
    for (int32_t index : loadedNodes)
        portalNodes.Add(pathfinder.GetNodeForPortal(index));
    loadedNodes.clear();
}

void WaypointSet::CopyTo(WaypointSet& d) const
{
    d.ClearContents();
    for (int i = 0; i < waypoints.Size(); ++i)
        d.waypoints.Add(waypoints[i]);
    if (storage == Storage::Packed)
    {
        d.storage = Storage::Packed;
        d.distances = distances;
        d.neighbours = neighbours;
        d.rowStart = rowStart;
        d.rowCount = rowCount;
    }
    d.forAllMonsters = forAllMonsters;
    d.selected = selected;
    d.disabled = disabled;
    d.portalForAll = portalForAll;
    d.portalNodes = portalNodes;
    d.loadedNodes = loadedNodes;
    if (portalNodes.Size() || !loadedNodes.empty())
        d.portalDistances = portalDistances;
}

// ---------------------------------------------------------------- node block

int PathfinderPortalNode::Save(GFile* f) const
{
    return WriteI32(f, perSide) && WriteBytes(f, table.data(), int64_t(table.size()) * 4) && WriteByte(f, wide)
               ? 1
               : 0;
}

int PathfinderPortalNode::Load(GFile* f, World& world, int p)
{
    Reader r(f);
    table.clear();
    perSide = 0;
    portal = world.portals[p];
    portalIndex = p;
    const int sides = portal->ZoneIndices.Size();
    int32_t k;
    uint8_t w;
    if (!r.I32(k) || k < 0 || int64_t(k) * sides * 4 > r.Left())
        return 0;
    std::vector<int32_t> t(static_cast<size_t>(k) * sides);
    if (!r.Bytes(t.data(), int64_t(t.size()) * 4) || !r.Byte(w) || w > 1)
        return 0;
    perSide = sides > 0 ? k : 0;
    if (perSide == 0)
        t.clear();
    table.swap(t);
    wide = w != 0;
    return 1;
}

int PathfinderPortalNode::Skip(GFile* f, int sides)
{
    Reader r(f);
    int32_t k;
    uint8_t w;
    if (!r.I32(k) || k < 0 || int64_t(k) * sides * 4 > r.Left())
        return 0;
    std::vector<int32_t> t(static_cast<size_t>(k) * sides);
    return r.Bytes(t.data(), int64_t(t.size()) * 4) && r.Byte(w) && w <= 1 ? 1 : 0;
}

// ---------------------------------------------------------------- whole file

int Pathfinder::SaveContents(char const* fileName, float scale)
{
    if (!fileName || !*fileName)
        return 0;
    GFile* f = GFileMan.CreateFileWriter(fileName, "wb");
    if (!f)
        return 0;
    const int written = SaveContents(f, scale);
    const bool closed = GFileMan.Close(f);
    return written && closed ? 1 : 0;
}

int Pathfinder::SaveContents(GFile* f, float scale)
{
    EnsureZoneSets();
    const int z = int(zoneSets.size()), q = int(nodes.size());
    bool ok = WriteI32(f, -1) && WriteI32(f, -1) && WriteI32(f, z) && WriteI32(f, q);
    for (int i = 0; ok && i < z; ++i)
        ok = WriteName(f, world && i < world->zones.Size() ? world->zones[i]->GetName() : String());
    for (int i = 0; ok && i < q; ++i)
    {
        const Portal* p = nodes[static_cast<size_t>(i)].portal;
        ok = WriteName(f, p ? p->GetName() : String());
    }
    for (int i = 0; ok && i < z; ++i)
        ok = zoneSets[static_cast<size_t>(i)].SaveContents(*this, f, scale) != 0;
    // A node whose rows name waypoints its zones no longer hold is written
    // as a node without positions, which the load takes: never a block the
    // load would refuse.
    for (int i = 0; ok && i < q; ++i)
    {
        const PathfinderPortalNode& node = nodes[static_cast<size_t>(i)];
        ok = node.TestCorrectness(*this) ? node.Save(f) != 0 : WriteI32(f, 0) && WriteByte(f, 0);
    }
    return ok ? 1 : 0;
}

int Pathfinder::LoadContents(char const* fileName, float scale, bool skipPortalNodes)
{
    if (!fileName || !*fileName)
        return 0;
    GFile* f = GFileMan.CreateFileReader(fileName, "rb");
    if (!f)
        return 0;
    const int loaded = LoadContents(f, scale, skipPortalNodes);
    GFileMan.Close(f);
    return loaded;
}

int Pathfinder::LoadContents(GFile* f, float scale, bool skipPortalNodes)
{
    const int loaded = LoadBody(f, scale, skipPortalNodes);
    if (!loaded)
        ClearContents();
    return loaded;
}

int Pathfinder::LoadBody(GFile* f, float scale, bool skipPortalNodes)
{
    Reader r(f);
    int32_t first, second;
    if (!r.I32(first) || !r.I32(second))
        return 0;
    const int worldZones = world ? world->zones.Size() : 0;
    const int worldPortals = world ? world->portals.Size() : 0;
    const bool named = first == -1 && second == -1;
    int32_t z = first, q = second;
    if (named && (!r.I32(z) || !r.I32(q)))
        return 0;
    // Every block takes at least four bytes.
    if (z < 0 || q < 0 || int64_t(z) * 4 + int64_t(q) * 4 > r.Left())
        return 0;
    std::vector<int> zoneMap, portalMap;
    if (named)
    {
        for (int i = 0; i < z; ++i)
        {
            String name;
            if (!ReadName(r, name))
                return 0;
            int match = -1;
            for (int k = 0; k < worldZones; ++k)
                if (world->zones[k]->GetName() == name)
                    match = k;
            zoneMap.push_back(match);
        }
        for (int i = 0; i < q; ++i)
        {
            String name;
            if (!ReadName(r, name))
                return 0;
            int match = -1;
            for (int k = 0; k < worldPortals; ++k)
                if (world->portals[k]->GetName() == name)
                    match = k;
            portalMap.push_back(match);
        }
    }
    else if (q > worldPortals)
        return 0; // the older layout takes nodes in the world's portal order
    ClearWaypointSets();
    ClearPortalNodes();

    // A slot per world portal, in both layouts.
    const int nodeSlots = q == 0 ? 0 : worldPortals;
    if (z > 0)
    {
        std::vector<WaypointSet> scratch(static_cast<size_t>(z));
        for (int i = 0; i < z; ++i)
            if (!scratch[static_cast<size_t>(i)].LoadContents(f, named ? portalMap.data() : nullptr, q, nodeSlots, scale))
                return 0;
        if (named)
        {
            zoneSets.resize(static_cast<size_t>(worldZones));
            for (int i = 0; i < z; ++i)
                if (zoneMap[static_cast<size_t>(i)] != -1)
                    scratch[static_cast<size_t>(i)].CopyTo(zoneSets[static_cast<size_t>(zoneMap[static_cast<size_t>(i)])]);
        }
        else
        {
            // Taken in the world's order, one set a world zone as with
            // names: blocks beyond the world's zones belong to no zone, and
            // zones beyond the blocks get empty sets.
            zoneSets.swap(scratch);
            zoneSets.resize(static_cast<size_t>(worldZones));
        }
    }
    if (skipPortalNodes)
    {
        zoneless.ClearConnections();
        for (WaypointSet& set : zoneSets)
            set.ClearConnections();
        return 1;
    }
    bool guessed = false;
    if (q > 0)
    {
        // Each node goes to the slot of its world portal, which is what the
        // zone sets' node lists refer to.
        nodes.resize(static_cast<size_t>(nodeSlots));
        for (int i = 0; i < nodeSlots; ++i)
        {
            nodes[static_cast<size_t>(i)].portalIndex = i;
            nodes[static_cast<size_t>(i)].portal = world->portals[i];
        }
        for (int j = 0; j < q; ++j)
        {
            const int p = named ? portalMap[static_cast<size_t>(j)] : j;
            if (p == -1)
            {
                // The file does not say how many zones the lost portal
                // listed; it is read with portal 0's count, and the file
                // must then end exactly where its blocks end.
                if (worldPortals == 0 || !PathfinderPortalNode::Skip(f, world->portals[0]->ZoneIndices.Size()))
                    return 0;
                guessed = true;
                continue;
            }
            if (!nodes[static_cast<size_t>(p)].Load(f, *world, p))
                return 0;
        }
    }
    if (guessed && r.Left() != 0)
        return 0;
    zoneless.InLoadTransformNodeIndicesIntoPointers(*this);
    for (WaypointSet& set : zoneSets)
        set.InLoadTransformNodeIndicesIntoPointers(*this);
    return TestStructuresCorectness();
}
