// Explosions: bodies pushed away from a centre, active meshes woken and
// shattered, glass panes broken, ragdolls handed the blast, and the
// "EXPLOSION" events of everything hit.

#include "Core/Math/Random.h"
#include "Entities/Entity.h"
#include "Entities/Models/Model.h"
#include "Net/NetworkDevice2.h"
#include "Physics/Events/PhysicsEvents.h"
#include "Physics/Collision/RayCollectors.h"
#include "Physics/Multiplayer/MPMissileController.h"
#include "Physics/Multiplayer/PawnController.h"
#include "Physics/Objects/HavokObject.h"
#include "Physics/Pawns/PawnState.h"
#include "Physics/PhysicsEngine.h"
#include "Physics/PhysicsObject.h"
#include "Physics/PhysicsWorld.h"
#include "Physics/Ragdoll.h"
#include "Physics/Ragdolls/HavokRagdoll.h"
#include "Physics/World/HavokWorld.h"
#include "System/VyxSystem.h"
#include "World/Glass.h"
#include "World/Meshes/WorldMesh.h"
#include "World/World.h"

#include <cmath>
#include <utility>
#include <vector>

namespace
{
constexpr float kHalfPi = 1.5707964f;

kit::Vec3 K(const Vector& v) { return kit::Vec3{v.x, v.y, v.z}; }
Vector E(const kit::Vec3& v) { return Vector(v.x, v.y, v.z); }

// Rejects NaN as well as infinity, either of which would spread through the distances into the
// velocities of bodies.
bool Finite(const Vector& v) { return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z); }
bool Finite(float f) { return std::isfinite(f); }

// The two explosion counters: every call takes the next tag of its kind.
int gSingleTag = 0, gMultiTag = 0;

// The hit lists, reused by every call.
std::vector<std::pair<Entity*, float>>& SingleHits()
{
    static std::vector<std::pair<Entity*, float>> hits;
    return hits;
}
std::vector<std::pair<Entity*, float>>& MultiHits()
{
    static std::vector<std::pair<Entity*, float>> hits;
    return hits;
}

// The engine's current world wins over the caller's own. The result may be null, which BreakGlass
// accepts.
World* CurrentWorld(World* own) { return GEngine && GEngine->world ? GEngine->world : own; }

WorldMesh* MeshOf(Entity* e) { return e && e->Kind == EntityKindWorldMesh ? dynamic_cast<WorldMesh*>(e) : nullptr; }

// Tells whether the nearest surface point has replaced the reference centre as the point of the
// push; a difference of 0.001 or less on every axis counts as the same point.
bool Differs(const Vector& a, const Vector& b)
{
    return std::fabs(a.x - b.x) > 0.001f || std::fabs(a.y - b.y) > 0.001f || std::fabs(a.z - b.z) > 0.001f;
}

// The shock a blast gives a pawn: its controller's shock time, or the
// pawn state's time since the shock.
void Shock(PhysicsObject* po, float shockedTime, float explosionShockedTime)
{
    PawnState* ps = po->pawnState;
    if (!ps)
        return;
    if (PawnController* c = ps->controller)
    {
        c->changeCount += 1;
        // The controller keeps the time in whole milliseconds, the pawn state in seconds: 0.5 less
        // 0.1 becomes about 400 here. The difference must lie between 0 and 65.535 to fit 16 bits.
        c->shockMs = uint16_t(int((shockedTime - explosionShockedTime) * 1000.0f));
    }
    else
        ps->timeSinceShock = shockedTime - explosionShockedTime;
}

bool InAir(const PhysicsObject* po)
{
    const PawnState* ps = po->pawnState;
    if (!ps)
        return false;
    // The controller's own flag decides when there is one; the state's flag is read only for pawns
    // without a controller.
    if (ps->controller)
        return ps->controller->inAir;
    return ps->Has(PawnState::InAir);
}

float ControllerRise(const PawnController* c) { return c->GetVelocity().y; }

