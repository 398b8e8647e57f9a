// The kit's ray-cast vehicle over Bullet's btRaycastVehicle. Bullet gives
// the wheel rays, suspension and tyre friction; the components that turn the
// driver's input into steering angles, engine forces and brakes are ours,
// run in this order each step: driver input, steering, engine,
// transmission, brakes, aerodynamics, angular velocity damper, then the
// Bullet vehicle (wheels and suspension).

#include "Platform/PhysicsKit/Vehicle.h"
#include "Platform/PhysicsKit/KitBullet.h"

#include <btBulletDynamicsCommon.h>
#include <BulletDynamics/Vehicle/btRaycastVehicle.h>

#include <algorithm>
#include <cmath>

namespace kit
{
namespace
{
// Radians a second to turns a minute: 60 / 2π is about 9.55, so 100 rad/s is about 955 rpm.
constexpr float kRadiansToRpm = 60.0f / 6.2831853f;

// Rays that rest only on the bodies the filter admits (never the chassis).
class FilteredRaycaster : public btVehicleRaycaster
{
public:
    btRigidBody* chassis = nullptr;
    WheelFilter* filter = nullptr;
    std::vector<Body*>* hits = nullptr; // one slot a wheel, in cast order
    // castRay is not told which wheel it serves, so the slot is the count of casts since
    // StepVehicle last set this to 0. Bullet casts one ray a wheel in index order, which makes the
    // slot equal the wheel index.
    size_t call = 0;

    void* castRay(const btVector3& from, const btVector3& to, btVehicleRaycasterResult& result) override
    {
        const size_t slot = call++;
        World* w = GetWorld(detail::BodyOf(chassis));
        btDiscreteDynamicsWorld* dynamics = detail::Dynamics(w);
        // Cleared before the cast, so that each early return below leaves null here instead of the
        // body from the step before.
        if (hits && slot < hits->size())
            (*hits)[slot] = nullptr;
        if (!dynamics)
            return nullptr;
        struct Callback : btCollisionWorld::ClosestRayResultCallback
        {
            Callback(const btVector3& a, const btVector3& b) : ClosestRayResultCallback(a, b) {}
            const btCollisionObject* self = nullptr;
            WheelFilter* filter = nullptr;
            // This replaces Bullet's own test, so collision groups and masks play no part for
            // wheel rays. Objects that have no Body are passed over, and a null filter admits
            // every Body but the chassis.
            bool needsCollision(btBroadphaseProxy* proxy) const override
            {
                const auto* co = static_cast<const btCollisionObject*>(proxy->m_clientObject);
                if (co == self)
                    return false;
                const Body* b = detail::BodyOf(co);
                return b && (!filter || filter->Accept(b));
            }
        } cb(from, to);
        cb.self = chassis;
        cb.filter = filter;
        dynamics->rayTest(from, to, cb);
        if (!cb.hasHit())
            return nullptr;
        const btRigidBody* body = btRigidBody::upcast(cb.m_collisionObject);
        // Only the closest admitted hit counts. When it is not a rigid body with contact response
        // the cast is a miss, even if solid ground lies behind it.
        if (!body || !body->hasContactResponse())
            return nullptr;
        result.m_hitPointInWorld = cb.m_hitPointWorld;
        // A zero normal cannot be normalized without dividing by zero, so world up stands in for
        // it.
        result.m_hitNormalInWorld = cb.m_hitNormalWorld.length2() > 0 ? cb.m_hitNormalWorld.normalized()
                                                                      : btVector3(0, 1, 0);
        result.m_distFraction = cb.m_closestHitFraction;
        if (hits && slot < hits->size())
            (*hits)[slot] = detail::BodyOf(cb.m_collisionObject);
        // Bullet reads a non-null return as contact and null as a wheel hanging free.
        return const_cast<btRigidBody*>(body);
    }
};

btVector3 B(Vec3 v) { return btVector3(v.x, v.y, v.z); }
Vec3 V(const btVector3& v) { return Vec3{float(v.x()), float(v.y()), float(v.z())}; }

// Piecewise linear through (a, fa), (b, fb), (c, fc), held at the ends.
float Curve(float x, float a, float fa, float b, float fb, float c, float fc)
{
    // With points (1000, 0.8), (4000, 1) and (6000, 0.8), x = 2500 is halfway along the first
    // piece and gives 0.9. The b > a and c > b tests below avoid a division by zero when two
    // points coincide.
    if (x <= a)
        return fa;
    if (x >= c)
        return fc;
    if (x <= b)
        return b > a ? fa + (fb - fa) * (x - a) / (b - a) : fb;
    return c > b ? fb + (fc - fb) * (x - b) / (c - b) : fc;
}
} // namespace

// Holds what outlives a step: gear, reverse state, timers and the last angles. The Bullet vehicle
// points at the raycaster member, and the raycaster points at grounds, so a Vehicle must stay
// where it was allocated and must not be copied.
class Vehicle
{
public:
    Body* chassis = nullptr;
    VehicleDesc desc;
    VehicleSteering* steering = nullptr;
    FilteredRaycaster raycaster;
    btRaycastVehicle* bt = nullptr;
    VehicleInput input;
    std::vector<Body*> grounds;
    std::vector<float> blockTime;
    std::vector<float> steeringAngles;
    // Length of the step that produced the wheels' current m_deltaRotation. It starts above zero
    // so that SpinOf can divide by it before the first step.
    float lastDt = 1.0f / 60.0f;
    float rpm = 0.0f, torque = 0.0f;
    // Index into desc.gearRatios. It keeps its value while reversing, when reverseGearRatio is
    // used instead.
    int gear = 0;
    bool reversing = false;
    float clutchTimer = 0.0f;
    void* user = nullptr;
    void (*release)(void*) = nullptr;

