// The second-generation walk map (".wps"), its floors (".fls"), the import
// from the first generation and the save-game block of script followers.
//
// ".wps", little-endian, no header:
//   i32 N; N waypoint records of 23 bytes (3 x f32 position x scale,
//   u16 set (12 bits), u8 forAllMonsters, i32 firstConnection,
//   i32 connectionCount); i32 C; C x f32 lengths x scale; C x i32 targets;
//   u8 automatic structures present; when 1: i32 S, S set records
//   (i32 W, W x i32 waypoints, i32 P, P x i32 portals, P x P f32 matrix),
//   i32 portal count, portal records (i32 W, W x i32 waypoints, i32 setA,
//   i32 setB, 3 x f32 centre, f32 width, i32 endA, i32 endB). Centres,
//   widths and matrices are not scaled.
//
// The reader checks every count against the bytes left and every index
// against its table. A graph that does not hold together (blocks not
// contiguous or not summing to C, targets out of range, lengths or
// positions not finite, lengths negative) is refused whole: the graph is
// cleared and the load fails, so that a level falls back to the first
// generation. Stored structures that do not fit the graph, or that pass the
// limits of a build (portals of one set, of the map), are dropped and
// generated again at the first route request.
//
// Save-game block: i32 slot count (at most 4096), then per slot u8 1 and a
// follower record, or u8 0 for a free slot.

#include <cmath>
#include <cstring>

#include "Core/Files/GFileManager.h"
#include "Core/System/LogBuffer.h"
#include "Navigation/FloorMeshBuilder.h"
#include "Navigation/Pathfinder.h"
#include "Navigation/Pathfinder2.h"
#include "Navigation/WalkMapIO.h"
#include "Navigation/WaypointGPath2.h"
#include "System/VyxSystem.h"
#include "World/World.h"

using WalkMapIO::Reader;
using WalkMapIO::WriteByte;
using WalkMapIO::WriteBytes;
using WalkMapIO::WriteI32;

namespace
{
constexpr int64_t kWaypointRecord = 23;
constexpr int64_t kPortalRecordMin = 4 + 8 + 12 + 4 + 8;

bool Finite(const Vector& v) { return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z); }

bool WriteF32(GFile* f, float v) { return WriteBytes(f, &v, 4); }
bool WriteVector(GFile* f, const Vector& v) { return WriteF32(f, v.x) && WriteF32(f, v.y) && WriteF32(f, v.z); }
bool ReadF32(Reader& r, float& v) { return r.Bytes(&v, 4); }
bool ReadVector(Reader& r, Vector& v) { return ReadF32(r, v.x) && ReadF32(r, v.y) && ReadF32(r, v.z); }

bool WriteInts(GFile* f, const std::vector<int32_t>& v)
{
    return WriteI32(f, int32_t(v.size())) && WriteBytes(f, v.data(), int64_t(v.size()) * 4);
}

// A list of indices, each below limit.
bool ReadIndices(Reader& r, std::vector<int32_t>& out, int32_t n, int32_t limit)
{
    out.resize(size_t(n));
    if (!r.Bytes(out.data(), int64_t(n) * 4))
        return false;
    for (int32_t i : out)
        if (i < 0 || i >= limit)
            return false;
    return true;
}
} // namespace

bool Waypoint2::SaveTo(GFile* f, float scale) const
{
    const uint16_t s = uint16_t(set & 0x0FFF);
    return WriteVector(f, position * scale) && WriteBytes(f, &s, 2) && WriteByte(f, forAllMonsters ? 1 : 0) &&
           WriteI32(f, firstConnection) && WriteI32(f, connectionCount);
}

bool Waypoint2::LoadFrom(GFile* f)
{
    Reader r(f);
    uint16_t s = 0;
    uint8_t all = 0;
    if (!ReadVector(r, position) || !r.Bytes(&s, 2) || !r.Byte(all) || !r.I32(firstConnection) ||
        !r.I32(connectionCount))
        return false;
    set = uint16_t(s & 0x0FFF);
    forAllMonsters = (all & 1) != 0;
    disabled = selected = border = false;
    return true;
}

bool Pathfinder2::SaveContents(const char* name, float scale, bool regenerate)
{
    if (regenerate)
    {
        ClearAutomaticStructures();
        GenerateAutomaticStructures();
    }
    if (!name || !*name)
        return false;
    GFile* f = GFileMan.CreateFileWriter(name, "wb");
    if (!f)
        return false;
    const bool written = SaveContents(f, scale, false);
    const bool closed = GFileMan.Close(f);
    return written && closed;
}

