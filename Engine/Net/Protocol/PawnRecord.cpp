#include "Net/Protocol/PawnRecord.h"

#include <cmath>
#include <cstring>

#include "Net/Message/UdpMessage.h"
#include "Physics/Multiplayer/PawnController.h"
#include "Physics/PhysicsObject.h"

namespace
{
constexpr uint16_t kWordBits = 0x02FF;  // bits 0-7 and 9
constexpr uint8_t kByteBits = 0x3F;     // bits 0-5
constexpr float kReach = 1.0e5f;        // the controller's own limit

bool Finite3(const float* f)
{
    return std::isfinite(f[0]) && std::isfinite(f[1]) && std::isfinite(f[2]);
}
} // namespace

PawnNetRecord TakePawnRecord(const PhysicsObject* po)
{
    PawnNetRecord r;
    const PawnController* c = po ? po->GetPawnController() : nullptr;
    if (!c)
        return r;
    const PawnNetState s = c->GetNetState();
    r.word1 = uint16_t(s.velocity[0]);
    r.word2 = uint16_t(s.velocity[1]);
    r.word3 = uint16_t(s.velocity[2]);
    r.mode = s.stepRise;
    r.vector[0] = s.position.x;
    r.vector[1] = s.position.y;
    r.vector[2] = s.position.z;
    r.word4 = s.speedMm;
    r.code1 = s.groundMs;
    r.code2 = s.jumpMs;
    r.word5 = s.shockMs;
    r.packedWord = uint16_t(((s.lastMoveButtons & MPEncoding::kButtonMask) >> 1) | (s.onGround ? 0x20 : 0) |
                            (s.airMomentum ? 0x40 : 0) | (s.hopPending ? 0x80 : 0) | (s.inAir ? 0x200 : 0));
    r.packedByte = uint8_t(((s.airButtons & MPEncoding::kButtonMask) >> 1) | (s.jumpHeld ? 0x20 : 0));
    r.code3 = s.mpByte;
    r.influence = s.changeCount;
    return r;
}

bool PawnRecordAcceptable(const PawnNetRecord& r)
{
    if ((r.packedWord & ~kWordBits) || (r.packedByte & ~kByteBits) || !Finite3(r.vector))
        return false;
    for (float v : r.vector)
        if (std::fabs(v) > kReach)
            return false;
    return true;
}

bool ApplyPawnRecord(const PawnNetRecord& r, PhysicsObject* po)
{
    PawnController* c = po ? po->GetPawnController() : nullptr;
    if (!c || !PawnRecordAcceptable(r))
        return false;
    PawnNetState s = c->GetNetState();
    s.velocity[0] = int16_t(r.word1);
    s.velocity[1] = int16_t(r.word2);
    s.velocity[2] = int16_t(r.word3);
    s.stepRise = r.mode;
    s.position.x = r.vector[0];
    s.position.y = r.vector[1];
    s.position.z = r.vector[2];
    s.speedMm = r.word4;
    s.groundMs = r.code1;
    s.jumpMs = r.code2;
    s.shockMs = r.word5;
    s.lastMoveButtons = uint32_t(r.packedWord & 0x1F) << 1;
    s.onGround = (r.packedWord & 0x20) != 0;
    s.airMomentum = (r.packedWord & 0x40) != 0;
    s.hopPending = (r.packedWord & 0x80) != 0;
    s.inAir = (r.packedWord & 0x200) != 0;
    s.airButtons = uint32_t(r.packedByte & 0x1F) << 1;
    s.jumpHeld = (r.packedByte & 0x20) != 0;
    s.mpByte = r.code3;
    return c->SetNetState(s); // the influence count stays the controller's
}

bool PawnRecordsEqualIgnoringCode3(const PawnNetRecord& a, const PawnNetRecord& b)
{
    return a.word1 == b.word1 && a.word2 == b.word2 && a.word3 == b.word3 && a.mode == b.mode &&
           a.vector[0] == b.vector[0] && a.vector[1] == b.vector[1] && a.vector[2] == b.vector[2] &&
           a.word4 == b.word4 && a.code1 == b.code1 && a.code2 == b.code2 && a.word5 == b.word5 &&
           a.packedWord == b.packedWord && a.packedByte == b.packedByte;
}

void WriteFullPawnRecord(UdpMessage* m, const PawnNetRecord& r)
{
    m->WriteUShort(r.word1);
    m->WriteUShort(r.word2);
    m->WriteUShort(r.word3);
    m->WriteByte(r.mode);
    for (float v : r.vector)
        m->WriteFloat(v);
    m->WriteUShort(r.word4);
    m->WriteByte(r.code1);
    m->WriteByte(r.code2);
    m->WriteUShort(r.word5);
    m->WriteUShort(r.packedWord);
    m->WriteByte(r.packedByte);
    m->WriteByte(r.code3);
}

bool ReadFullPawnRecord(UdpMessage* m, PawnNetRecord& r)
{
    r.word1 = m->ReadUShort();
    r.word2 = m->ReadUShort();
    r.word3 = m->ReadUShort();
    r.mode = m->ReadByte();
    for (float& v : r.vector)
        v = m->ReadFloat();
    r.word4 = m->ReadUShort();
    r.code1 = m->ReadByte();
    r.code2 = m->ReadByte();
    r.word5 = m->ReadUShort();
    r.packedWord = m->ReadUShort();
    r.packedByte = m->ReadByte();
    r.code3 = m->ReadByte();
    r.influence = 0;
    return !m->Failed() && PawnRecordAcceptable(r);
}

