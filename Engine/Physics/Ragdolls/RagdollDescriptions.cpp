// Ragdoll and body descriptions: a model's physics scene read into parts,
// constraints and actions, with the per-part overrides of its ".rde" file.

#include "Physics/Ragdolls/BodyDescription.h"

#include <cmath>
#include <cstdlib>
#include <fstream>

#include "Core/Files/ConfigFile.h"
#include "Core/System/LogBuffer.h"
#include "Core/System/Refusals.h"
#include "Entities/Models/AnimatedMesh.h"
#include "Entities/Models/Model.h"
#include "Physics/Ragdolls/HavokRagdoll.h"
#include "Physics/Ragdolls/RagdollMath.h"
#include "Physics/World/HavokWorld.h"
#include "Platform/PhysicsKit/SceneFile.h"

// Loads a ragdoll description and keeps it in the world's list. ReadBodyDescription reads the
// file, lets the kit parse it and has Describe check and convert the scene; ApplyOverrides then
// lays the model's own settings over the parts, and only then is the result listed.
// FindBodyDescription returns listed ones, so it is to be tried first. Values out of range refuse
// the whole scene, while an unknown kind of constraint or action is merely passed over.
BodyDescription::~BodyDescription()
{
    // An entry holds genericData for type 3 and data for the other types; deleting the null one
    // does nothing. Entries are copied with plain pointers, so the description alone may free
    // them.
    for (ConstraintDescription& c : constraintDescriptions)
    {
        delete c.data;
        delete c.genericData;
    }
}

