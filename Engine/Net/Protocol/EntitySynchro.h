#pragma once

// Entity synchronisers: one per network-synchronised world mesh (kind 1)
// or model (kind 4), under the entity's network number. The server writes
// create and update records of its entity into downstream frames and world
// snapshots; a client reads them, making or finding the entity.
//
// Record key: varint (number + 1) * 4 + kind code (0 mesh, 1 model).
//
// Mesh create:  key, i16 active mesh index, string resource, string name,
//               f32 scale, u32 flags, byte body kind, world position
//               (codec; three f32 for body kind 3), world rotation (codec),
//               byte 1 + string synchro text | byte 0, the body.
// Model create: key, string resource, string name, f32 mesh scale, u32
//               flags, byte body kind, local position, local rotation, byte
//               animation flag, synchro text as above, the animation block
//               when the flag is 1, the body.
// Update:       key, update-flags byte (0x02 body removed, 0x10 position,
//               0x20 rotation), then the flagged values. An unchanged
//               entity writes nothing at all.
//
// Body kinds on the wire: 0 none, 1 rigid, 2 pawn, 3 missile. This build
// writes rigid bodies (properties through the peer's dictionary, see
// BodyProperties.h, then the velocities; updates carry a rigid delta),
// pawns (the pawn record and input block of PawnRecord.h; updates carry the
// full pawn delta for the client's own player, flag 0x08, and the short one
// with yaw, pitch and, for models, the buttons for other pawns, flag 0x04)
// and missiles (the missile state of its controller, see
// WriteMissileBody; no updates after the creation: each peer flies its own,
// a client first catching up by the physics steps it ran since the action
// the frame answers).

#include <cstdint>
#include <memory>

#include "Core/Math/Quaternion.h"
#include "Core/Math/Vector.h"
#include "Core/Text/String.h"
#include "Net/Protocol/PawnRecord.h"

class Entity;
class NetworkDevice2;
class NetworkPeer2;
class UdpMessage;
struct ActionFrame;

// The state of one synchronised entity as one frame described it.
struct EntityNetState
{
    uint8_t bodyKind = 0;
    Vector position{0, 0, 0};
    Quaternion rotation{1, 0, 0, 0};
    Vector linearVelocity{0, 0, 0};
    Vector angularVelocity{0, 0, 0};
    uint8_t collisionGroup = 7;
    uint8_t gravity = 1;
    uint32_t entityNumber = 0;
    PawnNetRecord pawn; // body kind 2
};

// A state the server shares between the snapshots of every client it
// describes the entity to (an entity without a body, as it stood when the
// state was made): never changed once made. Its synchroniser owns it while
// it is the entity's state now, and may take holds for snapshots without
// counting them here (it adds them up when it lets the state go); the
// state is freed once its synchroniser let it go and no snapshot holds it.
struct SharedNetState
{
    EntityNetState state;
    int32_t holders = 0; // the snapshots' holds counted here, less their releases
    bool owned = true;
    void Release()
    {
        if (--holders == 0 && !owned)
            delete this;
    }
    // The shared state a snapshot's entry points into.
    static SharedNetState* Of(const EntityNetState* s)
    {
        return reinterpret_cast<SharedNetState*>(const_cast<EntityNetState*>(s));
    }
    // The synchroniser lets it go, with the holds it took.
    void Disown(int32_t holds)
    {
        holders += holds;
        owned = false;
        if (holders == 0)
            delete this;
    }
};

// True when a name received from the network may name a resource: a
// relative name inside the data tree (no "..", no absolute path, no drive,
// no control characters), at most 255 characters. Empty names pass.
bool WireNameAcceptable(const String& name);

class EntitySynchro
{
public:
    EntitySynchro(uint32_t number, NetworkDevice2* device, Entity* entity);
    virtual ~EntitySynchro();
    EntitySynchro(const EntitySynchro&) = delete;
    EntitySynchro& operator=(const EntitySynchro&) = delete;