// The kit body's centre of mass in the world.
Vector BodyCentre(const PhysicsObject* po) { return E(kit::GetCentreOfMassWorld(po->havokObject->body)); }

// The reference point of an object: its entity's box centre for the hull
// kinds of level meshes, else its centre of mass. False: skip it.
bool ReferenceCentre(PhysicsObject* po, Vector& c)
{
    if (po->type == 7 || po->type == 12)
    {
        Entity* e = po->GetEntity();
        if (!e)
            return false;
        c = e->GetCenter();
        return true;
    }
    c = BodyCentre(po);
    return true;
}

// A multiplayer pawn is hit when a ray from the blast reaches one of its
// bones; a pawn whose skeleton has none of the six bones is tested at the
// centre of its body.
bool PawnVisible(HavokWorld& w, PhysicsObject* po, const Vector& C)
{
    Entity* e = po->GetEntity();
    // Without a model there are no bones to test, so the pawn counts as visible.
    if (!e || e->Kind != EntityKindModel)
        return true;
    Model* model = static_cast<Model*>(e);
    Ragdoll* ragdoll = model->GetRagdoll();
    const bool bodyTraced = po->CanLineTraceCollision();
    const bool ragdollTraced = ragdoll && ragdoll->CanLineTraceCollision();
    // The pawn's own body and ragdoll would stop the rays meant for its bones, so both are taken
    // out of line traces during the test. Their earlier settings are kept above and put back
    // before the return, so a new early exit in between must restore them too.
    po->EnableLineTraceCollision(false);
    if (ragdoll)
        ragdoll->EnableLineTraceCollision(false);
    auto seen = [&](const Vector& b) {
        const Vector d = b - C;
        const float len = d.Length();
        // A point this close to the blast is seen without a ray, which also keeps the division by
        // len below away from zero.
        if (len < 0.001f)
            return true;
        ClosestRayCollector ray;
        // The ray starts 0.1 along the way to the target, so nothing nearer the blast than that
        // can hide the pawn.
        kit::CastRay(w.kitWorld, K(C + d * (0.1f / len)), K(b), ray);
        return ray.hitBody == nullptr;
    };
    static const char* const kBones[] = {"k_glowa", "r_l_lokiec", "r_p_lokiec", "k_ogo", "n_p_kolano", "n_l_kolano"};
    bool visible = false, anyBone = false;
    for (const char* name : kBones)
    {
        const int joint = model->GetJointIndex(name);
        if (joint < 0)
            continue;
        anyBone = true;
        const Matrix m = model->GetJointTransform(joint);
        if (seen(Vector(m.m[3][0], m.m[3][1], m.m[3][2])))
        {
            visible = true;
            // One visible bone is enough, so the remaining rays are saved.
            break;
        }
    }
    if (!anyBone)
        visible = seen(BodyCentre(po));
    if (bodyTraced)
        po->EnableLineTraceCollision(true);
    if (ragdoll && ragdollTraced)
        ragdoll->EnableLineTraceCollision(true);
    return visible;
}

void BreakGlass(World* world, const Vector& C, float R)
{
    if (!world)
        return;
    // The modifier scales the blast radius for glass only. Panes are first sorted out by their
    // centre, within three times the scaled radius, and only those left pay for the closest point
    // query. With M = 1 and R = 5, a pane centred 12 away whose nearest point is 4 away passes the
    // first test and breaks.
    const float M = Glass::ExplosionRangeModifier;
    for (int i = 0; i < world->glasses.count; ++i)
    {
        Glass* g = world->glasses.data[i];
        if (!g || !g->pane || g->broken)
            continue;
        const Vector c = g->pane->GetCenter();
        float d = (c - C).Length();
        if (!(d < 3.0f * M * R))
            continue;
        float s = 0.0f;
        Vector q;
        g->pane->GetClosestPoint(C, s, q);
        // The nearer of centre and closest point decides.
        if (s < d)
            d = s;
        if (d < M * R)
            g->Break(C, 0.5f, Vector(0, 0, 0));
    }
}

