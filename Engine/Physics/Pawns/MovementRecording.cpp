/*
 * Packs movement commands and states into tagged byte records and feeds a recorded stream back
 * into a replay target. The recorder owns one open file and hands each record to the write
 * functions, which fill a stack buffer and issue a single file write. Playback goes the other way:
 * it reads a tag, then the payload, and calls the target. Packing and unpacking spell out the
 * layout separately, so their field order and widths have to change together. States correct the
 * target while commands drive it, so records are applied strictly in file order.
 */
#include "Physics/Pawns/MovementRecording.h"

#include <cmath>
#include <cstring>

#include "Core/Files/GFile.h"
#include "Core/Files/GFileManager.h"

namespace
{
// Little-endian packing of the two records.
struct Bytes
{
    // Moves past each byte written; the array the caller passes in sets the limit.
    uint8_t* p;
    void U8(uint8_t v) { *p++ = v; }
    void U16(uint16_t v)
    {
        U8(uint8_t(v));
        U8(uint8_t(v >> 8));
    }
    void U32(uint32_t v)
    {
        U16(uint16_t(v));
        U16(uint16_t(v >> 16));
    }
    void F32(float f)
    {
        uint32_t v;
        // Copying the bytes keeps the exact bit pattern and respects the aliasing rules, which a
        // pointer cast would not.
        std::memcpy(&v, &f, 4);
        U32(v);
    }
};

struct Reader
{
    const uint8_t* p;
    uint8_t U8() { return *p++; }
    uint16_t U16()
    {
        // The low byte is read in its own statement because the operands of | have no fixed
        // evaluation order. Bytes 34 12 give 0x1234.
        const uint16_t lo = U8();
        return uint16_t(lo | (uint16_t(U8()) << 8));
    }
    uint32_t U32()
    {
        const uint32_t lo = U16();
        return lo | (uint32_t(U16()) << 16);
    }
    float F32()
    {
        const uint32_t v = U32();
        float f;
        std::memcpy(&f, &v, 4);
        return f;
    }
};

// The array reference makes the compiler check the size: tag 1, msec 1, buttons 4, yaw 2 and pitch
// 2 make 10 bytes.
void PackCommand(const MovementCommand& c, uint8_t (&out)[1 + MovementRecord::CommandBytes])
{
    Bytes b{out};
    b.U8(MovementRecord::CommandTag);
    b.U8(c.msec);
    b.U32(c.buttons);
    // The cast keeps the sign bits: -1 is stored as FF FF and becomes -1 again through the int16_t
    // cast on reading.
    b.U16(uint16_t(c.yaw));
    b.U16(uint16_t(c.pitch));
}

void PackState(const MovementState& s, uint8_t (&out)[1 + MovementRecord::StateBytes])
{
    Bytes b{out};
    b.U8(MovementRecord::StateTag);
    for (int16_t v : s.packedVelocity)
        b.U16(uint16_t(v));
    b.U8(s.stepRise);
    for (float f : s.position)
        b.F32(f);
    b.U16(s.speedMm);
    b.U8(s.groundMs);
    b.U8(s.jumpMs);
    b.U16(s.shockMs);
    b.U8(s.onGround);
    b.U8(s.airMomentum);
    b.U8(s.hopPending);
    b.U8(s.inAir);
    b.U8(s.jumpHeld);
    b.U32(s.airButtons);
    b.U32(s.lastMoveButtons);
    b.U32(s.changeCount);
}

// Expects the payload without its tag, with all StateBytes already read.
MovementState UnpackState(const uint8_t* data)
{
    Reader r{data};
    MovementState s;
    for (int16_t& v : s.packedVelocity)
        v = int16_t(r.U16());
    s.stepRise = r.U8();
    for (float& f : s.position)
        f = r.F32();
    s.speedMm = r.U16();
    s.groundMs = r.U8();
    s.jumpMs = r.U8();
    s.shockMs = r.U16();
    s.onGround = r.U8();
    s.airMomentum = r.U8();
    s.hopPending = r.U8();
    s.inAir = r.U8();
    s.jumpHeld = r.U8();
    s.airButtons = r.U32();
    s.lastMoveButtons = r.U32();
    s.changeCount = r.U32();
    return s;
}

bool InWorld(const float (&p)[4])
{
    // The finite test is needed beside the range test, since a NaN compares false with any limit
    // and would pass. A coordinate of exactly 1500 is accepted; the fourth float only has to be
    // finite.
    for (int i = 0; i < 3; ++i)
        if (!std::isfinite(p[i]) || std::fabs(p[i]) > MovementRecord::WorldHalfSize)
            return false;
    return std::isfinite(p[3]);
}
} // namespace