    virtual void WriteCreate(UdpMessage* m, NetworkPeer2* peer, ActionFrame* frame) = 0;
    // False (and the message as it was) when nothing changed; the new state
    // is linked into the frame's snapshot either way.
    virtual bool WriteUpdate(UdpMessage* m, NetworkPeer2* peer, ActionFrame* frame, const EntityNetState* base) = 0;
    // False refuses the datagram.
    virtual bool ReadCreate(UdpMessage* m, NetworkPeer2* peer, ActionFrame* frame) = 0;
    virtual bool ReadUpdate(UdpMessage* m, NetworkPeer2* peer, ActionFrame* frame, ActionFrame* base) = 0;
    void HandleDelete();
    virtual bool IsModelKind() const = 0;

    uint32_t Key() const { return (number + 1) * 4 + (IsModelKind() ? 1u : 0u); }
    // The shared state stands for the entity in that still world (0: none).
    bool SharedFor(uint32_t still) const
    {
        return shared && still != 0 && sharedStill == still && sharedOf == entity;
    }
    SharedNetState* SharedIn(uint32_t still) const { return SharedFor(still) ? shared : nullptr; }
    // The update record last written from the shared state against that
    // base in that still world (where SharedIn gave the shared state): its
    // bytes, with length 0 for an entity unchanged since that base; null when
    // none was written against it there.
    const uint8_t* SharedUpdateAgainst(uint32_t still, const EntityNetState* base, int& length) const
    {
        if (sharedUpdateStill != still || sharedUpdateBase != base)
            return nullptr;
        length = sharedUpdateLength;
        return sharedUpdateBytes;
    }
    // A hold on the shared state for a snapshot, counted here (and handed
    // to the state now and then, so that neither count runs over).
    void HoldShared()
    {
        if (++sharedHolds == (1 << 20))
        {
            shared->holders += sharedHolds;
            sharedHolds = 0;
        }
    }

    uint32_t number;
    bool pending = false;
    uint32_t stamp = 0; // the frame writer's mark of the base's members
    NetworkDevice2* device;
    Entity* entity;

    // The longest catch-up a client's missile takes on its creation.
    static constexpr int kMaxCatchUpMs = 5000;

    // 3 for a missile, 2 for a pawn, 1 for another body, 0 without one.
    static uint8_t BodyKindOf(const Entity* entity);

protected:
    // The shared part of both update writers and readers: the body, or the
    // transform (meshes: world, models: local) of an entity without one.
    bool WriteUpdateRecord(UdpMessage* m, NetworkPeer2* peer, ActionFrame* frame, const EntityNetState* base,
                           const Vector& position, const Quaternion& rotation, int keyStart);
    bool ReadUpdateRecord(UdpMessage* m, NetworkPeer2* peer, ActionFrame* frame, ActionFrame* base);
    void WriteRigidBody(UdpMessage* m, NetworkPeer2* peer, EntityNetState* s, bool full);
    bool ReadRigidBody(UdpMessage* m, NetworkPeer2* peer, EntityNetState* s, bool skip, bool full);
    bool ReadBody(UdpMessage* m, NetworkPeer2* peer, EntityNetState* s, uint8_t kind, bool existing,
                  ActionFrame* frame);
    void WriteMissileBody(UdpMessage* m, NetworkPeer2* peer, EntityNetState* s, bool full);
    // Refuses (false) a position not finite or beyond the world's reach,
    // tuning values out of range, a spin not finite; skip only consumes.
    bool ReadMissileBody(UdpMessage* m, NetworkPeer2* peer, EntityNetState* s, bool skip, bool full);
    void WritePawnBody(UdpMessage* m, EntityNetState* s);
    // The record and input block; skip only consumes them. A pawn body is
    // made first unless the entity has one.
    bool ReadPawnBody(UdpMessage* m, EntityNetState* s, ActionFrame* frame, bool skip);
    bool WritePawnUpdate(UdpMessage* m, NetworkPeer2* peer, ActionFrame* frame, const EntityNetState* base,
                         EntityNetState* s, uint8_t& flags);
    bool ReadPawnUpdate(UdpMessage* m, NetworkPeer2* peer, ActionFrame* frame, const EntityNetState* old,
                        EntityNetState* s, uint8_t flags);
    // After the header of a create record: the synchro text and, for a new
    // entity, its event.
    bool ReadSynchroText(UdpMessage* m, NetworkPeer2* peer, String& text);
    // A new state in the frame's snapshot; for a frame without one, a state
    // of the synchroniser's own that the next such record reuses.
    EntityNetState* NewState(ActionFrame* frame);

