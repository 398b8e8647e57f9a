#pragma once

// The sample skinned model: a chain of three joints ("root", "spine",
// "head") one unit apart along +y, a box shape around each joint's bone with
// blended weights where two boxes meet, and two animations, "idle" (a slow
// sway of the spine) and "walk" (a cycle bending the spine and head while
// the root moves forward). Written through the engine's own writers, with
// the physics scene of its ragdoll (SampleRagdoll.h).
#include <cmath>
#include <initializer_list>

#include "Core/Files/GFile.h"
#include "Core/Object/ObjectPackage.h"
#include "Entities/Models/AnimatedMesh.h"
#include "Entities/Models/Animation.h"
#include "Tools/ModelBuilder/SampleRagdoll.h"

namespace SampleModel
{
inline constexpr char const* Name = "sample_chain";
inline constexpr int Joints = 3;

inline Matrix JointLocal(int joint, float angleZ, const Vector& extra)
{
    Matrix m;
    m.SetRotationZ(angleZ);
    m.m[3][0] = extra.x;
    m.m[3][1] = (joint == 0 ? 0.0f : 1.0f) + extra.y;
    m.m[3][2] = extra.z;
    return m;
}

// Adds a box from y0 to y1 around the y axis (half width 0.2) whose bottom
// vertices carry the bottom weights and top vertices the top weights.
inline void AddBox(MeshShape& shape, float y0, float y1, const Influence& bottom, const Influence& top)
{
    const float h = 0.2f;
    const int base = shape.vertices.count;
    for (int level = 0; level < 2; ++level)
        for (int c = 0; c < 4; ++c)
        {
            const float x = (c == 0 || c == 3) ? -h : h;
            const float z = (c < 2) ? -h : h;
            const Vector p(x, level ? y1 : y0, z);
            const float len = std::sqrt(x * x + z * z);
            shape.vertices.Add(MeshVertex(p, Vector(x / len, 0, z / len), TexCoord(c * 0.25f, float(level))));
            shape.influences.Add(level ? top : bottom);
        }
    static const int faces[][4] = {{0, 1, 5, 4}, {1, 2, 6, 5}, {2, 3, 7, 6}, {3, 0, 4, 7}, {4, 5, 6, 7}, {3, 2, 1, 0}};
    for (const auto& f : faces)
    {
        const int q[6] = {f[0], f[1], f[2], f[0], f[2], f[3]};
        for (int i : q)
            shape.indices.Add(uint16_t(base + i));
    }
}

inline Influence Weights(std::initializer_list<InfluencePair> pairs)
{
    Influence inf;
    for (const InfluencePair& p : pairs)
        inf.pairs.Add(p);
    return inf;
}

// The mesh as it is stored: bind pose, one shape of three boxes.
inline void BuildMesh(AnimatedMesh& mesh)
{
    mesh.skeleton.rootCount = 1;
    mesh.skeleton.joints.Resize(Joints);
    char const* names[Joints] = {"root", "spine", "head"};
    for (int j = 0; j < Joints; ++j)
    {
        mesh.skeleton.joints[j].name = String(names[j]);
        mesh.skeleton.joints[j].local = JointLocal(j, 0, Vector(0, 0, 0));
        mesh.skeleton.joints[j].childCount = j + 1 < Joints ? 1 : 0;
    }
    mesh.meshes.Resize(1);
    MeshShape& shape = mesh.meshes[0];
    const char shapeName[] = "body";
    shape.name.Resize(sizeof shapeName);
    for (unsigned i = 0; i < sizeof shapeName; ++i)
        shape.name[int(i)] = shapeName[i];
    shape.primitiveKind = 1;
    for (int j = 0; j < Joints; ++j)
    {
        const Influence bottom = j == 0 ? Weights({{0, 1.0f}}) : Weights({{uint16_t(j), 0.7f}, {uint16_t(j - 1), 0.3f}});
        const Influence top = Weights({{uint16_t(j), 1.0f}});
        AddBox(shape, float(j) + 0.05f, float(j) + 0.95f, bottom, top);
    }
    Submesh* sub = shape.submeshes.Create();
    sub->textureName = String("sample_chain");
    sub->firstIndex = 0;
    sub->primitiveCount = shape.indices.count / 3;
    shape.Init();
}

// Key poses of an animation: per key a time and per joint an angle about z
// and an offset added to the joint's translation.
inline DynamicArray<AnimationFileTrack> BuildAnimation(bool walk, float& length)
{
    const int keys = walk ? 5 : 3;
    length = walk ? 1.0f : 2.0f;
    DynamicArray<AnimationFileTrack> tracks(Joints);
    char const* names[Joints] = {"root", "spine", "head"};
    for (int j = 0; j < Joints; ++j)
    {
        tracks[j].name = String(names[j]);
        for (int k = 0; k < keys; ++k)
        {
            const float t = length * float(k) / float(keys - 1);
            const float phase = 6.2831853f * float(k) / float(keys - 1);
            float angle = 0;
            Vector extra(0, 0, 0);
            if (walk)
            {
                angle = j == 0 ? 0.0f : 0.3f * std::sin(phase) / float(j);
                if (j == 0)
                    extra = Vector(0, 0.05f * std::sin(2 * phase), 0);
            }
            else if (j == 1)
                angle = 0.08f * std::sin(phase);
            tracks[j].times.Add(t);
            tracks[j].matrices.Add(JointLocal(j, angle, extra));
        }
    }
    return tracks;
}

// Writes <folder>/sample_chain.iwmdl, its two ".ani" files and its physics
// scene ".hke"; false when a file cannot be written.
inline bool Write(char const* folder)
{
    const String base = String(folder) + "/" + Name;
    bool ok;
    {
        ObjectPackage package((base + ".iwmdl").AsChar());
        AnimatedMesh* mesh = static_cast<AnimatedMesh*>(package.CreateObject("AnimatedMesh", Name));
        if (!mesh)
            return false;
        BuildMesh(*mesh);
        ok = package.Save((base + ".iwmdl").AsChar());
        package.SetOwnsObjects(true);
    }
    for (int walk = 0; ok && walk < 2; ++walk)
    {
        float length = 0;
        const DynamicArray<AnimationFileTrack> tracks = BuildAnimation(walk != 0, length);
        GFile file;
        ok = file.Open((base + (walk ? ".walk.ani" : ".idle.ani")).AsChar(), "wb") &&
             WriteAnimationFile(&file, length, tracks);
        ok = file.Close() && ok;
    }
    return ok && SampleRagdoll::Write(folder);
}
} // namespace SampleModel