// The ragdoll pass: a small fixed probe at the centre for their closest
// points.
void ExplodeRagdolls(HavokWorld& w, const Vector& C, float strength, float R, int valueA, int valueB,
                     float intensityScale, int tag)
{
    // Without ragdolls no probe is built, which spares adding a body to the world and destroying
    // it again.
    if (w.ragdolls.empty())
        return;
    kit::Shape* shape = kit::CreateSphere(0.01f);
    kit::BodyDesc d;
    d.shape = shape;
    d.motion = kit::Motion::Fixed;
    d.mass = 10.0f;
    // Group 7 is kept by the collision matrix from meeting groups 1 to 10, 19 to 27 and 29 to 31,
    // so the probe does not disturb bodies of those groups.
    d.filter = 7;
    kit::Body* probe = kit::CreateBody(d);
    kit::Release(shape);
    kit::SetPosition(probe, K(C));
    kit::AddBody(w.kitWorld, probe);
    // The copy keeps the loop's iterators valid if the world's list changes while the ragdolls
    // react.
    const std::vector<HavokRagdoll*> ragdolls = w.ragdolls;
    for (HavokRagdoll* r : ragdolls)
        if (r)
            r->Explode(C, strength, R, valueA, valueB, intensityScale, uint32_t(tag), probe);
    // The probe must outlive the loop, as every Explode call is handed it.
    kit::DestroyBody(probe);
}

bool Valid(const Vector& C, float strength, float R, float intensityScale)
{
    // The radius must be above zero because the falloff divides by it. Strength may be negative,
    // which turns the push into a pull.
    return Finite(C) && Finite(strength) && Finite(R) && Finite(intensityScale) && R > 0.0f;
}
} // namespace

// Wakes meshes in two stages: first those whose sphere reaches into the blast, then, in repeated
// passes, those whose boxes touch a mesh already woken. So a blast at the foot of a structure can
// bring down parts it did not reach itself.
void HavokWorld::ActivateActiveMeshesNear(const Vector& C, float R, float strength, int valueA, int valueB,
                                          float intensityScale, int tag, World* current)
{
    std::vector<BoundingBox> boxes;
    auto wake = [&](size_t i) {
        const ActiveMesh& m = activeMeshes[i];
        // The box is copied before the activation, which can move another record into this place.
        // A mesh flagged NoRecurrentActivation still wakes but leaves no box, so the chain does
        // not spread from it.
        if (!(m.flags & ActiveMesh::NoRecurrentActivation) && m.mesh)
            boxes.push_back(m.mesh->WorldBox);
        ActivateActiveMesh(i, C, R, strength, valueA, valueB, intensityScale, tag, current);
    };
    for (size_t i = 0; i < activeMeshes.size();)
    {
        const ActiveMesh& m = activeMeshes[i];
        // Looking at i again ends only if ActivateActiveMesh removes the record or marks it
        // Disabled; any change to it must keep one of the two.
        if (!(m.flags & ActiveMesh::Disabled) && (m.center - C).Length() < R + m.radius)
            wake(i); // the last record moved here: look at i again
        else
            ++i;
    }
    auto touches = [&boxes](const BoundingBox& a) {
        // Boxes touch across a small gap: if one ends at x = 1.000 and the next starts at 1.004
        // they count as neighbours, at 1.006 they do not.
        constexpr float t = 0.005f;
        for (const BoundingBox& b : boxes)
            if (a.min.x <= b.max.x + t && b.min.x <= a.max.x + t && a.min.y <= b.max.y + t &&
                b.min.y <= a.max.y + t && a.min.z <= b.max.z + t && b.min.z <= a.max.z + t)
                return true;
        return false;
    };
    size_t before = 0;
    // A new box may touch a record the pass has already gone by, so passes repeat until one adds
    // no box. If the first stage left no box, there is nothing to spread from and the loop is
    // skipped.
    while (boxes.size() != before)
    {
        before = boxes.size();
        for (size_t i = 0; i < activeMeshes.size();)
        {
            const ActiveMesh& m = activeMeshes[i];
            // Only the horizontal distance limits the spread, so a chain may climb to any height
            // but not run along the ground without end.
            const float dx = m.center.x - C.x, dz = m.center.z - C.z;
            const bool near = std::sqrt(dx * dx + dz * dz) <= maxRecursiveActivationDistance;
            if (!(m.flags & ActiveMesh::Disabled) && near && m.mesh && touches(m.mesh->WorldBox))
                wake(i);
            else
                ++i;
        }
    }
}

