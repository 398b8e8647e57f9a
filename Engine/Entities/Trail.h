#pragma once

#include <cstdint>
#include <vector>

#include "Core/Containers/DynamicArray.h"
#include "Core/Math/Vector.h"
#include "Core/Text/String.h"
#include "Entities/Entity.h"

class TrailEffect;
class Texture;

// A ribbon that follows a moving point and fades out along its length
// (entity kind 10). The followed point (its parent's position, one joint of
// a model, or one point per joint for a band between joints) is recorded
// into a ring of timestamped nodes; nodes older than the definition's life
// time are dropped; the live nodes are drawn as camera-facing triangle
// strips through the trail system's vertex ring in the world pass's
// translucent step (flag 0x40000000).
//
// Records: the save record (magic 0x5E85) and the demo full record carry
// the texture name, position, width scale, colour, clock, the ring's
// capacity, strand count, head and tail, the joints and points, and the
// live nodes. The readers refuse a strand count above MAX_BONES, a capacity
// below 1 or beyond what the bytes left can hold, a head or tail outside
// the ring, and numbers that are not finite; a refused record changes
// nothing after the entity's common part.
class Trail : public Entity
{
public:
    static constexpr int MAX_BONES = 16;
    static constexpr int BoneSlots = 2000;
    static constexpr uint16_t EntityMagic = 0x5E85;
    static constexpr uint32_t DrawFlag = 0x40000000u;

    explicit Trail(TrailEffect* effect);
    ~Trail() override = default;

    void Init(int capacity, int entriesPerSlot);
    void Free();
    // Follows the entity: one strand per joint name of a model (false, and
    // nothing attached, for more than MAX_BONES names), else its position.
    bool AttachToBones(Entity* entity, const DynamicArray<String>& names);
    void SetTexture(const String& name);
    void SetTexture(Texture* t) { texture = t; }
    void SetScale(float s) override { widthScale = s; }
    void UpdateTransform(bool notifyWorld) override;
    void Tick(float dt) override;
    void Draw(RenderDevice* device, int flags) override;
    // The ribbon state of the plain trail material: the trail system's
    // vertex stream, the shaders of the first pass of "def_emufvf_trails",
    // vertex constants 0-3 the transposed device world matrix times the
    // active view's view-projection, pixel constant 0 the colour (red,
    // green, blue, alpha, each byte / 255). Nothing without a device, a
    // trail system or an active view.
    void SetState(RenderDevice* device);

    bool LoadEntity(GFile* file) override;
    bool SaveEntity(GFile* file) override;
    // The change record: the entity's, with bit 0x1000 and the strand
    // count after its fields while the count differs from the last one
    // sent (after a full record, always). A read count above MAX_BONES is
    // refused; one that changes the ring's layout starts the ring anew.
    bool DemoCalcSize(int& size, uint32_t& mask) override;
    bool DemoReadEntity(GFile* file) override;
    bool DemoWriteEntity(GFile* file) override;
    bool DemoReadFull(GFile* file) override;
    bool DemoWriteFull(GFile* file) override;
    // The trail's part of the full demo record (after the entity's).
    bool DemoWriteFields(GFile* file);

    int LiveNodes() const { return capacity > 0 ? (head - tail + capacity) % capacity : 0; }
    int Entries() const { return strandCount > 2 ? strandCount : 2; }
    const Vector& NodePoint(int slot, int strand = 0) const { return nodes[size_t(slot) * size_t(Entries()) + size_t(strand)]; }
    float Width() const;

    int32_t capacity = 1;
    std::vector<Vector> nodes;
    std::vector<float> nodeTimes;
    float widthScale = 1.0f;
    int32_t head = 0;
    int32_t tail = 0;
    int32_t boneIndices[MAX_BONES] = {};
    Vector currentPoints[MAX_BONES] = {};
    Vector lastNodePoints[MAX_BONES] = {};
    int32_t strandCount = 1;
    int32_t lastSentStrandCount = 1; // the writer leaves it; a full record sets it apart
    uint32_t color = 0xFFFFFFFFu;
    TrailEffect* effect = nullptr;
    String textureName;
    Texture* texture = nullptr;
    float clock = 0.0f;
    uint8_t spareFlag = 0;

    // The draws of the last Draw: the vertex count of each strip.
    DynamicArray<int32_t> lastDraws;

protected:
    void AddNode();
    void CutTail();

private:
    bool WriteFields(GFile* file);
    bool ReadFields(GFile* file);
};