namespace RagdollDescriptions
{
namespace
{
// Constraints and actions a description holds at most.
constexpr size_t MaxConstraints = 1024;
constexpr size_t MaxActions = 1024;

Vector V(const kit::Vec3& v) { return Vector(v.x, v.y, v.z); }

// The caller owns the result. The bodies stay unset, as a description knows only part indices;
// Build fills them in on its scaled copy.
kit::ConstraintDesc* KitData(const kit::SceneConstraint& c, kit::ConstraintKind kind)
{
    auto* d = new kit::ConstraintDesc;
    d->kind = kind;
    d->pivotA = c.pivotA;
    d->pivotB = c.pivotB;
    d->axisA = c.axisA;
    d->axisB = c.axisB;
    d->perpA = c.perpA;
    d->perpB = c.perpB;
    for (int i = 0; i < 6; ++i)
        d->limits[i] = c.limits[i];
    d->length = c.length;
    d->friction = c.friction;
    return d;
}

// The basis (axis, perp, axis x perp), column by column.
void Basis(const kit::Vec3& axis, const kit::Vec3& perp, float* out)
{
    // An axis of (1,0,0) and a perp of (0,1,0) give 1,0,0, 0,1,0, 0,0,1. The third column has unit
    // length only when the two inputs are perpendicular unit vectors.
    const Vector a = V(axis), p = V(perp), c = Cross(a, p);
    const Vector cols[3] = {a, p, c};
    for (int i = 0; i < 3; ++i)
    {
        out[i * 3 + 0] = cols[i].x;
        out[i * 3 + 1] = cols[i].y;
        out[i * 3 + 2] = cols[i].z;
    }
}

bool Contains(const std::string& s, const char* what) { return s.find(what) != std::string::npos; }

// Ragdoll parts are a model's bones: coordinates and masses beyond these
// are damaged data (and would overflow the masses and inertias made from
// them).
constexpr float MaxCoordinate = 10000.0f;
constexpr float MaxMass = 1.0e6f;

// A rotation far from unit length is damaged; the others are normalised.
bool Unit(kit::Quat& q)
{
    const float len = std::sqrt(q.x * q.x + q.y * q.y + q.z * q.z + q.w * q.w);
    // Written as a negated range so that NaN fails too. Refusing short ones also keeps the
    // division below away from zero.
    if (!(len >= 0.5f && len <= 2.0f))
        return false;
    q = kit::Quat{q.x / len, q.y / len, q.z / len, q.w / len};
    return true;
}

bool Near(const kit::Vec3& v)
{
    return std::fabs(v.x) <= MaxCoordinate && std::fabs(v.y) <= MaxCoordinate && std::fabs(v.z) <= MaxCoordinate;
}
} // namespace

// Fills out as it goes, so after a refusal it holds a partial description that the caller must
// discard. It has to start empty, because constraints and actions find their parts by index. A
// refusal sets why; success leaves it alone.
bool Describe(const kit::Scene& scene, JointLookup jointIndex, const void* user, BodyDescription& out,
              std::string& why)
{
    if (scene.bodies.size() > size_t(MaxParts))
    {
        why = "it has more than 128 bodies";
        return false;
    }
    if (scene.constraints.size() > MaxConstraints || scene.actions.size() > MaxActions)
    {
        why = "it has more than 1024 constraints or actions";
        return false;
    }
    // A body is either added or refuses the scene, never skipped, so scene body i becomes part i.
    for (const kit::SceneBody& b : scene.bodies)
    {
        PartDescription p;
        p.name = b.name;
        if (b.fixed || Contains(b.name, "fixed"))
            p.partFlags |= PartDescription::Fixed;
        if (Contains(b.name, "getmass"))
            p.partFlags |= PartDescription::GetMass;
        if (jointIndex(user, b.name.c_str()) < 0)
        {
            why = "its body \"" + b.name + "\" is no bone of the model";
            return false;
        }
        bool near = Near(b.position);
        for (const kit::Vec3& v : b.vertices)
            near = near && Near(v);
        kit::Quat rotation = b.rotation;
        if (!near || b.mass < 0.0f || b.mass > MaxMass || !Unit(rotation))
        {
            why = "its body \"" + b.name + "\" has a negative or huge mass, no rotation or lies too far out";
            return false;
        }
        p.hullPoints.reserve(b.vertices.size());
        for (const kit::Vec3& v : b.vertices)
            p.hullPoints.push_back(V(v));
        // A fixed scene body has an infinite mass.
        p.mass = b.fixed ? 0.0f : b.mass;
        p.position = V(b.position);
        p.transform = SnapshotRotation(rotation).ToMatrix();
        RagdollMath::PlaceRow(p.transform, p.position);
        out.parts.push_back(std::move(p));
    }
    const int32_t parts = int32_t(out.parts.size());
    // An index outside the parts becomes -1. Build then leaves out a constraint, or an action
    // without its first body; an action without its second works against the world.
    auto part = [parts](int32_t i) { return i >= 0 && i < parts ? i : -1; };
    for (const kit::SceneConstraint& c : scene.constraints)
    {
        // Each test asks for a value within range, so NaN counts as out of range.
        bool near = Near(c.pivotA) && Near(c.pivotB) && std::fabs(c.length) <= MaxCoordinate &&
                    std::fabs(c.friction) <= MaxMass && c.threshold >= 0.0f;
        for (float l : c.limits)
            near = near && std::fabs(l) <= MaxCoordinate;
        if (!near)
        {
            why = "a constraint has a pivot, limit or threshold out of range";
            return false;
        }
        ConstraintDescription d;
        using K = kit::ConstraintKind;
        // The type picks both the data layout and the kit kind. Limits make a hinge type 1 instead
        // of 2 and a point-to-point type 3 instead of 4, and type 3 is the one with generic data.
        // An unknown kind is skipped before anything is allocated.
        if (c.kind == "Ragdoll")
            d.type = 0;
        else if (c.kind == "Hinge")
            d.type = c.limitsOn ? 1 : 2;
        else if (c.kind == "PointToPoint")
            d.type = c.limitsOn ? 3 : 4;
        else if (c.kind == "StiffSpring")
            d.type = 5;
        else if (c.kind == "Prismatic")
            d.type = 6;
        else if (c.kind == "Wheel")
            d.type = 7;
        else
            continue;
        d.breakable = c.breakable ? 1 : 0;
        // A threshold of 16 is kept as 4, which Build squares again.
        if (c.breakable)
            d.strength = std::sqrt(std::max(c.threshold, 0.0f));
        d.partA = part(c.bodyA);
        d.partB = part(c.bodyB);
        // Indexed by type, so its order must follow the numbers chosen above. The Generic entry
        // only holds the place of type 3, which takes the other branch.
        static const K kinds[8] = {K::Ragdoll,      K::LimitedHinge, K::Hinge,      K::Generic,
                                   K::PointToPoint, K::StiffSpring,  K::Prismatic, K::Wheel};
        if (d.type == 3)
        {
            d.genericData = new GenericConstraintData;
            // Layout of the 30 values: 0-5 the pivots, 6-14 the first basis, 15-23 the second,
            // 24-29 the limits. Length and friction have no place in it.
            float* v = d.genericData->values;
            v[0] = c.pivotA.x, v[1] = c.pivotA.y, v[2] = c.pivotA.z;
            v[3] = c.pivotB.x, v[4] = c.pivotB.y, v[5] = c.pivotB.z;
            Basis(c.axisA, c.perpA, v + 6);
            Basis(c.axisB, c.perpB, v + 15);
            for (int i = 0; i < 6; ++i)
                v[24 + i] = c.limits[i];
        }
        else
            d.data = KitData(c, kinds[d.type]);
        out.constraintDescriptions.push_back(d);
    }
    for (const kit::SceneAction& a : scene.actions)
    {
        // Left out before the range checks, so their values cannot refuse the scene.
        if (a.kind == "FastConstraintSolver" || a.kind == "Drag")
            continue;
        kit::Quat rotation = a.rotation;
        // The rotation is checked only for an angular dashpot, since the other kinds do not use
        // it.
        if (!Near(a.pivotA) || !Near(a.pivotB) || std::fabs(a.strength) > MaxMass || std::fabs(a.damping) > MaxMass ||
            std::fabs(a.restLength) > MaxCoordinate || (a.kind == "AngularDashpot" && !Unit(rotation)))
        {
            why = "an action has a pivot or strength out of range";
            return false;
        }
        ActionDescription d;
        d.partA = part(a.bodyA);
        d.partB = part(a.bodyB);
        d.name = a.name;
        d.strength = a.strength;
        d.damping = a.damping;
        if (a.kind == "Dashpot")
        {
            d.kind = ActionDescription::Dashpot;
            d.pivotA = V(a.pivotA);
            d.pivotB = a.bodyB >= 0 ? V(a.pivotB) : Vector(0, 0, 0);
        }
        else if (a.kind == "AngularDashpot")
        {
            d.kind = ActionDescription::AngularDashpot;
            // The first argument is w. Its sign is flipped here and again in Build, so the two
            // must change together; a w of 1 is held as -1 in between.
            d.rotation = Quaternion(-rotation.w, rotation.x, rotation.y, rotation.z);
        }
        else if (a.kind == "Spring")
        {
            d.kind = ActionDescription::Spring;
            d.pivotA = V(a.pivotA);
            if (a.bodyB >= 0)
                d.pivotB = V(a.pivotB);
            d.restLength = a.restLength;
            d.springFlags[0] = a.springFlags[0];
            d.springFlags[1] = a.springFlags[1];
        }
        else
            continue;
        out.actionDescriptions.push_back(d);
    }
    return true;
}

void ApplyOverrides(const ConfigFile& config, BodyDescription& description)
{
    for (PartDescription& p : description.parts)
    {
        const char* name = p.name.c_str();
        if (const char* mass = config.GetString(name, "Mass"))
        {
            const float m = float(std::atof(mass));
            // -1 keeps the scene mass; so does a value no body can take
            // (negative, huge), which is logged.
            if (m != -1.0f && !(m >= 0.0f && m <= MaxMass)) // NaN too
                ReportRefusal("WARNING: Ragdoll overrides: the mass of \"%s\" is out of range; the scene's is kept\n", name);
            else if (m != -1.0f)
            {
                p.mass = m;
                // With this flag BuildLimb takes the mass without scaling it, and a GetMass flag
                // from the name no longer counts.
                p.partFlags |= PartDescription::MassGiven;
            }
        }
        // A value that is no finite number ("nan", "inf") keeps the field.
        auto take = [&](const char* key, float& field) {
            if (const char* v = config.GetString(name, key))
            {
                const float f = float(std::atof(v));
                if (std::isfinite(f))
                    field = f;
                else
                    ReportRefusal("WARNING: Ragdoll overrides: \"%s\" of \"%s\" is not a number; kept\n", key, name);
            }
        };
        take("LinearDamping", p.linearDamping);
        take("AngularDamping", p.angularDamping);
        take("Friction", p.friction);
        take("Restitution", p.restitution);
    }
}
} // namespace RagdollDescriptions

