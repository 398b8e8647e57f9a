#pragma once

// The sample model's ragdoll scene ("sample_chain.hke"): a box body on each
// of its three joints, around the joint's bone (0.4 wide, one unit up from
// the joint), a ball joint root-spine and a limited hinge spine-head at the
// upper joint. Written with the physics scene writer.
#include <fstream>
#include <string>
#include <vector>

#include "Platform/PhysicsKit/SceneFile.h"

namespace SampleRagdoll
{
inline kit::Scene Scene()
{
    kit::Scene s;
    const char* names[] = {"root", "spine", "head"};
    for (int j = 0; j < 3; ++j)
    {
        kit::SceneBody b;
        b.name = names[j];
        b.position = kit::Vec3{0, float(j), 0};
        for (int i = 0; i < 8; ++i)
            b.vertices.push_back(kit::Vec3{(i & 1) ? 0.2f : -0.2f, (i & 2) ? 1.0f : 0.0f, (i & 4) ? 0.2f : -0.2f});
        s.bodies.push_back(b);
    }
    for (int j = 0; j < 2; ++j)
    {
        kit::SceneConstraint c;
        c.kind = j == 0 ? "PointToPoint" : "Hinge";
        c.bodyA = j;
        c.bodyB = j + 1;
        c.pivotA = kit::Vec3{0, 1, 0};
        c.pivotB = kit::Vec3{0, 0, 0};
        c.limitsOn = j == 1;
        c.axisA = c.axisB = kit::Vec3{1, 0, 0};
        c.perpA = c.perpB = kit::Vec3{0, 1, 0};
        c.limits[0] = -0.8f;
        c.limits[1] = 0.8f;
        s.constraints.push_back(c);
    }
    return s;
}

// Writes <folder>/sample_chain.hke; false when it cannot be written.
inline bool Write(const char* folder)
{
    const std::vector<uint8_t> bytes = kit::WriteScene(Scene());
    std::ofstream out(std::string(folder) + "/sample_chain.hke", std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    return bool(out);
}
} // namespace SampleRagdoll
