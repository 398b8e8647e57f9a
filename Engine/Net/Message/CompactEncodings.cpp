// The compact encodings of UdpMessage: variable-length integers, quantised
// positions, normals, rotations and velocities. Every layout here is a wire
// format; a value comes back as the reader computes it.
//
//   ULongOptimized     7-bit groups, low first, bit 7 = more; up to 5 bytes
//   StateOptimized     the same, at most 4 bytes, the 4th whole (bits 21-28)
//   UpTo32767          1 byte below 128, else (v & 7F) | 80, v >> 7
//   Position           8 bytes: W0 = x (21 bits + sign) | low 10 bits of y,
//                      W1 = high 9 bits of y + sign | z (21 bits + sign);
//                      magnitudes in steps of 0.005
//   Normal             3 bytes: |x| 11 bits, |z| 10 bits, three signs
//   Quaternion         6 bytes: 80 | sign(y) 40 | m(y) 14 bits; x, z as
//                      signed 16-bit / 32767; w rebuilt non-negative
//   Quaternion2        1 byte (bit 7 clear) for a turn about y: angle * 127/2pi
//   AngularVelocity    00 | 01 + float y | 02 + three floats
//   LinearVelocity     one word: x 11 bits, y 10 bits, z 11 bits of small
//                      floating-point codes with a step of 0.0001

#include <bit>
#include <cmath>
#include <cstring>

#include "Net/Message/UdpMessage.h"

unsigned char UdpMessage::WriteULongOptimized(uint32_t v)
{
    unsigned char n = 0;
    while (n < 4 && v >= 0x80)
    {
        WriteByte(uint8_t((v & 0x7F) | 0x80));
        v >>= 7;
        ++n;
    }
    WriteByte(uint8_t(v));
    return n + 1;
}

uint32_t UdpMessage::ReadULongOptimized()
{
    uint32_t v = 0;
    for (int i = 0; i < 4; ++i)
    {
        const uint8_t b = ReadByte();
        v |= uint32_t(b & 0x7F) << (7 * i);
        if (!(b & 0x80))
            return v;
    }
    return v | uint32_t(ReadByte()) << 28;
}

void UdpMessage::WriteStateOptimized(uint32_t v)
{
    int n = 0;
    while (n < 3 && v >= 0x80)
    {
        WriteByte(uint8_t((v & 0x7F) | 0x80));
        v >>= 7;
        ++n;
    }
    WriteByte(uint8_t(v));
}

uint32_t UdpMessage::ReadStateOptimized()
{
    uint32_t v = 0;
    for (int i = 0; i < 3; ++i)
    {
        const uint8_t b = ReadByte();
        v |= uint32_t(b & 0x7F) << (7 * i);
        if (!(b & 0x80))
            return v;
    }
    return v | uint32_t(ReadByte()) << 21;
}

void UdpMessage::WriteUpTo32767Optimized(uint16_t v)
{
    if (v <= 127)
    {
        WriteByte(uint8_t(v));
        return;
    }
    WriteByte(uint8_t((v & 0x7F) | 0x80));
    WriteByte(uint8_t(v >> 7));
}

uint16_t UdpMessage::ReadUpTo32767Optimized()
{
    const uint8_t first = ReadByte();
    if (first <= 127)
        return first;
    return uint16_t(ReadByte() << 7 | (first & 0x7F));
}

namespace
{
// floor(value / step) as an integer whose low 16 bits are kept; values far
// outside the range keep their low bits as a cast of a huge value would not.
int64_t FloorDiv(float value, float step)
{
    const double q = std::floor(double(value) / double(step));
    if (!(q == q))
        return 0;
    if (q > 9.0e18)
        return int64_t(9.0e18);
    if (q < -9.0e18)
        return int64_t(-9.0e18);
    return int64_t(q);
}

uint32_t TruncMagnitude(float c, float scale, uint32_t limit)
{
    const double m = std::fabs(double(c)) * scale;
    if (!(m == m))
        return 0;
    if (m >= double(limit))
        return limit;
    return uint32_t(m);
}
} // namespace

void UdpMessage::WriteFloatSignedOptimized(float value, float step)
{
    WriteShort(int16_t(uint16_t(FloorDiv(value, step) & 0xFFFF)));
}

float UdpMessage::ReadFloatSignedOptimized(float step) { return float(ReadShort()) * step; }

void UdpMessage::WriteFloatUnsignedOptimized(float value, float step)
{
    WriteUShort(uint16_t(FloorDiv(value, step) & 0xFFFF));
}

float UdpMessage::ReadFloatUnsignedOptimized(float step) { return float(ReadUShort()) * step; }

