#include "World/Glass.h"

#include "Physics/Events/PhysicsEvents.h"
#include "Physics/PhysicsWorld.h"
#include "Script/Script.h"
#include "System/VyxSystem.h"
#include "World/Meshes/WorldMesh.h"
#include "World/World.h"

float Glass::ActivationDelay = 1.0f;
float Glass::ActivationSpeed = 1.0f;
float Glass::NonColliderPerc = 3.0f;
float Glass::TimeToDelete = 30.0f;
float Glass::TimeToDeleteRnd = 10.0f;
float Glass::ExplosionRangeModifier = 0.6f;

namespace
{
void ReadTweak(const ScriptObject& table, char const* key, float& value)
{
    ScriptObject v = table[key];
    if (v.IsNumber())
        value = v.GetFloat();
}
} // namespace

Glass::Glass(WorldMesh* p) : pane(p)
{
    if (!GScript.Initialized())
        return;
    ScriptObject t = GScript.Globals()["Tweak"]["Glass"];
    ReadTweak(t, "ActivationDelay", ActivationDelay);
    ReadTweak(t, "ActivationSpeed", ActivationSpeed);
    float perc = NonColliderPerc * 10.0f;
    ReadTweak(t, "NonColliderPerc", perc);
    NonColliderPerc = perc * 0.1f;
    ReadTweak(t, "TimeToDelete", TimeToDelete);
    ReadTweak(t, "TimeToDeleteRnd", TimeToDeleteRnd);
    ReadTweak(t, "ExplosionRangeModifier", ExplosionRangeModifier);
}

Glass::~Glass() { ClearPieces(); }

void Glass::SetHit(const Vector& point, float v, const Vector& direction)
{
    hit = true;
    hitPoint = point;
    hitValue = v;
    hitDirection = direction;
}

void Glass::OnHit(PhysicsObject*, const Vector&, const Vector&) {}

void Glass::Break(const Vector& point, float, const Vector&)
{
    if (broken)
        return;
    World* w = pane ? pane->world : nullptr;
    if (!w && GEngine)
        w = GEngine->world;
    if (w && w->physicsWorld && staticMesh)
        w->physicsWorld->RemoveStaticMesh(staticMesh);
    if (pane)
    {
        pane->KillAllChildren(-1);
        if (pane->world)
            pane->world->RemoveEntity(pane);
    }
    broken = true;
    PhysicsEvents::Queue("BROKEN_GLASS", "%f,%f,%f,%d", double(point.x), double(point.y), double(point.z),
                         w ? w->FrameCounter : 0);
}

int Glass::ForgetPiece(WorldMesh* piece)
{
    for (int i = 0; i < pieces.count; ++i)
        if (pieces.data[i] == piece)
        {
            pieces.data[i] = nullptr;
            return i;
        }
    return pieces.count;
}

void Glass::ClearPieces()
{
    for (int i = 0; i < waitingPieces.count; ++i)
        delete waitingPieces.data[i];
    waitingPieces.Resize(0);
    for (int i = 0; i < timedPieces.count; ++i)
        delete timedPieces.data[i];
    timedPieces.Resize(0);
    cutNormals.Resize(0);
    cutPieces.Resize(0);
    if (!broken && !released)
        for (int i = 0; i < pieces.count; ++i)
            delete pieces.data[i];
    pieces.Resize(0);
    broken = false;
}
