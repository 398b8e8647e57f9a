#pragma once

// Frames of the spectator relay: a snapshot of the world's dynamic entities,
// one record an entity, sorted by entity id, highest first. A frame travels
// as a full snapshot or as a delta against the frame before it, where each
// entity is removed (0), unchanged (1), new (2, full record) or changed (3,
// the changed fields).

#include <cstdint>
#include <memory>
#include <vector>

#include "Core/Math/Quaternion.h"
#include "Core/Math/Vector.h"
#include "Core/Text/String.h"

class Entity;
class UdpMessage;
class World;

// The identity copies of a record share.
struct IWTVEntityName
{
    uint32_t id = 0;
    String resourceName{""};
    String name{""};
};

// Change bits of the base fields.
enum RecordBits : uint32_t
{
    RecordFlags = 0x1,
    RecordPosition = 0x2,
    RecordRotation = 0x4,
    RecordScale = 0x8,
    RecordDemonic = 0x10,
    RecordTimeToDie = 0x20,
    RecordAux = 0x40,
    RecordRenderPass = 0x80,
    RecordParentId = 0x200,
    RecordParentJoint = 0x400,
    RecordFollowsParent = 0x800,
};

class IWTVRecord
{
public:
    IWTVRecord() : identity(std::make_shared<IWTVEntityName>()) {}
    virtual ~IWTVRecord() = default;
    uint32_t GetKind() const { return kind; }
    uint32_t Id() const { return identity->id; }
    // The class's record of one entity kind; null for kinds without one.
    static std::unique_ptr<IWTVRecord> ForKind(uint32_t kind);
    // The kinds this class reads.
    virtual bool Accepts(uint32_t k) const { return k == 0 || k == 1 || k == 6; }

    virtual void WriteFull(UdpMessage* m) const;
    // The change flags against the older record and the changed fields; 0
    // (nothing written) when nothing changed.
    virtual uint32_t WriteDelta(UdpMessage* m, const IWTVRecord& older) const;
    // A clone with a delta read into it; null when the delta is invalid.
    virtual std::unique_ptr<IWTVRecord> ApplyDelta(UdpMessage* m) const;
    virtual std::unique_ptr<IWTVRecord> Clone() const = 0;
    virtual void FromEntity(Entity* e);
    // False when the message is invalid.
    virtual bool ReadFull(UdpMessage* m);
    virtual uint32_t Compare(const IWTVRecord& other) const;
    // About the bytes this record holds (its object and the texts of its
    // own; the shared identity is not counted).
    virtual size_t Footprint() const { return sizeof(IWTVRecord) + sizeof(void*); }

    uint32_t kind = 0;
    std::shared_ptr<IWTVEntityName> identity;
    uint32_t flags = 0;
    Vector position{0, 0, 0};
    Quaternion rotation{1, 0, 0, 0};
    float scale = 1.0f;
    bool demonic = false;
    float timeToDie = -1.0f;
    float aux = 0.0f;
    uint32_t renderPass = 0;
    uint32_t parentId = 0;
    int8_t parentJoint = -1;
    bool followsParent = true;

protected:
    virtual void WriteFields(UdpMessage* m, uint32_t bits) const;
    virtual void ReadFields(UdpMessage* m, uint32_t bits);
};

class IWTVBaseRecord : public IWTVRecord
{
public:
    std::unique_ptr<IWTVRecord> Clone() const override { return std::make_unique<IWTVBaseRecord>(*this); }
};

class IWTVTrailRecord : public IWTVRecord
{
public:
    bool Accepts(uint32_t k) const override { return k == 10; }
    std::unique_ptr<IWTVRecord> Clone() const override { return std::make_unique<IWTVTrailRecord>(*this); }
};