// Pushes the objects in reach, notes each hit entity, then queues the events and passes the blast
// on to glass, active meshes and ragdolls. Objects that the mesh activation creates are not in the
// list walked here, which was copied before. Invalid input returns before a tag is used up.
void HavokWorld::Explosion(const Vector& C, float strength, float R, int valueA, int valueB, float intensityScale,
                           World* current)
{
    if (!Valid(C, strength, R, intensityScale))
        return;
    // Everything the scripts are told waits for the end of the blast: a
    // handler may change the lists walked here.
    PhysicsStepScope scope;
    // The same tag goes into the events and to the meshes and ragdolls, so all effects of one
    // blast can be matched.
    const int tag = ++gSingleTag;
    auto& hits = SingleHits();
    hits.clear();
    const float shocked = engine ? engine->PlayerMove.ShockedTime : 0.5f;
    const float explosionShocked = engine ? engine->PlayerMove.ExplosionShockedTime : 0.1f;
    const std::vector<PhysicsObject*> objects = physicsObjects;
    for (PhysicsObject* po : objects)
    {
        kit::Body* b = po ? po->havokObject->body : nullptr;
        if (!b || kit::GetWorld(b) != kitWorld)
            continue;
        Vector c;
        if (!ReferenceCentre(po, c))
            continue;
        // a is the point the force acts on, o the offset from the blast to it and d the distance;
        // all three change together when a nearer surface point is found.
        Vector a = c, o = c - C;
        float d = o.Length();
        Entity* entity = po->GetEntity();
        // The centre of a large mesh can be out of reach while its surface is not. With R = 4, a
        // mesh centred 11 away whose surface is 3 away is treated as 3 away; from 12 on the query
        // is not made.
        if (d < 3.0f * R)
            if (WorldMesh* mesh = MeshOf(entity))
            {
                // With this value no level mesh is pushed or reported: those centred within 3R are
                // skipped here, and those farther off fail the radius test below.
                if (valueB == 67)
                    continue;
                float s = 0.0f;
                Vector q;
                mesh->GetClosestPoint(C, s, q);
                if (d > s)
                {
                    a = q;
                    o = q - C;
                    d = s;
                }
            }
        // Written as a negation so that a NaN distance is skipped too.
        if (!(d < R))
            continue;
        const float f = 1.0f - d / R;
        const float F = f * strength;
        // The reported intensity falls off along a sine, more slowly than the force. With d = 2.5
        // and R = 10, f is 0.75: the force is 0.75 of the strength, the intensity about 0.92 of
        // its scale.
        const float intensity = std::sin(f * kHalfPi) * intensityScale;
        if (po->pawnState)
            Shock(po, shocked, explosionShocked);
        const bool keyframed = kit::GetMotion(b) == kit::Motion::Keyframed;
        // Keyframed bodies do not answer to forces, and a body right at the centre has no
        // direction to be pushed in; both go to the controller branch instead.
        if (!keyframed && d > 0.0001f)
        {
            Vector force = o / o.Length() * F;
            if (po->pawnState && InAir(po))
            {
                const float rise = po->GetVel().y;
                // A pawn already rising has its push scaled by its speed: a rise of 2 leaves 0.56
                // of the force, a rise of 5 gives 1.4 times as much.
                if (rise > 1.0f)
                    force = force * (0.28f * rise);
            }
            if (po->IsMovedByExplosions())
            {
                kit::Activate(b);
                if (Differs(a, c))
                    po->EffectForce(force, &a);
                else
                    po->EffectForce(force, nullptr);
            }
        }
        else if (po->pawnState && po->pawnState->controller)
        {
            PawnController* pc = po->pawnState->controller;
            const float len = o.Length();
            // A controller takes a change of velocity, not a force, so F is scaled down: 800
            // becomes 5. At the very centre the impulse is zero.
            Vector impulse = len > 0.0f ? o / len * (F * 0.00625f) : Vector(0, 0, 0);
            const float rise = ControllerRise(pc);
            if (pc->inAir && rise > 1.0f)
                impulse = impulse * (0.28f * rise);
            pc->AddVelocity(Float4{impulse.x, impulse.y, impulse.z, 0.0f});
        }
        // Reached also by bodies that were not moved, so scripts hear of everything within the
        // radius that has an entity.
        if (entity)
            hits.push_back({entity, intensity});
    }
    for (const auto& [entity, intensity] : hits)
        PhysicsEvents::Queue("EXPLOSION", "%e,%f,%f,%f,%d,%d,%d,%f", entity, double(C.x), double(C.y), double(C.z),
                             tag, valueA, valueB, double(intensity));
    BreakGlass(current, C, R);
    ActivateActiveMeshesNear(C, R, strength, valueA, valueB, intensityScale, tag, current);
    ExplodeRagdolls(*this, C, strength, R, valueA, valueB, intensityScale, tag);
}