void UdpMessage::WritePositionOptimized(const Vector& v)
{
    const uint32_t x = TruncMagnitude(v.x, 200.0f, 0x1FFFFF);
    const uint32_t y = TruncMagnitude(v.y, 200.0f, 0x7FFFF);
    const uint32_t z = TruncMagnitude(v.z, 200.0f, 0x1FFFFF);
    const uint32_t w0 = x | (v.x < 0 ? 1u << 21 : 0) | (y & 0x3FF) << 22;
    const uint32_t w1 = (y >> 10) | (v.y < 0 ? 1u << 9 : 0) | z << 10 | (v.z < 0 ? 1u << 31 : 0);
    const uint8_t b[8] = {uint8_t(w0), uint8_t(w0 >> 8), uint8_t(w0 >> 16), uint8_t(w0 >> 24),
                          uint8_t(w1), uint8_t(w1 >> 8), uint8_t(w1 >> 16), uint8_t(w1 >> 24)};
    Put(b, 8);
}



void UdpMessage::WriteNormalOptimized(const Vector& v)
{
    uint32_t x = uint32_t(std::fmin(std::floor(std::fabs(double(v.x)) * 2048.0), 2047.0));
    uint32_t z = uint32_t(std::fmin(std::floor(std::fabs(double(v.z)) * 1024.0), 1023.0));
    if (!(v.x == v.x))
        x = 0;
    if (!(v.z == v.z))
        z = 0;
    const uint32_t word = x | z << 11 | (v.z < 0 ? 1u << 21 : 0) | (v.y < 0 ? 1u << 22 : 0) | (v.x < 0 ? 1u << 23 : 0);
    WriteByte(uint8_t(word));
    WriteByte(uint8_t(word >> 8));
    WriteByte(uint8_t(word >> 16));
}

Vector UdpMessage::ReadNormalOptimized()
{
    uint32_t word = ReadByte();
    word |= uint32_t(ReadByte()) << 8;
    word |= uint32_t(ReadByte()) << 16;
    Vector v;
    v.x = float(word & 0x7FF) / 2048.0f;
    v.z = float((word >> 11) & 0x3FF) / 1024.0f;
    const float rest = 1.0f - v.x * v.x - v.z * v.z;
    v.y = rest > 0.0f ? std::sqrt(rest) : 0.0f;
    if (word & 1u << 21)
        v.z = -v.z;
    if (word & 1u << 22)
        v.y = -v.y;
    if (word & 1u << 23)
        v.x = -v.x;
    return v;
}

namespace
{
int16_t Signed16(float c)
{
    const double m = double(c) * 32767.0;
    if (!(m == m))
        return 0;
    if (m >= 32767.0)
        return 32767;
    if (m <= -32768.0)
        return -32768;
    return int16_t(m);
}
} // namespace

void UdpMessage::WriteQuaternionOptimized(Quaternion& q)
{
    if (q.w < 0)
        q = Quaternion(-q.w, -q.x, -q.y, -q.z);
    const uint32_t m = TruncMagnitude(q.y, 16383.0f, 0x3FFF);
    WriteByte(uint8_t(0x80 | (q.y < 0 ? 0x40 : 0) | (m >> 8)));
    WriteByte(uint8_t(m));
    WriteShort(Signed16(q.x));
    WriteShort(Signed16(q.z));
}

Quaternion UdpMessage::ReadQuaternionOptimized()
{
    const uint8_t b0 = ReadByte();
    const uint8_t b1 = ReadByte();
    const float x = float(ReadShort()) / 32767.0f;
    const float z = float(ReadShort()) / 32767.0f;
    float y = float((b0 & 0x3F) << 8 | b1) / 16383.0f;
    if (b0 & 0x40)
        y = -y;
    const float w = std::sqrt(std::fabs(1.0f - x * x - y * y - z * z));
    return Quaternion(w, x, y, z);
}