void WritePawnInputBlock(UdpMessage* m, const PlayerInput& in)
{
    m->WriteULong(in.buttons);
    m->WriteShort(in.yaw);
    m->WriteShort(in.pitch);
    for (const float* f : {in.cameraForward, in.cameraRight, in.cameraPosition})
        for (int i = 0; i < 3; ++i)
            m->WriteFloat(f[i]);
}

bool ReadPawnInputBlock(UdpMessage* m, PlayerInput& in)
{
    PlayerInput r;
    r.buttons = m->ReadULong();
    r.yaw = m->ReadShort();
    r.pitch = m->ReadShort();
    for (float* f : {r.cameraForward, r.cameraRight, r.cameraPosition})
        for (int i = 0; i < 3; ++i)
            f[i] = m->ReadFloat();
    if (m->Failed() || !r.Finite())
        return false;
    in = r; // duration zero
    return true;
}

void WriteFullPawnDelta(UdpMessage* m, PawnNetRecord r, const PawnNetRecord& base, bool skip)
{
    r.packedByte &= 0x7F;
    const bool unchanged = r.influence == base.influence;
    if (skip && unchanged)
    {
        m->WriteByte(0x01);
        return;
    }
    uint8_t flags = unchanged ? 0x01 : 0x00;
    if (r.word2 != base.word2)
        flags |= 0x02;
    if (r.word1 != base.word1 || r.word3 != base.word3)
        flags |= 0x04;
    if (r.mode != base.mode)
        flags |= 0x08;
    for (int i = 0; i < 3; ++i)
        if (r.vector[i] != base.vector[i])
            flags |= uint8_t(0x10 << i);
    if (r.word4 != base.word4)
        flags |= 0x80;
    m->WriteByte(flags);
    if (flags & 0x02)
        m->WriteUShort(r.word2);
    if (flags & 0x04)
    {
        m->WriteUShort(r.word1);
        m->WriteUShort(r.word3);
    }
    if (flags & 0x08)
        m->WriteByte(r.mode);
    for (int i = 0; i < 3; ++i)
        if (flags & (0x10 << i))
            m->WriteFloat(r.vector[i]);
    if (flags & 0x80)
        m->WriteUShort(r.word4);
    m->WriteByte(r.code1);
    m->WriteByte(r.code2);
    m->WriteUShort(r.word5);
    m->WriteUShort(r.packedWord);
    if (r.code3 != base.code3)
    {
        m->WriteByte(r.packedByte | 0x80);
        m->WriteByte(r.code3);
    }
    else
        m->WriteByte(r.packedByte);
}

bool ReadFullPawnDelta(UdpMessage* m, const PawnNetRecord& base, bool skip, PawnNetRecord& out)
{
    const uint8_t flags = m->ReadByte();
    if (m->Failed())
        return false;
    PawnNetRecord r = base;
    if (skip && (flags & 0x01))
    {
        r.influence = 0;
        out = r;
        return true;
    }
    if (flags & 0x02)
        r.word2 = m->ReadUShort();
    if (flags & 0x04)
    {
        r.word1 = m->ReadUShort();
        r.word3 = m->ReadUShort();
    }
    if (flags & 0x08)
        r.mode = m->ReadByte();
    for (int i = 0; i < 3; ++i)
        if (flags & (0x10 << i))
            r.vector[i] = m->ReadFloat();
    if (flags & 0x80)
        r.word4 = m->ReadUShort();
    r.code1 = m->ReadByte();
    r.code2 = m->ReadByte();
    r.word5 = m->ReadUShort();
    r.packedWord = m->ReadUShort();
    r.packedByte = m->ReadByte();
    if (r.packedByte & 0x80)
    {
        r.packedByte &= 0x7F;
        r.code3 = m->ReadByte();
    }
    r.influence = (flags & 0x01) ? 0 : 1;
    if (m->Failed() || !PawnRecordAcceptable(r))
        return false;
    out = r;
    return true;
}

void WriteShortPawnDelta(UdpMessage* m, const PawnNetRecord& r, const PawnNetRecord& base)
{
    uint8_t flags = 0;
    if (r.word1 != base.word1)
        flags |= 0x01;
    if (r.word2 != base.word2)
        flags |= 0x02;
    if (r.word3 != base.word3)
        flags |= 0x04;
    for (int i = 0; i < 3; ++i)
        if (r.vector[i] != base.vector[i])
            flags |= uint8_t(0x10 << i);
    if (r.code3 != base.code3)
        flags |= 0x80;
    if (r.packedWord != base.packedWord)
        flags |= 0x08;
    m->WriteByte(flags);
    if (flags & 0x01)
        m->WriteUShort(r.word1);
    if (flags & 0x02)
        m->WriteUShort(r.word2);
    if (flags & 0x04)
        m->WriteUShort(r.word3);
    for (int i = 0; i < 3; ++i)
        if (flags & (0x10 << i))
            m->WriteFloat(r.vector[i]);
    if (flags & 0x80)
        m->WriteByte(r.code3);
    if (flags & 0x08)
        m->WriteUShort(r.packedWord);
}

bool ReadShortPawnDelta(UdpMessage* m, const PawnNetRecord& base, PawnNetRecord& out)
{
    const uint8_t flags = m->ReadByte();
    PawnNetRecord r = base;
    if (flags & 0x01)
        r.word1 = m->ReadUShort();
    if (flags & 0x02)
        r.word2 = m->ReadUShort();
    if (flags & 0x04)
        r.word3 = m->ReadUShort();
    for (int i = 0; i < 3; ++i)
        if (flags & (0x10 << i))
            r.vector[i] = m->ReadFloat();
    if (flags & 0x80)
        r.code3 = m->ReadByte();
    if (flags & 0x08)
        r.packedWord = m->ReadUShort();
    if (m->Failed() || !PawnRecordAcceptable(r))
        return false;
    out = r;
    return true;
}
