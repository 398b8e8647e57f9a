/*
 * Records the path of one or more moving points in a ring of timestamped nodes and draws it as
 * triangle strips. UpdateTransform refreshes currentPoints from the parent; Tick advances the
 * clock, lets AddNode store those points and lets CutTail drop old nodes and rebuild the bounds;
 * Draw walks the ring from tail to head. Below two strands a slot holds a point and its direction,
 * otherwise one point per strand, so strandCount and the size of nodes must agree. The save and
 * demo records share WriteFields and ReadFields, which copy the live part of the ring.
 */
#include "Entities/Trail.h"

#include <cmath>
#include <cstdio>
#include <cstring>

#include "Core/Files/GFile.h"
#include "Core/Geometry/Vertex.h"
#include "Core/Files/GFileManager.h"
#include "Core/System/Refusals.h"
#include "Entities/Environment.h"
#include "Entities/Models/Model.h"
#include "Entities/RecordIO.h"
#include "Render/Device/GraphicsDevice.h"
#include "Render/Device/RenderDevice.h"
#include "Render/Materials/Material.h"
#include "Render/Materials/MaterialSystem.h"
#include "Render/Materials/Texture.h"
#include "Render/Particles/TrailSystem.h"
#include "Render/Scene/View.h"
#include "System/VyxSystem.h"
#include "World/World.h"

namespace
{
bool Finite(const Vector& v) { return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z); }

// Matrices here keep the translation in row 3.
Vector Translation(const Matrix& m) { return Vector(m.m[3][0], m.m[3][1], m.m[3][2]); }

// Clears the translation, so that transforming an offset turns it without moving it to the
// parent's place a second time.
Matrix RotationPart(Matrix m)
{
    m.m[3][0] = m.m[3][1] = m.m[3][2] = 0;
    return m;
}

// Refuses null, a leading slash or backslash, a colon, and ".." anywhere in the name, since the
// name is appended to a folder when the texture is created.
bool SafeTextureName(const String& name)
{
    const char* s = name.AsChar();
    if (!s || s[0] == '/' || s[0] == '\\' || std::strchr(s, ':'))
        return false;
    return std::strstr(s, "..") == nullptr;
}

// Looked up on each use, and null until both the engine and its graphics device exist.
TrailSystem* Trails() { return GEngine && GEngine->graphics ? GEngine->graphics->trails : nullptr; }
} // namespace

// Width can be called here because effect and widthScale are set before the body runs. The first
// box is a cube reaching one width from the origin each way; CutTail replaces it.
Trail::Trail(TrailEffect* e) : Entity(EntityKindTrail), effect(e)
{
    RenderGroup = 4;
    const float w = Width();
    LocalBox = BoundingBox(Vector(-w, -w, -w), Vector(w, w, w));
    WorldBox = LocalBox;
}

// Without a definition the base width is 0.1, so a widthScale of 2 gives 0.2.
float Trail::Width() const { return (effect ? effect->width : 0.1f) * widthScale; }

// Starts an empty ring. head is the slot to be written next and tail the oldest node; equal values
// mean empty, so one slot stays unused and 2000 slots hold at most 1999 nodes. entriesPerSlot must
// match what Entries() returns once strandCount is set.
void Trail::Init(int cap, int entriesPerSlot)
{
    Free();
    capacity = cap > 0 ? cap : 1;
    nodes.assign(size_t(capacity) * size_t(entriesPerSlot), Vector(0, 0, 0));
    nodeTimes.assign(size_t(capacity), 0.0f);
    head = tail = 0;
}

// Leaves capacity, head and tail as they are, which is why the methods that walk the ring test
// nodes.empty() first.
void Trail::Free()
{
    nodes.clear();
    nodes.shrink_to_fit();
    nodeTimes.clear();
    nodeTimes.shrink_to_fit();
}

