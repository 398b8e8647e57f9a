#pragma once

// The rigid-body kit the physics subsystem stands on: worlds, bodies with
// fixed, keyframed and dynamic motion, shapes, a 32-bit collision filter
// word, ray casts with per-body filtering, box queries, closest distances,
// per-step actions, and post-step reports of contacts, activations and
// bodies that left the world's bounds. The implementation is the only code
// that sees the underlying library.

#include <cstddef>
#include <cstdint>
#include <vector>

namespace kit
{
struct Vec3
{
    float x = 0, y = 0, z = 0;
};

// Kit order of a rotation: vector part first, then the scalar.
struct Quat
{
    float x = 0, y = 0, z = 0, w = 1;
};

enum class Motion : uint8_t
{
    Dynamic,
    Keyframed,
    Fixed,
};

// Shape type numbers the engine tells apart.
enum ShapeType : int
{
    ShapeSphere = 5,
    ShapeTriangle = 7,
    ShapeBox = 2,
    ShapeMultiSphere = 12,
    ShapeConvex = 3,
    ShapeList = 20,
    ShapeMesh = 21,
    ShapeSegment = 22,
    ShapeMovingMesh = 23,
};

class Shape;
class Body;
class World;
class MeshCode;

// ---------------------------------------------------------------- shapes
// Shapes are reference counted; a maker holds one reference, every body
// made with a shape holds another.
Shape* CreateSphere(float radius);
Shape* CreateMultiSphere(const Vec3* centres, const float* radii, int count);
Shape* CreateBox(Vec3 halfExtents);
// A convex hull of the points (no convex radius).
Shape* CreateConvexHull(const Vec3* points, int count);
Shape* CreateTriangle(Vec3 a, Vec3 b, Vec3 c, float radius);
// A thin segment: stands for a ray probe that holds a body off the ground.
Shape* CreateSegment(Vec3 from, Vec3 to);
// A list of shapes sharing the body's frame. Takes references of its own.
Shape* CreateList(Shape* const* children, int count);
void Retain(Shape* shape);
void Release(Shape* shape);
int GetShapeType(const Shape* shape);

// Triangle mesh arrays of the caller: positions are the first three floats
// of every vertex record; 16-bit index triples. Not copied: they must live as
// long as the shape.
struct MeshArrays
{
    const void* vertices = nullptr;
    int vertexStride = 32;
    int vertexCount = 0;
    const uint16_t* indices = nullptr;
    int triangleCount = 0;
};

// The acceleration tree of a mesh, built or read back from a blob.
MeshCode* BuildMeshCode(const MeshArrays& mesh);
// The blob of a tree: our own validated layout (magic, version, counts, the
// geometry hash, bounds, nodes).
std::vector<uint8_t> SaveMeshCode(const MeshCode* code);
// Reads a blob back for that mesh; null when the blob is short, damaged or
// made for other geometry. The blob is checked and copied, never used in
// place.
MeshCode* LoadMeshCode(const uint8_t* data, size_t size, const MeshArrays& mesh);
void FreeMeshCode(MeshCode* code);
// The mesh code's frame: its lower bounds and a fourth value, 0.
void GetMeshCodeFrame(const MeshCode* code, float frame[4]);
// A hash of the mesh's geometry (positions and indices).
uint64_t HashMesh(const MeshArrays& mesh);
// A triangle-mesh shape over the arrays and a tree built for them (taken
// over by the shape).
Shape* CreateTriangleMesh(const MeshArrays& mesh, MeshCode* code, Vec3 scale, float radius);
// A triangle mesh for a moving body: it collides by its triangles (a
// concave shape keeps its hollows). The arrays are copied; null without
// triangles or with an index past the vertices.
Shape* CreateMovingTriangleMesh(const MeshArrays& mesh, Vec3 scale, float radius);

// ---------------------------------------------------------------- hulls and mass
struct Hull
{
    std::vector<Vec3> vertices;
    std::vector<uint16_t> triangles; // index triples, outward winding
    std::vector<float> planes;       // 4 a face: normal, distance (n.p + d = 0 on the face)
};
// The convex hull of the points; false when they span no volume.
bool BuildHull(const Vec3* points, int count, Hull& out);
float HullVolume(const Hull& hull);
Vec3 HullCentroid(const Hull& hull);
// Signed volume of a closed triangle mesh (zero for an open sheet).
float MeshVolume(const MeshArrays& mesh, float scale);

struct MassProperties
{
    float mass = 0;
    Vec3 centreOfMass;
    Vec3 inertia; // diagonal, about the centre of mass
};
MassProperties SphereMass(float radius, float mass);
MassProperties BoxMass(Vec3 halfExtents, float mass);
MassProperties MultiSphereMass(const Vec3* centres, const float* radii, int count, float mass);

// ---------------------------------------------------------------- bodies
// Property keys are the engine's; a body keeps a small table of them.
struct BodyDesc
{
    Shape* shape = nullptr;
    Motion motion = Motion::Dynamic;
    float mass = 1;
    Vec3 inertia{1, 1, 1};
    uint32_t filter = 0;
    float friction = 0.5f, restitution = 0.4f;
    float linearDamping = 0, angularDamping = 0.05f;
};

// A report of one touching pair after a step, seen from a listening body.
struct ContactPoint
{
    Vec3 position;
    Vec3 normal; // from the pair's second body towards its first
};
struct ContactReport
{
    Body* first = nullptr;
    Body* second = nullptr;
    const ContactPoint* points = nullptr;
    int count = 0;
    // The bodies' linear velocities as they entered the step (the step's
    // solver has already separated them when the report is made).
    Vec3 firstVelocity, secondVelocity;
};

class ContactListener
{
public:
    virtual ~ContactListener() = default;
    virtual void ContactProcess(const ContactReport& report) = 0;
};

class ActivationListener
{
public:
    virtual ~ActivationListener() = default;
    virtual void BodyActivated(Body* body) = 0;
    virtual void BodyDeactivated(Body*) {}
};

Body* CreateBody(const BodyDesc& desc);
// Takes the body out of its world first.
void DestroyBody(Body* body);

World* GetWorld(const Body* body);
Shape* GetShape(const Body* body);
Motion GetMotion(const Body* body);
void SetMotion(Body* body, Motion motion);
// Pins the body (the keyframed motion: it keeps its place and is moved only
// by code), or gives back the motion it had before it was last made
// keyframed, by this or by SetMotion (dynamic for a body made keyframed);
// nothing when it already is in the asked state.
void PinBody(Body* body, bool on);

Vec3 GetPosition(const Body* body);
Quat GetRotation(const Body* body);
void SetPosition(Body* body, Vec3 p);
void SetRotation(Body* body, Quat q);
void SetPositionAndRotation(Body* body, Vec3 p, Quat q);
Vec3 GetCentreOfMassWorld(const Body* body);
Vec3 GetCentreOfMassLocal(const Body* body);
void SetCentreOfMassLocal(Body* body, Vec3 c);

Vec3 GetLinearVelocity(const Body* body);
Vec3 GetAngularVelocity(const Body* body);
void SetLinearVelocity(Body* body, Vec3 v);
void SetAngularVelocity(Body* body, Vec3 w);
void ApplyImpulse(Body* body, Vec3 impulse, const Vec3* worldPoint);
void ApplyAngularImpulse(Body* body, Vec3 impulse);
void ApplyForce(Body* body, Vec3 force);

float GetMass(const Body* body);        // 0 for infinite mass
float GetInverseMass(const Body* body);
void SetMass(Body* body, float mass);   // keeps the inertia
Vec3 GetInertia(const Body* body);      // diagonal; FLT_MAX = locked axis
void SetInertia(Body* body, Vec3 inertia);

float GetFriction(const Body* body);
void SetFriction(Body* body, float f);
float GetRestitution(const Body* body);
void SetRestitution(Body* body, float r);
float GetLinearDamping(const Body* body);
float GetAngularDamping(const Body* body);
void SetLinearDamping(Body* body, float d);
void SetAngularDamping(Body* body, float d);

uint32_t GetFilter(const Body* body);
// Stores the filter word; in a world the body's pairs are filtered again.
void SetFilter(Body* body, uint32_t filter);

bool IsActive(const Body* body);
void Activate(Body* body);
void Deactivate(Body* body);
// Keeps the body awake from now on (the kit never puts it to sleep).
void NeverSleep(Body* body);
// The body's simulation island of the last step; -1 when it has none.
int GetIsland(const Body* body);

void SetProperty(Body* body, int key, void* value);
void RemoveProperty(Body* body, int key);
bool HasProperty(const Body* body, int key);
void* GetProperty(const Body* body, int key);

// At most one contact listener a body (null removes it).
void SetContactListener(Body* body, ContactListener* listener);
ContactListener* GetContactListener(const Body* body);
void SetActivationListener(Body* body, ActivationListener* listener);

void GetAabb(const Body* body, Vec3& min, Vec3& max);
// A ray against this body's shape alone, in world coordinates; false on a
// miss, else the hit fraction and the world normal.
bool CastRayAgainst(const Body* body, Vec3 from, Vec3 to, float& fraction, Vec3& normal);

// A body may have its shape wrapped: the wrapper marks the body for the
// engine's guard against fast bodies and holds one vector for it, in the
// body's frame (the way the body goes over a step). What collides is still
// the body's own shape. The bounds by which a step finds its pairs already
// reach over the way every moving body goes in that step, so the pairs of a
// fast body begin a step before it arrives; the vector adds nothing to
// them. A new body is not wrapped; wrapping or unwrapping clears the
// vector, and one that is no finite number is taken as none.
void WrapShape(Body* body, bool wrapped);
bool IsShapeWrapped(const Body* body);
// Nothing for a body that is not wrapped.
void SetWrapperVector(Body* body, Vec3 v);
Vec3 GetWrapperVector(const Body* body);

// ---------------------------------------------------------------- world
struct WorldDesc
{
    Vec3 gravity{0, -9.8f, 0};
    float extent = 1500.0f;
};

// Decides body by body during a ray cast; Accept is asked before the ray
// meets a body's shape, so the cheap filters come first.
class RayCollector
{
public:
    virtual ~RayCollector() = default;
    virtual bool Accept(const Body* body) = 0;
    // After an accepted hit: true stops the cast (first hit, not nearest).
    virtual bool StopAtFirstHit() const { return false; }

