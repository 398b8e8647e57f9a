#pragma once

// The sample tank: a chassis box (the shape named "chassis", the text the
// tank table's ChassisConvexShape looks for) on a root joint, and four
// wheels, each a box on its own joint "wheel0" .. "wheel3" under the root at
// the wheel's rest place (the table's hard point moved down the suspension).
// The vehicle script turns the wheel joints by their spin. No animations.
#include <cstring>
#include <string>

#include "Core/Object/ObjectPackage.h"
#include "Entities/Models/AnimatedMesh.h"

namespace SampleTank
{
inline constexpr char const* Name = "sample_tank";
inline constexpr int Wheels = 4;

inline Vector WheelPlace(int wheel)
{
    return Vector((wheel & 1) ? 1.1f : -1.1f, -0.7f, wheel < 2 ? 1.5f : -1.5f);
}

// A closed box bound wholly to one joint.
inline void AddBox(MeshShape& shape, const Vector& lo, const Vector& hi, uint16_t joint)
{
    const int faces[6][4] = {{0, 4, 6, 2}, {1, 3, 7, 5}, {0, 1, 5, 4}, {2, 6, 7, 3}, {0, 2, 3, 1}, {4, 5, 7, 6}};
    const Vector out[6] = {Vector(-1, 0, 0), Vector(1, 0, 0), Vector(0, -1, 0),
                           Vector(0, 1, 0),  Vector(0, 0, -1), Vector(0, 0, 1)};
    Influence one;
    one.pairs.Add(InfluencePair{joint, 1.0f});
    for (int f = 0; f < 6; ++f)
    {
        const int base = shape.vertices.count;
        for (int k = 0; k < 4; ++k)
        {
            const int c = faces[f][k];
            const Vector p((c & 1) ? hi.x : lo.x, (c & 2) ? hi.y : lo.y, (c & 4) ? hi.z : lo.z);
            shape.vertices.Add(MeshVertex(p, out[f], TexCoord(float(k & 1), float(k >> 1))));
            shape.influences.Add(one);
        }
        for (int i : {0, 1, 2, 0, 2, 3})
            shape.indices.Add(uint16_t(base + i));
    }
}

inline void SetShapeName(MeshShape& shape, const char* text)
{
    const int n = int(std::strlen(text)) + 1;
    shape.name.Resize(n);
    for (int i = 0; i < n; ++i)
        shape.name[i] = text[i];
}

inline void Finish(MeshShape& shape)
{
    shape.primitiveKind = 1;
    Submesh* sub = shape.submeshes.Create();
    sub->textureName = String("sample_chain");
    sub->firstIndex = 0;
    sub->primitiveCount = shape.indices.count / 3;
    shape.Init();
}

inline void BuildMesh(AnimatedMesh& mesh)
{
    mesh.skeleton.rootCount = 1;
    mesh.skeleton.joints.Resize(1 + Wheels);
    mesh.skeleton.joints[0].name = String("root");
    mesh.skeleton.joints[0].local = Matrix(1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1);
    mesh.skeleton.joints[0].childCount = Wheels;
    for (int w = 0; w < Wheels; ++w)
    {
        const Vector p = WheelPlace(w);
        auto& j = mesh.skeleton.joints[1 + w];
        j.name = String(("wheel" + std::to_string(w)).c_str());
        j.local = Matrix(1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, p.x, p.y, p.z, 1);
        j.childCount = 0;
    }
    mesh.meshes.Resize(2);
    MeshShape& chassis = mesh.meshes[0];
    SetShapeName(chassis, "chassis");
    AddBox(chassis, Vector(-1.2f, -0.5f, -2.0f), Vector(1.2f, 0.5f, 2.0f), 0);
    AddBox(chassis, Vector(-0.8f, 0.5f, -1.2f), Vector(0.8f, 0.9f, 1.2f), 0); // the turret
    Finish(chassis);
    MeshShape& wheels = mesh.meshes[1];
    SetShapeName(wheels, "wheels");
    for (int w = 0; w < Wheels; ++w)
    {
        const Vector p = WheelPlace(w);
        AddBox(wheels, p - Vector(0.2f, 0.5f, 0.5f), p + Vector(0.2f, 0.5f, 0.5f), uint16_t(1 + w));
    }
    Finish(wheels);
}

// Writes <folder>/sample_tank.iwmdl; false when it cannot be written.
inline bool Write(char const* folder)
{
    const String file = String(folder) + "/" + Name + ".iwmdl";
    ObjectPackage package(file.AsChar());
    AnimatedMesh* mesh = static_cast<AnimatedMesh*>(package.CreateObject("AnimatedMesh", Name));
    if (!mesh)
        return false;
    BuildMesh(*mesh);
    const bool ok = package.Save(file.AsChar());
    package.SetOwnsObjects(true);
    return ok;
}
} // namespace SampleTank
