// Reads arbitrary bytes as a physics scene file. A scene the reader takes
// writes back to the bytes it came from (or, from an older version, to a
// current file that reads back the same), and a level built from it stands:
// a box falls on it and rays cross it.
#include "Entities/Entity.h"
#include "FuzzSupport.h"
#include "Physics/Collision/CollisionCodeCache.h"
#include "Physics/PhysicsEngine.h"
#include "Physics/PhysicsObject.h"
#include "Physics/PhysicsWorld.h"
#include "Platform/PhysicsKit/SceneFile.h"

#include <cstdint>
#include <cstring>
#include <fstream>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(std::uint8_t const* data, std::size_t size)
{
    static bool folder = false;
    if (!folder)
        CollisionCodeCache::SetFolder(fuzz::WorkFolder() + "/MOPPCode");
    folder = true;
    kit::Scene scene;
    if (!kit::ReadScene(data, size, scene))
        return 0;
    // A current file writes back to its bytes; an older one is written in
    // the current version, which reads back to the same scene.
    const std::vector<std::uint8_t> again = kit::WriteScene(scene);
    std::uint32_t version = 0;
    std::memcpy(&version, data + 4, 4);
    if (version == 2 && (again.size() > size || std::memcmp(again.data(), data, again.size()) != 0))
        __builtin_trap();
    kit::Scene reread;
    if (!kit::ReadScene(again.data(), again.size(), reread) || kit::WriteScene(reread) != again)
        __builtin_trap();
    const std::string path = fuzz::WorkFolder() + "/scene.hke";
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(data), std::streamsize(size));
    PhysicsEngine engine;
    engine.stateWithoutEngine = 3;
    PhysicsWorld* world = engine.MakePhysicsWorldFromHKE(nullptr, path.c_str());
    world->Start(true);
    Entity crate;
    crate.SetPosition(Vector(0.0f, 3.0f, 0.0f));
    world->CreateBoxPhysicsObject(&crate, Vector(1, 1, 1), 3);
    for (int i = 0; i < 4; ++i)
        world->Tick(1.0f / 45.0f);
    HitData hit;
    world->LineTrace(Vector(0, 10, 0), Vector(0, -10, 0), hit);
    world->LineTraceFixedGeom(Vector(-3, 10, 1), Vector(2, -10, -1), hit);
    crate.RemovePhysicsObject();
    return 0;
}