// Differs from the single player blast in its falloff, which is linear for force and intensity
// alike, in testing players for cover, in scaling the upward part by upScale, and in its handling
// of missiles and rocket jumps. It counts its tags separately.
void HavokWorld::MultiplayerExplosion(const Vector& C, float strength, float R, int valueA, int valueB,
                                      float intensityScale, float upScale, World* current)
{
    if (!Valid(C, strength, R, intensityScale) || !Finite(upScale))
        return;
    PhysicsStepScope scope;
    const int tag = ++gMultiTag;
    auto& hits = MultiHits();
    hits.clear();
    // Used when there is no engine. It must live as long as mp, which then refers to it.
    MovementTweaks::MultiPlayerMoveSet defaults;
    const MovementTweaks::MultiPlayerMoveSet& mp = engine ? engine->MultiPlayerMove : defaults;
    const std::vector<PhysicsObject*> objects = physicsObjects;
    for (PhysicsObject* po : objects)
    {
        kit::Body* b = po ? po->havokObject->body : nullptr;
        if (!b)
            continue;
        Vector c;
        if (!ReferenceCentre(po, c))
            continue;
        Vector a = c, o = c - C;
        float d = o.Length();
        Entity* entity = po->GetEntity();
        if (d < 3.0f * R)
            if (WorldMesh* mesh = MeshOf(entity))
            {
                float s = 0.0f;
                Vector q;
                mesh->GetClosestPoint(C, s, q);
                if (d > s)
                {
                    a = q;
                    o = q - C;
                    d = s;
                }
            }
        if (!(d < R))
            continue;
        const bool player = po->type == 100;
        // Only players in this world are tested for cover; one whose body is outside it is hit
        // without a ray.
        if (player && kit::GetWorld(b) == kitWorld && !PawnVisible(*this, po, C))
            continue;
        // The falloff ends at MinimalExplosionImpulse, not at zero. With a minimum of 0.2 and d at
        // half the radius, f = 1 - 0.8 * 0.5 = 0.6, and close to the rim it is still about 0.2.
        const float f = 1.0f - (1.0f - mp.MinimalExplosionImpulse) * d / R;
        const float F = f * strength;
        const float intensity = f * intensityScale;
        if (player)
            Shock(po, mp.ShockedTime, mp.ExplosionShockedTime);
        const bool keyframed = kit::GetMotion(b) == kit::Motion::Keyframed;
        if (!keyframed && d > 0.0001f)
        {
            Vector force = o / o.Length() * F;
            // Only an upward push is scaled; a blast from above keeps its strength.
            if (force.y > 0.0f)
                force.y *= upScale;
            if (po->IsMovedByExplosions())
            {
                // A guided missile gets the push as flight velocity through its controller, and
                // its body is neither woken nor given the force.
                if (MPMissileController* m = po->GetMPMissileController())
                    m->AddFlightVelocity(Float4{force.x, force.y, force.z, 0.0f});
                else
                {
                    kit::Activate(b);
                    if (Differs(a, c))
                        po->EffectForce(force, &a);
                    else
                        po->EffectForce(force, nullptr);
                }
            }
        }
        else if (po->pawnState && po->pawnState->controller)
        {
            PawnController* pc = po->pawnState->controller;
            const float len = o.Length();
            Vector impulse = len > 0.0f ? o / len * (F * 0.00625f) : Vector(0, 0, 0);
            if (impulse.y > 0.0f)
                impulse.y *= upScale;
            bool mine = !mp.AlternateRocketJumpOnlyMyRockets;
            // When only a player's own rockets count, valueA is taken as the index of the player
            // who fired. The range check comes first because the cast to 8 bits would turn 256
            // into player 0.
            if (!mine && GEngine && GEngine->network && valueA >= 0 && valueA < 256)
                mine = GEngine->network->GetPlayerByIndex(uint8_t(valueA)) == entity;
            if (mp.AlternateRocketJump && mine && F * 0.00625f > mp.AlternateRocketJumpWorkAboveThisStrength)
            {
                const Float4 v = pc->GetVelocity();
                const float hx = v.x, hz = v.z, jx = impulse.x, jz = impulse.z;
                const float h = std::sqrt(hx * hx + hz * hz), j = std::sqrt(jx * jx + jz * jz);
                if (h > 0.001f && j > 0.001f)
                {
                    // k is the cosine between the horizontal movement and the horizontal push.
                    // When negative, the blast works against the movement, and that share of the
                    // velocity is added to the impulse. Moving at 10 along x with an impulse of
                    // -4, k is -1 and the impulse becomes 6, so the player gains speed where he
                    // would have lost it.
                    const float k = (hx * jx + hz * jz) / (j * h);
                    if (k < 0.0f)
                    {
                        impulse.x -= k * hx;
                        impulse.z -= k * hz;
                    }
                }
            }
            pc->AddVelocity(Float4{impulse.x, impulse.y, impulse.z, 0.0f});
        }
        if (entity)
            hits.push_back({entity, intensity});
    }
    for (const auto& [entity, intensity] : hits)
        PhysicsEvents::Queue("EXPLOSION", "%e,%f,%f,%f,%d,%d,%d,%f", entity, double(C.x), double(C.y), double(C.z),
                             tag, valueA, valueB, double(intensity));
    BreakGlass(current, C, R);
    ActivateActiveMeshesNear(C, R, strength, valueA, valueB, intensityScale, tag, current);
    ExplodeRagdolls(*this, C, strength, R, valueA, valueB, intensityScale, tag);
}

