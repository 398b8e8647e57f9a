// The first generation's floor file (".flm"), little-endian:
//
//   i32 -1, i32 N, N zone names (u32 L = name length + 2; the name, a zero
//   byte and a padding zero), N floor set records, one a zone set
//
// An older layout starts with N and has no names: its sets match the zone
// sets by position. Names longer than 1022 characters are not written (the
// save fails before the file is opened) and a stored L above 1024 is
// refused. A zone set without floors is written as an empty set record, so
// that every zone set's record is there.
#include <algorithm>
#include <cstring>
#include <vector>

#include "Core/Files/GFile.h"
#include "Core/Files/GFileManager.h"
#include "Navigation/Pathfinder.h"
#include "Navigation/WalkMapIO.h"
#include "World/World.h"
#include "World/Zones/Zone.h"

namespace
{
constexpr int32_t MaxNameBytes = 1024;

String ZoneName(const World* world, int i)
{
    return world && i < world->zones.Size() ? world->zones[i]->GetName() : String();
}
} // namespace

int Pathfinder::SaveFloors(char const* fileName, float scale)
{
    if (!fileName || !*fileName)
        return 0;
    if (zoneSets.empty())
        return 1;
    for (int i = 0; i < int(zoneSets.size()); ++i)
        if (ZoneName(world, i).Len() + 2 > MaxNameBytes)
            return 0;
    GFile* f = GFileMan.CreateFileWriter(fileName, "wb");
    if (!f)
        return 0;
    const int written = SaveFloors(f, scale);
    const bool closed = GFileMan.Close(f);
    return written && closed ? 1 : 0;
}

int Pathfinder::SaveFloors(GFile* f, float scale)
{
    using namespace WalkMapIO;
    const int n = int(zoneSets.size());
    if (n == 0)
        return 1;
    bool ok = WriteI32(f, -1) && WriteI32(f, n);
    for (int i = 0; ok && i < n; ++i)
    {
        const String name = ZoneName(world, i);
        const int32_t l = name.Len() + 2;
        if (l > MaxNameBytes)
            return 0;
        std::vector<char> bytes(static_cast<size_t>(l), 0);
        if (name.Len())
            std::memcpy(bytes.data(), name.AsChar(), static_cast<size_t>(name.Len()));
        ok = WriteI32(f, l) && WriteBytes(f, bytes.data(), l);
    }
    const PathfinderFloorSet empty;
    for (int i = 0; ok && i < n; ++i)
    {
        const WaypointSet& set = zoneSets[static_cast<size_t>(i)];
        ok = set.HasFloors() ? set.SaveFloors(f, scale) != 0 : empty.Save(f, scale);
    }
    return ok ? 1 : 0;
}

int Pathfinder::LoadFloors(char const* fileName, float scale)
{
    if (!fileName || !*fileName)
        return 0;
    GFile* f = GFileMan.CreateFileReader(fileName, "rb");
    if (!f)
        return 0;
    const int loaded = LoadFloors(f, scale);
    GFileMan.Close(f);
    return loaded;
}

int Pathfinder::LoadFloors(GFile* f, float scale)
{
    WalkMapIO::Reader r(f);
    int32_t first;
    if (!r.I32(first))
        return 0;
    int32_t n = first;
    std::vector<int> target;
    const bool named = first == -1;
    if (named)
    {
        // A name takes at least its length field.
        if (!r.Count(n, 4))
            return 0;
        target.resize(static_cast<size_t>(n), -1);
        for (int i = 0; i < n; ++i)
        {
            int32_t l;
            if (!r.Count(l, 1) || l > MaxNameBytes)
                return 0;
            std::vector<char> bytes(static_cast<size_t>(l) + 1, 0);
            if (!r.Bytes(bytes.data(), l))
                return 0;
            const String name(bytes.data());
            for (int z = 0; world && z < world->zones.Size(); ++z)
                if (world->zones[z]->GetName() == name)
                    target[static_cast<size_t>(i)] = z;
        }
    }
    else if (n < 0)
        return 0;
    const int count = std::min(int(n), int(zoneSets.size()));
    for (int i = 0; i < count; ++i)
    {
        if (!named)
        {
            if (!zoneSets[static_cast<size_t>(i)].LoadFloors(f, scale))
                return 0;
            continue;
        }
        const int z = target[static_cast<size_t>(i)];
        if (z < 0 || z >= int(zoneSets.size()))
        {
            // The floors of a zone the world no longer has are read past.
            WaypointSet scratch;
            if (!scratch.LoadFloors(f, scale))
                return 0;
            continue;
        }
        if (!zoneSets[static_cast<size_t>(z)].LoadFloors(f, scale))
            return 0;
    }
    return 1;
}
