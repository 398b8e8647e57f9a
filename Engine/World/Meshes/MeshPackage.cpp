// Mesh package files: the ".miw" container of mesh records with its offset
// table, and loading a level's ".miw" or object package into the world.
#include <cstdlib>
#include <cstring>
#include <memory>
#include <unordered_map>

#include "Core/Files/GFile.h"
#include "Core/Files/GFileManager.h"
#include "Core/Object/ObjectPackage.h"
#include "Core/System/LogBuffer.h"
#include "Core/System/Refusals.h"
#include "Entities/RecordIO.h"
#include "Entities/Volume.h"
#include "Menu/LoadingScreen.h"
#include "Script/Script.h"
#include "World/Meshes/WorldMesh.h"
#include "World/World.h"
#include "World/Zones/Portal.h"
#include "World/Zones/Zone.h"

namespace
{
// Plain substring test, sensitive to case; an empty name holds no token.
bool NameHas(const String& name, char const* token)
{
    return name.Len() > 0 && std::strstr(name.AsChar(), token) != nullptr;
}

// Gives messages a printable string for their %s even when the name is empty.
char const* NameOf(const String& name) { return name.Len() ? name.AsChar() : ""; }

// A ".miw" package read into memory: the bytes before the offset table and
// the table itself, validated against the file.
// A position as the bits of its coordinates, with -0 taken as 0: two keys
// are equal exactly when the positions compare equal (NaN left out).
struct PointKey
{
    uint32_t x, y, z;
    static uint32_t Bits(float f)
    {
        // -0 compares equal to 0 but has the bits 0x80000000, so without this the two would make
        // different keys for the same position.
        if (f == 0.0f)
            f = 0.0f;
        uint32_t b;
        std::memcpy(&b, &f, 4);
        return b;
    }
    static PointKey Of(const Vector& p) { return PointKey{Bits(p.x), Bits(p.y), Bits(p.z)}; }
    bool operator==(const PointKey&) const = default;
};

struct PointKeyHash
{
    // Depends on nothing but the three words that equality compares, so equal keys hash alike. The
    // shifts fold high bits down, which matters because the multiplications carry differences
    // upwards.
    size_t operator()(const PointKey& k) const
    {
        uint64_t h = (uint64_t(k.x) << 32 | k.y) * 0x9E3779B97F4A7C15ull;
        h ^= (h >> 29) + uint64_t(k.z) * 0xBF58476D1CE4E5B9ull;
        return size_t(h ^ (h >> 31));
    }
};

// Holds a whole package file: the records, then one 32-bit offset per record, then the record
// count, then the magic number. Read must succeed before LoadRecord is called, because the index
// and the offsets are used there without another check. The name is kept as the caller's pointer,
// so that string must outlive the image.
struct PackageImage
{
    std::unique_ptr<uint8_t, decltype(&std::free)> bytes{nullptr, &std::free};
    int32_t dataSize = 0; // bytes before the offset table
    DynamicArray<uint32_t> offsets;

    // False, with a log line, for a missing or damaged package; a package
    // of no meshes reads as an empty table.
    char const* name = "";