bool Pathfinder2::SaveContents(GFile* f, float scale, bool regenerate)
{
    if (regenerate)
    {
        ClearAutomaticStructures();
        GenerateAutomaticStructures();
    }
    bool ok = WriteI32(f, int32_t(waypoints.size()));
    for (size_t i = 0; ok && i < waypoints.size(); ++i)
        ok = waypoints[i].SaveTo(f, scale);
    ok = ok && WriteI32(f, connectionTotal);
    if (ok && connectionTotal > 0)
    {
        std::vector<float> scaled(connectionLengths);
        for (float& l : scaled)
            l *= scale;
        ok = WriteBytes(f, scaled.data(), int64_t(scaled.size()) * 4) &&
             WriteBytes(f, connectionTargets.data(), int64_t(connectionTargets.size()) * 4);
    }
    ok = ok && WriteByte(f, automaticStructuresPresent ? 1 : 0);
    if (ok && automaticStructuresPresent)
    {
        ok = WriteI32(f, int32_t(sets.size()));
        for (size_t s = 0; ok && s < sets.size(); ++s)
        {
            const Pathfinder2Set& set = sets[s];
            ok = WriteInts(f, set.waypoints) && WriteInts(f, set.portals) &&
                 WriteBytes(f, set.portalDistances.data(), int64_t(set.portalDistances.size()) * 4);
        }
        ok = ok && WriteI32(f, int32_t(portals.size()));
        for (size_t p = 0; ok && p < portals.size(); ++p)
        {
            const Pathfinder2Portal& portal = *portals[p];
            ok = WriteInts(f, portal.waypoints) && WriteI32(f, portal.setA) && WriteI32(f, portal.setB) &&
                 WriteVector(f, portal.centre) && WriteF32(f, portal.width) && WriteI32(f, portal.endA) &&
                 WriteI32(f, portal.endB);
        }
    }
    return ok;
}

bool Pathfinder2::LoadContents(const char* name, float scale, bool ignoreStored)
{
    if (!name || !*name)
        return false;
    GFile* f = GFileMan.CreateFileReader(name, "rb");
    if (!f)
        return false;
    const bool loaded = LoadContents(f, scale, ignoreStored);
    GFileMan.Close(f);
    return loaded;
}

bool Pathfinder2::ValidGraph() const
{
    int64_t at = 0;
    for (const Waypoint2& w : waypoints)
    {
        if (!Finite(w.position) || w.connectionCount < 0)
            return false;
        // Without connections a waypoint's first entry is not used.
        if (w.connectionCount > 0 && w.firstConnection != at)
            return false;
        at += w.connectionCount;
    }
    if (at != connectionTotal)
        return false;
    for (int32_t t : connectionTargets)
        if (t < 0 || size_t(t) >= waypoints.size())
            return false;
    for (float l : connectionLengths)
        if (!std::isfinite(l) || l < 0)
            return false;
    return true;
}

bool Pathfinder2::LoadContents(GFile* f, float scale, bool ignoreStored)
{
    const bool loaded = LoadBody(f, scale, ignoreStored);
    return loaded;
}

