#pragma once

#include <cstdint>

#include "Core/Containers/DynamicArray.h"
#include "Core/Math/Vector.h"

class GFile;
class PhysicsObject;
class World;
class WorldMesh;

// One breakable pane of the level: a world mesh whose static body goes when
// it breaks, and the pieces it breaks into. The physics records hits on it
// (SetHit) and breaks it (Break); the world keeps the panes in its glass
// list, breaks the panes hit during a step (World::TickGlasses) and builds
// their pieces (World::BuildGlasses). The pieces are copies of the pane cut
// apart by a list of planes; a broken pane's pieces fall as bodies of their
// own and belong to the world from then on. The cut list and the pieces of
// a pane come with its save record.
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

    static constexpr uint16_t RecordMagic = 0x5E70;
    // Cut lists longer than this are refused.
    static constexpr int32_t MaxCuts = 64;
    // Random planes tried for a cut whose plane misses its piece.
    static constexpr int MaxCutRetries = 32;

    explicit Glass(WorldMesh* pane);
    ~Glass();
    Glass(const Glass&) = delete;
    Glass& operator=(const Glass&) = delete;

    void SetHit(const Vector& point, float value, const Vector& direction);
    void OnHit(PhysicsObject* object, const Vector& point, const Vector& direction);
    // Once: the pane's static body leaves the physics, its children die, it
    // leaves the world and "BROKEN_GLASS" is queued; then its pieces fall
    // (ScatterPieces).
    void Break(const Vector& point, float value, const Vector& direction);
    // Puts every piece that is not in the world into it as a falling body
    // (pushed away from the point along the direction), with a lifetime of
    // TimeToDelete plus up to TimeToDeleteRnd seconds. Pieces get no body
    // without a physics world, and a piece without a body goes at once.
    void ScatterPieces(const Vector& point, const Vector& direction);

    // Reads a cut list (int32 count, then per cut a normal and the index of
    // the piece it splits) and makes the pieces from the pane. False, with
    // the pane left without pieces, for a count outside 0 .. MaxCuts or past
    // the bytes left, a piece index that names no piece yet, a normal that
    // is not a number, or a piece no plane cuts. A plane that misses its
    // piece is replaced by planes across the pane drawn from a generator
    // seeded by the cut's number, so a cut list always gives the same
    // pieces.
    bool BuildPieces(GFile* file);
    // The pane record: state, cut list and each piece's entity record.
    bool Save(GFile* file);
    // False for a wrong magic or a record that does not fit this pane or
    // the bytes left; the pane is then whole again, without pieces, and in
    // the world.
    bool Load(GFile* file);
    // The index of the piece, now forgotten, or the piece count. A piece
    // calls it as it is deleted, whoever deletes it (its glassPane).
    int ForgetPiece(WorldMesh* piece);
    // Empties the lists. The pieces of a whole pane, and those of a broken
    // one that are not in the world, are deleted; a broken pane's pieces in
    // the world stay there, the world's from then on.
    void ClearPieces();
    // True when the mesh is one of the pieces.
    bool HoldsPiece(const WorldMesh* mesh) const;

    // Tuning values read from Tweak.Glass by every construction.
    static float ActivationDelay, ActivationSpeed, NonColliderPerc, TimeToDelete, TimeToDeleteRnd,
        ExplosionRangeModifier;

    WorldMesh* pane; // null once the level's mesh is deleted
    World* world = nullptr; // the pane's world when it was made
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

    // The pane whole and in the world again, without pieces (a failed load).
    void MakeWhole();

private:
    World* Owner() const;
};
