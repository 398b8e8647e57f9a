#pragma once

// Inside the kit layer only: contacts of spheres and multi-spheres with
// triangles on the triangle's front face alone.
class btCollisionDispatcher;

namespace kit
{
void RegisterSphereTriangleAgents(btCollisionDispatcher& dispatcher);
} // namespace kit
