#pragma once

// UdpMessage: the byte buffer every datagram, demo step and script message
// of the game protocol is written into and read from.
//
// A message is a cursor over a block of bytes. Writes store at the cursor
// and advance it; reads take from the cursor and advance it. The size of a
// written message is fixed by EndWriting; a wrapped received datagram has
// the size it arrived with.
//
// Wire format: every multi-byte plain value is little-endian in the width
// named; floats are IEEE-754 bit patterns; strings end with a zero byte
// (WriteStringNL: with a line feed instead).
//
// Bounds: every read stops at the message's size and every write at the
// storage's capacity. A read past the size yields zero (an empty string)
// and sets the failure flag; a write past the capacity stores nothing and
// sets it too. Readers of outside input test Failed() before acting on
// what they read. A string without a terminator inside the size is a
// failed read.

#include <cstdint>
#include <cstring>

#include "Core/Math/Quaternion.h"
#include "Core/Math/Vector.h"
#include "Core/Text/String.h"

class Entity;

// The largest datagram of the game protocol.
constexpr int MAX_UDP_PACKET_SIZE = 1400;

// The number of the code writing the current game datagram, shown when a
// message is too large.
extern int32_t GUdpMessageNr;

class UdpMessage
{
public:
    explicit UdpMessage(int capacity = MAX_UDP_PACKET_SIZE);
    // Wraps bytes the caller owns.
    UdpMessage(char* bytes, int size);
    ~UdpMessage();
    // Copies share the storage; only one of them may own it.
    UdpMessage(const UdpMessage& other) = default;
    UdpMessage& operator=(const UdpMessage& other) = default;
    UdpMessage& operator+=(const UdpMessage& other);

    // ---------------------------------------------------------------- position
    void SeekToBegin() { cursor = 0; bitPos = 0; }
    void Seek(int offset) { cursor = offset < 0 ? 0 : (offset > capacity ? capacity : offset); }
    int GetPos() const { return cursor; }
    void ScrapData(int n);
    int GetSize() const { return size; }
    char* GetBuffer() const { return reinterpret_cast<char*>(data); }
    int GetCapacity() const { return capacity; }
    bool ReadFinished() const { return cursor >= size; }
    // Bytes left to read before the read limit.
    int Remaining() const { return cursor < Limit() ? Limit() - cursor : 0; }
    // True once a read passed the size or a write the capacity.
    bool Failed() const { return failed; }
    void ClearFailed() { failed = false; }
    // Marks the message failed (a reader that found a value it refuses).
    void Fail() { failed = true; }
    // Wraps other bytes (a received datagram) without owning them.
    void Wrap(char* bytes, int n);
    // Sets the size directly (receivers of a datagram into owned storage).
    void SetSize(int n) { size = n < 0 ? 0 : (n > capacity ? capacity : n); }
    // Forgets everything written from pos on (a record that is taken back).
    void Truncate(int pos)
    {
        pos = pos < 0 ? 0 : (pos > capacity ? capacity : pos);
        cursor = pos;
        if (written > pos)
            written = pos;
        if (size > pos)
            size = pos;
    }

    // ---------------------------------------------------------------- plain reads
    bool ReadBool() { return ReadByte() != 0; }
    uint8_t ReadByte() { uint8_t v = 0; Take(&v, 1); return v; }
    uint8_t ReadUChar() { return ReadByte(); }
    int8_t ReadChar() { return int8_t(ReadByte()); }
    uint16_t ReadUShort() { uint8_t b[2] = {}; Take(b, 2); return uint16_t(b[0] | b[1] << 8); }
    int16_t ReadShort() { return int16_t(ReadUShort()); }
    uint32_t ReadULong() { uint8_t b[4] = {}; Take(b, 4); return Le32(b); }
    int32_t ReadLong() { return int32_t(ReadULong()); }
    float ReadFloat() { uint32_t u = ReadULong(); float f; std::memcpy(&f, &u, 4); return f; }
    double ReadDouble();
    Vector ReadVector();
    Quaternion ReadQuaternion();
    // Copies n bytes; a short message zero-fills the rest and fails.
    void ReadData(char* dst, int n);
    String ReadString();
    String ReadStringNL();