// ---------------------------------------------------------------- the world's list

namespace
{
std::string ResourceName(const Model* model)
{
    return model && model->ResourceName.AsChar() ? std::string(model->ResourceName.AsChar()) : std::string();
}

// The lookup handed to Describe, with the model as user. Without a mesh it gives -1 for each name,
// so a scene with bodies is refused.
int JointOf(const void* user, const char* name)
{
    const Model* model = static_cast<const Model*>(user);
    return model && model->mesh ? model->mesh->skeleton.JointIndex(name) : -1;
}

bool ReadFile(const char* path, std::vector<uint8_t>& out)
{
    std::ifstream in(path, std::ios::binary | std::ios::ate);
    if (!in)
        return false;
    const std::streamoff size = in.tellg();
    if (size < 0 || size_t(size) > RagdollDescriptions::MaxSceneBytes)
        return false;
    out.resize(size_t(size));
    in.seekg(0);
    return bool(in.read(reinterpret_cast<char*>(out.data()), size));
}
} // namespace

// Both the model's resource and the file must match, since parts are checked against the model's
// own bones. A listed entry is not read again, so later edits to its files go unnoticed.
BodyDescription* HavokWorld::FindBodyDescription(Model* model, const char* fileName)
{
    const std::string resource = ResourceName(model);
    for (BodyDescription* d : bodyDescriptions)
        if (d->resourceName == resource && d->fileName == (fileName ? fileName : ""))
            return d;
    return nullptr;
}

