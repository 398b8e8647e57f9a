#pragma once

#include <cstdio>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "../PhysicsFixture.h"
#include "Core/Files/GFile.h"
#include "Entities/Models/AnimatedMesh.h"
#include "Entities/Models/Model.h"
#include "Physics/Ragdoll.h"
#include "Physics/Ragdolls/BodyDescription.h"
#include "Physics/Ragdolls/HavokRagdoll.h"
#include "Physics/Ragdolls/RagdollMath.h"
#include "Platform/PhysicsKit/SceneFile.h"

// A model whose skeleton is a vertical chain root - upper - lower - hand
// (one unit apart, upwards from the origin) and a "tail" joint no part
// drives, with the scene of a three-limb ragdoll on it: boxes of side `box`
// on upper, lower and hand, a ball joint upper-lower and a limited hinge
// lower-hand.
class RagdollTest : public PhysicsTest
{
protected:
    void SetUp() override
    {
        PhysicsTest::SetUp();
        const char* names[] = {"root", "upper", "lower", "hand", "tail"};
        // root has upper and tail; upper > lower > hand.
        const int children[] = {2, 1, 1, 0, 0};
        const float heights[] = {0, 1, 1, 1, -1};
        mesh.skeleton.rootCount = 1;
        for (int i = 0; i < 5; ++i)
        {
            SkeletonJoint j;
            j.name = String(names[i]);
            j.childCount = int8_t(children[i]);
            j.local.SetIdentity();
            j.local.SetTranslation(Vector(0, heights[i], 0));
            mesh.skeleton.joints.Add(j);
        }
        mesh.modelName = String("chain");
        mesh.scale = 1.0f;
        model.mesh = &mesh;
        model.ResourceName = String("chainres");
        model.ragdollSkeleton.Resize(5); // not constructed: set as a model's load does
        for (int j = 0; j < 5; ++j)
            model.ragdollSkeleton[j] = RagdollJointInfo{};
        std::system("mkdir -p ../Data/Models");
        std::remove("../Data/Models/chain.rde"); // one test writes overrides
        HavokRagdoll::groupCounter = 0;
    }

    static kit::SceneBody BoxBody(const char* name, kit::Vec3 at, float side, float mass = 0.0f)
    {
        kit::SceneBody b;
        b.name = name;
        b.position = at;
        b.mass = mass;
        const float h = side * 0.5f;
        for (int i = 0; i < 8; ++i)
            b.vertices.push_back(kit::Vec3{(i & 1) ? h : -h, (i & 2) ? h : -h, (i & 4) ? h : -h});
        return b;
    }
    static kit::SceneConstraint Joint(const char* kind, int a, int b, kit::Vec3 pa, kit::Vec3 pb)
    {
        kit::SceneConstraint c;
        c.kind = kind;
        c.bodyA = a;
        c.bodyB = b;
        c.pivotA = pa;
        c.pivotB = pb;
        return c;
    }
    kit::Scene Chain(float box = 0.2f) const
    {
        kit::Scene s;
        s.bodies = {BoxBody("upper", {0, 1, 0}, box), BoxBody("lower", {0, 2, 0}, box),
                    BoxBody("hand", {0, 3, 0}, box)};
        s.constraints.push_back(Joint("PointToPoint", 0, 1, {0, 0.5f, 0}, {0, -0.5f, 0}));
        kit::SceneConstraint h = Joint("Hinge", 1, 2, {0, 0.5f, 0}, {0, -0.5f, 0});
        h.limitsOn = true;
        h.axisA = h.axisB = kit::Vec3{1, 0, 0};
        h.perpA = h.perpB = kit::Vec3{0, 1, 0};
        h.limits[0] = -1.0f;
        h.limits[1] = 1.0f;
        s.constraints.push_back(h);
        return s;
    }
    std::string Write(const kit::Scene& s, const std::string& name = "chain.hke")
    {
        const std::string path = "../Data/Models/" + name;
        const std::vector<uint8_t> bytes = kit::WriteScene(s);
        std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()),
                                                    std::streamsize(bytes.size()));
        return path;
    }
    // Builds the ragdoll of the scene at the scale into `handle`.
    bool Build(const kit::Scene& s, float scale = 1.0f, int group = -1, const std::string& name = "chain.hke")
    {
        return HavokRagdoll::InitHandle(handle, &Havok(), &model, &model.ragdollSkeleton, Write(s, name).c_str(),
                                        scale, group);
    }
    HavokRagdoll& R() { return *handle.GetHavokRagdoll(); }
    kit::Body* Limb(int i) { return R().limbs[size_t(i)].body; }
    // The model's joint matrices in the bind pose, moved by `offset`.
    DynamicArray<Matrix> Pose(const Vector& offset = Vector(0, 0, 0))
    {
        DynamicArray<Matrix> m = mesh.ComputeBindMatrix(GIdentityMatrix);
        for (int i = 0; i < m.count; ++i)
            RagdollMath::PlaceRow(m[i], Vector(m[i].m[3][0], m[i].m[3][1], m[i].m[3][2]) + offset);
        return m;
    }
    void Steps(int n, float dt = 1.0f / 60.0f)
    {
        for (int i = 0; i < n; ++i)
            Havok().StepKit(dt);
    }
    // Limb i's stored group and body group.
    void ApplyGroupOf(int i, uint8_t group)
    {
        R().limbs[size_t(i)].group = group & 0x7F;
        kit::SetFilter(Limb(i), group);
    }
    static Vector P(const kit::Body* b) { return RagdollMath::FromKit(kit::GetPosition(b)); }

    AnimatedMesh mesh;
    Model model;
    Ragdoll handle;
};
