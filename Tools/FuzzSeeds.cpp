// FuzzSeeds <corpus folder>: writes the seeds of the world's fuzz targets
// with the engine's own writers (Fuzz/corpus/<Target>/).
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

#include "Core/Files/GFile.h"
#include "Entities/Entity.h"
#include "Entities/Environment.h"
#include "Render/Device/GraphicsDevice.h"
#include "System/VyxSystem.h"
#include "Tools/LevelBuilder/LevelBuilder.h"
#include "Tools/ModelBuilder/SampleModel.h"
#include "Entities/Models/Model.h"
#include "World/Meshes/WorldMesh.h"
#include "World/World.h"
#include "World/Zones/Portal.h"
#include "World/Zones/Zone.h"
#include "Core/System/SaveGame.h"
#include "Fuzz/GlassFixture.h"
#include "Fuzz/PhysicsFixtures.h"
#include "Platform/PhysicsKit/SceneFile.h"
#include "Physics/Collision/CollisionCodeCache.h"
#include "Physics/Pawns/MovementRecording.h"
#include "Physics/World/HavokWorld.h"
#include "Physics/Ragdolls/HavokRagdoll.h"
#include "Physics/PhysicsEngine.h"
#include "Physics/PhysicsWorld.h"

namespace
{
// Builds small worlds, physics scenes, models and level packages, lets the engine's own writers
// save them, and stores each result in a folder named after its fuzz target. Written catches
// output that goes to a GFile, Slurp reads back output that had to go through a disk file, and Put
// stores either under gRoot. The blocks of main run in turn and mostly own their fixtures, but
// they share gRoot, the working directory and GEngine, which must be restored or cleared before
// the next block. The portal item and the two meshes made from level items serve several later
// seeds.
std::filesystem::path gRoot;

// Binary mode matters, as text mode may change line-end bytes within a record. A seed of the same
// name is replaced.
void Put(const char* target, const char* name, const std::string& bytes)
{
    std::filesystem::create_directories(gRoot / target);
    std::ofstream(gRoot / target / name, std::ios::binary) << bytes;
}

// Runs the writer on a memory file and copies the bytes out before that file is destroyed. The
// length is passed along, so zero bytes inside a record are kept. The writer's own return value is
// ignored.
template <class F>
std::string Written(F write)
{
    GMemFile f;
    f.OpenBlock(std::malloc(64), 0, 64, true);
    write(&f);
    return std::string(static_cast<char*>(f.GetPtr()), size_t(f.GetSize()));
}

// A file that cannot be opened gives an empty string, the same as an empty file.
std::string Slurp(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// The two points are opposite corners, the low one first.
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

    // Glass blocks of the glass target's level: the pane whole with its
    // pieces, and broken with its pieces fallen, one of them gone.
    {
        World* w = fuzzglass::MakeGlassWorld();
        Put("GlassBlock", "whole.bin", Written([&](GFile* f) { return w->SaveGlasses(f); }));
        Glass* g = w->glasses.data[0];
        g->Break(Vector(0, 1, 0), 0.5f, Vector(0, 0, -1));
        // Twenty steps of 1/45 s, about 0.44 s of falling, so that the second seed holds pieces
        // that have moved from their places.
        for (int i = 0; i < 20; ++i)
            w->physicsWorld->Tick(1.0f / 45.0f);
        // Deleted after the ticks and just before the save, so the block is written with one piece
        // of the pane missing.
        w->DeleteEntity(g->pieces.data[1]);
        Put("GlassBlock", "broken.bin", Written([&](GFile* f) { return w->SaveGlasses(f); }));
        fuzzglass::DestroyGlassWorld();
    }

    // Physics save data for the small level of the physics save target: the
    // engine's section after a level object moved and a group got settings,
    // and the records of the loose box (with actions and a listener) and
    // of the pawn; the first byte chooses the reader.
    {
        // A cache folder of its own, set before the level is built and removed at the end, keeps
        // this run apart from any other cache.
        const std::filesystem::path cache = std::filesystem::temp_directory_path() / "ghseedphysics";
        CollisionCodeCache::SetFolder(cache.string());
        fuzz::SaveLevel level;
        level.world->havokWorld->activationSettings[3] = ActivationSettings{true, 0.5f, 2, 1, 50, 30, 10, 4};
        // Without a first mesh object the engine seed is still written, only without a moved one.
        if (PhysicsObject* piece = level.world->havokWorld->activeMeshObjects[0])
        {
            piece->Enable(true);
            piece->SetVel(Vector(0, 1, 0));
        }
        // Gravity, a steady movement, a transporter and callbacks are all set before the ticks, so
        // the box's record holds more than default values.
        PhysicsObject* box = level.box.GetPO();
        box->SetGravity(Vector(0, -2, 0));
        box->MaintainLinearMovement(true, Vector(1, 0, 0), true);
        box->SetAsTransporter(true, Vector(0, 0, 1), 3);
        box->SetCollisionCallbacks(true, 0.2f, 1, 0);
        for (int i = 0; i < 3; ++i)
            level.world->Tick(1.0f / 45.0f);
        // The zero byte is made with a count because the literal "\0" would turn into an empty
        // string and the leading byte would be lost. The box and pawn prefixes are not zero, so
        // plain literals work there.
        Put("PhysicsSave", "engine.bin", std::string(1, '\0') + Written([&](GFile* f) { level.engine.SavePhysics(f); }));
        // Drops the first eight bytes of what SavePO writes and puts the one-byte choice in their
        // place. substr throws if the record is shorter than eight bytes.
        Put("PhysicsSave", "box.bin", "\x01" + Written([&](GFile* f) { box->SavePO(f); }).substr(8));
        Put("PhysicsSave", "pawn.bin",
            "\x02" + Written([&](GFile* f) { level.pawn.GetPO()->SavePO(f); }).substr(8));
        std::filesystem::remove_all(cache);
    }

    // A physics scene: a floor of two triangles, a tetrahedron on a hinge
    // to it and a spring on the tetrahedron.
    {
        kit::Scene scene;
        kit::SceneBody floor;
        floor.name = "floor";
        floor.fixed = true;
        floor.position = kit::Vec3{0, -1, 0};
        floor.vertices = {{-10, 1, -10}, {10, 1, -10}, {10, 1, 10}, {-10, 1, 10}};
        // Both triangles share the diagonal from corner 0 to corner 2 and are wound alike: by the
        // right-hand rule their normals point up along y.
        floor.triangles = {0, 2, 1, 0, 3, 2};
        kit::SceneBody arm;
        arm.name = "arm";
        arm.mass = 2;
        arm.vertices = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {0, 0, 1}};
        // Four faces over four corners, with each edge shared by two faces, so the shape is
        // closed.
        arm.triangles = {0, 1, 2, 0, 2, 3, 0, 3, 1, 1, 3, 2};
        // The list copies the bodies, so later changes to floor or arm would not reach the scene.
        // Their places matter: the hinge joins bodies 0 and 1, and the spring acts on body 1.
        scene.bodies = {floor, arm};
        kit::SceneConstraint hinge;
        hinge.kind = "Hinge";
        hinge.bodyA = 0;
        hinge.bodyB = 1;
        hinge.breakable = true;
        hinge.threshold = 40;
        scene.constraints.push_back(hinge);
        kit::SceneAction spring;
        spring.kind = "Spring";
        spring.name = "pull";
        spring.bodyA = 1;
        spring.strength = 3;
        scene.actions.push_back(spring);
        const std::vector<uint8_t> bytes = kit::WriteScene(scene);
        Put("PhysicsScene", "floor.hke", std::string(bytes.begin(), bytes.end()));
    }