    float ForwardSpeed() const
    {
        const btRigidBody* rb = detail::RigidBody(chassis);
        return float(rb->getLinearVelocity().dot(bt->getForwardVector()));
    }
    // Bullet stores the angle turned in one step, not a speed: 0.1 rad over 1/60 s is 6 rad/s.
    float SpinOf(int i) const { return float(bt->m_wheelInfo[i].m_deltaRotation) / lastDt; }
};

Vehicle* CreateVehicle(Body* chassis, const VehicleDesc& d, VehicleSteering* steering, WheelFilter* filter)
{
    // StepVehicle indexes gearRatios without checking it, so an empty list has to be refused here
    // along with the other cases.
    if (!chassis || GetMotion(chassis) != Motion::Dynamic || d.wheels.empty() || d.gearRatios.empty())
        return nullptr;
    auto* v = new Vehicle;
    v->chassis = chassis;
    v->desc = d;
    v->steering = steering;
    v->raycaster.chassis = detail::RigidBody(chassis);
    v->raycaster.filter = filter;
    v->grounds.assign(d.wheels.size(), nullptr);
    v->blockTime.assign(d.wheels.size(), 0.0f);
    v->steeringAngles.assign(d.wheels.size(), 0.0f);
    v->raycaster.hits = &v->grounds;

    // Bullet's vehicle carries no mass of its own: the chassis takes it.
    const float m = d.chassisMass;
    SetMass(chassis, m);
    // Unit inertias are for a mass of 1 and are ordered pitch about x, yaw about y, roll about z.
    // A unit value of 0.5 at 1000 kg gives 500.
    SetInertia(chassis, Vec3{d.chassisUnitInertiaPitch * m, d.chassisUnitInertiaYaw * m, d.chassisUnitInertiaRoll * m});

    btRaycastVehicle::btVehicleTuning tuning;
    v->bt = new btRaycastVehicle(tuning, detail::RigidBody(chassis), &v->raycaster);
    // Right, up and forward are axes 0, 1 and 2. ForwardSpeed and GetVehicleForward depend on this
    // choice through getForwardVector.
    v->bt->setCoordinateSystem(0, 1, 2);
    for (const VehicleWheel& w : d.wheels)
    {
        btVector3 dir = B(w.direction);
        // The direction must have unit length because w.length is measured along it; a zero vector
        // becomes straight down.
        dir = dir.length2() > 0 ? dir.normalized() : btVector3(0, -1, 0);
        btWheelInfo& info = v->bt->addWheel(B(w.hardPoint), dir, btVector3(-1, 0, 0), w.length, w.radius, tuning,
                                            w.doesSteer);
        info.m_suspensionStiffness = w.strength;
        info.m_wheelsDampingCompression = w.dampingCompression;
        info.m_wheelsDampingRelaxation = w.dampingRelaxation;
        info.m_frictionSlip = w.friction;
        info.m_rollInfluence = d.torqueRollFactor;
        // Bullet wants centimetres: a length of 0.3 becomes 30, which lets the suspension compress
        // over its whole rest length.
        info.m_maxSuspensionTravelCm = w.length * 100.0f;
        // Large enough that Bullet's cap on the suspension force does not cut in.
        info.m_maxSuspensionForce = 1e30f;
    }
    return v;
}

void DestroyVehicle(Vehicle* v)
{
    if (!v)
        return;
    // Runs before anything is deleted, so the callback still finds the vehicle whole. The steering
    // and filter are not freed, as the caller owns them.
    if (v->release)
        v->release(v->user);
    delete v->bt;
    delete v;
}

void SetVehicleUser(Vehicle* v, void* user, void (*release)(void*))
{
    if (!v)
        return;
    v->user = user;
    v->release = release;
}

void* GetVehicleUser(const Vehicle* v) { return v ? v->user : nullptr; }

VehicleInput* GetVehicleInput(Vehicle* v) { return v ? &v->input : nullptr; }
Body* GetVehicleChassis(const Vehicle* v) { return v ? v->chassis : nullptr; }
const VehicleDesc& GetVehicleDesc(const Vehicle* v) { return v->desc; }
int GetWheelCount(const Vehicle* v) { return v ? int(v->desc.wheels.size()) : 0; }
float GetEngineRPM(const Vehicle* v) { return v ? v->rpm : 0.0f; }
float GetEngineTorque(const Vehicle* v) { return v ? v->torque : 0.0f; }
int GetCurrentGear(const Vehicle* v) { return v ? (v->reversing ? -1 : v->gear) : 0; }
Vec3 GetVehicleForward(const Vehicle* v) { return v ? V(v->bt->getForwardVector()) : Vec3{0, 0, 1}; }

void ScaleWheelSpin(Vehicle* v, float k)
{
    if (!v)
        return;
    // SpinOf reads this value, so scaling it also changes the engine speed found at the next step.
    // Bullet then sets it anew for wheels in contact, while wheels in the air keep spinning from
    // the scaled value.
    for (int i = 0; i < v->bt->getNumWheels(); ++i)
        v->bt->m_wheelInfo[i].m_deltaRotation *= k;
}

bool GetWheelState(const Vehicle* v, int i, WheelState& out)
{
    if (!v || i < 0 || i >= v->bt->getNumWheels())
        return false;
    const btWheelInfo& w = v->bt->m_wheelInfo[i];
    out = WheelState{};
    out.contact = w.m_raycastInfo.m_isInContact;
    out.ground = out.contact ? v->grounds[size_t(i)] : nullptr;
    out.friction = out.ground ? GetFriction(out.ground) : 0.0f;
    out.spinVelocity = v->SpinOf(i);
    out.spinAngle = float(w.m_rotation);
    out.steeringAngle = float(w.m_steering);
    if (out.contact)
    {
        // Ground speed of the contact along the wheel's rolling direction
        // against the speed of the tyre's surface.
        const btRigidBody* rb = detail::RigidBody(v->chassis);
        const btVector3 rel = w.m_raycastInfo.m_contactPointWS - rb->getCenterOfMassPosition();
        const btVector3 vel = rb->getVelocityInLocalPoint(rel);
        // For level ground and an unsteered wheel this is (0, 1, 0) x (-1, 0, 0) = (0, 0, 1), the
        // chassis' forward axis.
        btVector3 fwd = w.m_raycastInfo.m_contactNormalWS.cross(w.m_raycastInfo.m_wheelAxleWS);
        if (fwd.length2() > 0)
            fwd.normalize();
        // Positive when the ground passes faster than the tyre turns: 10 m/s with a spin of 16
        // rad/s and a radius of 0.5 gives 10 - 8 = 2.
        out.slipVelocity = float(vel.dot(fwd)) - out.spinVelocity * float(w.m_wheelsRadius);
    }
    return true;
}

void StepVehicle(Vehicle* v, float dt)
{
    // Written as a negated comparison so that a NaN dt is refused too.
    if (!v || !(dt > 0.0f))
        return;
    World* world = GetWorld(v->chassis);
    if (!world || GetMotion(v->chassis) != Motion::Dynamic)
        return;
    const VehicleDesc& d = v->desc;
    btRigidBody* rb = detail::RigidBody(v->chassis);
    const int n = v->bt->getNumWheels();
    const float speed = v->ForwardSpeed();
    // A sleeping chassis would ignore the forces below, so any steering or pedal input wakes it.
    if (v->input.x != 0.0f || v->input.y != 0.0f)
        rb->activate(true);

    // Driver input: the steering curve, and the pedal as accelerator or
    // brake; with auto reverse a brake pedal held at a stand drives back.
    float steer = 0.0f;
    {
        const float ax = std::fabs(v->input.x);
        float s = 0.0f;
        if (ax > d.deadZone)
        {
            const float x = std::min(ax, 1.0f);
            const float knee = std::clamp(d.slopeChangePointX, 0.0f, 1.0f);
            const float atKnee = knee * d.initialSlope;
            // With a knee at 0.5 and a slope of 0.7, an input of 0.25 gives 0.175, and 0.75 gives
            // 0.35 + 0.65 * 0.5 = 0.675. The dead zone only cuts small inputs to zero and does not
            // shift the curve. At a knee of 1 the second piece would divide by zero, hence the
            // inner test.
            s = x <= knee ? x * d.initialSlope
                          : (knee < 1.0f ? atKnee + (1.0f - atKnee) * (x - knee) / (1.0f - knee) : atKnee);
        }
        steer = std::clamp(v->input.x < 0 ? -s : s, -1.0f, 1.0f);
    }
    float accelerator = 0.0f, brake = 0.0f;
    const float y = std::clamp(v->input.y, -1.0f, 1.0f);
    if (y > 0.0f)
    {
        // Pressing forward while still rolling back in reverse brakes first; reverse is left once
        // the speed is no longer below -0.5.
        if (v->reversing && speed < -0.5f)
            brake = y;
        else
        {
            v->reversing = false;
            accelerator = y;
        }
    }
    else if (y < 0.0f)
    {
        // At a forward speed of 5 a full brake pedal brakes; once the speed is under 0.5 the same
        // pedal switches to reverse and accelerates. Reverse then lasts until the pedal goes
        // forward.
        if (d.autoReverse && (v->reversing || speed < 0.5f))
        {
            v->reversing = true;
            accelerator = -y;
        }
        else
            brake = -y;
    }

    // Steering.
    if (v->steering)
        v->steering->CalcSteering(steer, speed, v->steeringAngles.data(), n);
    else
        for (int i = 0; i < n; ++i)
            v->steeringAngles[size_t(i)] = d.wheels[size_t(i)].doesSteer ? steer * d.maxSteeringAngle : 0.0f;
    for (int i = 0; i < n; ++i)
        v->bt->setSteeringValue(v->steeringAngles[size_t(i)], i);

    // Engine: its speed from the driven wheels through the gears.
    const float gearRatio = v->reversing ? d.reverseGearRatio : d.gearRatios[size_t(v->gear)];
    const float ratio = std::fabs(gearRatio * d.primaryTransmissionRatio);
    float spin = 0.0f, shares = 0.0f;
    for (int i = 0; i < n; ++i)
        if (d.wheels[size_t(i)].torqueRatio > 0.0f)
        {
            // Average spin weighted by each wheel's share of the torque. The absolute value keeps
            // the engine speed positive when rolling backwards.
            spin += std::fabs(v->SpinOf(i)) * d.wheels[size_t(i)].torqueRatio;
            shares += d.wheels[size_t(i)].torqueRatio;
        }
    if (shares > 0.0f)
        spin /= shares;
    // A spin of 50 rad/s at a ratio of 2 * 4 = 8 gives about 3820 rpm. At a stand the engine idles
    // at minRPM. The inner max keeps the upper bound from falling below the lower, which
    // std::clamp does not allow.
    v->rpm = std::clamp(spin * ratio * kRadiansToRpm, d.minRPM, std::max(d.minRPM, d.maxRPM));
    const float torqueFactor =
        Curve(v->rpm, d.minRPM, d.torqueFactorAtMinRPM, d.optRPM, 1.0f, d.maxRPM, d.torqueFactorAtMaxRPM);
    const float resistance = Curve(v->rpm, d.minRPM, d.resistanceFactorAtMinRPM, d.optRPM,
                                   d.resistanceFactorAtOptRPM, d.maxRPM, d.resistanceFactorAtMaxRPM);
    // The engine's own resistance holds the wheels back only while they
    // roll; at a stand it does not drive the vehicle backwards.
    const float rolling = std::fabs(speed) > 0.5f ? 1.0f : 0.0f;
    // With a torque of 500 at optRPM, full pedal gives 500, and no pedal with a resistance of 0.1
    // gives -50 while rolling.
    v->torque = d.torque * (accelerator * torqueFactor - resistance * rolling * (1.0f - accelerator));

    // Transmission: automatic shifts with the clutch open for a while.
    if (v->clutchTimer > 0.0f)
        v->clutchTimer = std::max(0.0f, v->clutchTimer - dt);
    // At most one shift a step, and none until the clutch has closed. The ratio above was taken
    // before the shift, so the new gear counts from the next step. Going from ratio 2 to 1 at 5000
    // rpm halves the engine speed to 2500, which must stay above downshiftRPM or the gears would
    // hunt.
    if (!v->reversing && v->clutchTimer <= 0.0f)
    {
        if (v->rpm > d.upshiftRPM && v->gear + 1 < int(d.gearRatios.size()))
        {
            ++v->gear;
            v->clutchTimer = d.clutchDelayTime;
        }
        else if (v->rpm < d.downshiftRPM && v->gear > 0)
        {
            --v->gear;
            v->clutchTimer = d.clutchDelayTime;
        }
    }
    const float driveTorque = v->clutchTimer > 0.0f ? 0.0f : v->torque * ratio * (v->reversing ? -1.0f : 1.0f);

    // Brakes (a wheel blocks once the pedal was held far enough long
    // enough) and the engine's force on each wheel. Bullet takes a brake as
    // the largest impulse a step its tyre may give.
    for (int i = 0; i < n; ++i)
    {
        const VehicleWheel& w = d.wheels[size_t(i)];
        float brakeTorque = brake * w.maxBrakingTorque;
        if (brake > 0.0f && brake >= w.minPedalInputToBlock)
            v->blockTime[size_t(i)] += dt;
        else
            v->blockTime[size_t(i)] = 0.0f;
        // The pedal test matters when minTimeToBlock is 0, since a block time of 0 would then pass
        // with no pedal pressed.
        if (v->blockTime[size_t(i)] >= d.minTimeToBlock && brake > 0.0f)
            brakeTorque = w.maxBrakingTorque;
        if (v->input.handbrake && w.handbrake)
            brakeTorque = w.maxBrakingTorque;
        const float radius = w.radius > 0.0f ? w.radius : 1.0f;
        if (brakeTorque > 0.0f)
        {
            // Bullet looks at the brake only when a wheel's engine force is zero, so the force has
            // to be cleared for braking to work.
            v->bt->applyEngineForce(0.0f, i);
            // Torque over radius is a force, and times dt an impulse: 1500 / 0.5 / 60 = 50 for a
            // step of 1/60 s.
            v->bt->setBrake(brakeTorque / radius * dt, i);
        }
        else
        {
            v->bt->applyEngineForce(driveTorque * w.torqueRatio / radius, i);
            v->bt->setBrake(0.0f, i);
        }
    }

    // Aerodynamics: drag against the motion, lift along the chassis' up,
    // and the extra gravity.
    {
        const btVector3 vel = rb->getLinearVelocity();
        const float v2 = float(vel.length2());
        // Dynamic pressure times area: at 10 m/s with density 1.3 and area 1 it is 65, so a drag
        // coefficient of 0.7 gives 45.5 N.
        const float q = 0.5f * d.airDensity * d.frontalArea * v2;
        btVector3 force(0, 0, 0);
        if (v2 > 0.0f)
            force -= vel.normalized() * (q * d.dragCoefficient);
        const btVector3 up = rb->getWorldTransform().getBasis().getColumn(1);
        force += up * (q * d.liftCoefficient);
        force += btVector3(0, d.extraGravityY * GetMass(v->chassis), 0);
        // A NaN or infinite force would spread into the chassis' velocity and position, so it is
        // dropped for this step.
        if (std::isfinite(float(force.x())) && std::isfinite(float(force.y())) && std::isfinite(float(force.z())))
            rb->applyCentralForce(force);
    }

    // Angular velocity damper: harder above the collision threshold.
    {
        const btVector3 w = rb->getAngularVelocity();
        const float damping = float(w.length()) > d.collisionThreshold ? d.collisionSpinDamping : d.normalSpinDamping;
        // A damping of 3 at 1/60 s keeps 0.95 of the spin. The lower bound of 0 stops a large
        // damping * dt from reversing it.
        const float k = std::clamp(1.0f - damping * dt, 0.0f, 1.0f);
        rb->setAngularVelocity(w * k);
    }

    // Wheels and suspension.
    v->raycaster.call = 0;
    // Set only now because the engine above still needed the old step length to read the old
    // m_deltaRotation; updateVehicle writes new ones for this dt.
    v->lastDt = dt;
    v->bt->updateVehicle(dt);
}
} // namespace kit
