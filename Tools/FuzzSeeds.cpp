// FuzzSeeds <corpus folder>: writes the seeds of the world's fuzz targets
// with the engine's own writers (Fuzz/corpus/<Target>/).
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

#include "Core/Files/GFile.h"
#include "Entities/Entity.h"
#include "Tools/LevelBuilder/LevelBuilder.h"
#include "Tools/ModelBuilder/SampleModel.h"
#include "Entities/Models/Model.h"
#include "World/Meshes/WorldMesh.h"
#include "World/World.h"
#include "World/Zones/Portal.h"
#include "World/Zones/Zone.h"

namespace
{
std::filesystem::path gRoot;

void Put(const char* target, const char* name, const std::string& bytes)
{
    std::filesystem::create_directories(gRoot / target);
    std::ofstream(gRoot / target / name, std::ios::binary) << bytes;
}

template <class F>
std::string Written(F write)
{
    GMemFile f;
    f.OpenBlock(std::malloc(64), 0, 64, true);
    write(&f);
    return std::string(static_cast<char*>(f.GetPtr()), size_t(f.GetSize()));
}

std::string Slurp(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

LevelBuilder::Item Box(const char* name, Vector lo, Vector hi)
{
    LevelBuilder::Item i;
    i.kind = LevelBuilder::Item::Box;
    i.name = name;
    i.texture = "stone";
    i.points = {lo, hi};
    return i;
}
} // namespace

int main(int argc, char** argv)
{
    if (argc != 2)
    {
        std::fprintf(stderr, "usage: FuzzSeeds <corpus folder>\n");
        return 2;
    }
    gRoot = argv[1];

    // Model files: the sample model's record and its two animations, and
    // the save record of a model playing the walk (the model reads its files
    // from ../Data/Models, made for it in a folder of its own).
    {
        const std::filesystem::path here = std::filesystem::current_path();
        const std::filesystem::path work = std::filesystem::temp_directory_path() / "ghseedmodels" / "run";
        std::filesystem::create_directories(work.parent_path() / "Data" / "Models");
        SampleModel::Write((work.parent_path() / "Data" / "Models").string().c_str());
        std::filesystem::create_directories(work);
        gRoot = std::filesystem::absolute(gRoot);
        std::filesystem::current_path(work);
        {
            World world;
            Model* m = static_cast<Model*>(world.CreateEntity(EntityKindModel, "sample_chain", "walker", 1, false, -1));
            if (m)
            {
                const int walk = m->LoadAnimation("walk", true, -1);
                m->LoadAnimation("idle", true, -1);
                m->SetAnimationMovementCurve(walk, String("root"), 2);
                m->ActivateAnimation(walk, true, 1, 0, 0, false);
                m->ActivateAnimation(2, true, 1, 0.5f, 0.25f, true);
                m->activeAnimations.AdvanceBy(0.2f);
                Put("ModelSaveRecord", "walker.bin", Written([&](GFile* f) { m->SaveEntity(f); }));
                Put("ModelDemoRecord", "walker.bin", Written([&](GFile* f) {
                        m->DemoWriteEntity(f);
                        m->DemoWriteFull(f);
                    }));
            }
        }
        std::filesystem::current_path(here);
        std::filesystem::remove_all(work.parent_path());
    }
    {
        AnimatedMesh sample;
        sample.SetName(String(SampleModel::Name));
        SampleModel::BuildMesh(sample);
        Put("ModelFile", "sample_chain.bin", Written([&](GFile* f) { sample.Save(f); }));
        for (int walk = 0; walk < 2; ++walk)
        {
            float length = 0;
            const DynamicArray<AnimationFileTrack> tracks = SampleModel::BuildAnimation(walk != 0, length);
            Put("AnimationFile", walk ? "walk.ani" : "idle.ani",
                Written([&](GFile* f) { WriteAnimationFile(f, length, tracks); }));
        }
    }
    const std::string tmp = (std::filesystem::temp_directory_path() / "ghseeds.miw").string();
    std::string error;
    std::vector<LevelBuilder::Item> level = {
        Box("zone_a", Vector(0, 0, 0), Vector(4, 4, 4)), Box("zone_b", Vector(4, 0, 0), Vector(8, 4, 4)),
        Box("pillar_antyp", Vector(1, 0, 1), Vector(2, 4, 2)), Box("crate_actgrp2", Vector(5, 0, 1), Vector(6, 1, 2))};
    LevelBuilder::Item portal;
    portal.kind = LevelBuilder::Item::Quad;
    portal.name = "portal_ab";
    portal.texture = "none";
    portal.points = {Vector(4, 0, 1), Vector(4, 3, 1), Vector(4, 3, 3), Vector(4, 0, 3)};
    level.push_back(portal);
    LevelBuilder::Build(level, tmp, "", error);
    Put("MeshPackageReader", "level.miw", Slurp(tmp));
    LevelBuilder::Build({}, tmp, "", error);
    Put("MeshPackageReader", "empty.miw", Slurp(tmp));
    std::filesystem::remove(tmp);

    WorldMesh* ntu = LevelBuilder::MakeMesh(Box("crate", Vector(0, 0, 0), Vector(1, 1, 1)));
    Put("MeshRecord", "ntu.bin", Written([&](GFile* f) { ntu->SaveMesh(f); }));
    WorldMesh* quad = LevelBuilder::MakeMesh(portal);
    quad->Flags &= ~WorldMesh::FlagNTU;
    quad->tangents.Clear();
    quad->tangentBases.Clear();
    quad->SetupTangents();
    Put("MeshRecord", "tu2.bin", Written([&](GFile* f) { quad->SaveMesh(f); }));

    Zone zone;
    zone.SetName(String("hall"));
    zone.Box = BoundingBox(Vector(0, 0, 0), Vector(4, 4, 4));
    Put("ZoneRecords", "zone.bin", std::string(1, '\0') + Written([&](GFile* f) { zone.Save(f); }));
    World world;
    Portal p;
    p.BuildFromMesh(&world, *quad);
    Put("ZoneRecords", "portal.bin", std::string(1, '\1') + Written([&](GFile* f) { p.Save(f); }));
    AntiPortal a(*ntu);
    Put("ZoneRecords", "antiportal.bin", std::string(1, '\2') + Written([&](GFile* f) { a.Save(f); }));

    ntu->ResourceName = String("Maps/items.dat");
    ntu->Id = 3;
    Put("EntityRecord", "worldmesh.bin", Written([&](GFile* f) { ntu->SaveEntity(f); }));
    Entity parent, child(EntityKindRegion);
    parent.Id = 1;
    child.Id = 2;
    parent.RegisterChild(&child, true, 4);
    Put("EntityRecord", "common.bin", Written([&](GFile* f) {
            WriteCreationHeader(f, child, 1.0f, 0);
            child.SaveEntity(f);
        }));
    parent.UnregisterChild(&child);
    delete ntu;
    delete quad;
    return 0;
}