    bool Read(char const* fileName)
    {
        name = fileName;
        GFile* file = GFileMan.CreateFileReader(fileName, "rb");
        if (!file)
        {
            ReportRefusal("ERROR: Mesh package %s cannot be opened\n", fileName);
            return false;
        }
        const int64_t size = file->GetSize();
        // Eight bytes are the count and the magic number, the least a package can have; the upper
        // limit lets dataSize fit in 32 signed bits.
        bool ok = size >= 8 && size <= 0x7fffffff;
        if (ok)
        {
            bytes.reset(static_cast<uint8_t*>(std::malloc(static_cast<size_t>(size))));
            ok = bytes && file->Seek(0, 0) == 0 && Record::ReadBytes(file, bytes.get(), size);
        }
        // The file is closed before the result is looked at, so the failing path closes it too.
        GFileMan.Close(file);
        if (!ok)
        {
            ReportRefusal("ERROR: Mesh package %s is too short or cannot be read\n", fileName);
            return false;
        }
        uint32_t magic = 0;
        int32_t n = 0;
        std::memcpy(&magic, bytes.get() + size - 4, 4);
        std::memcpy(&n, bytes.get() + size - 8, 4);
        if (magic != World::PackageMagic)
        {
            ReportRefusal("ERROR: Mesh package %s: no package trailer\n", fileName);
            return false;
        }
        // The product is taken in 64 bits so that a large count cannot wrap round and pass the
        // test.
        if (n < 0 || n > World::MaxPackageMeshes || static_cast<int64_t>(n) * 4 > size - 8)
        {
            ReportRefusal("ERROR: Mesh package %s: %d meshes do not fit the package\n", fileName, n);
            return false;
        }
        // What is left after the trailer and the table is records: a file of 100 bytes with 3
        // meshes has 100 - 8 - 12 = 80 bytes of them, and its table starts at byte 80.
        dataSize = static_cast<int32_t>(size - 8 - static_cast<int64_t>(n) * 4);
        offsets.Resize(n);
        if (n)
            std::memcpy(offsets.Elements(), bytes.get() + dataSize, static_cast<size_t>(n) * 4);
        // Checking every offset here is what allows LoadRecord to seek without testing. An offset
        // equal to dataSize is refused as well, since no record byte lies there.
        for (int i = 0; i < n; ++i)
            if (offsets[i] >= static_cast<uint32_t>(dataSize))
            {
                ReportRefusal("ERROR: Mesh package %s: record %d at %u lies outside the %d bytes of records\n", fileName, i,
                           offsets[i], dataSize);
                return false;
            }
        return true;
    }

    // Reads record i into the mesh; records cannot reach into the table. A
    // refused record is reported once, naming the package.
    bool LoadRecord(int i, WorldMesh& mesh)
    {
        const RefusalScope scope(name);
        // If the count has not moved after a failed load, the mesh reported nothing itself and the
        // general message is written instead; otherwise the same record would be reported twice.
        const unsigned before = RefusalCount();
        GMemFile file;
        const bool ok =
            file.Open(bytes.get(), dataSize, false) && file.Seek(offsets[i], 0) == 0 && mesh.LoadMesh(&file) == 1;
        if (!ok && RefusalCount() == before)
            ReportRefusal("ERROR: Mesh package %s: record %d dropped", name, i);
        return ok;
    }
};
} // namespace

// ---------------------------------------------------------------- whole packages

int World::SaveMeshPakArray(char const* fileName, DynamicArray<WorldMesh*> meshList)
{
    // The same limit is applied by Read, so a longer list would give a file that could not be
    // loaded again.
    if (meshList.count > MaxPackageMeshes)
    {
        ReportRefusal("ERROR: Mesh package %s: %d meshes (at most %d)\n", fileName ? fileName : "", meshList.count,
                   MaxPackageMeshes);
        return 0;
    }
    GFile* file = fileName ? GFileMan.CreateFileWriter(fileName, "wb") : nullptr;
    if (!file)
        return 0;
    DynamicArray<uint32_t> offsets;
    for (int i = 0; i < meshList.count; ++i)
    {
        // The position is taken before the record is written, so it is the record's start counted
        // from the beginning of the file, which is how LoadRecord uses it.
        offsets.Add(static_cast<uint32_t>(file->Tell()));
        meshList[i]->SaveMesh(file);
    }
    for (int i = 0; i < offsets.count; ++i)
        Record::Write(file, offsets[i]);
    // Count and magic number go last and in this order, because Read finds them by stepping back 8
    // and 4 bytes from the end.
    Record::Write(file, static_cast<uint32_t>(offsets.count));
    Record::Write(file, PackageMagic);
    return GFileMan.Close(file) ? 1 : 0;
}