bool Trail::AttachToBones(Entity* entity, const DynamicArray<String>& names)
{
    if (!entity)
        return false;
    // Tested before RegisterChild, so a refusal leaves the trail unattached, and before the loop
    // that fills the MAX_BONES entries of boneIndices.
    if (names.Size() > MAX_BONES)
    {
        GFileManager::LogFileError("ERROR: a trail follows at most %d joints; %d given, not attached\n", MAX_BONES,
                                   names.Size());
        return false;
    }
    entity->RegisterChild(this, true, -1);
    if (entity->Kind == EntityKindModel)
    {
        auto* model = static_cast<Model*>(entity);
        strandCount = names.Size();
        // At least two entries per slot, because a single strand stores a point and a direction.
        Init(BoneSlots, strandCount > 2 ? strandCount : 2);
        for (int i = 0; i < names.Size(); ++i)
        {
            boneIndices[i] = model->GetJointIndex(names[i].AsChar());
            // Overwritten on each pass, so parentJoint ends with the low byte of the last joint's
            // index.
            parentJoint = uint8_t(boneIndices[i]);
        }
    }
    else
    {
        // Zero strands makes UpdateTransform follow the entity's own position; a model given no
        // names ends up the same way.
        strandCount = 0;
        Init(BoneSlots, 2);
    }
    // Fills currentPoints now, so the next Tick does not record stale ones.
    UpdateTransform(false);
    return true;
}

// Without a material system just the name is kept. Otherwise the texture held so far is released
// before the new one replaces the pointer.
void Trail::SetTexture(const String& name)
{
    textureName = name;
    MaterialSystem* materials = GEngine && GEngine->graphics ? GEngine->graphics->materials : nullptr;
    if (!materials)
        return;
    if (texture)
        materials->ReleaseTexture(texture, false);
    texture = materials->CreateTexture((String("Trails/") + name).AsChar(), 0, 0, false);
}

// Turns the parent's pose into currentPoints and records nothing; AddNode does that on the next
// Tick. The offset in Position applies when one point is followed, while a band takes its joints'
// positions unchanged.
void Trail::UpdateTransform(bool notifyWorld)
{
    if (parent && followParent)
    {
        const Matrix& pw = parent->WorldMatrix;
        auto* model = parent->Kind == EntityKindModel ? static_cast<Model*>(parent) : nullptr;
        if (strandCount == 0)
        {
            Vector p = Translation(pw);
            if (Position.LengthSquared() != 0.0f)
                p = p + TransformCoord(Position, RotationPart(pw));
            // The offset turns with the parent: under a quarter turn, an offset along one axis
            // ends up along another, at the same distance.
            currentPoints[0] = p;
        }
        else if (strandCount == 1 && model)
        {
            const Matrix m = model->GetJointTransform(boneIndices[0]);
            Vector p = Translation(m);
            if (Position.LengthSquared() != 0.0f)
                p = p + TransformCoord(Position, RotationPart(m));
            currentPoints[0] = p;
        }
        else if (model)
        {
            for (int s = 0; s < strandCount && s < MAX_BONES; ++s)
                currentPoints[s] = Translation(model->GetJointTransform(boneIndices[s]));
        }
    }
    if (notifyWorld && world)
        world->UpdateEntity(this);
}

void Trail::Tick(float dt)
{
    // For a constLen definition the clock counts distance instead, advanced in AddNode, so
    // lifeTime then acts as a length. Without a definition the clock stands still.
    if (effect && !effect->constLen)
        clock += dt;
    // Adding comes before cutting, so the new node counts in the age test and in the rebuilt
    // bounds.
    AddNode();
    CutTail();
}

// Stores the current points if they have moved far enough. One point waits for half a width of
// travel; a band moves its newest node along until its first strand has gone a quarter width, then
// opens another slot.
void Trail::AddNode()
{
    // A ring of one slot cannot hold a node, since head would meet tail at once.
    if (nodes.empty() || capacity < 2)
        return;
    const float w = Width();
    const float d = (currentPoints[0] - lastNodePoints[0]).Length();
    const int entries = Entries();
    if (strandCount < 2)
    {
        // With a width of 0.1, a move below 0.05 records nothing.
        if (d < w * 0.5f)
            return;
        if (effect && effect->constLen)
            clock += d;
        lastNodePoints[0] = currentPoints[0];
        const Vector p = currentPoints[0];
        Vector dir(0, 0, 0);
        if (head != tail)
        {
            // Adding capacity keeps the index from going negative: head 0 in 2000 slots gives
            // 1999.
            const int prev = (head - 1 + capacity) % capacity;
            dir = p - nodes[size_t(prev) * size_t(entries)];
            // Too short to normalize, so the previous node's direction is used again. The first
            // node of an empty ring keeps a zero direction, and Draw gives it no width.
            if (dir.Length() < 1e-7f)
                dir = nodes[size_t(prev) * size_t(entries) + 1];
            dir.Normalize();
        }
        nodes[size_t(head) * size_t(entries)] = p;
        nodes[size_t(head) * size_t(entries) + 1] = dir;
        nodeTimes[size_t(head)] = clock;
        head = (head + 1) % capacity;
        // The ring is full, so the oldest node is given up; otherwise head equal to tail would
        // read as empty.
        if (head == tail)
            tail = (tail + 1) % capacity;
        LocalBox += p;
        WorldBox = LocalBox;
        return;
    }
    int slot = head;
    // Overwriting the newest node keeps the band's leading edge on the joints between recorded
    // steps. An empty ring has no such node and takes the other branch.
    if (d < w * 0.25f && head != tail)
        slot = (head - 1 + capacity) % capacity;
    else
    {
        if (effect && effect->constLen)
            clock += d;
        lastNodePoints[0] = currentPoints[0];
        head = (head + 1) % capacity;
        if (head == tail)
            tail = (tail + 1) % capacity;
    }
    for (int s = 0; s < strandCount; ++s)
    {
        nodes[size_t(slot) * size_t(entries) + size_t(s)] = currentPoints[s];
        LocalBox += currentPoints[s];
    }
    // An overwritten node gets the current time as well, so the leading edge does not age.
    nodeTimes[size_t(slot)] = clock;
    WorldBox = LocalBox;
}

