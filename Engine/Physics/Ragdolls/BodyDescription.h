#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "Core/Math/Matrix.h"
#include "Core/Math/Quaternion.h"
#include "Core/Math/Vector.h"
#include "Platform/PhysicsKit/PhysicsKit.h"

class ConfigFile;
class Model;
namespace kit
{
struct Scene;
}

// One rigid body of a ragdoll description, on the model's bone of the
// same name.
struct PartDescription
{
    enum Flag : uint8_t
    {
        Fixed = 0x01,     // stays pinned while the ragdoll is active
        GetMass = 0x02,   // the scene mass, scaled by the cube of the scale
        MassGiven = 0x04, // the ".rde" file gave the mass
    };
    std::string name;
    uint8_t partFlags = 0;
    float mass = 0.0f;
    float angularDamping = 0.05f;
    float linearDamping = 0.05f;
    float friction = 2.5f;
    float restitution = 0.4f;
    Vector position{0, 0, 0};
    Matrix transform = GIdentityMatrix;
    std::vector<Vector> hullPoints; // in the body's own frame
};

// Pivot A, pivot B, basis A, basis B (column by column), then a [min, max]
// angle pair for each of the three axes.
struct GenericConstraintData
{
    float values[30] = {};
    Vector PivotA() const { return Vector(values[0], values[1], values[2]); }
    Vector PivotB() const { return Vector(values[3], values[4], values[5]); }
    const float* BasisA() const { return values + 6; }
    const float* BasisB() const { return values + 15; }
    const float* Limits() const { return values + 24; }
};

struct ConstraintDescription
{
    // The kit's construction data (bodies left empty), for every type but 3.
    kit::ConstraintDesc* data = nullptr;
    uint8_t type = 0;
    uint8_t breakable = 0;
    float strength = 0.0f; // square root of the breaking threshold
    int32_t partA = -1, partB = -1;
    std::string name;
    GenericConstraintData* genericData = nullptr; // type 3 only
};

struct ActionDescription
{
    enum Kind : uint8_t
    {
        Dashpot = 0,
        AngularDashpot = 1,
        Spring = 2,
    };
    float strength = 0.0f;
    float damping = 0.0f;
    Vector pivotA{0, 0, 0};
    Vector pivotB{0, 0, 0};
    Quaternion rotation{1, 0, 0, 0}; // w holds the scene's scalar part negated
    float restLength = 0.0f;
    uint8_t springFlags[2] = {};
    uint8_t kind = Dashpot;
    int32_t partA = -1, partB = -1;
    std::string name;
};

// What a ragdoll (or a whole-model body) of a model is built from: the
// parts, constraints and actions of the model's physics scene with the
// ".rde" file's overrides. Owned by the physics world, shared by every
// ragdoll of the model.
struct BodyDescription
{
    BodyDescription() = default;
    ~BodyDescription();
    BodyDescription(const BodyDescription&) = delete;
    BodyDescription& operator=(const BodyDescription&) = delete;

    std::string resourceName;
    std::string fileName;
    std::vector<PartDescription> parts;
    std::vector<ConstraintDescription> constraintDescriptions;
    std::vector<ActionDescription> actionDescriptions;
};

namespace RagdollDescriptions
{
// A ragdoll has at most this many limbs (a joint's limb index is a byte).
constexpr int MaxParts = 128;
// Scene files larger than this are refused unread.
constexpr size_t MaxSceneBytes = 64u << 20;

// The description of a scene for a model whose bone names `jointIndex`
// resolves (-1: no such bone). False, with a reason, when the scene has a
// body that is not a bone or more parts than a ragdoll may have.
using JointLookup = int (*)(const void* user, const char* name);
bool Describe(const kit::Scene& scene, JointLookup jointIndex, const void* user, BodyDescription& out,
              std::string& why);
// Applies a ".rde" file's sections to the parts they name.
void ApplyOverrides(const ConfigFile& config, BodyDescription& description);
} // namespace RagdollDescriptions