// The caller owns the returned meshes. Refused records are left out, so positions in the result
// can differ from record numbers; comparing its count with storedCount tells how many were
// dropped.
DynamicArray<WorldMesh*> World::LoadMeshPakArray(char const* fileName, int* storedCount)
{
    DynamicArray<WorldMesh*> result;
    PackageImage image;
    if (storedCount)
        *storedCount = 0;
    if (!fileName || !image.Read(fileName))
        return result;
    if (storedCount)
        *storedCount = image.offsets.count;
    for (int i = 0; i < image.offsets.count; ++i)
    {
        WorldMesh* mesh = new WorldMesh;
        if (image.LoadRecord(i, *mesh))
            result.Add(mesh);
        else
            delete mesh;
    }
    return result;
}

// ---------------------------------------------------------------- level packages

int World::LoadMeshPak(char const* fileName)
{
    // Comes before the name is checked, so a refused load also leaves the box empty.
    worldBox.Reset();
    if (!fileName)
        return 0;
    // The text may stand anywhere in the name, not just at its end. Such files follow a separate
    // path and do not count towards MaxPackages.
    if (std::strstr(fileName, ".miw"))
        return LoadMeshPakFile(fileName);
    const RefusalScope scope(fileName);

    if (packageCount >= MaxPackages)
    {
        ReportRefusal("ERROR: Object package %s refused: a level holds at most %d packages\n", fileName, MaxPackages);
        return 0;
    }
    if (!GFileMan.FileExist(fileName))
    {
        ReportRefusal("ERROR: Object package %s cannot be opened\n", fileName);
        return 0;
    }
    ObjectPackage* package = new ObjectPackage(fileName);
    // The package takes up one of the level's places from here on, even if it turns out to hold no
    // instances.
    packages[packageCount++] = package;
    const int c = package->GetInstanceNum();
    LoadingScreen* screen = ActiveLoadingScreen();
    // The test on c also guards the division: 40 instances give 20 / 40 = 0.5 percent a step.
    if (screen && c > 0)
    {
        screen->OverallSteps += c;
        screen->PercentPerStep = 20.0f / static_cast<float>(c);
    }
    if (InLoadingScreen)
        GScript.DoString("MenuLocalLoadingScreenObjectsOverall = MenuLocalLoadingScreenObjectsOverall + %d", c);
    // The second counter runs on from portals into meshes, so after 3 portals the first mesh is
    // shown as number 4. The total shown is all instances of the package, whatever their class.
    int zonesSoFar = 0, counted = 0;
    auto step = [&](char const* format, int done) {
        if (InLoadingScreen)
            LoadingScreenStep();
        if (LoadingScreen* s = ActiveLoadingScreen())
        {
            s->SetLoadingText(String::Sprintf(format, done, c).AsChar(), false);
            s->Progress(1, false);
        }
    };

    // The instances are walked three times, so that all zones are placed before the first portal
    // and all portals before the first mesh, whatever their order in the package.
    for (int i = 0; i < c; ++i)
    {
        if (package->GetClassName(i) != String(Zone::ClassName))
            continue;
        Zone* zone = static_cast<Zone*>(package->GetInstance(i, Zone::ClassName));
        if (!zone)
            continue;
        package->RemoveInstance(zone);
        // PlaceZone may put the zone in another list or delete it, so the growth of the list is
        // measured and the zone is not touched again.
        const int before = zones.count;
        PlaceZone(zone, false);
        zonesSoFar += zones.count - before;
        step("Loading zones [%d/%d]", zonesSoFar);
    }
    for (int i = 0; i < c; ++i)
    {
        if (package->GetClassName(i) != String(Portal::ClassName))
            continue;
        Portal* portal = static_cast<Portal*>(package->GetInstance(i, Portal::ClassName));
        if (!portal)
            continue;
        package->RemoveInstance(portal);
        // A plane needs three points; a portal with fewer corners keeps the PlaneIndex it came
        // with.
        if (portal->Polygon.UsedVerts() >= 3)
            portal->PlaneIndex = CreatePlane(portal->Polygon.verts[0], portal->Polygon.verts[1],
                                             portal->Polygon.verts[2]);
        portal->BuildOtherPoly();
        portals.Add(portal);
        step("Loading portals [%d/%d]", ++counted);
    }
    for (int i = 0; i < c; ++i)
    {
        if (package->GetClassName(i) != String("WorldMesh"))
            continue;
        WorldMesh* mesh = static_cast<WorldMesh*>(package->GetInstance(i, "WorldMesh"));
        if (!mesh)
            continue;
        package->RemoveInstance(mesh);
        SetKindSlot(mesh, meshes.Add(mesh));
        AddEntity(mesh);
        mesh->ResourceName = package->GetFileName();
        mesh->meshNumber = meshCounter++;
        // Not from a ".miw" package: no entry of the package-name list.
        mesh->packageIndex = -1;
        // The world box is read after this update, and adding its two opposite corners makes the
        // level's box cover the whole mesh.
        mesh->UpdateTransform(true);
        worldBox += mesh->WorldBox.min;
        worldBox += mesh->WorldBox.max;
        step("Loading world meshes [%d/%d]", ++counted);
    }
    return 1;
}

