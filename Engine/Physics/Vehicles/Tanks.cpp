// Tanks (physics object kind 16): a chassis body driven by the kit's
// ray-cast vehicle, built from the script table TankDefinitions.

#include "Physics/Vehicles/Tanks.h"

#include "Core/System/Refusals.h"
#include "Entities/Models/AnimatedMesh.h"
#include "Entities/Models/Model.h"
#include "Physics/Objects/BodyHandles.h"
#include "Physics/Objects/HavokObject.h"
#include "Physics/Objects/PhysicsActions.h"
#include "Physics/PhysicsObject.h"
#include "Physics/PhysicsWorld.h"
#include "Physics/Vehicles/TankDefinitions.h"
#include "Physics/World/HavokWorld.h"
#include "Script/Script.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace
{
// Body property keys. Key 1 holds the model as an Entity pointer, key 8 the input block inside the
// vehicle and key 9 the vehicle itself; code that reads a property must cast it back to exactly
// the type stored.
constexpr int kPropModel = 1, kPropInput = 8, kPropVehicle = 9;

kit::Vec3 K(const Vector& v) { return kit::Vec3{v.x, v.y, v.z}; }

// The kit gets the normalized quaternion with w negated, which is the inverse rotation, so the two
// conventions turn opposite ways. A quaternion with w = 2 and the rest 0 becomes (0, 0, 0, -1),
// still no turn.
kit::Quat KitRotation(const Quaternion& q)
{
    const float len = std::sqrt(q.w * q.w + q.x * q.x + q.y * q.y + q.z * q.z);
    // Written as a negation so that a NaN length, like a zero one, falls back to no rotation
    // instead of dividing by it.
    if (!(len > 0.0f))
        return kit::Quat{0, 0, 0, 1};
    return kit::Quat{q.x / len, q.y / len, q.z / len, -q.w / len};
}

// The vehicle holds its parts as a void pointer; the cast back to TankParts is what makes the
// destructor run and take the actions out of their world.
void FreeParts(void* p) { delete static_cast<TankParts*>(p); }

// Points welded within the tolerance to one kept before.
std::vector<kit::Vec3> Weld(const std::vector<kit::Vec3>& p, float tol)
{
    // Each point is compared with the kept points only, so the result depends on order: at 0,
    // 0.00008 and 0.00016 with tolerance 0.0001 the second goes and the third stays, being too far
    // from the first.
    std::vector<kit::Vec3> out;
    for (const kit::Vec3& v : p)
    {
        bool near = false;
        for (const kit::Vec3& k : out)
        {
            const float dx = v.x - k.x, dy = v.y - k.y, dz = v.z - k.z;
            if (dx * dx + dy * dy + dz * dz < tol * tol)
            {
                near = true;
                break;
            }
        }
        if (!near)
            out.push_back(v);
    }
    return out;
}

// The chassis points of the model: its first named mesh whose name holds
// the text, else its first mesh.
std::vector<kit::Vec3> ModelPoints(Model* model, const std::string& text)
{
    std::vector<kit::Vec3> out;
    AnimatedMesh* mesh = model ? model->mesh : nullptr;
    // No model, mesh or shape gives an empty list, which BuildTankChassis refuses for having fewer
    // than four points.
    if (!mesh || mesh->meshes.count == 0)
        return out;
    const MeshShape* chosen = &mesh->meshes.data[0];
    for (int i = 0; i < mesh->meshes.count; ++i)
    {
        const char* name = mesh->meshes.data[i].Name();
        // strstr finds an empty text in any name, so an empty text is ruled out here and leaves
        // the first mesh chosen.
        if (name[0] && !text.empty() && std::strstr(name, text.c_str()))
        {
            chosen = &mesh->meshes.data[i];
            break;
        }
    }
    for (int i = 0; i < chosen->vertices.count; ++i)
    {
        const Vector& p = chosen->vertices.data[i].pos;
        out.push_back(kit::Vec3{p.x, p.y, p.z});
    }
    return out;
}

bool FiniteAll(const std::vector<kit::Vec3>& p)
{
    for (const kit::Vec3& v : p)
        if (!std::isfinite(v.x) || !std::isfinite(v.y) || !std::isfinite(v.z))
            return false;
    return true;
}
} // namespace