    uint8_t PeekByte() const { return cursor < Limit() ? data[cursor] : 0; }
    uint8_t PeekUChar() const { return PeekByte(); }
    int8_t PeekChar() const { return int8_t(PeekByte()); }
    uint16_t PeekUShort() const;
    int16_t PeekShort() const { return int16_t(PeekUShort()); }
    uint32_t PeekULong() const;
    int32_t PeekLong() const { return int32_t(PeekULong()); }
    float PeekFloat() const { uint32_t u = PeekULong(); float f; std::memcpy(&f, &u, 4); return f; }
    double PeekDouble() const;

    // ---------------------------------------------------------------- plain writes
    void WriteBool(bool v) { WriteByte(v ? 1 : 0); }
    void WriteByte(uint8_t v) { Put(&v, 1); }
    void WriteUChar(uint8_t v) { Put(&v, 1); }
    void WriteChar(int8_t v) { WriteByte(uint8_t(v)); }
    void WriteUShort(uint16_t v) { uint8_t b[2] = {uint8_t(v), uint8_t(v >> 8)}; Put(b, 2); }
    void WriteShort(int16_t v) { WriteUShort(uint16_t(v)); }
    void WriteULong(uint32_t v) { uint8_t b[4] = {uint8_t(v), uint8_t(v >> 8), uint8_t(v >> 16), uint8_t(v >> 24)}; Put(b, 4); }
    void WriteLong(int32_t v) { WriteULong(uint32_t(v)); }
    void WriteFloat(float f) { uint32_t u; std::memcpy(&u, &f, 4); WriteULong(u); }
    void WriteDouble(double d);
    void WriteVector(const Vector& v);
    void WriteQuaternion(const Quaternion& q);
    void WriteString(const char* text);
    void WriteStringNL(const char* text);
    void WriteData(const char* src, int n) { Put(src, n); }
    void WriteData(UdpMessage* other);
    void WriteData(UdpMessage* other, int pos, int n);
    void WriteData(UdpMessage* other, int n);
    void FillWith(unsigned char value, unsigned short n);

    // ---------------------------------------------------------------- bit fields
    void WriteBits(unsigned char value, unsigned char count);
    unsigned char ReadBits(unsigned char count);
    void ResetBitPos();

    // ---------------------------------------------------------------- finishing
    // Fixes the size at the cursor; unless noSizeCheck, a size above 1400
    // shows the "Bug!!!" box. Resets GUdpMessageNr.
    void EndWriting(bool noSizeCheck = false);
    void Trim();
    // Check tokens take no bytes on the wire. ReadCheckToken is the test a
    // reader makes before it acts on a message: true when every read so far
    // stayed inside the message.
    void WriteCheckToken(unsigned char) {}
    bool ReadCheckToken(unsigned char) const { return !failed; }

    // ---------------------------------------------------------------- files
    bool WriteToFile(String name);
    bool ReadFromFile(String name);
    void DumpToLogfile(String) {}

    // ---------------------------------------------------------------- compact encodings
    unsigned char WriteULongOptimized(uint32_t v);
    uint32_t ReadULongOptimized();
    void WriteStateOptimized(uint32_t v);
    uint32_t ReadStateOptimized();
    void WriteUpTo32767Optimized(uint16_t v);
    uint16_t ReadUpTo32767Optimized();
    void WriteFloatSignedOptimized(float value, float step);
    float ReadFloatSignedOptimized(float step);
    void WriteFloatUnsignedOptimized(float value, float step);
    float ReadFloatUnsignedOptimized(float step);
    void WritePositionOptimized(const Vector& v);
    Vector ReadPositionOptimized();
    void WriteNormalOptimized(const Vector& v);
    Vector ReadNormalOptimized();
    // Negates q in place when its w is below zero.
    void WriteQuaternionOptimized(Quaternion& q);
    Quaternion ReadQuaternionOptimized();
    void WriteQuaternionOptimized2(Quaternion& q);
    Quaternion ReadQuaternionOptimized2();
    void WriteAngularVelocityOptimized(const Vector& v);
    Vector ReadAngularVelocityOptimized();
    void WriteLinearVelocityOptimized(const Vector& v);
    Vector ReadLinearVelocityOptimized();
    // Entity references: the entity's network number, 0x80000000 | the
    // load number of a map mesh without one, FFFFFFFF for none.
    void WriteEntityPtr(Entity* entity);
    Entity* ReadEntityPtr();

