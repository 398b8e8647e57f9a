// The model's save record.
#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "Core/Files/GFile.h"
#include "Core/System/LogBuffer.h"
#include "Core/System/Refusals.h"
#include "Entities/Models/AnimatedMesh.h"
#include "Entities/Models/Animation.h"
#include "Entities/Models/Model.h"
#include "Entities/RecordIO.h"
#include "Physics/PhysicsObject.h"
#include "Physics/Ragdoll.h"
#include "System/VyxSystem.h"
#include "World/World.h"

namespace
{
constexpr int ActiveBodyBytes = 27;

int PresentSlots(const AnimatedMesh* mesh)
{
    int n = 0;
    for (int i = 1; mesh && i < mesh->animations.count; ++i)
        if (mesh->animations[i])
            ++n;
    return n;
}

// The slot entries of save field 17: present byte, name, loop flag and
// curve flags. The curve's joint is not stored: a curve is made again on
// the joint "ROOOT".
void WriteSlots(GFile* file, const AnimatedMesh* mesh)
{
    const int n = mesh ? mesh->animations.count : 0;
    Record::Write(file, int32_t(n));
    for (int i = 1; i < n; ++i)
    {
        const Animation* a = mesh->animations[i];
        Record::Write(file, uint8_t(a ? 1 : 0));
        if (!a)
            continue;
        Record::WriteString(file, a->name);
        Record::Write(file, uint8_t(a->loop ? 1 : 0));
        Record::Write(file, a->curveFlags);
    }
}

int SlotBytes(const AnimatedMesh* mesh)
{
    int bytes = 4;
    for (int i = 1; mesh && i < mesh->animations.count; ++i)
    {
        const Animation* a = mesh->animations[i];
        bytes += a ? 10 + a->name.count : 1;
    }
    return bytes;
}

// Reads the slot entries and loads them into the mesh; false when cut short
// or the count cannot fit.
bool ReadSlots(GFile* file, AnimatedMesh* mesh, const String& source)
{
    int32_t n = 0;
    if (!Record::Read(file, n))
        return false;
    if (n < 0 || n > AnimatedMesh::MaxAnimationSlots || n - 1 > Record::Remaining(file))
        return false;
    for (int slot = 1; slot < n; ++slot)
    {
        uint8_t present = 0;
        if (!Record::Read(file, present))
            return false;
        if (!present)
            continue;
        String name;
        uint8_t loop = 0;
        uint32_t curve = 0;
        if (!Record::ReadString(file, name) || !Record::Read(file, loop) || !Record::Read(file, curve))
            return false;
        // A name that cannot be loaded leaves its slot as it is.
        const int id = mesh->LoadAnimation(name, loop != 0, slot, source);
        if (id >= 0 && curve && mesh->animations[id])
            mesh->animations[id]->SetMovementCurve(String("ROOOT"), curve);
    }
    return true;
}

void PutActiveBody(Record::Batch& out, const ActiveAnimation& r)
{
    out.Put(r.frameTime);
    out.Put(r.weight);
    out.Put(r.timeScale);
    out.Put(r.loop);
    out.Put(r.holdWhileBlending);
    out.Put(r.blendElapsed);
    out.Put(r.blendTime);
    out.Put(r.loopBlendTime);
    out.Put(r.frozen);
}

void WriteActiveBody(GFile* file, const ActiveAnimation& r)
{
    Record::Batch out(file);
    PutActiveBody(out, r);
}

bool ReadActiveBody(GFile* file, ActiveAnimation& r)
{
    return Record::Read(file, r.frameTime) && Record::Read(file, r.weight) && Record::Read(file, r.timeScale) &&
           Record::Read(file, r.loop) && Record::Read(file, r.holdWhileBlending) &&
           Record::Read(file, r.blendElapsed) && Record::Read(file, r.blendTime) &&
           Record::Read(file, r.loopBlendTime) && Record::Read(file, r.frozen);
}

bool ReadActiveBody(Record::Reader& in, ActiveAnimation& r)
{
    return in.Get(r.frameTime) && in.Get(r.weight) && in.Get(r.timeScale) && in.Get(r.loop) &&
           in.Get(r.holdWhileBlending) && in.Get(r.blendElapsed) && in.Get(r.blendTime) && in.Get(r.loopBlendTime) &&
           in.Get(r.frozen);
}
} // namespace

