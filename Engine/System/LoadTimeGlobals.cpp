// Class registrations with the object factory, made while the engine
// library loads and in this order, so that the host programs find the six
// classes already known when their own start-up begins.
#include "Core/Object/AbstractFactory.h"
#include "Entities/Models/AnimatedMesh.h"
#include "World/Zones/Portal.h"
#include "World/Meshes/WorldMesh.h"
#include "World/Zones/Zone.h"

namespace
{
FactoryRegistration gAnimatedMesh("AnimatedMesh", [] { return static_cast<Object*>(new AnimatedMesh); });
FactoryRegistration gAnimatedMeshMatPal("AnimatedMeshMatPal",
                                        [] { return static_cast<Object*>(new AnimatedMeshMatPal); });
FactoryRegistration gZone("Zone", [] { return static_cast<Object*>(new Zone); });
FactoryRegistration gPortal("Portal", [] { return static_cast<Object*>(new Portal); });
FactoryRegistration gAntiPortal("AntiPortal", [] { return static_cast<Object*>(new AntiPortal); });
FactoryRegistration gWorldMesh("WorldMesh", [] { return static_cast<Object*>(new WorldMesh); });
} // namespace