// Full angle up to maxSpeedFullSteeringAngle, then a fade with the square of the speed: with a
// limit of 10 and a speed of 20, k is 0.5 and the angle a quarter. The s > 0 test keeps a limit of
// 0 from dividing by zero. Wheels past the end of doesSteer count as not steering and get -a; the
// return value is the angle of the steering wheels.
float TankSteering::CalcSteering(float input, float s, float* angles, int n)
{
    float a = input * maxSteeringAngle;
    if (!(s < maxSpeedFullSteeringAngle) && s > 0.0f)
    {
        const float k = maxSpeedFullSteeringAngle / s;
        a *= k * k;
    }
    for (int i = 0; i < n; ++i)
        angles[i] = (size_t(i) < doesSteer.size() && doesSteer[size_t(i)]) ? a : -a;
    return a;
}

bool WheelPhantomFilter::Accept(const kit::Body* body) { return body && kit::GetMotion(body) == kit::Motion::Fixed; }

TankParts::~TankParts()
{
    // The kit world lists these actions, so each one has to leave it before being deleted, or the
    // next step would reach freed memory.
    for (VehicleAction* a : actions)
    {
        if (a->world)
            kit::RemoveAction(a->world, a);
        delete a;
    }
}

kit::Vehicle* TankVehicleOf(const kit::Body* chassis)
{
    return chassis ? static_cast<kit::Vehicle*>(kit::GetProperty(chassis, kPropVehicle)) : nullptr;
}

// The properties go before the vehicle is destroyed, so no lookup can return a dead vehicle or its
// input block. A second call finds no vehicle and does nothing.
void ReleaseTank(kit::Body* chassis)
{
    kit::Vehicle* v = TankVehicleOf(chassis);
    if (!v)
        return;
    kit::RemoveProperty(chassis, kPropVehicle);
    kit::RemoveProperty(chassis, kPropInput);
    kit::DestroyVehicle(v);
}