bool Model::SaveEntity(GFile* file)
{
    WriteCreationHeader(file, *this, mesh ? mesh->scale : Scale, static_cast<uint8_t>(Flags & EntityFlagCentred));
    if (!Record::Write(file, SaveMagic))
        return false;
    Entity::SaveEntity(file);
    Record::Write(file, Position);
    Record::Write(file, Rotation.x);
    Record::Write(file, Rotation.y);
    Record::Write(file, Rotation.z);
    Record::Write(file, Rotation.w);
    Record::Write(file, blendAlpha);
    Record::WriteString(file, materialName);
    Record::Write(file, uint8_t(castShadow ? 1 : 0));
    for (int i = 0; i < submeshStates.count; ++i)
        Record::Write(file, submeshStates[i].visible);
    Record::Write(file, int32_t(mesh ? mesh->meshClass : 1));
    Record::WriteString(file, animationSource);
    WriteSlots(file, mesh);
    const int n = mesh ? mesh->animations.count : 0;
    Record::Write(file, uint32_t(activeAnimations.count));
    for (int i = 0; i < activeAnimations.count; ++i)
    {
        const ActiveAnimation& r = activeAnimations[i];
        int32_t index = -1;
        for (int k = 0; k < n; ++k)
            if (mesh->animations[k] == r.animation)
                index = k;
        Record::Write(file, index);
        WriteActiveBody(file, r);
    }
    // The two bodies, each written with the selector on it.
    Record::Write(file, CurrentPO);
    const int32_t selected = CurrentPO;
    for (int slot = 0; slot < 2; ++slot)
    {
        Record::Write(file, uint8_t(PO[slot] ? 1 : 0));
        if (!PO[slot])
            continue;
        CurrentPO = slot;
        const bool saved = PO[slot]->SavePO(file);
        CurrentPO = selected;
        if (!saved)
            return false;
    }
    // The ragdoll: its whole state while it drives the model, else only
    // its collision groups (the pose comes from the animations).
    Ragdoll* r = GetRagdoll();
    Record::Write(file, uint8_t(r && ragdollEnabled ? 1 : 0));
    if (r && ragdollEnabled)
    {
        if (!r->SaveRagdoll(file))
            return false;
    }
    else
    {
        Record::Write(file, uint8_t(r ? 1 : 0));
        if (r && !r->SaveRagdollCollisionGroups(file))
            return false;
    }
    return SaveCameraPin(file);
}

// The camera pin byte: 1 when the world's camera is pinned to this model,
// then the joint and the offset.
bool Model::SaveCameraPin(GFile* file) const
{
    const World* w = world ? world : (GEngine ? GEngine->world : nullptr);
    const bool pinned = w && w->pinnedModel == this && w->pinnedJoint != -1;
    Record::Write(file, uint8_t(pinned ? 1 : 0));
    if (pinned)
    {
        Record::Write(file, w->pinnedJoint);
        Record::Write(file, Vector(w->pinOffset[0], w->pinOffset[1], w->pinOffset[2]));
    }
    return true;
}