    // Ragdolls: the fixture chain's scene, and the records of its ragdoll
    // (active, with a listener; and the collision groups).
    {
        const kit::Scene scene = fuzz::ChainModel::Scene();
        const std::vector<uint8_t> bytes = kit::WriteScene(scene);
        Put("RagdollDescription", "chain.hke", std::string(bytes.begin(), bytes.end()));
        const std::string path = (std::filesystem::temp_directory_path() / "ghseedchain.hke").string();
        // InitHandle takes a path, so the scene also goes to a temporary file, which has to stay
        // until the ragdoll has been set up.
        fuzz::ChainModel::WriteScene(path, scene);
        fuzz::ChainModel chain;
        PhysicsEngine engine;
        PhysicsWorld* world = engine.MakePhysicsWorld(nullptr, 5.0f, 0.3f);
        // Declared after the chain and the engine, so it is destroyed before them.
        Ragdoll handle;
        // If the ragdoll cannot be set up, its two records are left out, while the scene seed
        // above is already stored.
        if (HavokRagdoll::InitHandle(handle, world->havokWorld, &chain.model, &chain.model.ragdollSkeleton,
                                     path.c_str(), 1.0f, -1))
        {
            const DynamicArray<Matrix> pose = chain.mesh.ComputeBindMatrix(GIdentityMatrix);
            handle.Joint_SetCollisionCallbacks(2, 0.4f, 1.0f, 0.0f);
            // Saved before Activate, so the groups come from a ragdoll that has not been started;
            // the second record follows activation and one step of 0.05 s.
            Put("RagdollRecord", "groups.bin", Written([&](GFile* f) { handle.SaveRagdollCollisionGroups(f); }));
            handle.Activate(pose, 6);
            world->Start(true);
            world->Tick(0.05f);
            Put("RagdollRecord", "active.bin", Written([&](GFile* f) { handle.SaveRagdoll(f); }));
        }
        std::filesystem::remove(path);
    }