// Moves tail past old nodes, rebuilds the bounds from what is left, and asks the world to delete a
// trail without a parent once at most one node remains.
void Trail::CutTail()
{
    if (nodes.empty() || capacity < 1)
        return;
    const float life = effect && effect->lifeTime > 0.0f ? effect->lifeTime : 1.0f;
    for (int i = tail; i != head; i = (i + 1) % capacity)
    {
        // tail stops on the newest expired node, not after it, so the strip still reaches the full
        // life time. With life 1, clock 5 and times 3.5, 3.8 and 4.2, tail ends at 3.8.
        if ((clock - nodeTimes[size_t(i)]) / life > 1.0f)
            tail = i;
        else
            break;
    }
    if (head != tail)
    {
        const int newest = (head - 1 + capacity) % capacity;
        // Drops that expired node when the gap is too long: times 3.0 and 5.5 with life 1 differ
        // by 2.5, above 2, so no stretched segment is drawn across the pause.
        if (nodeTimes[size_t(newest)] - nodeTimes[size_t(tail)] > 2.0f * life)
            tail = (tail + 1) % capacity;
    }
    BoundingBox box;
    box.Reset();
    const int entries = Entries();
    const int points = strandCount < 2 ? 1 : strandCount;
    for (int i = tail; i != head; i = (i + 1) % capacity)
        for (int s = 0; s < points; ++s)
            box += nodes[size_t(i) * size_t(entries) + size_t(s)];
    // A single strand is widened only in Draw, so its box needs half a width added on each side. A
    // band's points are its edges already. The comparison leaves out a box that no point has
    // entered.
    if (strandCount < 2 && box.min.x <= box.max.x)
    {
        const Vector half = Vector(1, 1, 1) * (Width() * 0.5f);
        box.min = box.min - half;
        box.max = box.max + half;
    }
    // Both boxes are equal because nodes hold world positions.
    WorldBox = LocalBox = box;
    if (LiveNodes() <= 1 && !parent && world)
        world->DeleteEntityDelayed(this);
}

void Trail::SetState(RenderDevice* device)
{
    TrailSystem* system = Trails();
    GraphicsDevice* g = GEngine ? GEngine->graphics : nullptr;
    View* view = g ? g->GetActiveView() : nullptr;
    if (!device || !system || !view)
        return;
    device->SetStreams(&system->ring.stream, 1, -1, 0);
    if (Material* m = g->materials ? g->materials->LookupMaterial("def_emufvf_trails") : nullptr; m && m->PassCount > 0)
    {
        device->SetShader(m->Passes[0].VertexShader, ShaderKindVertex);
        device->SetShader(m->Passes[0].PixelShader, ShaderKindPixel);
    }
    // Uses the device's current world matrix, whereas Draw uses the entity's own.
    const Matrix vc = (device->WorldMatrix * view->MainViewport.WorldToScreen).Transpose();
    device->SetVertexShaderConstantF(0, &vc.m[0][0], 4);
    // color is packed as alpha, red, green, blue from the top byte down: 0x80FF0000 becomes red 1,
    // green 0, blue 0 and alpha about 0.5.
    const float c[4] = {float((color >> 16) & 0xFF) / 255.0f, float((color >> 8) & 0xFF) / 255.0f,
                        float(color & 0xFF) / 255.0f, float(color >> 24) / 255.0f};
    device->SetPixelShaderConstantF(0, c, 1);
}