class IWTVModelRecord : public IWTVRecord
{
public:
    bool Accepts(uint32_t k) const override { return k == 4; }
    std::unique_ptr<IWTVRecord> Clone() const override { return std::make_unique<IWTVModelRecord>(*this); }
    size_t Footprint() const override { return sizeof(IWTVModelRecord) + sizeof(void*) + size_t(materialName.Len()); }
    void FromEntity(Entity* e) override;
    uint32_t Compare(const IWTVRecord& other) const override;

    // Has no source in the entity: a constant, so an unchanged model stays
    // unchanged.
    float firstWord = 0.0f;
    String materialName{""};
    bool castsShadow = false;

protected:
    void WriteFields(UdpMessage* m, uint32_t bits) const override;
    void ReadFields(UdpMessage* m, uint32_t bits) override;
};

// Lights: the light block after the base fields.
class IWTVLightRecord : public IWTVRecord
{
public:
    bool Accepts(uint32_t k) const override { return k == 2; }
    std::unique_ptr<IWTVRecord> Clone() const override { return std::make_unique<IWTVLightRecord>(*this); }
    size_t Footprint() const override { return sizeof(IWTVLightRecord) + sizeof(void*) + size_t(projectorTexture.Len()); }
    void FromEntity(Entity* e) override;
    uint32_t Compare(const IWTVRecord& other) const override;

    uint32_t lightType = 0;
    uint32_t color = 0;
    float intensity = 0.0f;
    Vector direction{0, 0, 0};
    float coneAngle = 0.0f;
    float innerConeAngle = 0.0f;
    float radius = 0.0f;
    float falloffStart = 0.0f;
    String projectorTexture{""};

protected:
    void WriteFields(UdpMessage* m, uint32_t bits) const override;
    void ReadFields(UdpMessage* m, uint32_t bits) override;
};

// One emitter of a particle effect as a record carries it.
struct IWTVEmitterState
{
    String name{""};
    Quaternion rotation{1, 0, 0, 0};
    Vector editorPosition{0, 0, 0};
    Vector position{0, 0, 0};
    // Bit 0 active, 1 kept by its owner, 2 evolving, 3 immortal, 4 stopping.
    uint8_t state = 0;
    Vector definitionPosition{0, 0, 0};
    Vector definitionAngles{0, 0, 0};
    // The raw bits of the placement's scale.
    uint32_t trailing = 0;

    // The change bits against another state (0x1 name ... 0x80 trailing).
    uint8_t Compare(const IWTVEmitterState& o) const;
    void Write(UdpMessage* m, uint8_t parts) const;
    void Read(UdpMessage* m, uint8_t parts);
};

class IWTVParticleRecord : public IWTVRecord
{
public:
    static constexpr uint32_t kMaxEmitters = 16;
    bool Accepts(uint32_t k) const override { return k == 3; }
    std::unique_ptr<IWTVRecord> Clone() const override { return std::make_unique<IWTVParticleRecord>(*this); }
    size_t Footprint() const override;
    void FromEntity(Entity* e) override;
    // Invalid with more than 16 emitters.
    bool ReadFull(UdpMessage* m) override;
    uint32_t Compare(const IWTVRecord& other) const override;
    // A delta carries each emitter as its change byte and changed parts,
    // against the emitter at the same index of the older record.
    uint32_t WriteDelta(UdpMessage* m, const IWTVRecord& older) const override;
    std::unique_ptr<IWTVRecord> ApplyDelta(UdpMessage* m) const override;

    Vector parentOffset{0, 0, 0};
    bool hasRotationOffset = false;
    Quaternion rotationOffset{1, 0, 0, 0};
    Vector secondOffset{0, 0, 0};
    bool active = true;
    bool immortal = false;
    std::vector<IWTVEmitterState> emitters;

protected:
    void WriteFields(UdpMessage* m, uint32_t bits) const override;
    void ReadFields(UdpMessage* m, uint32_t bits) override;

private:
    // older: the states a delta is written or read against (null: the full
    // form). False when the count is above 16.
    void WriteEffect(UdpMessage* m, uint32_t bits, const std::vector<IWTVEmitterState>* older) const;
    bool ReadEffect(UdpMessage* m, uint32_t bits, bool delta);
    bool refused = false;
};