void MovementRecord::Write(GFile& file, const MovementCommand& command)
{
    uint8_t out[1 + CommandBytes];
    PackCommand(command, out);
    file.Write(out, sizeof out);
}

void MovementRecord::Write(GFile& file, const MovementState& state)
{
    uint8_t out[1 + StateBytes];
    PackState(state, out);
    file.Write(out, sizeof out);
}

int MovementRecord::Play(GFile& file, MovementReplayTarget& target)
{
    int applied = 0;
    uint8_t tag = 0;
    if (file.Read(&tag, 1) != 1)
        return 0;
    while (tag != EndTag)
    {
        if (tag == StateTag)
        {
            uint8_t data[StateBytes];
            if (file.Read(data, StateBytes) != StateBytes)
                break; // cut off by the end of the file
            const MovementState rec = UnpackState(data);
            if (InWorld(rec.position))
            {
                // The target's own position survives small differences: 0.0005 off on x keeps all
                // four of its floats, while 0.002 off on one axis takes all four from the record.
                // The other members come from the record either way.
                MovementState s = target.GetMovementState();
                bool moved = false;
                for (int i = 0; i < 3; ++i)
                    moved |= std::fabs(s.position[i] - rec.position[i]) > PositionSlack;
                const float kept[4] = {s.position[0], s.position[1], s.position[2], s.position[3]};
                s = rec;
                if (!moved)
                    std::memcpy(s.position, kept, sizeof kept);
                target.SetMovementState(s);
                ++applied;
            }
            if (file.Read(&tag, 1) != 1)
                break; // no end tag: the end of the file ends the replay
        }
        else
        {
            uint8_t data[CommandBytes];
            if (file.Read(data, CommandBytes) != CommandBytes)
                break;
            Reader r{data};
            MovementCommand c;
            c.msec = r.U8();
            c.buttons = r.U32();
            c.yaw = int16_t(r.U16());
            c.pitch = int16_t(r.U16());
            // The next tag is read before the command runs; a missing one
            // ends the replay after it.
            const bool more = file.Read(&tag, 1) == 1;
            target.RunRecordedCommand(c);
            ++applied;
            if (!more)
                break;
        }
    }
    return applied;
}

bool MovementRecorder::Start(const char* name)
{
    // A second recording must not leave the first one open and without its
    // end.
    Close();
    // A null name or a failed open leaves file null, which turns the later write calls into
    // no-ops.
    file = name ? GFileMan.CreateFileWriter(name, "wb") : nullptr;
    return file != nullptr;
}

void MovementRecorder::WriteCommand(const MovementCommand& command)
{
    if (file)
        MovementRecord::Write(*file, command);
}

void MovementRecorder::WriteState(const MovementState& state)
{
    if (file)
        MovementRecord::Write(*file, state);
}

void MovementRecorder::Close()
{
    if (!file)
        return;
    const uint8_t end = MovementRecord::EndTag;
    file->Write(&end, 1);
    GFileMan.Close(file);
    file = nullptr;
}

int MovementRecorder::Play(const char* name, MovementReplayTarget& target)
{
    // Closing first puts the end tag in place, so the recording just made can itself be replayed.
    Close();
    GFile* in = name ? GFileMan.CreateFileReader(name, "rb") : nullptr;
    if (!in)
        return 0;
    const int applied = MovementRecord::Play(*in, target);
    GFileMan.Close(in);
    return applied;
}
