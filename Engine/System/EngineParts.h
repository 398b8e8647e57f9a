#pragma once

#include <functional>

class GraphicsDevice;
class InputSystem;
class IWTVRelay;
class MeshPackageCache;
class MilesEngine;
class NetworkDevice2;
class PhysicsEngine;
class World;

// How the engine object makes the parts its states need. Each entry returns
// a new object that the engine then owns and deletes. The defaults make the
// engine's own parts; a test host may put stand-ins of its own in their
// place to watch the state machine and the frame at work.
struct EnginePartFactory
{
    std::function<PhysicsEngine*()> physics;
    std::function<MilesEngine*()> sound;
    std::function<InputSystem*()> input;
    std::function<World*()> world;
    std::function<NetworkDevice2*()> network;
    std::function<IWTVRelay*(int role, int frameRate, int delay)> relay;
    std::function<GraphicsDevice*()> graphics;
    std::function<MeshPackageCache*(int buckets)> meshPackageCache;
};

// The engine's own parts.
EnginePartFactory DefaultEnginePartFactory();