// Does not look for an entry already listed; a call without FindBodyDescription first could add a
// second one.
BodyDescription* HavokWorld::ReadBodyDescription(Model* model, const char* fileName)
{
    if (!model || !fileName)
        return nullptr;
    std::vector<uint8_t> bytes;
    if (!ReadFile(fileName, bytes))
        return nullptr; // no scene: no ragdoll, tried again on the next request
    kit::Scene scene;
    std::string why;
    auto* d = new BodyDescription;
    d->resourceName = ResourceName(model);
    d->fileName = fileName;
    // Success is judged by why being empty and the result of Describe is not used, so each refusal
    // there has to set a reason.
    if (!kit::ReadScene(bytes.data(), bytes.size(), scene))
        why = "it is damaged";
    else
        RagdollDescriptions::Describe(scene, JointOf, model, *d, why);
    if (!why.empty())
    {
        ReportRefusal("ERROR: Ragdoll description \"%s\" refused: %s\n", fileName, why.c_str());
        delete d;
        return nullptr;
    }
    ConfigFile rde;
    // The overrides go by the mesh's name and not the resource's, so models that share a mesh name
    // share them.
    const std::string meshName =
        model->mesh && model->mesh->modelName.AsChar() ? model->mesh->modelName.AsChar() : "";
    if (rde.Load(("../Data/Models/" + meshName + ".rde").c_str()))
        RagdollDescriptions::ApplyOverrides(rde, *d);
    bodyDescriptions.push_back(d);
    return d;
}
