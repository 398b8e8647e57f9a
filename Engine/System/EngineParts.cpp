/*
 * Fills a table with one small lambda per engine part, each returning a new heap object of the
 * engine's own class. Nothing is built until an entry is called, so a host can take the table and
 * swap entries beforehand at no cost.
 */
#include "System/EngineParts.h"

#include "Audio/MilesEngine.h"
#include "Input/DIInputSystem.h"
#include "Net/IWTVRelay.h"
#include "Net/NetworkDevice2.h"
#include "Physics/PhysicsEngine.h"
#include "Render/Device/GraphicsDevice.h"
#include "World/Meshes/MeshPackageCache.h"
#include "World/World.h"

EnginePartFactory DefaultEnginePartFactory()
{
    EnginePartFactory f;
    f.physics = [] { return new PhysicsEngine; };
    f.sound = [] { return new MilesEngine; };
    f.input = [] { return static_cast<InputSystem*>(new DIInputSystem(nullptr)); };
    f.world = [] { return new World; };
    f.network = [] { return new NetworkDevice2; };
    f.relay = [](int role, int frameRate, int delay) { return new IWTVRelay(role, frameRate, delay); };
    f.graphics = [] { return new GraphicsDevice; };
    f.meshPackageCache = [](int buckets) { return new MeshPackageCache(buckets); };
    return f;
}
