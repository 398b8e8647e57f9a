// The model's save record.
#include "Core/Files/GFile.h"
#include "Core/System/LogBuffer.h"
#include "Entities/Models/AnimatedMesh.h"
#include "Entities/Models/Animation.h"
#include "Entities/Models/Model.h"
#include "Entities/RecordIO.h"

namespace
{
constexpr int ActiveBodyBytes = 27;

void WriteActiveBody(GFile* file, const ActiveAnimation& r)
{
    Record::Write(file, r.frameTime);
    Record::Write(file, r.weight);
    Record::Write(file, r.timeScale);
    Record::Write(file, r.loop);
    Record::Write(file, r.holdWhileBlending);
    Record::Write(file, r.blendElapsed);
    Record::Write(file, r.blendTime);
    Record::Write(file, r.loopBlendTime);
    Record::Write(file, r.frozen);
}

bool ReadActiveBody(GFile* file, ActiveAnimation& r)
{
    return Record::Read(file, r.frameTime) && Record::Read(file, r.weight) && Record::Read(file, r.timeScale) &&
           Record::Read(file, r.loop) && Record::Read(file, r.holdWhileBlending) &&
           Record::Read(file, r.blendElapsed) && Record::Read(file, r.blendTime) &&
           Record::Read(file, r.loopBlendTime) && Record::Read(file, r.frozen);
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
        // The curve's joint follows its flags, so a loaded curve is made
        // from the same joint.
        if (a->curveFlags)
            Record::WriteString(file, a->curveJoint);
    }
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
    // Bodies, ragdolls and the camera pin are written by their own code once
    // they keep state; until then the record says there are none.
    Record::Write(file, CurrentPO);
    Record::Write(file, uint8_t(0));
    Record::Write(file, uint8_t(0));
    Record::Write(file, uint8_t(0));
    Record::Write(file, uint8_t(0));
    Record::Write(file, uint8_t(0));
    return true;
}

bool Model::LoadEntity(GFile* file)
{
    auto refuse = [&](char const* why) {
        GLog.Print("Model record \"%s\" refused: %s\n", GetName().Len() ? GetName().AsChar() : "", why);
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
    int32_t meshClass = 0, n = 0;
    String source;
    if (!Record::Read(file, meshClass) || !Record::ReadString(file, source) || !Record::Read(file, n))
        return refuse("it is cut short");
    if (n < 0 || n > AnimatedMesh::MaxAnimationSlots || n - 1 > Record::Remaining(file))
        return refuse("its animation count does not fit");
    SetPositionAndRotation(p, q);
    blendAlpha = alpha;
    materialName = material;
    castShadow = shadow != 0;
    for (int i = 0; i < visible.count; ++i)
        submeshStates[i].visible = visible[i];
    animationSource = source;
    for (int slot = 1; slot < n; ++slot)
    {
        uint8_t present = 0;
        if (!Record::Read(file, present))
            return refuse("it is cut short");
        if (!present)
            continue;
        String name, joint;
        uint8_t loop = 0;
        uint32_t curve = 0;
        if (!Record::ReadString(file, name) || !Record::Read(file, loop) || !Record::Read(file, curve))
            return refuse("it is cut short");
        if (curve && !Record::ReadString(file, joint))
            return refuse("it is cut short");
        // A name that cannot be loaded leaves its slot as it is.
        const int id = mesh->LoadAnimation(name, loop != 0, slot, animationSource);
        if (id >= 0 && curve)
            mesh->animations[id]->SetMovementCurve(joint, curve);
    }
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
    uint8_t first = 0, second = 0, ragdollOn = 0, ragdollValid = 0, pin = 0;
    if (!(Record::Read(file, poSwitch) && Record::Read(file, first) && Record::Read(file, second) &&
          Record::Read(file, ragdollOn)))
        return refuse("it is cut short");
    if (first || second || ragdollOn)
        return refuse("physics and ragdoll records cannot be read yet");
    if (!Record::Read(file, ragdollValid) || ragdollValid)
        return refuse(ragdollValid ? "ragdoll records cannot be read yet" : "it is cut short");
    if (!Record::Read(file, pin))
        return refuse("it is cut short");
    if (pin)
    {
        int32_t joint = 0;
        Vector offset;
        if (!Record::Read(file, joint) || !Record::Read(file, offset))
            return refuse("it is cut short");
    }
    SwitchPO(poSwitch);
    matricesFrame = -1;
    return true;
}