bool Model::LoadEntity(GFile* file)
{
    auto refuse = [&](char const* why) {
        ReportRefusal("ERROR: Model record \"%s\" refused: %s\n", GetName().Len() ? GetName().AsChar() : "", why);
        return false;
    };
    if (!mesh)
        return refuse("the model has no mesh");
    if (!file->TestToken(SaveMagic))
        return false;
    if (!Entity::LoadEntity(file))
        return false;
    Vector p;
    Quaternion q;
    float alpha = 1;
    String material;
    uint8_t shadow = 0;
    if (!(Record::Read(file, p) && Record::Read(file, q.x) && Record::Read(file, q.y) && Record::Read(file, q.z) &&
          Record::Read(file, q.w) && Record::Read(file, alpha) && Record::ReadString(file, material) &&
          Record::Read(file, shadow)))
        return refuse("it is cut short");
    DynamicArray<uint8_t> visible(submeshStates.count);
    for (int i = 0; i < visible.count; ++i)
        if (!Record::Read(file, visible[i]))
            return refuse("it is cut short");
    int32_t meshClass = 0;
    String source;
    if (!Record::Read(file, meshClass) || !Record::ReadString(file, source))
        return refuse("it is cut short");
    SetPositionAndRotation(p, q);
    blendAlpha = alpha;
    materialName = material;
    if (material.Len() > 0)
        SetMaterial(material.AsChar(), -1);
    castShadow = shadow != 0;
    for (int i = 0; i < visible.count; ++i)
        submeshStates[i].visible = visible[i];
    if (meshClass > 0)
        mesh->meshClass = meshClass;
    animationSource = source;
    if (!ReadSlots(file, mesh, animationSource))
        return refuse("its animation slots are cut short or do not fit");
    uint32_t m = 0;
    if (!Record::ReadCount(file, m, 4 + ActiveBodyBytes))
        return refuse("its active animations do not fit");
    ActiveAnimationList active;
    for (uint32_t i = 0; i < m; ++i)
    {
        int32_t index = -1;
        ActiveAnimation r;
        if (!Record::Read(file, index) || !ReadActiveBody(file, r))
            return refuse("it is cut short");
        r.animation = AnimationAt(index);
        if (r.animation) // records naming no animation of the mesh are dropped
            active.Add(r);
    }
    activeAnimations = static_cast<ActiveAnimationList&&>(active);
    int32_t poSwitch = 0;
    uint8_t ragdollOn = 0, ragdollValid = 0, pin = 0;
    if (!Record::Read(file, poSwitch))
        return refuse("it is cut short");
    // The bodies are made afresh outside the world; their records decide
    // the rest.
    if (GetPO())
        RemovePhysicsObject();
    SwitchPO(0);
    for (int slot = 0; slot < 2; ++slot)
    {
        uint8_t body = 0;
        uint32_t type = 0;
        float size = 0;
        if (!Record::Read(file, body))
            return refuse("it is cut short");
        if (!body)
            continue;
        if (!Record::Read(file, type) || !Record::Read(file, size))
            return refuse("it is cut short");
        SwitchPO(slot);
        PhysicsObject* po = CreatePhysicsObject(int(type), size, -1, true);
        if (!po)
            return refuse("its physics body cannot be made");
        if (!po->LoadPO(file))
            return refuse("its physics body record is damaged");
    }
    if (!Record::Read(file, ragdollOn))
        return refuse("it is cut short");
    if (ragdollOn)
    {
        // The ragdoll drove the model: it takes over again from the saved
        // bodies.
        Ragdoll* r = GetRagdoll();
        if (!r)
            return refuse("it describes a ragdoll the model does not have");
        if (ragdollEnabled)
            SetRagdoll(false, 0);
        ragdollEnabled = 1;
        TakeRagdollPose();
        if (!r->LoadRagdoll(file))
            return refuse("its ragdoll record is damaged");
        matricesFrame = -1;
        ComputeFrameMatrix(frameMatrices, WorldMatrix);
    }
    else
    {
        if (!Record::Read(file, ragdollValid))
            return refuse("it is cut short");
        if (!ragdollValid)
            RemoveRagdoll();
        else if (!GetRagdoll())
            return refuse("it describes a ragdoll the model does not have");
        else if (!GetRagdoll()->LoadRagdollCollisionGroups(file))
            return refuse("its ragdoll collision groups are damaged");
    }
    if (!Record::Read(file, pin))
        return refuse("it is cut short");
    int32_t pinJoint = -1;
    Vector pinOffset;
    if (pin && (!Record::Read(file, pinJoint) || !Record::Read(file, pinOffset)))
        return refuse("it is cut short");
    if (pin)
        if (World* w = GEngine ? GEngine->world : nullptr)
            w->PinCamera2Model(this, pinJoint, pinOffset.x, pinOffset.y, pinOffset.z);
    SwitchPO(poSwitch);
    matricesFrame = -1;
    return true;
}

// ---------------------------------------------------------------- demo

bool Model::DemoCalcSize(int& size, uint32_t& mask)
{
    Entity::DemoCalcSize(size, mask);
    if (uint32_t(PresentSlots(mesh)) != demoCurveCount)
    {
        mask |= 0x2000;
        size += SlotBytes(mesh);
    }
    return true;
}

bool Model::DemoWriteEntity(GFile* file)
{
    // The base lays out its size, mask and changed fields; the model's own
    // part follows and the size is made to count it.
    uint8_t base[kDemoBaseRecordBytes];
    const int packed = DemoPackEntity(base);
    const int n = mesh ? mesh->animations.count : 0;
    const bool ragdoll = IsRagdoll();
    int32_t extra = submeshStates.count + 4 + 28 * activeAnimations.count + 1 + 26;
    if (ragdoll)
        extra += 4 + 64 * ragdollSkeleton.count;
    // The slots go with the record when their count changed: the mask's bit
    // 0x2000, as DemoCalcSize made it for the packed part.
    uint32_t mask = 0;
    if (packed >= 8)
        std::memcpy(&mask, base + 4, 4);
    const bool slots = packed >= 8 ? (mask & 0x2000) != 0 : uint32_t(PresentSlots(mesh)) != demoCurveCount;
    if (slots)
        extra += SlotBytes(mesh);
    const int32_t baseBytes = packed - 4;
    const uint32_t total = uint32_t(baseBytes + extra);
    // The record's fields go to the file a block at a time.
    Record::Batch out(file);
    out.Put(total);
    if (baseBytes > 0)
        out.Bytes(base + 4, baseBytes);
    // The submeshes' visibility bytes.
    for (int i = 0; i < submeshStates.count; ++i)
        out.Put(uint8_t(submeshStates[i].visible));
    if (slots)
    {
        out.Flush();
        WriteSlots(file, mesh);
        demoCurveCount = uint32_t(PresentSlots(mesh));
    }
    out.Put(uint32_t(activeAnimations.count));
    for (int i = 0; i < activeAnimations.count; ++i)
    {
        uint8_t index = 255;
        for (int k = 0; k < n && k < 255; ++k)
            if (mesh->animations[k] == activeAnimations[i].animation)
                index = uint8_t(k);
        out.Put(index);
        PutActiveBody(out, activeAnimations[i]);
    }
    // The ragdoll pose while the ragdoll drives the model.
    out.Put(uint8_t(ragdoll ? 1 : 0));
    if (ragdoll)
    {
        out.Put(uint32_t(ragdollSkeleton.count));
        for (int j = 0; j < ragdollSkeleton.count; ++j)
            out.Put(ragdollSkeleton[j].matrix);
    }
    // Ambient: the initialised and own flags, the blend time, blend and
    // step, the colour.
    uint8_t ambient[2 + 3 * 4 + 3 * 4] = {};
    ambient[0] = ambientInitialised ? 1 : 0;
    ambient[1] = ownAmbient ? 1 : 0;
    std::memcpy(ambient + 2, &ambientBlendTime, 4);
    std::memcpy(ambient + 6, &ambientBlend, 4);
    std::memcpy(ambient + 10, &ambientStep, 4);
    std::memcpy(ambient + 14, ambientColor, sizeof ambientColor);
    out.Bytes(ambient, sizeof ambient);
    return true;
}