bool Pathfinder2::LoadBody(GFile* f, float scale, bool ignoreStored)
{
    Reader r(f);
    int32_t n = 0;
    if (!r.Count(n, kWaypointRecord))
        return false;
    ClearContents();
    waypointsSorted = false;
    bordersValid = false;
    undoList.clear();
    setEnabled.clear();
    auto refuse = [&] {
        ClearContents();
        setCount = 1;
        currentSet = 0;
        setEnabled.assign(1, true);
        return false;
    };
    waypoints.reserve(size_t(n));
    int highest = -1;
    for (int32_t i = 0; i < n; ++i)
    {
        Waypoint2 w;
        if (!w.LoadFrom(f))
            return refuse();
        w.position *= scale;
        highest = std::max(highest, int(w.set));
        waypoints.push_back(w);
    }
    setCount = uint16_t(highest + 1);
    setEnabled.assign(setCount, true);
    if (currentSet > setCount)
        currentSet = setCount;
    int32_t c = 0;
    if (!r.Count(c, 8))
        return refuse();
    if (c > 0)
    {
        connectionLengths.resize(size_t(c));
        connectionTargets.resize(size_t(c));
        if (!r.Bytes(connectionLengths.data(), int64_t(c) * 4) || !r.Bytes(connectionTargets.data(), int64_t(c) * 4))
            return refuse();
        for (float& l : connectionLengths)
            l *= scale;
    }
    connectionTotal = c;
    if (!ValidGraph())
    {
        GLog.Print("WARNING: Pathfinder2: a walk map whose connections do not hold together is refused\n");
        return refuse();
    }
    // A waypoint without connections starts where its block would.
    int32_t at = 0;
    for (Waypoint2& w : waypoints)
    {
        if (w.connectionCount == 0)
            w.firstConnection = c == 0 ? 0 : at;
        at += w.connectionCount;
    }
    Changed();
    uint8_t present = 0;
    if (!r.Byte(present))
        return false;
    if (!present || ignoreStored)
        return true;
    bool matrixFailed = false;
    if (!ReadStructures(f, matrixFailed) || !ValidStructures())
    {
        ClearAutomaticStructures();
        automaticStructuresPresent = false;
        sets.clear();
        portals.clear();
        return !matrixFailed;
    }
    automaticStructuresPresent = true;
    waypointsSorted = true;
    bordersValid = false;
    return true;
}

bool Pathfinder2::ReadStructures(GFile* f, bool& matrixFailed)
{
    Reader r(f);
    sets.clear();
    portals.clear();
    int32_t s = 0;
    if (!r.Count(s, 8))
        return false;
    // Records are made for the graph's set count; stored ones of another
    // count do not fit it.
    if (s != setCount)
        return false;
    sets.assign(setCount, Pathfinder2Set());
    const int32_t n = int32_t(waypoints.size());
    for (int32_t i = 0; i < s; ++i)
    {
        Pathfinder2Set& set = sets[size_t(i)];
        int32_t w = 0, p = 0;
        if (!r.Count(w, 4) || !ReadIndices(r, set.waypoints, w, n))
            return false;
        if (!r.Count(p, 4) || !ReadIndices(r, set.portals, p, INT32_MAX))
            return false;
        if (p > 0)
        {
            const int64_t cells = int64_t(p) * p;
            if (cells * 4 > r.Left())
            {
                matrixFailed = true;
                return false;
            }
            set.portalDistances.resize(size_t(cells));
            if (!r.Bytes(set.portalDistances.data(), cells * 4))
            {
                matrixFailed = true;
                return false;
            }
        }
    }
    int32_t count = 0;
    if (!r.Count(count, kPortalRecordMin))
        return false;
    for (int32_t i = 0; i < count; ++i)
    {
        auto portal = std::make_unique<Pathfinder2Portal>();
        int32_t w = 0;
        if (!r.Count(w, 4) || !ReadIndices(r, portal->waypoints, w, n) || !r.I32(portal->setA) ||
            !r.I32(portal->setB) || !ReadVector(r, portal->centre) || !ReadF32(r, portal->width) ||
            !r.I32(portal->endA) || !r.I32(portal->endB))
            return false;
        portals.push_back(std::move(portal));
    }
    return true;
}

bool Pathfinder2::ValidStructures() const
{
    const int32_t n = int32_t(waypoints.size());
    // Stored tables past the limits of a build are not taken either: a
    // route would search their portals pairwise.
    if (portals.size() > size_t(kMaxPortals))
        return false;
    for (const Pathfinder2Set& set : sets)
        if (set.portals.size() > size_t(kMaxPortalsPerSet))
            return false;
    for (const Pathfinder2Set& set : sets)
        for (int32_t p : set.portals)
            if (p >= int32_t(portals.size()))
                return false;
    for (const auto& p : portals)
        if (p->setA < 0 || p->setA >= setCount || p->setB < 0 || p->setB >= setCount || p->endA < 0 ||
            p->endA >= n || p->endB < 0 || p->endB >= n || !Finite(p->centre))
            return false;
    return true;
}

bool Pathfinder2::MergeContents(const char* name, float scale)
{
    if (!name || !*name)
        return false;
    GFile* f = GFileMan.CreateFileReader(name, "rb");
    if (!f)
        return false;
    const bool merged = MergeContents(f, scale);
    GFileMan.Close(f);
    return merged;
}