int World::LoadMeshPakFile(char const* fileName)
{
    // Refusals while the level's meshes are sorted name the package.
    const RefusalScope scope(fileName);
    // The name is entered before the file is read, so it stays in the list even if the package is
    // refused. AddUnique gives a package loaded again its earlier index.
    const int packageIndex = packageNames.AddUnique(String::BaseName(String(fileName)));
    PackageImage image;
    if (!image.Read(fileName))
        return 0;
    const int n = image.offsets.count;
    if (InLoadingScreen)
        GScript.DoString("MenuLocalLoadingScreenObjectsOverall = MenuLocalLoadingScreenObjectsOverall + %d", n);
    if (LoadingScreen* screen = ActiveLoadingScreen(); screen && n > 0)
    {
        screen->OverallSteps += n;
        screen->PercentPerStep = 10.0f / static_cast<float>(n);
    }
    worldBox.Reset();
    for (int i = 0; i < n; ++i)
    {
        WorldMesh* mesh = new WorldMesh;
        mesh->Flags &= ~EntityFlagRunTime;
        // The counter moves on for every record, including those refused or turned into portals,
        // zones or volumes, so the numbers of the remaining meshes can have gaps.
        mesh->meshNumber = meshCounter++;
        if (!image.LoadRecord(i, *mesh))
        {
            delete mesh;
            continue;
        }
        // The name decides what the record becomes, and the first matching token wins:
        // "zone_portal" makes a portal. In all branches but the last the mesh is just a source and
        // is deleted, after the last use of name, which may refer to the mesh's own string.
        const String& name = mesh->GetName();
        if (NameHas(name, "portal"))
        {
            Portal* portal = new Portal;
            if (portal->BuildFromMesh(this, *mesh))
                portals.Add(portal);
            else
                delete portal;
            delete mesh;
        }
        else if (NameHas(name, "antyp"))
        {
            AntiPortal* anti = new AntiPortal(*mesh);
            if (!anti->BuildTriangleAdjacencies())
            {
                ReportRefusal("WARNING: Anti-portal %s is no closed hull; dropped\n", NameOf(name));
                delete anti;
            }
            else
            {
                // This longer token also contains "antyp", so such a mesh reaches this branch and
                // is kept, but starts disabled.
                if (NameHas(name, "antypswitch"))
                    anti->Disabled = true;
                antiPortals.Add(anti);
            }
            delete mesh;
        }
        else if (NameHas(name, "zone"))
        {
            Zone* zone = new Zone;
            zone->SetName(name);
            zone->Box = mesh->WorldBox;
            // Equal positions share one point (the first of them). The points
            // are found by value in a hash table, so a zone of many vertices
            // costs no search over all the points before it.
            DynamicArray<int> pointOf;
            std::unordered_map<PointKey, int, PointKeyHash> pointIndex;
            for (int v = 0; v < mesh->vertices.count; ++v)
            {
                const Vector& p = mesh->vertices[v].pos;
                // Only a NaN differs from itself. It must be caught before a key is made, as keys
                // compare bits and two NaNs with the same bits would be merged.
                if (p.x != p.x || p.y != p.y || p.z != p.z)
                {
                    pointOf.Add(zone->Points.Add(p)); // a NaN equals nothing
                    continue;
                }
                // The count is the index the point will get if it is new. Positions A, B, A give
                // the points A, B and the map 0, 1, 0, so a triangle 0, 1, 2 becomes 0, 1, 0.
                const auto [at, added] = pointIndex.try_emplace(PointKey::Of(p), zone->Points.count);
                if (added)
                    zone->Points.Add(p);
                pointOf.Add(at->second);
            }
            for (int k = 0; k < mesh->indices.count; ++k)
                zone->Indices.Add(static_cast<uint16_t>(pointOf[mesh->indices[k]]));
            // Needs the finished points and indices. The box flag is then set or cleared
            // explicitly, so it does not depend on how a new zone starts out.
            zone->BuildConvex();
            if (zone->IsABoxReally())
                zone->Flags |= Zone::FlagBox;
            else
                zone->Flags &= static_cast<uint8_t>(~Zone::FlagBox);
            // Comes last because PlaceZone may delete the zone.
            PlaceZone(zone, true);
            delete mesh;
        }
        else if (NameHas(name, "vollight") || NameHas(name, "volfog"))
        {
            // Light and fog volumes: drawn by the view's fog-volume step.
            Volume* volume = new Volume(*mesh, NameHas(name, "vollight") ? Volume::TypeLight : Volume::TypeFog);
            AddEntity(volume);
            SetKindSlot(volume, volumes.Add(volume));
            delete mesh;
        }
        else
        {
            if (NameHas(name, "barrier"))
            {
                mesh->Flags |= EntityFlagNoDraw;
                mesh->activeGroup = 99;
            }
            // Runs after the barrier test, so a group in the name replaces the 99:
            // "barrier_actgrp3" ends in group 3. The 6 skips the token itself; atoi gives 0 when
            // no digit follows, and the cast keeps the low 8 bits, so 300 becomes 44.
            if (char const* group = name.Len() ? std::strstr(name.AsChar(), "actgrp") : nullptr)
                mesh->activeGroup = static_cast<uint8_t>(std::atoi(group + 6));
            mesh->packageIndex = packageIndex;
            AddEntity(mesh);
            SetKindSlot(mesh, meshes.Add(mesh));
        }
        if (InLoadingScreen)
            LoadingScreenStep();
        if (LoadingScreen* screen = ActiveLoadingScreen())
            screen->Progress(1, false);
    }
    return 1;
}