// Writes two vertices per live node for each strip, oldest node first. A strip needs two nodes, so
// with fewer nothing is drawn, and lastDraws stays cleared.
void Trail::Draw(RenderDevice* device, int flags)
{
    lastDraws.Clear(0);
    const int c = LiveNodes();
    TrailSystem* system = Trails();
    GraphicsDevice* g = GEngine ? GEngine->graphics : nullptr;
    View* view = g ? g->GetActiveView() : nullptr;
    if (nodes.empty() || !(uint32_t(flags) & DrawFlag) || c < 2 || !device || !system || !effect || !view)
        return;
    // The trail's own texture takes precedence over the definition's.
    Texture* tex = texture ? texture : effect->texture;
    if (tex && effect->fps > 0.0f && tex->FrameCount > 0)
    {
        const int frames = tex->FrameCount < Texture::MaxFrames ? tex->FrameCount : Texture::MaxFrames;
        const float f = effect->fps * effect->lifeTime;
        // The range test comes before the cast, because converting NaN or a float too large for
        // int is undefined.
        const int frame = std::isfinite(f) && f >= 0.0f && f < 1.0e9f ? int(f) % frames : 0;
        if (Texture* t = device->GetTexture(tex->FrameIds[frame]))
            tex = t;
    }
    const Matrix vc = (WorldMatrix * view->MainViewport.WorldToScreen).Transpose();
    device->SetVertexShaderConstantF(0, &vc.m[0][0], 4);
    device->SetStreams(&system->ring.stream, 1, -1, 0);
    Material* mat = effect->material;
    if (mat && mat->PassCount > 0)
    {
        MaterialInput input;
        input.Textures[0] = tex;
        mat->SetRenderState(mat->Passes[0]);
        mat->SetTextures(mat->Passes[0], &input);
    }
    const float life = effect->lifeTime > 0.0f ? effect->lifeTime : 1.0f;
    const int entries = Entries();
    // A strip of 2c vertices: the first device counts its triangles, the
    // second its vertex pairs.
    const int primitives = g->DeviceType == 1 ? 2 * c - 2 : c;
    auto draw = [&](auto&& write) {
        auto* v = static_cast<SimpleVertex*>(system->ring.Lock(2 * c));
        if (!v)
            return;
        int k = 0;
        // Visits exactly the nodes LiveNodes counted, so k stays within the 2c vertices locked.
        // The last argument is the node's age as a share of life: 0 for a node stamped now, 1 at
        // the end of its life.
        for (int i = tail; i != head; i = (i + 1) % capacity, k += 2)
            write(i, v + k, (clock - nodeTimes[size_t(i)]) / life);
        system->ring.Unlock();
        // Drawn after Unlock, once the vertices are complete. ring.Start is read here, before the
        // next strip locks the ring again.
        device->Draw(PrimitiveTriangleStrip, system->ring.Start, primitives, -1, -1, 0);
        lastDraws.Add(2 * c);
    };
    if (strandCount < 2)
    {
        const Vector eye = view->camera.GetPosition();
        const float half = Width() * 0.5f;
        draw([&](int i, SimpleVertex* out, float u) {
            const Vector p = nodes[size_t(i) * size_t(entries)], t = nodes[size_t(i) * size_t(entries) + 1];
            // The cross product is perpendicular to both the view ray and the trail, which turns
            // the ribbon towards the camera. It is zero for a node without direction or a trail
            // seen end on, and the strip then narrows to a point there.
            Vector s = Cross(p - eye, t);
            const float len = s.Length();
            s = len > 0.0f ? s * (half / len) : Vector(0, 0, 0);
            out[0] = SimpleVertex(p + s, 0xFFFFFFFFu, TexCoord(u, 0));
            out[1] = SimpleVertex(p - s, 0xFFFFFFFFu, TexCoord(u, 1));
        });
    }
    else
    {
        const float last = float(strandCount - 1);
        // One strip per pair of neighbouring strands: three strands give two strips, whose second
        // texture coordinate runs from 0 to 0.5 and from 0.5 to 1. last is at least 1 in this
        // branch, so the division is sound.
        for (int k = 0; k + 1 < strandCount; ++k)
            draw([&](int i, SimpleVertex* out, float u) {
                out[0] = SimpleVertex(nodes[size_t(i) * size_t(entries) + size_t(k)], 0xFFFFFFFFu,
                                      TexCoord(u, float(k) / last));
                out[1] = SimpleVertex(nodes[size_t(i) * size_t(entries) + size_t(k + 1)], 0xFFFFFFFFu,
                                      TexCoord(u, float(k + 1) / last));
            });
    }
    if (world)
    {
        // A copy, so setting Mode for the device leaves the world's own fog unchanged.
        FogParams fog = world->defaultEnvironment.fog;
        fog.Mode = 0;
        device->SetFog(&fog);
    }
}