bool Pathfinder2::MergeContents(GFile* f, float scale)
{
    Reader r(f);
    int32_t n = 0;
    if (!r.Count(n, kWaypointRecord))
        return false;
    ClearAutomaticStructures();
    waypointsSorted = false;
    bordersValid = false;
    undoList.clear();
    int highest = -1;
    for (const Waypoint2& w : waypoints)
        highest = std::max(highest, int(w.set));
    const int offset = highest + 1;
    const int32_t base = int32_t(waypoints.size());
    std::vector<Waypoint2> merged;
    merged.reserve(size_t(n));
    int mergedHighest = -1;
    for (int32_t i = 0; i < n; ++i)
    {
        Waypoint2 w;
        if (!w.LoadFrom(f))
            return false;
        // Set numbers have 12 bits: a merge that would pass the last one
        // is refused rather than folded onto existing sets.
        if (int(w.set) + offset >= kMaxSets)
        {
            GLog.Print("WARNING: Pathfinder2: merging the walk map would number its sets past %d\n", kMaxSets - 1);
            return false;
        }
        w.position *= scale;
        w.set = uint16_t(w.set + offset);
        w.firstConnection += connectionTotal;
        w.selected = true;
        mergedHighest = std::max(mergedHighest, int(w.set));
        merged.push_back(w);
    }
    int32_t c = 0;
    if (!r.Count(c, 8))
        return false;
    std::vector<float> lengths(static_cast<size_t>(c));
    std::vector<int32_t> targets(static_cast<size_t>(c));
    if (c > 0 && (!r.Bytes(lengths.data(), int64_t(c) * 4) || !r.Bytes(targets.data(), int64_t(c) * 4)))
        return false;
    // The merged graph must hold together as a loaded one does.
    int64_t at = connectionTotal;
    for (Waypoint2& w : merged)
    {
        if (!Finite(w.position) || w.connectionCount < 0 || (w.connectionCount > 0 && w.firstConnection != at))
            return false;
        at += w.connectionCount;
    }
    if (at != int64_t(connectionTotal) + c)
        return false;
    for (size_t i = 0; i < size_t(c); ++i)
    {
        if (targets[i] < 0 || targets[i] >= n || !std::isfinite(lengths[i]) || lengths[i] < 0)
            return false;
        targets[i] += base;
        lengths[i] *= scale;
    }
    if (!HasConnectionData())
        for (Waypoint2& w : waypoints)
            w.firstConnection = w.connectionCount = 0;
    connectionLengths.insert(connectionLengths.end(), lengths.begin(), lengths.end());
    connectionTargets.insert(connectionTargets.end(), targets.begin(), targets.end());
    connectionTotal += c;
    if (connectionTotal == 0)
        for (Waypoint2& w : merged)
            w.firstConnection = w.connectionCount = 0;
    waypoints.insert(waypoints.end(), merged.begin(), merged.end());
    int all = -1;
    for (const Waypoint2& w : waypoints)
        all = std::max(all, int(w.set));
    setCount = uint16_t(n == 0 ? std::max(1, all + 1) : std::max(mergedHighest, all) + 1);
    setEnabled.assign(setCount, true);
    Changed();
    return true;
}

void Pathfinder2::ImportFromOldPathfinder()
{
    if (!GEngine || !GEngine->world)
        return;
    ImportFromOldPathfinder(GEngine->world->pathfinder);
}

void Pathfinder2::ImportFromOldPathfinder(Pathfinder& old)
{
    ClearContents();
    ImportFromOldPathfinderFromWpSet(old.GetWaypointsInZone(-1), 0);
    for (int z = 0; z < old.ZoneSetCount(); ++z)
        ImportFromOldPathfinderFromWpSet(old.GetWaypointsInZone(z), z + 1);
    setCount = uint16_t(std::min(old.ZoneSetCount(), kMaxSets - 1));
    setEnabled.assign(size_t(setCount) + 1, true);
    waypointsSorted = false;
    bordersValid = false;
    AssertTwoWayPaths();
    CalculateBorders();
    ClearAutomaticStructures();
    ValidateSets();
    Changed();
}