// Gathers points, wraps them in a convex hull, makes a dynamic body from it and attaches the
// vehicle. The body comes back unplaced and in no world, which is left to the caller; null means
// the points or a kit call failed.
kit::Body* HavokWorld::BuildTankChassis(Model* model, const TankDefinition& def)
{
    std::vector<kit::Vec3> points;
    if (def.simpleShape)
    {
        const kit::Vec3 s = def.simpleSize, b = def.simpleBumper;
        // The bits of i choose the signs: i = 5 gives +x, -y, +z. With the four bumper points,
        // which share the height b.y, the hull is built from 12 points.
        for (int i = 0; i < 8; ++i)
            points.push_back(kit::Vec3{i & 1 ? s.x : -s.x, i & 2 ? s.y : -s.y, i & 4 ? s.z : -s.z});
        for (int i = 0; i < 4; ++i)
            points.push_back(kit::Vec3{i & 1 ? b.x : -b.x, b.y, i & 2 ? b.z : -b.z});
    }
    else
    {
        points = ModelPoints(model, def.chassisConvexShape);
        std::vector<kit::Vec3> welded = Weld(points, 0.0001f);
        // Welding that leaves fewer than four points is dropped, and the hull builder gets the raw
        // points instead.
        if (welded.size() > 3)
            points = welded;
    }
    kit::Hull hull;
    // The order of the tests matters: BuildHull sees only finite points, at least four of them.
    // Planes take four numbers each, and a closed solid needs at least four faces.
    if (points.size() < 4 || !FiniteAll(points) || !kit::BuildHull(points.data(), int(points.size()), hull) ||
        hull.planes.size() / 4 < 4)
        return nullptr;
    kit::Shape* convex = kit::CreateConvexHull(hull.vertices.data(), int(hull.vertices.size()));
    kit::Shape* list = kit::CreateList(&convex, 1);
    // Drops only the reference taken at creation; the list goes on using the hull, just as the
    // body goes on using the list released below.
    kit::Release(convex);
    // The bounds start inside out so that the first vertex sets both corners.
    kit::Vec3 mn{1e30f, 1e30f, 1e30f}, mx{-1e30f, -1e30f, -1e30f};
    for (const kit::Vec3& v : hull.vertices)
    {
        mn = kit::Vec3{std::min(mn.x, v.x), std::min(mn.y, v.y), std::min(mn.z, v.z)};
        mx = kit::Vec3{std::max(mx.x, v.x), std::max(mx.y, v.y), std::max(mx.z, v.z)};
    }
    kit::BodyDesc d;
    d.shape = list;
    d.motion = kit::Motion::Dynamic;
    d.mass = 1.0f;
    // Inertia comes from the hull's bounding box rather than the hull. Half extents are held to at
    // least 0.01 so a very thin chassis still has some size on each axis; a hull 6 wide gives 3.
    d.inertia = kit::BoxMass(kit::Vec3{std::max((mx.x - mn.x) * 0.5f, 0.01f), std::max((mx.y - mn.y) * 0.5f, 0.01f),
                                       std::max((mx.z - mn.z) * 0.5f, 0.01f)},
                             1.0f)
                    .inertia;
    d.friction = 0.8f;
    d.restitution = 0.4f;
    d.angularDamping = 0.05f;
    d.linearDamping = 0.0f;
    d.filter = 23;
    kit::Body* chassis = NewKitBody(d);
    kit::Release(list);
    if (!chassis)
        return nullptr;
    // The cast to Entity comes before the pointer turns into void, because readers of property 1
    // cast it straight back to Entity.
    if (model)
        kit::SetProperty(chassis, kPropModel, static_cast<Entity*>(model));

    std::vector<bool> steers;
    for (const kit::VehicleWheel& w : def.vehicle.wheels)
        steers.push_back(w.doesSteer);
    // The vehicle is given pointers to the steering and filter inside parts, so parts must exist
    // first and live as long as the vehicle.
    auto* parts = new TankParts(def.vehicle.maxSteeringAngle, def.vehicle.maxSpeedFullSteeringAngle, steers);
    parts->period = def.renderWheels ? 1 : 0;
    kit::Vehicle* vehicle = kit::CreateVehicle(chassis, def.vehicle, &parts->steering, &parts->filter);
    if (!vehicle)
    {
        // The parts are not yet tied to a vehicle here, so they are deleted by hand; from
        // SetVehicleUser on, FreeParts does it.
        delete parts;
        DeleteKitBody(chassis);
        return nullptr;
    }
    kit::SetVehicleUser(vehicle, parts, FreeParts);
    kit::SetProperty(chassis, kPropInput, kit::GetVehicleInput(vehicle));
    kit::SetProperty(chassis, kPropVehicle, vehicle);
    return chassis;
}

namespace
{
// A new action stepping the vehicle, in the chassis' world. One action a
// tank: a second would step the vehicle twice a world step.
void AddTankAction(kit::Body* chassis)
{
    // Does nothing for a body without a vehicle or outside a world, so the chassis must be added
    // to its world first.
    kit::Vehicle* v = TankVehicleOf(chassis);
    kit::World* world = kit::GetWorld(chassis);
    auto* parts = v ? static_cast<TankParts*>(kit::GetVehicleUser(v)) : nullptr;
    if (!parts || !world)
        return;
    for (VehicleAction* a : parts->actions)
        if (a->world == world)
            return;
    auto* action = new VehicleAction(chassis, 0, parts->period, v);
    parts->actions.push_back(action);
    kit::AddAction(world, action);
}
} // namespace