// ---------------------------------------------------------------- records

bool Trail::WriteFields(GFile* file)
{
    const int r = Entries();
    bool ok = Record::WriteString(file, textureName) && Record::Write(file, Position) &&
              Record::Write(file, widthScale) && Record::Write(file, color) && Record::Write(file, clock) &&
              Record::Write(file, spareFlag) && Record::Write(file, capacity) && Record::Write(file, strandCount) &&
              Record::Write(file, head) && Record::Write(file, tail);
    for (int i = 0; i < r && ok; ++i)
        ok = Record::Write(file, boneIndices[i < MAX_BONES ? i : 0]);
    for (int i = 0; i < r && ok; ++i)
        ok = Record::Write(file, currentPoints[i]);
    for (int i = 0; i < r && ok; ++i)
        ok = Record::Write(file, lastNodePoints[i]);
    if (!nodes.empty())
        for (int i = tail; i != head && ok; i = (i + 1) % capacity)
        {
            ok = Record::Write(file, nodeTimes[size_t(i)]);
            for (int s = 0; s < r && ok; ++s)
                ok = Record::Write(file, nodes[size_t(i) * size_t(r) + size_t(s)]);
        }
    return ok;
}

// Reads into locals, checks them, then assigns, because a half-applied ring would leave head, tail
// and nodes in disagreement.
bool Trail::ReadFields(GFile* file)
{
    String name;
    Vector position;
    float scale = 1, clk = 0;
    uint32_t argb = 0;
    uint8_t spare = 0;
    int32_t cap = 0, strands = 0, h = 0, t = 0;
    if (!(Record::ReadString(file, name) && Record::Read(file, position) && Record::Read(file, scale) &&
          Record::Read(file, argb) && Record::Read(file, clk) && Record::Read(file, spare) &&
          Record::Read(file, cap) && Record::Read(file, strands) && Record::Read(file, h) && Record::Read(file, t)))
        return false;
    if (!Finite(position) || !std::isfinite(scale) || !std::isfinite(clk))
    {
        ReportRefusal("ERROR: Trail record: a number is not finite\n");
        return false;
    }
    // Must come before r is used, since r sizes the loops over the MAX_BONES arrays below.
    if (strands < 0 || strands > MAX_BONES)
    {
        ReportRefusal("ERROR: Trail record: %d strands refused (at most %d)\n", strands, MAX_BONES);
        return false;
    }
    const int r = strands > 2 ? strands : 2;
    // The rings trails make hold at most BoneSlots nodes; head and tail lie
    // in the ring, and the live nodes must be in the bytes left.
    const int64_t slotBytes = 4 + int64_t(r) * 12;
    // A capacity of at least 1 is needed before the modulo below, and its upper limit bounds the
    // memory allocated for the ring.
    if (cap < 1 || cap > BoneSlots || h < 0 || h >= cap || t < 0 || t >= cap)
    {
        ReportRefusal("ERROR: Trail record: ring of %d slots with head %d and tail %d refused\n", cap, h, t);
        return false;
    }
    int32_t bones[MAX_BONES] = {};
    Vector current[MAX_BONES], lastNode[MAX_BONES];
    for (int i = 0; i < r; ++i)
        if (!Record::Read(file, bones[i]))
            return false;
    for (int i = 0; i < r; ++i)
        if (!Record::Read(file, current[i]) || !Finite(current[i]))
            return false;
    for (int i = 0; i < r; ++i)
        if (!Record::Read(file, lastNode[i]) || !Finite(lastNode[i]))
            return false;
    // Counts across the wrap: head 2, tail 1998 and 2000 slots give 4 live nodes.
    const int live = (h - t + cap) % cap;
    if (int64_t(live) * slotBytes > Record::Remaining(file))
    {
        ReportRefusal("ERROR: Trail record: %d nodes do not fit in the record\n", live);
        return false;
    }
    std::vector<Vector> points(size_t(cap) * size_t(r), Vector(0, 0, 0));
    std::vector<float> times(size_t(cap), 0.0f);
    // Nodes return to the slots they were saved from, so head and tail stay valid; slots outside
    // the live range keep zeros.
    for (int i = t; i != h; i = (i + 1) % cap)
    {
        if (!Record::Read(file, times[size_t(i)]) || !std::isfinite(times[size_t(i)]))
            return false;
        for (int s = 0; s < r; ++s)
            if (!Record::Read(file, points[size_t(i) * size_t(r) + size_t(s)]) ||
                !Finite(points[size_t(i) * size_t(r) + size_t(s)]))
                return false;
    }
    if (name.Len() > 0 && !SafeTextureName(name))
    {
        ReportRefusal("ERROR: Trail record: texture name refused\n");
        return false;
    }
    if (name.Len() > 0)
        SetTexture(name);
    // From here on nothing can fail.
    Position = position;
    widthScale = scale;
    color = argb;
    clock = clk;
    spareFlag = spare;
    capacity = cap;
    strandCount = strands;
    nodes = std::move(points);
    nodeTimes = std::move(times);
    head = h;
    tail = t;
    for (int i = 0; i < MAX_BONES; ++i)
    {
        // Entries past r are cleared, so no joints or points of an earlier state remain.
        boneIndices[i] = i < r ? bones[i] : 0;
        currentPoints[i] = i < r ? current[i] : Vector(0, 0, 0);
        lastNodePoints[i] = i < r ? lastNode[i] : Vector(0, 0, 0);
    }
    return true;
}