// ---------------------------------------------------------------- the facade
void PhysicsWorld::Explosion(Vector center, float strength, float radius, int valueA, int valueB,
                             float intensityScale)
{
    havokWorld->Explosion(center, strength, radius, valueA, valueB, intensityScale, CurrentWorld(world));
}

void PhysicsWorld::MultiplayerExplosion(Vector center, float strength, float radius, int valueA, int valueB,
                                        float intensityScale, float upScale)
{
    havokWorld->MultiplayerExplosion(center, strength, radius, valueA, valueB, intensityScale, upScale,
                                     CurrentWorld(world));
}

namespace
{
// -1 .. 1 from the engine's generator.
float Signed01() { return float(GRand()) / 32767.0f * 2.0f - 1.0f; }

// The loose bodies of the throws: in the world, moved by explosions, no
// pawns, within the radius and neither rising nor falling.
template <typename Fn> void ForLooseBodies(HavokWorld& w, const Vector& C, float R, Fn fn)
{
    const std::vector<PhysicsObject*> objects = w.physicsObjects;
    for (PhysicsObject* po : objects)
    {
        kit::Body* b = po ? po->havokObject->body : nullptr;
        if (!b || kit::GetWorld(b) != w.kitWorld || !po->IsMovedByExplosions() || po->pawnState || po->isPawn)
            continue;
        const Vector p = E(kit::GetCentreOfMassWorld(b));
        const float d = (p - C).Length();
        const float vy = kit::GetLinearVelocity(b).y;
        // A body already on its way up or down is left alone, so a second throw soon after does
        // not restart it in mid-flight.
        if (!(d < R) || !(vy > -0.5f && vy < 0.5f))
            continue;
        fn(po, b, p, d);
    }
}
} // namespace