    // The update of an entity without a body against a base without one,
    // through the shared state: the record WriteUpdateRecord writes for it,
    // and the shared state linked into the frame's snapshot. A base that is
    // that very state is unchanged at once.
    bool CanShare(const ActionFrame* frame, const EntityNetState* base) const;
    void RenewShared(const Vector& position, const Quaternion& rotation);
    bool WriteSharedUpdate(UdpMessage* m, ActionFrame* frame, const EntityNetState* base);
    // The entity's state now (null until made), the entity it was made
    // for, and the still world it was made or found unchanged in.
    SharedNetState* shared = nullptr;
    const Entity* sharedOf = nullptr;
    uint32_t sharedStill = 0;
    int32_t sharedHolds = 0;
    // The update record last written from the shared state against a base,
    // in the still world it was written in (0: none): within that world
    // every client with that base is sent these same bytes. A new shared
    // state forgets it.
    uint32_t sharedUpdateStill = 0;
    const EntityNetState* sharedUpdateBase = nullptr;
    uint8_t sharedUpdateLength = 0;
    // Key (at most 5 bytes), flags, position (8), rotation (6).
    uint8_t sharedUpdateBytes[20];

private:
    std::unique_ptr<EntityNetState> unkept;
};

class MeshSynchro : public EntitySynchro
{
public:
    MeshSynchro(uint32_t number, NetworkDevice2* device, Entity* entity);
    void WriteCreate(UdpMessage* m, NetworkPeer2* peer, ActionFrame* frame) override;
    bool WriteUpdate(UdpMessage* m, NetworkPeer2* peer, ActionFrame* frame, const EntityNetState* base) override;
    bool ReadCreate(UdpMessage* m, NetworkPeer2* peer, ActionFrame* frame) override;
    bool ReadUpdate(UdpMessage* m, NetworkPeer2* peer, ActionFrame* frame, ActionFrame* base) override;
    bool IsModelKind() const override { return false; }

    int16_t activeMeshIndex = -1;

private:
    // The entity's world rotation, worked out again only when the rotating
    // part of its world matrix changed: every client's frame asks for it.
    Quaternion WorldRotation();
    const Entity* rotationOf = nullptr;
    float rotationBasis[13] = {};
    Quaternion rotation{1, 0, 0, 0};
    // The world matrix the shared state was made from.
    float sharedMatrix[16] = {};
};

class ModelSynchro : public EntitySynchro
{
public:
    ModelSynchro(uint32_t number, NetworkDevice2* device, Entity* entity);
    void WriteCreate(UdpMessage* m, NetworkPeer2* peer, ActionFrame* frame) override;
    bool WriteUpdate(UdpMessage* m, NetworkPeer2* peer, ActionFrame* frame, const EntityNetState* base) override;
    bool ReadCreate(UdpMessage* m, NetworkPeer2* peer, ActionFrame* frame) override;
    bool ReadUpdate(UdpMessage* m, NetworkPeer2* peer, ActionFrame* frame, ActionFrame* base) override;
    bool IsModelKind() const override { return true; }

    uint8_t animationFlag = 0;

private:
    void WriteAnimationBlock(UdpMessage* m, NetworkPeer2* peer);
    // apply: load and activate on the model; otherwise only consume.
    bool ReadAnimationBlock(UdpMessage* m, NetworkPeer2* peer, bool apply);
};
