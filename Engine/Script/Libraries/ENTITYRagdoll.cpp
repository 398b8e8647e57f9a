// ENTITY functions of a model's ragdoll: its collision reports, whether
// line traces see it, and removing and rebuilding it. They do nothing for a
// bad handle, an entity that is no model or a model without a ragdoll.
#include "Script/Libraries/Libraries.h"
#include "Script/Libraries/PhysicsGlue.h"
#include "Script/Script.h"

#include <cmath>

#include "Entities/Entity.h"
#include "Entities/Models/Model.h"
#include "Physics/PhysicsObject.h"
#include "Physics/Ragdoll.h"

using namespace PhysicsGlue;

namespace
{
// The kind is checked before the static_cast, which verifies nothing itself. Whatever fails the
// check comes back as null, so callers need a single test.
Model* ModelArg(Script& s)
{
    Entity* e = EntityOf(s, 1);
    return e && e->Kind == EntityKindModel ? static_cast<Model*>(e) : nullptr;
}

// Null covers both no model and a model without a ragdoll. Callers cannot tell the two apart.
Ragdoll* RagdollArg(Script& s)
{
    Model* m = ModelArg(s);
    return m ? m->GetRagdoll() : nullptr;
}

int EnableCollisionsToRagdoll(lua_State* L)
{
    Script s(L, 0);
    // A missing joint becomes -1, and the number reaches the ragdoll as given.
    const int joint = s.GetInt(2, -1);
    const float interval = s.GetFloat(3, 0.4f), minSpeed = s.GetFloat(4, 1.0f);
    // A NaN or infinity in either number drops the whole call, so the ragdoll keeps the settings
    // it had. The last value is fixed at 0 and scripts cannot set it.
    if (Ragdoll* r = RagdollArg(s); r && std::isfinite(interval) && std::isfinite(minSpeed))
        r->Joint_SetCollisionCallbacks(joint, interval, minSpeed, 0.0f);
    return 0;
}

int DisableCollisionsToRagdoll(lua_State* L)
{
    Script s(L, 0);
    const int joint = s.GetInt(2, -1);
    if (Ragdoll* r = RagdollArg(s))
        r->Joint_DisableCollisionCallbacks(joint);
    return 0;
}

// The body and the ragdoll both leave (or join) what line traces see.
void TraceSwitch(lua_State* L, bool on)
{
    Script s(L, 0);
    // The body is looked up apart from the ragdoll, so an entity that is no model still has its
    // body switched.
    if (PhysicsObject* po = ObjectOf(s, 1))
        po->EnableLineTraceCollision(on);
    if (Ragdoll* r = RagdollArg(s))
        r->EnableLineTraceCollision(on);
}

int RemoveFromIntersectionSolver(lua_State* L)
{
    TraceSwitch(L, false);
    return 0;
}

int AddToIntersectionSolver(lua_State* L)
{
    TraceSwitch(L, true);
    return 0;
}

// Leaves the entity's body as it was, unlike RemoveFromIntersectionSolver.
int RemoveRagdollFromIntersectionSolver(lua_State* L)
{
    Script s(L, 0);
    if (Ragdoll* r = RagdollArg(s))
        r->EnableLineTraceCollision(false);
    return 0;
}

// Restores the ragdoll half only: a body taken out by RemoveFromIntersectionSolver stays out until
// AddToIntersectionSolver.
int AddRagdollToIntersectionSolver(lua_State* L)
{
    Script s(L, 0);
    if (Ragdoll* r = RagdollArg(s))
        r->EnableLineTraceCollision(true);
    return 0;
}

int RemoveRagdoll(lua_State* L)
{
    Script s(L, 0);
    if (Model* m = ModelArg(s))
        m->RemoveRagdoll();
    return 0;
}

int RecreateRagdollIfNone(lua_State* L)
{
    Script s(L, 0);
    // Asks for the model, not the ragdoll: RagdollArg gives null in just the case where there is
    // one to build.
    if (Model* m = ModelArg(s))
        m->CreateRagdollIfNone();
    return 0;
}

// The null pair marks the end, since the array carries no length; new entries go before it.
luaL_Reg const kENTITYRagdoll[] = {
    {"EnableCollisionsToRagdoll", EnableCollisionsToRagdoll},
    {"DisableCollisionsToRagdoll", DisableCollisionsToRagdoll},
    {"RemoveFromIntersectionSolver", RemoveFromIntersectionSolver},
    {"AddToIntersectionSolver", AddToIntersectionSolver},
    {"RemoveRagdollFromIntersectionSolver", RemoveRagdollFromIntersectionSolver},
    {"AddRagdollToIntersectionSolver", AddRagdollToIntersectionSolver},
    {"RemoveRagdoll", RemoveRagdoll},
    {"RecreateRagdollIfNone", RecreateRagdollIfNone},
    {nullptr, nullptr},
};
} // namespace

luaL_Reg const* GetENTITYRagdollLibrary() { return kENTITYRagdoll; }