void Pathfinder2::ImportFromOldPathfinderFromWpSet(const WaypointSet* constSet, int number)
{
    if (!constSet || constSet->NumberOfWaypoints() == 0 || number >= kMaxSets)
        return;
    WaypointSet& s = const_cast<WaypointSet&>(*constSet);
    const int count = s.NumberOfWaypoints();
    std::vector<int> image(static_cast<size_t>(count));
    for (int i = 0; i < count; ++i)
    {
        const Vector p = s[i].AsVector();
        const int existing = GetWaypointByPosition(p);
        if (existing >= 0)
        {
            image[size_t(i)] = existing;
            continue;
        }
        Waypoint2 w;
        w.position = p;
        w.set = uint16_t(number);
        w.disabled = s.IsDisabled(i);
        w.forAllMonsters = s.IsForAllMonsters(i);
        image[size_t(i)] = AddWaypoint(w);
    }
    // For each image in ascending order, the connections of the last
    // waypoint mapping to it.
    std::vector<int> last(waypoints.size(), -1);
    for (int i = 0; i < count; ++i)
        last[size_t(image[size_t(i)])] = i;
    std::vector<int> from, to;
    for (size_t j = 0; j < last.size(); ++j)
    {
        const int i = last[j];
        if (i < 0)
            continue;
        int cursor = 0;
        float length = 0;
        while (Waypoint* t = s.GetNextAvailableFrom(i, cursor, length))
        {
            from.push_back(int(j));
            to.push_back(image[size_t(s.FastGetWaypointIndex(t))]);
        }
    }
    MassAddConnection(from, to);
    waypointsSorted = false;
    ClearAutomaticStructures();
}

// ---- floors -------------------------------------------------------------

void Pathfinder2FloorSet::SetSelected(int index, bool flag)
{
    if (index < 0)
        return;
    if (flag)
    {
        if (!IsSelected(index))
            Select(index);
    }
    else
        Unselect(index);
}

void Pathfinder2FloorSet::GenerateFromWorld()
{
    if (!GEngine || !GEngine->world)
        return;
    World& world = *GEngine->world;
    FloorMeshBuilder builder;
    floors.clear();
    for (int i = 0; i < world.meshes.Size(); ++i)
        if (world.meshes[i])
            builder.AddWalkableTriangles(*world.meshes[i], 45);
    builder.ExtractFloors(*this, true);
}

bool Pathfinder2::SaveFloors(const char* name, float scale)
{
    if (!name || !*name)
        return false;
    GFile* f = GFileMan.CreateFileWriter(name, "wb");
    if (!f)
        return false;
    const bool written = SaveFloors(f, scale);
    const bool closed = GFileMan.Close(f);
    return written && closed;
}

bool Pathfinder2::SaveFloors(GFile* f, float scale) { return floors.Save(f, scale); }

bool Pathfinder2::LoadFloors(const char* name, float scale)
{
    if (!name || !*name)
        return false;
    GFile* f = GFileMan.CreateFileReader(name, "rb");
    if (!f)
        return false;
    const bool loaded = LoadFloors(f, scale);
    GFileMan.Close(f);
    return loaded;
}

bool Pathfinder2::LoadFloors(GFile* f, float scale)
{
    const bool loaded = floors.Load(f, scale);
    if (!loaded)
        floors.DeleteFloors();
    return loaded;
}

// ---- save-game block ----------------------------------------------------

bool Pathfinder2::SavePathfinding(GFile* f)
{
    if (followers.size() > size_t(kMaxSaveSlots))
    {
        GLog.Print("ERROR: Save game: %d path followers are more than a save holds (%d)\n", int(followers.size()),
                   kMaxSaveSlots);
        return false;
    }
    if (!WriteI32(f, int32_t(followers.size())))
        return false;
    for (WaypointGPath2* follower : followers)
    {
        if (!WriteByte(f, follower ? 1 : 0))
            return false;
        if (follower && !follower->Save(f))
            return false;
    }
    return true;
}

bool Pathfinder2::LoadPathfinding(GFile* f)
{
    // The followers of the game being left go with it: their handles named
    // slots that the block now fills anew.
    DestroyFollowers();
    Reader r(f);
    int32_t slots = 0;
    if (!r.Count(slots, 1) || slots > kMaxSaveSlots)
        return false;
    for (int32_t i = 0; i < slots; ++i)
    {
        uint8_t present = 0;
        if (!r.Byte(present))
            return false;
        if (present == 1)
        {
            auto follower = std::make_unique<WaypointGPath2>();
            follower->Init(this);
            if (!follower->Load(f))
                return false;
            followers.push_back(follower.release());
        }
        else if (present == 0)
        {
            freeFollowerSlots.push_back(int(followers.size()));
            followers.push_back(nullptr);
        }
        else
            return false;
    }
    return true;
}