// Takes over the zone: it ends up in exactly one list or is deleted, so the caller must not use it
// afterwards. The first match wins, which makes "death_ice" a death zone. Switch names count only
// for ".miw" packages; from an object package such a zone is an ordinary one.
void World::PlaceZone(Zone* zone, bool fromMiw)
{
    const String& name = zone->GetName();
    if (NameHas(name, "death") || NameHas(name, "DEATH"))
        deathZones.Add(zone);
    else if (NameHas(name, "ice") || NameHas(name, "ICE"))
        iceZones.Add(zone);
    else if (NameHas(name, "ladder") || NameHas(name, "LADDER"))
        ladderZones.Add(zone);
    else if (fromMiw && (NameHas(name, "switch") || NameHas(name, "SWITCH")))
    {
        if (name.Len() >= Zone::MaxSwitchName)
        {
            ReportRefusal("ERROR: Switch zone refused: its name is longer than %d characters\n", Zone::MaxSwitchName - 1);
            delete zone;
            return;
        }
        switchZones.Add(zone);
    }
    else
    {
        if (zones.count >= MaxZones)
        {
            // The message has to be written before the delete, because name may refer to the
            // zone's own string.
            ReportRefusal("ERROR: Zone %s refused: a level holds at most %d zones\n", NameOf(name), MaxZones);
            delete zone;
            return;
        }
        zone->ListIndex = zones.Add(zone);
    }
}
