#pragma once

#include <cstdint>

#include "Core/Containers/DynamicArray.h"
#include "Core/Math/Vector.h"

class PhysicsObject;
class WorldMesh;

// One breakable pane of the level: a world mesh whose static body goes when
// it breaks, and the pieces it breaks into. The physics records hits on it
// (SetHit) and breaks it (Break); the world keeps the panes in its glass
// list. The cut list and the pieces of a pane come with its save record.
class Glass
{
public:
    struct TimedPiece
    {
        WorldMesh* piece;
        float time;
    };
    struct WaitingPiece
    {
        WorldMesh* piece;
        int32_t value;
    };

    explicit Glass(WorldMesh* pane);
    ~Glass();
    Glass(const Glass&) = delete;
    Glass& operator=(const Glass&) = delete;

    void SetHit(const Vector& point, float value, const Vector& direction);
    void OnHit(PhysicsObject* object, const Vector& point, const Vector& direction);
    // Once: the pane's static body leaves the physics, its children die, it
    // leaves the world and "BROKEN_GLASS" is queued.
    void Break(const Vector& point, float value, const Vector& direction);
    // The index of the piece, now forgotten, or the piece count.
    int ForgetPiece(WorldMesh* piece);
    void ClearPieces();

    // Tuning values read from Tweak.Glass by every construction.
    static float ActivationDelay, ActivationSpeed, NonColliderPerc, TimeToDelete, TimeToDeleteRnd,
        ExplosionRangeModifier;

    WorldMesh* pane;
    void* staticMesh = nullptr;
    bool broken = false;
    bool released = false;
    float value = 0.0f;
    DynamicArray<TimedPiece*> timedPieces;
    bool hit = false;
    Vector hitPoint{0, 0, 0};
    float hitValue = 0.0f;
    Vector hitDirection{0, 0, 0};
    DynamicArray<WaitingPiece*> waitingPieces;
    DynamicArray<Vector> cutNormals;
    DynamicArray<int32_t> cutPieces;
    DynamicArray<WorldMesh*> pieces;
};