bool Trail::SaveEntity(GFile* file)
{
    // LoadEntity begins at the magic, so whoever calls it must have consumed this header already.
    WriteCreationHeader(file, *this, Scale, 0);
    if (!Record::Write(file, EntityMagic))
        return false;
    Entity::SaveEntity(file);
    WriteFields(file);
    return true;
}

bool Trail::LoadEntity(GFile* file)
{
    if (!file->TestToken(EntityMagic))
        return false;
    if (!Entity::LoadEntity(file))
        return false;
    return ReadFields(file);
}

bool Trail::DemoWriteFull(GFile* file)
{
    Entity::DemoWriteFull(file);
    const bool ok = DemoWriteFields(file);
    // Makes the stored count differ from the real one, so the next DemoCalcSize sets bit 0x1000.
    // The unsigned subtraction wraps without overflow: a count of 0 becomes -1.
    lastSentStrandCount = int32_t(uint32_t(strandCount) - 1u);
    return ok;
}

// Adds the strand count's bit and its 4 bytes to what Entity reports. False means no change, and
// DemoWriteEntity then writes no record.
bool Trail::DemoCalcSize(int& size, uint32_t& mask)
{
    Entity::DemoCalcSize(size, mask);
    if (strandCount != lastSentStrandCount)
        mask |= 0x1000, size += 4;
    return mask != 0;
}

bool Trail::DemoWriteEntity(GFile* file)
{
    int size = 0;
    uint32_t mask = 0;
    if (!DemoCalcSize(size, mask))
        return true;
    Entity::DemoWriteEntity(file);
    if (mask & 0x1000)
        Record::Write(file, strandCount);
    return true;
}

bool Trail::DemoReadEntity(GFile* file)
{
    // Peeks at the mask that opens the record and seeks back, because Entity's reader needs it
    // from the start.
    const int64_t at = file->Tell();
    uint32_t mask = 0;
    Record::Read(file, mask);
    file->Seek(at, SEEK_SET);
    if (!Entity::DemoReadEntity(file))
        return false;
    if (!(mask & 0x1000))
        return true;
    int32_t n = 0;
    if (!Record::Read(file, n))
        return false;
    if (n < 0 || n > MAX_BONES)
    {
        ReportRefusal("ERROR: Trail change record: %d strands refused (at most %d)\n", n, MAX_BONES);
        return false;
    }
    const int entries = n > 2 ? n : 2;
    // Entries() still reflects the old count here, so strandCount is assigned afterwards. Going
    // from 0 to 1 strand keeps two entries and the ring; going from 4 to 5 empties it. The size
    // test also rebuilds a ring that was freed.
    if (entries != Entries() || nodes.size() != size_t(capacity) * size_t(entries))
        Init(capacity, entries);
    strandCount = n;
    return true;
}

// Shares the save record's fields, so a change to WriteFields alters the demo format too.
bool Trail::DemoWriteFields(GFile* file)
{
    WriteFields(file);
    return true;
}

bool Trail::DemoReadFull(GFile* file) { return ReadFields(file); }