    Body* hitBody = nullptr;
    float fraction = 1.0f;
    Vec3 normal; // world space, unit
};

// Steps once per call, before the step for every listed action.
class Action
{
public:
    virtual ~Action() = default;
    virtual void Apply(float dt) = 0;
    Body* body = nullptr;
    // A second body the action acts on (null for one); the action leaves
    // the world with either of its bodies.
    Body* second = nullptr;
    World* world = nullptr;
};

// A trigger body takes part in no collision response; after each step it
// is told of the bodies that began or ceased to overlap it. A body that
// leaves the world or is destroyed is forgotten without a call.
class TriggerListener
{
public:
    virtual ~TriggerListener() = default;
    virtual void BodyEntered(Body* trigger, Body* other) = 0;
    virtual void BodyLeft(Body* trigger, Body* other) = 0;
};
// Null makes the body an ordinary one again.
void SetTriggerListener(Body* body, TriggerListener* listener);

class BorderListener
{
public:
    virtual ~BorderListener() = default;
    virtual void BodyLeftWorld(Body* body) = 0;
};

// Told of a world's steps and of its new pairs.
class WorldListener
{
public:
    virtual ~WorldListener() = default;
    // At the end of each Step, after its other reports.
    virtual void StepDone(World*, float /*dt*/) {}
    // Two bodies of the world whose bounds began to overlap and whose
    // filters let them collide (a pair that is new: not one that has
    // overlapped since the last report). Told inside a step, after its
    // broadphase and before its contacts are solved, so that a change of
    // velocity counts in that step; a pair begun between steps (a body
    // added or moved) is told in the next step, unless it ended first. The
    // calls must add, remove or destroy no body and change no filter.
    virtual void PairBegun(World*, Body* /*a*/, Body* /*b*/) {}
};
// A world tells its listeners in the order they were added; the world does
// not own them, and forgets them when it is destroyed.
void AddWorldListener(World* world, WorldListener* listener);
void RemoveWorldListener(World* world, WorldListener* listener);

World* CreateWorld(const WorldDesc& desc);
void DestroyWorld(World* world);

void SetGravity(World* world, Vec3 g);
Vec3 GetGravity(const World* world);
// Row i, bit j set: groups i and j collide. Kept symmetric by the caller.
void SetGroupMatrix(World* world, const uint32_t rows[32]);
bool GroupsCollide(const World* world, uint32_t filterA, uint32_t filterB);
float GetCollisionTolerance(const World* world);

void AddBody(World* world, Body* body);
void RemoveBody(World* world, Body* body);
int GetBodyCount(const World* world);
Body* GetBodyAt(const World* world, int index);

// One step of exactly dt: actions, integration and collision, then the
// reports (contacts, activations, border).
void Step(World* world, float dt);

void CastRay(World* world, Vec3 from, Vec3 to, RayCollector& collector);
void QueryAabb(World* world, Vec3 min, Vec3 max, std::vector<Body*>& out);
// Distance between the closest points of two bodies' shapes (negative when
// they overlap); 3.4028235e38 when it cannot be found.
float ClosestDistance(World* world, const Body* a, const Body* b);

void AddAction(World* world, Action* action);
void RemoveAction(World* world, Action* action);

void SetBorderListener(World* world, BorderListener* listener);
// Puts every body of the island to sleep.
void SleepIsland(World* world, int island);
// Every body of that island.
void GetIslandBodies(World* world, int island, std::vector<Body*>& out);

// The kit's error reports: a filter answers true to keep one quiet.
using ErrorFilter = bool (*)(void* user, const char* file, int line);
void SetErrorFilter(ErrorFilter filter, void* user);
// Passes a report through the filter; true when it was kept quiet.
bool ReportError(const char* file, int line, const char* message);

// ---------------------------------------------------------------- constraints
enum class ConstraintKind : uint8_t
{
    Ragdoll,      // cone, plane and twist limits about the twist axis
    LimitedHinge, // hinge with an angle range
    Hinge,
    Generic,      // pivots locked together, three angular ranges
    PointToPoint, // ball and socket
    StiffSpring,  // the pivots kept at a fixed distance
    Prismatic,    // slides along an axis between two limits, no turning
    Wheel,        // suspension along an axis, spin about another
};

// What makes a constraint. Pivots and axes are in each body's own frame
// (the frame of GetPosition / GetRotation, not the centre of mass).
//   Ragdoll:      axis = twist axis, perp = plane axis; limits: cone angle,
//                 plane min, plane max, twist min, twist max
//   LimitedHinge: axis = hinge axis, perp = its zero-angle direction;
//                 limits: min, max angle
//   Hinge:        axis, perp
//   Generic:      bases (axis, perp, axis x perp); limits: min, max about
//                 each of the three basis axes
//   StiffSpring:  length
//   Prismatic:    axis = slide axis, perp; limits: min, max; friction
//   Wheel:        axis = suspension axis, perp = spin axis (of A);
//                 limits: suspension min, max
struct ConstraintDesc
{
    ConstraintKind kind = ConstraintKind::PointToPoint;
    Body* a = nullptr;
    Body* b = nullptr;
    Vec3 pivotA, pivotB;
    Vec3 axisA{1, 0, 0}, axisB{1, 0, 0};
    Vec3 perpA{0, 1, 0}, perpB{0, 1, 0};
    float limits[6] = {};
    float length = 0.0f;
    float friction = 0.0f;
};

class Constraint;

// Told after a step of each breakable constraint that broke in it.
class BreakageListener
{
public:
    virtual ~BreakageListener() = default;
    virtual void ConstraintBroken(Constraint* constraint) = 0;
};

// Null when a body is missing or both are the same.
Constraint* CreateConstraint(const ConstraintDesc& desc);
// Takes the constraint out of its world first.
void DestroyConstraint(Constraint* constraint);
// A constraint joins a world only while both its bodies are in it; a body
// leaving the world takes its constraints out of it.
void AddConstraint(World* world, Constraint* constraint);
void RemoveConstraint(World* world, Constraint* constraint);
World* GetConstraintWorld(const Constraint* constraint);
const ConstraintDesc& GetConstraintDesc(const Constraint* constraint);
// New pivots in the bodies' frames; axes and limits stay.
void SetConstraintPivots(Constraint* constraint, Vec3 pivotA, Vec3 pivotB);
void SetConstraintUser(Constraint* constraint, void* user);
void* GetConstraintUser(const Constraint* constraint);
// Breakable: the constraint gives way when its solver impulses grow past
// the threshold (a threshold of strength squared); the listener is told
// after the step. Threshold <= 0 makes it unbreakable.
void SetBreakable(Constraint* constraint, float threshold, BreakageListener* listener);
float GetBreakThreshold(const Constraint* constraint);
bool IsBreakable(const Constraint* constraint);
// A broken constraint holds nothing until its flag is cleared.
bool IsBroken(const Constraint* constraint);
void SetBroken(Constraint* constraint, bool broken);
// The constraints and actions in the world, in the order they joined.
void GetWorldConstraints(const World* world, std::vector<Constraint*>& out);
void GetWorldActions(const World* world, std::vector<Action*>& out);

// The closest points of two bodies' shapes within the tolerance: the point
// on b and the signed distance (negative when they overlap); false when
// they are farther apart.
bool ClosestPoints(World* world, const Body* a, const Body* b, float tolerance, Vec3& pointOnB, float& distance);
// The distance under which a body at rest may sleep (the kit takes it as
// its linear sleeping speed).
void SetDeactivationSize(Body* body, float size);

// ---------------------------------------------------------------- box casts and phantoms
// Moves an axis-aligned box from `from` to `to` against one body's shape
// (the body must be in a world). A contact test runs first: when the box
// already penetrates the body at `from` deeper than kPenetrationTolerance,
// the answer is a negative fraction (minus the depth over the path length,
// or minus the depth for an empty path). Otherwise the first contact along
// the path, with a gap of about a millimetre left. The normal is a unit
// vector from the box into the body (the negated surface normal). False
// when the box neither penetrates nor meets the body on its path.
constexpr float kPenetrationTolerance = 0.002f;
bool CastBoxAgainst(const Body* body, Vec3 halfExtents, Vec3 from, Vec3 to, float& fraction, Vec3& normal);
// For measurements: each box cast CastBoxAgainst makes is told to the
// recorder first (half extents, from, to), so that a benchmark's peer can
// make the very same casts. Null (the default) records nothing.
using BoxCastRecorder = void (*)(void* user, Vec3 halfExtents, Vec3 from, Vec3 to);
void SetBoxCastRecorder(BoxCastRecorder recorder, void* user);

// Told when a body starts or stops overlapping a phantom's bounding box.
class PhantomListener
{
public:
    virtual ~PhantomListener() = default;
    virtual void BodyAdded(Body* body) = 0;
    virtual void BodyRemoved(Body* body) = 0;
};

// An axis-aligned overlap region (a ghost object of the kit, never simulated)
// that keeps the list of bodies of its world whose bounds overlap its box.
// When `useWorldFilter` is set, only bodies whose filter collides with the
// phantom's (the world's group matrix) are listed; otherwise every body is
// and the listener does the filtering. Changes are reported to the listener
// in the call that moves the box: removals first, then additions in the
// order the world lists its bodies. A body that leaves the world is removed
// from every phantom of the world (and reported).
class Phantom;
Phantom* CreatePhantom(World* world, uint32_t filter, bool useWorldFilter, PhantomListener* listener);
// Quietly forgets the overlaps; safe after its world was destroyed.
void DestroyPhantom(Phantom* phantom);
void SetPhantomAabb(Phantom* phantom, Vec3 min, Vec3 max);
void GetPhantomAabb(const Phantom* phantom, Vec3& min, Vec3& max);
World* GetPhantomWorld(const Phantom* phantom);
} // namespace kit