bool Model::DemoReadEntity(GFile* file)
{
    // The fields are taken from the file's block where it has one; the
    // base part and the slots read the file themselves.
    Record::Reader in(file);
    uint32_t mask = 0;
    in.Peek(&mask, int(sizeof mask));
    Entity::DemoReadEntity(file);
    if (!mesh)
        return true;
    in.Resume();
    // The submeshes' visibility bytes, a block at a time; a record cut
    // short sets the submeshes it still holds.
    uint8_t shown[64];
    for (int i = 0; i < submeshStates.count;)
    {
        const int want = std::min(int(sizeof shown), submeshStates.count - i);
        const int got = in.Bytes(shown, want);
        for (int k = 0; k < got; ++k, ++i)
            submeshStates[i].visible = (Flags & EntityFlagNoDraw) ? 0 : shown[k];
        if (got != want)
            return true;
    }
    if (mask & 0x2000)
    {
        in.Release();
        if (!ReadSlots(file, mesh, animationSource))
            return true;
        in.Resume();
    }
    uint32_t m = 0;
    if (!in.GetCount(m, 1 + ActiveBodyBytes))
        return true;
    ActiveAnimationList active;
    for (uint32_t i = 0; i < m; ++i)
    {
        uint8_t index = 255;
        ActiveAnimation r;
        if (!in.Get(index) || !ReadActiveBody(in, r))
            return true;
        r.animation = index == 255 ? nullptr : AnimationAt(index);
        if (r.animation) // records naming no animation of the mesh are dropped
            active.Add(r);
    }
    activeAnimations = static_cast<ActiveAnimationList&&>(active);
    matricesFrame = -1;
    uint8_t pose = 0;
    if (!in.Get(pose))
        return true;
    if (pose)
    {
        uint32_t joints = 0;
        if (!in.GetCount(joints, 64))
            return true;
        for (uint32_t j = 0; j < joints; ++j)
        {
            Matrix mtx;
            if (!in.Get(mtx))
                return true;
            if (int(j) < ragdollSkeleton.count)
                ragdollSkeleton[int(j)].matrix = mtx;
        }
    }
    // The ambient tail: two flag bytes and six floats, taken only whole.
    uint8_t ambient[2 + 6 * 4];
    if (in.GetBytes(ambient, sizeof ambient))
    {
        ambientInitialised = ambient[0] != 0;
        ownAmbient = ambient[1] != 0;
        std::memcpy(&ambientBlendTime, ambient + 2, 4);
        std::memcpy(&ambientBlend, ambient + 6, 4);
        std::memcpy(&ambientStep, ambient + 10, 4);
        std::memcpy(ambientColor, ambient + 14, sizeof ambientColor);
    }
    return true;
}

bool Model::DemoWriteFull(GFile* file)
{
    // The base part carries the load scale of the mesh, not the entity's.
    const float own = Scale;
    if (mesh)
        Scale = mesh->scale;
    Entity::DemoWriteFull(file);
    Scale = own;
    Record::Write(file, blendAlpha);
    Record::WriteString(file, materialName);
    Record::Write(file, uint8_t(castShadow ? 1 : 0));
    demoCurveCount = 0;
    return true;
}

bool Model::DemoReadFull(GFile* file)
{
    float alpha = blendAlpha;
    String material;
    uint8_t shadow = 0;
    if (Record::Read(file, alpha) && Record::ReadString(file, material) && Record::Read(file, shadow))
    {
        blendAlpha = alpha;
        materialName = material;
        if (material.Len() > 0)
            SetMaterial(material.AsChar(), -1);
        castShadow = shadow != 0;
    }
    return true;
}