void PhysicsWorld::ExplosionUp(Vector C, float speed, float R, float maxSpeed, float spread)
{
    if (!Finite(C) || !Finite(speed) || !Finite(R) || !Finite(maxSpeed) || !Finite(spread) || !(R > 0.0f))
        return;
    ForLooseBodies(*havokWorld, C, R, [&](PhysicsObject*, kit::Body* b, const Vector&, float d) {
        // The cap comes before the random spread, so the final speed can pass maxSpeed. With speed
        // 20, R = 10, d = 4 and a cap of 8, h is 12 cut to 8, and a spread of 0.25 then gives 6 to
        // 10. The sideways parts stay within 5 percent of that.
        const float h = std::min((1.0f - d / R) * speed, maxSpeed);
        const float r1 = Signed01(), r2 = Signed01(), r3 = Signed01();
        const float q = (r1 * spread + 1.0f) * h;
        kit::Activate(b);
        kit::SetLinearVelocity(b, kit::Vec3{r3 * 0.05f * q, q, r2 * 0.05f * q});
        const float r4 = Signed01(), r5 = Signed01(), r6 = Signed01();
        kit::SetAngularVelocity(b, kit::Vec3{r6, r5, r4});
    });
}

void PhysicsWorld::ExplosionParabolic(Vector C, float T, float R, Vector P)
{
    // The velocities divide by the flight time: a time of 0 or less would
    // give infinite or backward throws.
    if (!Finite(C) || !Finite(P) || !Finite(R) || !Finite(T) || !(T > 0.0f) || !(R > 0.0f))
        return;
    const float g = kit::GetGravity(havokWorld->kitWorld).y;
    ForLooseBodies(*havokWorld, C, R, [&](PhysicsObject*, kit::Body* b, const Vector& p, float) {
        // The vertical speed solves P.y = p.y + v T + g T² / 2. With g = -9.8, T = 2 and a target
        // at the same height it is 9.8. The horizontal speeds are raised by a quarter: 10 units in
        // 2 seconds give 6.25, not 5.
        Vector v((P.x - p.x) / T * 1.25f, (P.y - p.y) / T - 0.5f * g * T, (P.z - p.z) / T * 1.25f);
        v.y *= 1.0f + float(GRand()) * 0.15f / 32767.0f;
        kit::Activate(b);
        kit::SetLinearVelocity(b, K(v));
        const float r1 = Signed01(), r2 = Signed01(), r3 = Signed01();
        kit::SetAngularVelocity(b, kit::Vec3{r3, r2, r1});
    });
}

// Pushes only the listed objects away from C, with a linear falloff: strength 100, R = 5 and d = 2
// give 60. No events are queued, and no glass, mesh or ragdoll pass follows.
void PhysicsWorld::SelfExplosion(Vector C, float strength, float R, const DynamicArray<PhysicsObject*>& objects)
{
    if (!Finite(C) || !Finite(strength) || !Finite(R) || !(R > 0.0f))
        return;
    for (int i = 0; i < objects.count; ++i)
    {
        PhysicsObject* po = objects[i];
        if (!po)
            continue;
        if (!po->havokObject->body)
            continue;
        const Vector p = BodyCentre(po);
        const Vector o = p - C;
        const float d = o.Length();
        // The lower bound keeps the division by d away from zero.
        if (d < R && d > 0.001f)
            po->EffectForce(o / d * (strength * (1.0f - d / R)), &p);
    }
}