    // Model files: the sample model's record and its two animations, and
    // the save record of a model playing the walk (the model reads its files
    // from ../Data/Models, made for it in a folder of its own).
    {
        const std::filesystem::path here = std::filesystem::current_path();
        // The working directory becomes ghseedmodels/run, which makes ../Data/Models lead to
        // ghseedmodels/Data/Models, where the sample files are written.
        const std::filesystem::path work = std::filesystem::temp_directory_path() / "ghseedmodels" / "run";
        std::filesystem::create_directories(work.parent_path() / "Data" / "Models");
        SampleModel::Write((work.parent_path() / "Data" / "Models").string().c_str());
        std::filesystem::create_directories(work);
        // Has to happen before the directory changes. A relative corpus path would otherwise lead
        // into the temporary folder, which is deleted at the end of the block.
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
                // Moves the animations on by 0.2 before the save, so that the record is taken
                // partway through playback.
                m->activeAnimations.AdvanceBy(0.2f);
                Put("ModelSaveRecord", "walker.bin", Written([&](GFile* f) { m->SaveEntity(f); }));
                // The first record is taken before the model joins the world, the second after it
                // has joined and the camera is pinned to it.
                world.AddEntity(m);
                world.PinCamera2Model(m, 2, 0, 1.5f, -3);
                Put("ModelSaveRecord", "pinned-walker.bin", Written([&](GFile* f) { m->SaveEntity(f); }));
                // Undoes the pin, so the demo record is written without it.
                world.PinCamera2Model(nullptr, -1, 0, 0, 0);
                // One seed with two parts in a row: the entity record, then the full record.
                Put("ModelDemoRecord", "walker.bin", Written([&](GFile* f) {
                        m->DemoWriteEntity(f);
                        m->DemoWriteFull(f);
                    }));
            }
        }
        // A model with its ragdoll: idle (only its collision groups are
        // saved) and falling (its whole state, and its pose in demos).
        {
            // The ragdoll needs a physics world, so a whole engine is put together here by hand:
            // system, world, physics, then the physics world that joins them.
            GEngine = new VyxSystem;
            GEngine->world = new World;
            GEngine->physics = new PhysicsEngine;
            World& w = *GEngine->world;
            w.physicsWorld = GEngine->physics->MakePhysicsWorld(&w, 5.0f, 0.3f);
            w.physicsWorld->Start(true);
            Model* m = static_cast<Model*>(w.CreateEntity(EntityKindModel, "sample_chain", "doll", 1, false, -1));
            if (m && m->GetRagdoll())
            {
                w.AddEntity(m);
                m->SetPosition(Vector(0, 3, 0));
                // Must come before SetRagdoll, since it is meant to show the ragdoll at rest. The
                // falling seeds follow ten steps of 1/45 s, about 0.22 s.
                Put("ModelSaveRecord", "ragdoll-idle.bin", Written([&](GFile* f) { m->SaveEntity(f); }));
                m->SetRagdoll(true, 6);
                for (int i = 0; i < 10; ++i)
                    w.physicsWorld->Tick(1.0f / 45.0f);
                ++w.FrameCounter;
                Put("ModelSaveRecord", "ragdoll-falling.bin", Written([&](GFile* f) { m->SaveEntity(f); }));
                Put("ModelDemoRecord", "ragdoll-falling.bin", Written([&](GFile* f) {
                        m->DemoWriteEntity(f);
                        m->DemoWriteFull(f);
                    }));
            }
            else
                std::fprintf(stderr, "FuzzSeeds: the sample model has no ragdoll; no ragdoll seeds\n");
            // The world goes before the physics engine that made its physics world. The global is
            // then cleared so that later blocks do not find a dead pointer.
            delete GEngine->world;
            delete GEngine->physics;
            delete GEngine;
            GEngine = nullptr;
        }
        // Done before the cleanup, as some systems refuse to remove a folder that is the current
        // directory.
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
            // BuildAnimation also sets length, so it has to run before the file is written. Pass 0
            // gives idle.ani and pass 1 gives walk.ani.
            const DynamicArray<AnimationFileTrack> tracks = SampleModel::BuildAnimation(walk != 0, length);
            Put("AnimationFile", walk ? "walk.ani" : "idle.ani",
                Written([&](GFile* f) { WriteAnimationFile(f, length, tracks); }));
        }
    }
    // LevelBuilder::Build writes to a path, so the four packages below share one temporary file.
    // Each must be read back before the next Build replaces it.
    const std::string tmp = (std::filesystem::temp_directory_path() / "ghseeds.miw").string();
    std::string error;
    // The two zones meet in the plane x = 4, where the portal quad below also lies. The pillar
    // stands within zone_a and the crate within zone_b.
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
    // No items at all: the smallest package the builder writes.
    LevelBuilder::Build({}, tmp, "", error);
    Put("MeshPackageReader", "empty.miw", Slurp(tmp));
    // Light and fog volumes with a mesh inside one and a "fast" one.
    LevelBuilder::Build({Box("room_volfog", Vector(0, 0, 0), Vector(4, 4, 4)),
                         Box("shaft_vollight", Vector(1, 0, 1), Vector(2, 4, 2)),
                         Box("fast_volfog", Vector(0, 0, 0), Vector(1, 1, 1)),
                         Box("crate", Vector(1, 0, 1), Vector(2, 1, 2))},
                        tmp, "", error);
    Put("MeshPackageReader", "volumes.miw", Slurp(tmp));
    // A sky package: two layers out of order and a mesh of no layer.
    {
        // A flat square, 18 by 18, at height y.
        auto quad = [](char const* name, float y) {
            LevelBuilder::Item q;
            q.kind = LevelBuilder::Item::Quad;
            q.name = name;
            q.texture = "none";
            q.points = {Vector(-9, y, -9), Vector(9, y, -9), Vector(9, y, 9), Vector(-9, y, 9)};
            return q;
        };
        LevelBuilder::Build({quad("clouds_layer01", 6), quad("ground", 0), quad("dome_layer00", 9)}, tmp, "", error);
        Put("MeshPackageReader", "sky.miw", Slurp(tmp));
    }
    std::filesystem::remove(tmp);

    // Held by a plain pointer until the end of the entity records: the antiportal, the entity seed
    // and the shadow seed are also made from it. The delete further down ends its use.
    WorldMesh* ntu = LevelBuilder::MakeMesh(Box("crate", Vector(0, 0, 0), Vector(1, 1, 1)));
    Put("MeshRecord", "ntu.bin", Written([&](GFile* f) { ntu->SaveMesh(f); }));
    WorldMesh* quad = LevelBuilder::MakeMesh(portal);
    // The flag is cleared and the tangent arrays are emptied before SetupTangents, so the saved
    // tangents are those built without the flag.
    quad->Flags &= ~WorldMesh::FlagNTU;
    quad->tangents.Clear();
    quad->tangentBases.Clear();
    quad->SetupTangents();
    Put("MeshRecord", "tu2.bin", Written([&](GFile* f) { quad->SaveMesh(f); }));

    Zone zone;
    zone.SetName(String("hall"));
    zone.Box = BoundingBox(Vector(0, 0, 0), Vector(4, 4, 4));
    // The leading byte tells the three kinds of record apart: 0 for the zone, 1 for the portal, 2
    // for the antiportal.
    Put("ZoneRecords", "zone.bin", std::string(1, '\0') + Written([&](GFile* f) { zone.Save(f); }));
    // Lives until main returns, so it exists beside the world that GEngine gets further down.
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
    // Linked just for the save, so that the child's record is written while it has a parent; the
    // link is undone straight after. The ids are set first.
    parent.RegisterChild(&child, true, 4);
    Put("EntityRecord", "common.bin", Written([&](GFile* f) {
            WriteCreationHeader(f, child, 1.0f, 0);
            child.SaveEntity(f);
        }));
    parent.UnregisterChild(&child);
    // A shadow caster with its own shadow distance.
    ntu->EnableShadow(true, true);
    ntu->SetShadowDistance(12.5f);
    Put("EntityRecord", "shadowcaster.bin", Written([&](GFile* f) { ntu->SaveEntity(f); }));
    // Turned off again before the mesh is deleted.
    ntu->EnableShadow(false, false);
    delete ntu;
    delete quad;
        {
        // Lights, environments and the world's save blocks.
        GEngine = new VyxSystem;
        GEngine->graphics = new GraphicsDevice;
        GEngine->world = new World;
        World& w = *GEngine->world;
        // Two named objects in each of three lists, so the save blocks hold more than one entry.
        // The pointers are handed to the world's lists and not deleted here.
        for (char const* n : {"door", "gate"})
        {
            Portal* p = new Portal;
            p->SetName(String(n));
            w.portals.Add(p);
        }
        for (char const* n : {"pillar", "wall"})
        {
            AntiPortal* a = new AntiPortal;
            a->SetName(String(n));
            w.antiPortals.Add(a);
        }
        for (char const* n : {"pit", "lava"})
        {
            Zone* z = new Zone;
            z->SetName(String(n));
            w.deathZones.Add(z);
        }
        Light* lamp = static_cast<Light*>(w.CreateEntity(EntityKindLight, "lamp.dat", "lamp", 1, false, 0));
        w.AddEntity(lamp);
        lamp->SetType(Light::TypeSpot);
        lamp->SetDirection(Vector(0, 0, 1));
        lamp->SetConeAngleCos(0.5f);
        lamp->SetProjectorTexture(String("proj.tga"));
        lamp->SetBlinkParams(0.1f, 0.9f, 0.5f, true, true, 1, 0);
        lamp->EnableDynamic(true);
        Light* spark = static_cast<Light*>(w.CreateEntity(EntityKindLight, nullptr, "spark", 1, false, 0));
        w.AddEntity(spark);
        // Comes before the three saves, so the lamp is written as a parent and the spark as a
        // child.
        lamp->RegisterChild(spark, true, -1);
        Put("LightRecord", "spot.bin", Written([&](GFile* f) { lamp->SaveEntity(f); }));
        Put("LightRecord", "child.bin", Written([&](GFile* f) { spark->SaveEntity(f); }));
        Put("LightRecord", "demo.bin", Written([&](GFile* f) { lamp->WriteLightPart(f); }));

        Environment* env = static_cast<Environment*>(w.CreateEntity(EntityKindEnvironment, nullptr, "env", 1, false, 0));
        w.AddEntity(env);
        env->envFlags = 0x7;
        // A unit quaternion: 0.64 + 0.36 = 1.
        env->SetRotation(Quaternion(0.8f, 0, 0.6f, 0));
        env->AddLight(lamp);
        // The full record after its base part (which the world reads), then
        // an update record.
        std::string full = Written([&](GFile* f) { env->DemoWriteFull(f); });
        // Moved after the full record is taken, so the update is written for a new position.
        env->SetPosition(Vector(1, 2, 3));
        std::string update = Written([&](GFile* f) { env->DemoWriteEntity(f); });
        // Two end bytes, three letters of "env" and five four-byte values make 1 + 1 + 3 + 20 =
        // 25. A different name for env, or a change to the base part, must be matched here, or the
        // seed would start in the wrong place.
        const size_t base = 1 + 1 + 3 + 4 * 5; // names "" and "env", scale, flags, life, fade, group
        Put("EnvironmentDemo", "full.bin", full.substr(base) + update.substr(4));
        // The same with a 2 x 2 shadow grid in set 0.
        env->SetShadows(0, true, 60.0f, 1.0f, 2, 0x80404040u, 2, 2, 512);
        std::string shadowed = Written([&](GFile* f) { env->DemoWriteFull(f); });
        Put("EnvironmentDemo", "shadows.bin", shadowed.substr(base) + update.substr(4));

        std::string save = Written([&](GFile* f) {
            SaveGame container;
            container.Register(SaveGame::Glasses, [&](GFile* g) { return w.SaveGlasses(g); }, nullptr);
            container.Register(SaveGame::Entities, [&](GFile* g) { return w.SaveEntities(g); }, nullptr);
            // The fuzz target reads the other sections as a count and bytes;
            // its last byte (the second death zone, off) says no sound.
            auto none = [](GFile* g) { const uint32_t zero = 0; return g->Write(&zero, 4) == 4; };
            container.Register(SaveGame::Physics, none, nullptr);
            container.Register(SaveGame::Pathfinding, none, nullptr);
            // Switched off before the zone section is registered or written, so that the last byte
            // of the save is zero. ZoneState has to stay the last section for the same reason.
            w.deathZones[1]->SetEnabled(false);
            container.Register(SaveGame::PortalState, [&](GFile* g) { return w.SavePortalState(g); }, nullptr);
            container.Register(SaveGame::ZoneState, [&](GFile* g) { return w.SaveZoneState(g); }, nullptr);
            container.Write(f);
        });
        Put("SaveGame", "world.sav", save);
        // Taken down in the reverse order of creation, and the global cleared.
        delete GEngine->world;
        delete GEngine->graphics;
        delete GEngine;
        GEngine = nullptr;
    }
    // Movement recordings: a short run (walk, jump, land) as a controller
    // records it, and one cut off in its last state record.
    {
        const std::filesystem::path file = std::filesystem::temp_directory_path() / "ghseedmovement.bin";
        {
            MovementRecorder r;
            r.Start(file.string().c_str());
            // Kept across the loop, so a field that a step does not set carries over; the command
            // is new each time.
            MovementState s;
            s.position[1] = 1.1f;
            s.onGround = 1;
            for (int i = 0; i < 6; ++i)
            {
                MovementCommand c;
                // Alternates between 15 and 16 ms.
                c.msec = uint8_t(15 + i % 2);
                // Step 3 adds the bit 0x20 to the held 0x02, and the state of step 4 is the one in
                // the air. Step 5 is back on the ground, which completes the jump and landing.
                c.buttons = i == 3 ? 0x22u : 0x02u;
                c.yaw = int16_t(-32000 + 400 * i);
                c.pitch = int16_t(-1200 + 100 * i);
                r.WriteCommand(c);
                s.position[2] -= 0.135f;
                s.packedVelocity[2] = -1553;
                s.inAir = uint8_t(i == 4);
                s.jumpMs = uint8_t(i == 4 ? 15 : 0);
                s.changeCount = uint32_t(i);
                s.lastMoveButtons = c.buttons;
                r.WriteState(s);
            }
        }
        const std::string run = Slurp(file.string());
        Put("MovementRecording", "run.bin", run);
        // Cuts the last 20 bytes. The size is unsigned, so a recording shorter than that would
        // wrap round and be stored whole.
        Put("MovementRecording", "cut.bin", run.substr(0, run.size() - 20));
        std::filesystem::remove(file);
    }
    return 0;
}