class IWTVBillboardRecord : public IWTVRecord
{
public:
    bool Accepts(uint32_t k) const override { return k == 8; }
    std::unique_ptr<IWTVRecord> Clone() const override { return std::make_unique<IWTVBillboardRecord>(*this); }
    size_t Footprint() const override { return sizeof(IWTVBillboardRecord) + sizeof(void*) + size_t(textureName.Len()); }
    void FromEntity(Entity* e) override;
    uint32_t Compare(const IWTVRecord& other) const override;

    uint32_t billboardFlags = 0;
    uint32_t coronaMode = 0;
    String textureName{""};
    uint32_t spriteColor = 0;
    // Fade time, fade in, fade out, alpha, largest alpha, camera distance,
    // far and near distance, far and near size, largest distance, trace end
    // offset.
    float values[12] = {};
    bool fadeState = false;
    bool stateOne = false;
    float trailing[2] = {};

protected:
    void WriteFields(UdpMessage* m, uint32_t bits) const override;
    void ReadFields(UdpMessage* m, uint32_t bits) override;
};

// What a frame's header says besides the map.
struct IWTVHeader
{
    String mapName{""};
    Vector cameraRotation{0, 0, 0};
    Vector cameraPosition{0, 0, 0};
    float fov = 0.0f;
    bool ghosts = false, demon = false, superDemon = false;
    float warp = 0.0f;
};

class IWTVFrame
{
public:
    uint32_t time = 0;
    uint32_t number = 0;
    IWTVFrame* next = nullptr;
    std::unique_ptr<UdpMessage> message;
    // The message framed for a stream, made once for every spectator
    // (shared: std::shared_ptr<const std::vector<uint8_t>>).
    std::shared_ptr<const std::vector<uint8_t>> framed;
    std::vector<std::unique_ptr<IWTVRecord>> records;
    // The time from the frame it was read after (0 for the first one read,
    // or one not read).
    uint32_t step = 0;
    // Set by whoever keeps the frame in a list, for its bound (Footprint).
    size_t footprint = 0;
    // The map this frame shows: full snapshots always name it.
    String mapName{""};
    // The header's map flag: whether this frame's own message names the map.
    bool mapChanged = false;

    IWTVFrame();
    ~IWTVFrame();
    IWTVFrame(const IWTVFrame&) = delete;
    IWTVFrame& operator=(const IWTVFrame&) = delete;

    // The world's dynamic entities: world meshes not of the level's package
    // and not glass, lights, effects, billboards, trails, models but the
    // "player_box", decals but the "shadow"; sorted. Entities whose drawing
    // is off are left out, except the models of a hosted game. A game that
    // is not hosted takes only what the active view drew in its current
    // frame, and the view's camera.
    void Capture(World* world, bool hostedGame = false);
    void Sort();
    // The message of this frame: a delta against the base, or a full
    // snapshot without one. Null when the frame does not fit a message.
    std::unique_ptr<UdpMessage> BuildMessage(const IWTVFrame* base) const;
    // Rebuilds the frame from a message (kept by the frame, rewound); false
    // when it is invalid (the records read so far stay).
    // A full snapshot carries no time of its own: read after a base it is
    // placed the base's step on for each frame number it is past the base
    // (a frame past a first one that had no step, 1 ms), so the frames read
    // after it keep their times.
    bool ReadMessage(std::unique_ptr<UdpMessage> m, const IWTVFrame* base);
    // About the bytes the frame holds: its message, its framed copy, its
    // records.
    size_t Footprint() const;
    // The header: what capture took (world effects; the camera of a game
    // that is not hosted, a hosted game's is zero) or what a message said (its map name only
    // when the map flag was set). Messages are built with its camera and
    // effects.
    IWTVHeader header;
};