void UdpMessage::WriteQuaternionOptimized2(Quaternion& q)
{
    if (std::fabs(q.x) > 0.001f || std::fabs(q.z) > 0.001f || !(q.w == q.w) || !(q.y == q.y))
    {
        WriteQuaternionOptimized(q);
        return;
    }
    const float w = q.w > 1.0f ? 1.0f : (q.w < -1.0f ? -1.0f : q.w);
    const float half = std::acos(w);
    float angle = 2.0f * half;
    // The turn's direction is the sign of y / sin(half), none when
    // |sin(half)| is below 0.01. It can be that small only for |w| above
    // 0.9999 (sin(acos(0.9999)) is 0.01414), so only then is it computed;
    // otherwise sin(half) lies in 0.01..1 and the quotient has y's sign.
    const bool noAxis = std::fabs(w) > 0.9999f && std::fabs(std::sin(half)) < 0.01f;
    if (!noAxis && q.y < 0)
        angle = -angle;
    const float turn = 6.2831855f;
    if (angle > 3.1415927f)
        angle -= turn * std::floor(angle * 0.15915494f);
    if (angle < -3.1415927f)
        angle += turn * std::ceil(-angle * 0.15915494f);
    if (angle < 0)
        angle += turn;
    int b = int(std::floor(angle * 20.212677f));
    if (b < 0)
        b = 0;
    if (b > 127)
        b = 127;
    WriteByte(uint8_t(b));
}

void UdpMessage::WriteAngularVelocityOptimized(const Vector& v)
{
    if (std::fabs(v.x) < 0.0001f && std::fabs(v.z) < 0.0001f)
    {
        if (std::fabs(v.y) < 0.0001f)
        {
            WriteByte(0);
            return;
        }
        WriteByte(1);
        WriteFloat(v.y);
        return;
    }
    WriteByte(2);
    WriteVector(v);
}

Vector UdpMessage::ReadAngularVelocityOptimized()
{
    switch (ReadByte())
    {
    case 1:
        return Vector(0.0f, ReadFloat(), 0.0f);
    case 2:
        return ReadVector();
    default:
        return Vector(0.0f, 0.0f, 0.0f);
    }
}

uint32_t UdpMessage::WriteFloatOptimized(float value, float step, unsigned char mantissaBits, unsigned char exponentBits)
{
    const uint32_t sign = value < 0 ? 1 : 0;
    const uint64_t B = uint64_t(1) << mantissaBits;
    const uint32_t maxE = (1u << exponentBits) - 1;
    const double r = std::fabs(double(value)) / double(step);
    const uint64_t all = (uint64_t(1) << (mantissaBits + exponentBits + 1)) - 1;
    // n too large for the largest exponent: the largest magnitude. (The
    // limit is a whole number: r reaches it exactly when floor(r) does.)
    const double limit = double(((uint64_t(1) << (maxE + 1)) - 1) * B);
    if (!(r < limit))
        return uint32_t((all & ~uint64_t(1)) | sign);
    const uint64_t n = uint64_t(r); // floor: r is not negative
    // The exponent is the smallest e with n < (2^(e+1) - 1) B, that is
    // floor(n / B) + 1 < 2^(e+1): one less than the bit width of
    // floor(n / B) + 1.
    const uint32_t e = uint32_t(std::bit_width((n >> mantissaBits) + 1)) - 1;
    const uint64_t m = (n - ((uint64_t(1) << e) - 1) * B) >> e;
    return uint32_t(m << (exponentBits + 1) | uint64_t(e) << 1 | sign);
}

float UdpMessage::ReadFloatOptimized(uint32_t code, float step, unsigned char mantissaBits, unsigned char exponentBits)
{
    const uint32_t sign = code & 1;
    const uint32_t e = (code >> 1) & ((1u << exponentBits) - 1);
    const uint64_t B = uint64_t(1) << mantissaBits;
    const uint64_t m = (code >> (exponentBits + 1)) & (B - 1);
    const uint64_t n = (m << e) + ((uint64_t(1) << e) - 1) * B;
    const float v = step * float(n);
    return sign ? -v : v;
}

void UdpMessage::WriteLinearVelocityOptimized(const Vector& v)
{
    const uint32_t x = WriteFloatOptimized(v.x, 0.0001f, 6, 4);
    const uint32_t y = WriteFloatOptimized(v.y, 0.0001f, 5, 4);
    const uint32_t z = WriteFloatOptimized(v.z, 0.0001f, 6, 4);
    WriteULong(x | y << 11 | z << 21);
}

// The readers' tables: every value a one-byte turn and a velocity code
// stand for, computed once as the readers of the codes compute them.
CompactDecodeTables::CompactDecodeTables()
{
    for (int b = 0; b < 128; ++b)
    {
        const float half = float(b) * 0.049473901f / 2.0f;
        turn[b] = Quaternion(std::cos(half), 0.0f, std::sin(half), 0.0f);
    }
    for (uint32_t c = 0; c < 2048; ++c)
        wide[c] = UdpMessage::ReadFloatOptimized(c, 0.0001f, 6, 4);
    for (uint32_t c = 0; c < 1024; ++c)
        narrow[c] = UdpMessage::ReadFloatOptimized(c, 0.0001f, 5, 4);
}

const CompactDecodeTables GCompactDecodeTables;