PhysicsObject* PhysicsWorld::CreatePhysicsObjectFromTank(const Vector& position, const Quaternion& rotation,
                                                         Model* model, float, int, bool inactive)
{
    if (!GScript.Initialized())
    {
        ReportRefusal("ERROR: A tank cannot be built: TankDefinitions is not defined (no script host)");
        return nullptr;
    }
    TankDefinition def;
    std::string bad;
    if (!ReadTankDefinition(GScript.Globals()["TankDefinitions"], def, bad))
    {
        ReportRefusal("ERROR: A tank cannot be built: %s is missing or refused", bad.c_str());
        return nullptr;
    }
    HavokWorld& w = *havokWorld;
    kit::Body* chassis = w.BuildTankChassis(model, def);
    if (!chassis)
        return nullptr;
    // The pose is set before the body enters the world, so it is never there at the origin.
    kit::SetPositionAndRotation(chassis, K(position), KitRotation(rotation));
    // These replace the 0.8 friction and 0.4 restitution the chassis was built with.
    kit::SetFriction(chassis, 0.1f);
    kit::SetRestitution(chassis, 0.001f);
    PhysicsObject* po = new PhysicsObject;
    w.allObjects.push_back(po);
    po->volumeMass = 1.0f;
    po->havokObject->world = &w;
    po->havokObject->body = chassis;
    // An inactive tank is listed in allObjects only and gets no action; AddVehicleAction can
    // supply one once its chassis is in a world. AddBody comes first because AddTankAction takes
    // the world from the body.
    if (!inactive)
    {
        kit::AddBody(w.kitWorld, chassis);
        AddTankAction(chassis);
        w.physicsObjects.push_back(po);
        po->worldIndex = int32_t(w.physicsObjects.size() - 1);
    }
    po->pivotOffset = Vector(0, 0, 0);
    po->type = 16;
    po->size = 1.0f;
    if (model)
    {
        // The model's former physics object is deleted only now, so a failed build leaves the
        // model with the one it had.
        delete model->PO[model->CurrentPO];
        model->PO[model->CurrentPO] = po;
    }
    return po;
}

// ---------------------------------------------------------------- the object's vehicle calls
namespace
{
// The vehicle of a tank whose chassis moves in a world; null otherwise.
kit::Vehicle* LiveVehicle(const PhysicsObject* po)
{
    kit::Body* b = po->havokObject->body;
    if (!b || !kit::GetWorld(b) || kit::GetMotion(b) != kit::Motion::Dynamic)
        return nullptr;
    return TankVehicleOf(b);
}
} // namespace

void PhysicsObject::AddVehicleAction()
{
    if (kit::Body* b = havokObject->body)
        AddTankAction(b);
}

void PhysicsObject::SetVehicleSteringRates(float x, float y, bool handbrake, float slowdown)
{
    kit::Vehicle* v = LiveVehicle(this);
    if (!v)
        return;
    kit::VehicleInput* in = static_cast<kit::VehicleInput*>(kit::GetProperty(havokObject->body, kPropInput));
    if (!in)
        return;
    in->x = x;
    in->y = y;
    in->handbrake = handbrake;
    // Body velocity and wheel spin are scaled together, else the wheels would keep turning at the
    // old speed. The factor applies on each call: 0.9 twice leaves 0.81 of the speed. At 1 or
    // above nothing is scaled.
    if (slowdown < 1.0f)
    {
        kit::Body* b = havokObject->body;
        const kit::Vec3 vel = kit::GetLinearVelocity(b);
        kit::SetLinearVelocity(b, kit::Vec3{vel.x * slowdown, vel.y * slowdown, vel.z * slowdown});
        kit::ScaleWheelSpin(v, slowdown);
    }
}

void PhysicsObject::GetWheelInfo(int wheel, bool& contact, float& friction, float& spinVelocity, float& spinAngle,
                                 float& slipVelocity)
{
    kit::Vehicle* v = LiveVehicle(this);
    kit::WheelState s;
    // On failure the outputs keep what the caller put in them, so they should be set beforehand;
    // GetVehicleInfo does the same.
    if (!v || !kit::GetWheelState(v, wheel, s))
        return;
    contact = s.contact;
    friction = s.friction;
    spinVelocity = s.spinVelocity;
    spinAngle = s.spinAngle;
    slipVelocity = s.slipVelocity;
}

void PhysicsObject::GetVehicleInfo(float& rpm, float& torque, float& speed)
{
    kit::Vehicle* v = LiveVehicle(this);
    if (!v)
        return;
    rpm = kit::GetEngineRPM(v);
    torque = kit::GetEngineTorque(v);
    const kit::Vec3 vel = kit::GetLinearVelocity(havokObject->body);
    // From metres per second to kilometres per hour: 10 gives 36. It is the length of the whole
    // velocity, so reversing also reads positive and falling counts.
    speed = std::sqrt(vel.x * vel.x + vel.y * vel.y + vel.z * vel.z) * 3.6f;
}