    // The small floating-point codes of the velocity words.
    static uint32_t WriteFloatOptimized(float value, float step, unsigned char mantissaBits, unsigned char exponentBits);
    static float ReadFloatOptimized(uint32_t code, float step, unsigned char mantissaBits, unsigned char exponentBits);

    uint8_t userFlag = 0;

private:
    // -v as negation makes it: the sign bit flipped when negative is 1.
    static float Signed(float v, uint32_t negative)
    {
        uint32_t u;
        std::memcpy(&u, &v, 4);
        u ^= negative << 31;
        std::memcpy(&v, &u, 4);
        return v;
    }
    static uint32_t Le32(const uint8_t* b) { return uint32_t(b[0]) | uint32_t(b[1]) << 8 | uint32_t(b[2]) << 16 | uint32_t(b[3]) << 24; }
    void Take(void* dst, int n)
    {
        if (n <= 0)
            return;
        const int limit = Limit();
        if (n > limit - cursor)
        {
            std::memset(dst, 0, size_t(n));
            failed = true;
            if (limit > cursor)
                cursor = limit;
            return;
        }
        std::memcpy(dst, data + cursor, size_t(n));
        cursor += n;
    }
    void Put(const void* src, int n)
    {
        if (n <= 0)
            return;
        if (n > capacity - cursor)
        {
            failed = true;
            cursor = capacity;
            return;
        }
        std::memcpy(data + cursor, src, size_t(n));
        cursor += n;
        if (cursor > written)
            written = cursor;
    }
    // Reads stop at the size, or, in a message still being written, at the
    // furthest byte written.
    int Limit() const { return size > written ? size : written; }

    uint8_t* data = nullptr;
    int cursor = 0;
    int size = 0;
    int capacity = 0;
    int written = 0;
    bool owns = false;
    bool failed = false;
    uint8_t bitPos = 0;
};

// The tables of the compact readers: the 128 turns of the one-byte form,
// and every value of the velocity's 11-bit (x, z) and 10-bit (y) codes.
struct CompactDecodeTables
{
    CompactDecodeTables();
    Quaternion turn[128];
    float wide[2048];
    float narrow[1024];
};
extern const CompactDecodeTables GCompactDecodeTables;

// The readers that dominate a downstream frame are inline, so that a run of
// them keeps the cursor in a register.
inline Vector UdpMessage::ReadPositionOptimized()
{
    uint8_t b[8];
    Take(b, 8);
    const uint32_t w0 = Le32(b);
    const uint32_t w1 = Le32(b + 4);
    const uint32_t x = w0 & 0x1FFFFF;
    const uint32_t y = (w0 >> 22) | (w1 & 0x1FF) << 10;
    const uint32_t z = (w1 >> 10) & 0x1FFFFF;
    return Vector(Signed(float(x) * 0.005f, (w0 >> 21) & 1), Signed(float(y) * 0.005f, (w1 >> 9) & 1),
                  Signed(float(z) * 0.005f, w1 >> 31));
}

inline Quaternion UdpMessage::ReadQuaternionOptimized2()
{
    const uint8_t first = PeekByte();
    if (first & 0x80)
        return ReadQuaternionOptimized();
    // The byte itself (0 when the message has ended, which fails it).
    if (cursor < Limit())
        ++cursor;
    else
        failed = true;
    return GCompactDecodeTables.turn[first];
}

inline Vector UdpMessage::ReadLinearVelocityOptimized()
{
    const uint32_t w = ReadULong();
    return Vector(GCompactDecodeTables.wide[w & 0x7FF], GCompactDecodeTables.narrow[(w >> 11) & 0x3FF],
                  GCompactDecodeTables.wide[w >> 21]);
}
