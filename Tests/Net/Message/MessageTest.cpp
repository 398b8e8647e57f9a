// The message buffer: plain and compact encodings byte for byte, bit
// fields, the size limit and the bounds every read of outside input relies
// on.

#include "Net/Message/UdpMessage.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

namespace
{
// Takes the bytes up to the cursor and not up to the size, so a message can be looked at while it
// is still being written, without EndWriting.
std::vector<uint8_t> Bytes(const UdpMessage& m)
{
    const uint8_t* b = reinterpret_cast<const uint8_t*>(m.GetBuffer());
    return std::vector<uint8_t>(b, b + m.GetPos());
}

// Makes a message for reading whose bounds are exactly the vector's bytes. The constructor wants a
// plain char pointer, so the vector cannot be const; callers keep it in a local for as long as
// they read the message.
UdpMessage Wrapped(std::vector<uint8_t>& bytes)
{
    return UdpMessage(reinterpret_cast<char*>(bytes.data()), int(bytes.size()));
}
} // namespace

TEST(UdpMessageEncoding, WritersProduceTheWireBytes)
{
    struct Case
    {
        const char* name;
        std::function<void(UdpMessage&)> write;
        std::vector<uint8_t> bytes;
    };
    // A varint carries seven bits per byte, low bits first, with the top bit set while more
    // follow: 300 is 2 * 128 + 44, so 44 | 0x80 = 0xAC and then 0x02. A quarter turn is 1.5708 *
    // 20.212677 = 31.75, cut to 31. An angular velocity as small as 0.00005 counts as none and
    // costs one zero byte; a real one is a leading 1 and here the four bytes of the float 1.0.
    const Case cases[] = {
        {"varint 127", [](UdpMessage& m) { EXPECT_EQ(1, m.WriteULongOptimized(127)); }, {0x7F}},
        {"varint 128", [](UdpMessage& m) { EXPECT_EQ(2, m.WriteULongOptimized(128)); }, {0x80, 0x01}},
        {"varint 2^32-1", [](UdpMessage& m) { EXPECT_EQ(5, m.WriteULongOptimized(4294967295u)); },
         {0xFF, 0xFF, 0xFF, 0xFF, 0x0F}},
        {"up to 32767: 300", [](UdpMessage& m) { m.WriteUpTo32767Optimized(300); }, {0xAC, 0x02}},
        {"up to 32767: 127", [](UdpMessage& m) { m.WriteUpTo32767Optimized(127); }, {0x7F}},
        {"short -2", [](UdpMessage& m) { m.WriteShort(-2); }, {0xFE, 0xFF}},
        {"ulong 0x12345678", [](UdpMessage& m) { m.WriteULong(0x12345678); }, {0x78, 0x56, 0x34, 0x12}},
        {"bool true", [](UdpMessage& m) { m.WriteBool(true); }, {0x01}},
        {"empty string", [](UdpMessage& m) { m.WriteString(""); }, {0x00}},
        {"null string", [](UdpMessage& m) { m.WriteString(nullptr); }, {0x00}},
        {"line text", [](UdpMessage& m) { m.WriteStringNL("ab"); }, {0x61, 0x62, 0x0A}},
        {"fill none", [](UdpMessage& m) { m.FillWith(7, 0); }, {}},
        {"identity rotation", [](UdpMessage& m) { Quaternion q(1, 0, 0, 0); m.WriteQuaternionOptimized2(q); }, {0x00}},
        {"quarter turn about y",
         [](UdpMessage& m) { Quaternion q(std::cos(0.7853982f), 0, std::sin(0.7853982f), 0); m.WriteQuaternionOptimized2(q); },
         {31}},
        {"still angular velocity", [](UdpMessage& m) { m.WriteAngularVelocityOptimized(Vector(0, 0.00005f, 0)); }, {0x00}},
        {"spin about y", [](UdpMessage& m) { m.WriteAngularVelocityOptimized(Vector(0, 1, 0)); },
         {0x01, 0x00, 0x00, 0x80, 0x3F}},
    };
    for (const auto& c : cases)
    {
        // A new message per case, so the expected bytes can be compared from position 0.
        UdpMessage m;
        c.write(m);
        EXPECT_EQ(c.bytes, Bytes(m)) << c.name;
        EXPECT_FALSE(m.Failed()) << c.name;
    }
}

TEST(UdpMessageEncoding, ValuesComeBackAsTheReaderComputesThem)
{
    UdpMessage m;
    // A state has 29 bits on the wire: the largest value that fits comes back whole, while 1 << 29
    // loses its one set bit and reads as 0.
    m.WriteStateOptimized((1u << 29) - 1);
    m.WriteStateOptimized(1u << 29);
    // Positions are counted in steps of 0.005. For y, 2621.5 would be 524300 steps and is held at
    // 524287; for z, 0.004 is less than one step and becomes 0.
    m.WritePositionOptimized(Vector(-1.0f, 2621.5f, 0.004f));
    Quaternion flipped(-1, 0, 0, 0);
    m.WriteQuaternionOptimized(flipped);
    m.WriteLinearVelocityOptimized(Vector(0.00015f, 0, 1000.0f));
    m.WriteULongOptimized(4294967295u);
    m.EndWriting(true);
    EXPECT_FLOAT_EQ(1.0f, flipped.w) << "the writer leaves the caller the same rotation with w >= 0";

    // The bytes carry no types, so the reads below must follow the exact order of the writes
    // above.
    m.SeekToBegin();
    EXPECT_EQ((1u << 29) - 1, m.ReadStateOptimized());
    EXPECT_EQ(0u, m.ReadStateOptimized());
    const Vector p = m.ReadPositionOptimized();
    EXPECT_FLOAT_EQ(-1.0f, p.x);
    EXPECT_FLOAT_EQ(524287 * 0.005f, p.y);
    EXPECT_FLOAT_EQ(0.0f, p.z);
    const Quaternion q = m.ReadQuaternionOptimized();
    EXPECT_FLOAT_EQ(1.0f, q.w);
    EXPECT_FLOAT_EQ(0.0f, q.y);
    const Vector v = m.ReadLinearVelocityOptimized();
    // 0.00015 is one and a half steps of 0.0001, and the code keeps whole steps, rounding down.
    EXPECT_NEAR(0.0001f, v.x, 1e-7);
    // 1000 is ten million steps, more than the code holds, so the largest code is sent. With
    // mantissa 63 and exponent 15 it stands for (2^15 - 1) * 64 + 63 * 2^15 = 4161472 steps of
    // 0.0001.
    EXPECT_NEAR(416.1472f, v.z, 1e-3);
    EXPECT_EQ(4294967295u, m.ReadULongOptimized());
    EXPECT_TRUE(m.ReadFinished());
    EXPECT_FALSE(m.Failed());
}

TEST(UdpMessageEncoding, PositionsKeepAStepOfFiveThousandths)
{
    UdpMessage m;
    // The z value would need 2097180 steps of 0.005, more than the 2097151 its field can hold; z
    // reaches further than y, whose limit in the test above is 524287.
    const Vector in(123.4567f, -88.0021f, -10485.9f);
    m.WritePositionOptimized(in);
    EXPECT_EQ(8, m.GetPos());
    m.EndWriting(true);
    m.SeekToBegin();
    const Vector out = m.ReadPositionOptimized();
    EXPECT_NEAR(in.x, out.x, 0.005f);
    EXPECT_NEAR(in.y, out.y, 0.005f);
    EXPECT_FLOAT_EQ(-2097151 * 0.005f, out.z) << "beyond the range comes back as the limit";
}

TEST(UdpMessageEncoding, CompactRotationsReadBack)
{
    UdpMessage m;
    Quaternion turn(std::cos(0.7853982f), 0, std::sin(0.7853982f), 0);
    m.WriteQuaternionOptimized2(turn);
    Quaternion tilted(0.9f, 0.3f, 0.2f, 0.25f);
    m.WriteQuaternionOptimized2(tilted);
    m.EndWriting(true);
    // The pure turn about y fits in one byte, so the tilted rotation takes the other six.
    EXPECT_EQ(7, m.GetSize());
    m.SeekToBegin();
    const Quaternion a = m.ReadQuaternionOptimized2();
    // The reader sees only the byte 31 and multiplies it by the step, giving 1.5337 where 1.5708
    // went in. The expected values are therefore worked out from the byte and not from the
    // rotation written.
    EXPECT_NEAR(std::cos(31 * 0.049473901f / 2), a.w, 1e-6);
    EXPECT_NEAR(std::sin(31 * 0.049473901f / 2), a.y, 1e-6);
    const Quaternion b = m.ReadQuaternionOptimized2();
    EXPECT_NEAR(0.3f, b.x, 1e-4);
    EXPECT_NEAR(0.2f, b.y, 1e-4);
    EXPECT_NEAR(0.25f, b.z, 1e-4);
}

TEST(UdpMessagePlain, StringsAndBits)
{
    // The bytes are 'a', zero, 'b', newline and 2. Line text may end at either a zero or a
    // newline, and the first two reads meet one of each.
    std::vector<uint8_t> bytes = {0x61, 0x00, 0x62, 0x0A, 0x02};
    UdpMessage m = Wrapped(bytes);
    EXPECT_EQ(std::string("a"), m.ReadStringNL().AsChar());
    EXPECT_EQ(2, m.GetPos()) << "the zero ends the line text first";
    EXPECT_EQ(std::string("b"), m.ReadStringNL().AsChar());
    EXPECT_TRUE(m.ReadBool()) << "any byte but zero is true";

    UdpMessage b;
    // Four values of two bits fill one byte exactly, so the position is 1 and resetting the bit
    // position has no half-used byte to skip.
    for (unsigned v = 0; v < 4; ++v)
        b.WriteBits(uint8_t(v), 2);
    EXPECT_EQ(1, b.GetPos());
    b.ResetBitPos();
    EXPECT_EQ(1, b.GetPos());
    // 2 is binary 10: its high bit lands in bit 0 and its low bit in bit 1, so the two lowest bits
    // of the second byte read 01.
    b.WriteBits(2, 2);
    EXPECT_EQ(0x01, uint8_t(b.GetBuffer()[1]) & 0x03) << "the value's high bit goes to bit 0 first";
    // Ends the half-filled byte before the message is finished; the reader makes the same reset at
    // the same place to stay in step.
    b.ResetBitPos();
    b.EndWriting(true);
    b.SeekToBegin();
    for (unsigned v = 0; v < 4; ++v)
        EXPECT_EQ(v, b.ReadBits(2));
    b.ResetBitPos();
    EXPECT_EQ(2, b.ReadBits(2));
}

TEST(UdpMessageBounds, ReadsPastTheEndFailAndYieldNothing)
{
    struct Case
    {
        const char* name;
        std::vector<uint8_t> bytes;
        std::function<void(UdpMessage&)> read;
    };
    // Every entry asks for at least one byte more than there is, most of them after some bytes
    // that could be read. A failed read yields zero or empty text, and ReadData clears the
    // caller's buffer, which d[7] shows since nothing else sets it.
    const Case cases[] = {
        {"long from three bytes", {1, 2, 3}, [](UdpMessage& m) { EXPECT_EQ(0u, m.ReadULong()); }},
        {"string without terminator", {'a', 'b', 'c'}, [](UdpMessage& m) { EXPECT_EQ(0, m.ReadString().Len()); }},
        {"line text without terminator", {'a', 'b'}, [](UdpMessage& m) { EXPECT_EQ(0, m.ReadStringNL().Len()); }},
        {"varint that never ends", {0xFF, 0xFF}, [](UdpMessage& m) { m.ReadULongOptimized(); }},
        {"data longer than the message", {1}, [](UdpMessage& m) { char d[8]; m.ReadData(d, 8); EXPECT_EQ(0, d[7]); }},
        {"skip past the end", {1, 2}, [](UdpMessage& m) { m.ScrapData(3); }},
        {"bits past the end", {}, [](UdpMessage& m) { m.ReadBits(1); }},
        {"position from a short message", {1, 2, 3, 4}, [](UdpMessage& m) { m.ReadPositionOptimized(); }},
    };
    // Copied on purpose: the table is const, and Wrapped needs bytes it may point at without
    // const.
    for (auto c : cases)
    {
        UdpMessage m = Wrapped(c.bytes);
        c.read(m);
        EXPECT_TRUE(m.Failed()) << c.name;
        // Zero is also what a failed read yields, so the token check must refuse on the failure
        // itself and not just compare values. The untouched message at the end of the test passes
        // the same check.
        EXPECT_FALSE(m.ReadCheckToken(0)) << c.name;
        EXPECT_LE(m.GetPos(), m.GetSize()) << c.name;
    }
    std::vector<uint8_t> ok = {1, 2, 3};
    UdpMessage m = Wrapped(ok);
    m.ReadByte();
    m.ReadByte();
    EXPECT_FALSE(m.ReadFinished());
    m.ReadByte();
    EXPECT_TRUE(m.ReadFinished());
    EXPECT_TRUE(m.ReadCheckToken(0));
}

TEST(UdpMessageBounds, WritesStopAtTheCapacity)
{
    // Room for exactly one 32-bit value. The fifth byte sets the failure and leaves the cursor at
    // 4.
    UdpMessage m(4);
    m.WriteULong(1);
    EXPECT_FALSE(m.Failed());
    m.WriteByte(2);
    EXPECT_TRUE(m.Failed());
    EXPECT_EQ(4, m.GetPos());
    UdpMessage f(4);
    f.FillWith(9, 5);
    EXPECT_TRUE(f.Failed());
}

TEST(UdpMessageFinishing, SizeLimitAndFiles)
{
    UdpMessage m(1500);
    // 1400 bytes are finished with the flag off, which takes the size and also sets the global
    // number back to 0.
    m.FillWith(0, 1400);
    GUdpMessageNr = 7;
    m.EndWriting(false);
    EXPECT_EQ(1400, m.GetSize());
    EXPECT_EQ(0, GUdpMessageNr);
    // Writing goes on from the cursor after EndWriting, which brings the message to 1401 bytes.
    m.WriteByte(1);
    GUdpMessageNr = 7;
    m.EndWriting(true);
    EXPECT_EQ(1401, m.GetSize());
    EXPECT_EQ(7, GUdpMessageNr) << "with the flag only the size changes";
    // The number is a global, so it is put back for the tests that run later in this process.
    GUdpMessageNr = 0;

    const std::string name = "udpmessage.bin";
    UdpMessage w;
    w.WriteString("saved");
    w.WriteULong(42);
    ASSERT_TRUE(w.WriteToFile(String(name.c_str())));
    // Made with room for one byte, while the file holds ten: five letters, a zero and four bytes
    // of number. Loading must therefore make its own room.
    UdpMessage r(1);
    ASSERT_TRUE(r.ReadFromFile(String(name.c_str())));
    EXPECT_EQ(w.GetSize(), r.GetSize());
    EXPECT_EQ(r.GetSize(), r.GetPos()) << "the cursor stands at the end of the loaded bytes";
    r.SeekToBegin();
    EXPECT_EQ(std::string("saved"), r.ReadString().AsChar());
    EXPECT_EQ(42u, r.ReadULong());
    std::remove(name.c_str());
    EXPECT_FALSE(r.ReadFromFile(String("")));
    EXPECT_FALSE(r.ReadFromFile(String((name + ".missing").c_str())));
}

namespace
{
// The turn and velocity codes as they were first written (a loop for the
// exponent, sin(half) computed for every turn): the reference the faster
// writers are held to, byte for byte.
uint32_t ReferenceFloatCode(float value, float step, unsigned mantissaBits, unsigned exponentBits)
{
    // A negative zero is not less than zero and gets sign 0, as does a value that is no number.
    const uint32_t sign = value < 0 ? 1 : 0;
    const uint64_t B = uint64_t(1) << mantissaBits;
    const uint32_t maxE = (1u << exponentBits) - 1;
    const double q = std::floor(std::fabs(double(value)) / double(step));
    const uint64_t all = (uint64_t(1) << (mantissaBits + exponentBits + 1)) - 1;
    // Exponent e covers B codes that are 2^e steps wide and start at (2^e - 1) * B. The limit is
    // the first step count past the last exponent: with 5 and 4 bits, 65535 * 32 = 2097120.
    const double limit = double(((uint64_t(1) << (maxE + 1)) - 1) * B);
    // Catches what is no number as well as infinity before the cast below, which is undefined for
    // them. The result has every bit set except the sign, which is kept.
    if (!(q == q) || q >= limit)
        return uint32_t((all & ~uint64_t(1)) | sign);
    const uint64_t n = uint64_t(q);
    uint32_t e = 0;
    // With B = 32, exponent 0 covers steps 0 to 31, 1 covers 32 to 95 and 2 covers 96 to 223. So n
    // = 100 stops at e = 2, and the mantissa is (100 - 96) >> 2 = 1.
    while (n >= ((uint64_t(1) << (e + 1)) - 1) * B)
        ++e;
    const uint64_t m = (n - ((uint64_t(1) << e) - 1) * B) >> e;
    // From the top: mantissa, exponent, and the sign in bit 0. For n = 100 with four exponent bits
    // this is 1 << 5 | 2 << 1 = 36.
    return uint32_t(m << (exponentBits + 1) | uint64_t(e) << 1 | sign);
}

uint8_t ReferenceTurnByte(const Quaternion& q)
{
    // Rounding can push w a little past 1, where acos gives no number.
    const float w = q.w > 1.0f ? 1.0f : (q.w < -1.0f ? -1.0f : q.w);
    const float half = std::acos(w);
    float angle = 2.0f * half;
    const float s = std::sin(half);
    // Near no turn or a full one the sine is too small to divide by. The axis then counts as 0, so
    // the angle keeps its positive sign whatever y is.
    float axisY = std::fabs(s) < 0.01f ? 0.0f : q.y / s;
    if (axisY < 0)
        angle = -angle;
    const float turn = 6.2831855f;
    if (angle > 3.1415927f)
        angle -= turn * std::floor(angle * 0.15915494f);
    if (angle < -3.1415927f)
        angle += turn * std::ceil(-angle * 0.15915494f);
    // Brings a turn about the negative axis into the range 0 to a full turn. A quarter turn back
    // is -1.5708, becomes 4.7124 and gives byte 95.
    if (angle < 0)
        angle += turn;
    // The factor maps a full turn to about 127, so the byte stays within seven bits; the clamp
    // catches rounding at both ends.
    int b = int(std::floor(angle * 20.212677f));
    return uint8_t(b < 0 ? 0 : (b > 127 ? 127 : b));
}

float FloatFromBits(uint32_t u)
{
    float f;
    // Copying the bytes is the defined way to reinterpret them; reading the integer through a
    // float pointer would not be.
    std::memcpy(&f, &u, 4);
    return f;
}
} // namespace

// The velocity codes over every exponent's edges, both signs, the limit and
// values that are no numbers; the turn byte over w near its ends (where the
// axis is taken as none) and across the whole range, y of both signs and
// zero.
TEST(UdpMessageEncoding, TheWritersKeepTheirFirstBytes)
{
    std::vector<float> values = {0.0f, -0.0f, NAN, -NAN, INFINITY, -INFINITY, 1e-9f, 1e30f, -1e30f};
    // Exponents go up to 15, and e runs one further so that values past the limit are tried too.
    for (const unsigned bits : {5u, 6u})
        for (uint64_t e = 0; e <= 16; ++e)
        {
            // The first step count of the next exponent, turned back into a velocity. An error of
            // one step here changes the exponent and not just the mantissa.
            const double edge = double(((uint64_t(1) << (e + 1)) - 1) << bits) * double(0.0001f);
            for (int k = -3; k <= 3; ++k)
            {
                const float v = std::nextafter(float(edge), k < 0 ? 0.0f : 1e30f);
                // Walks |k| neighbouring floats down or up from the edge, because the rounding of
                // the division decides on which side a value falls.
                float x = float(edge);
                for (int i = 0; i < std::abs(k); ++i)
                    x = std::nextafter(x, k < 0 ? 0.0f : 1e30f);
                values.push_back(k == 0 ? float(edge) : x);
                values.push_back(-v);
            }
        }
    for (uint32_t i = 0; i < 200000; ++i)
        values.push_back(FloatFromBits(0x30000000u + i * 0x1F3Bu)); // 4.7e-10 .. 2e6, both signs below
    // The count is taken before the loop, since the loop itself makes the list grow.
    const size_t n = values.size();
    for (size_t i = 0; i < n; ++i)
        values.push_back(-values[i]);
    for (const float v : values)
        for (const unsigned bits : {5u, 6u})
            ASSERT_EQ(ReferenceFloatCode(v, 0.0001f, bits, 4), UdpMessage::WriteFloatOptimized(v, 0.0001f, bits, 4))
                << v << " with " << bits << " mantissa bits";

    std::vector<float> ws;
    // 20000 neighbouring floats from 1.0 reach down to about 0.9988, so the place where the sine
    // drops below 0.01, near w = 0.99995, lies well inside the run.
    for (const float end : {1.0f, -1.0f, 0.9999f, -0.9999f})
    {
        float w = end;
        for (int i = 0; i < 20000; ++i, w = std::nextafter(w, 0.0f))
            ws.push_back(w);
    }
    for (int i = 0; i <= 200000; ++i)
        ws.push_back(-1.0f + float(i) * 1e-5f);
    // Not valid rotations, but both writers must clamp them to the same result.
    ws.push_back(1.5f);
    ws.push_back(-1.5f);
    for (const float w : ws)
        for (const float y : {0.7f, -0.7f, 0.0f, -0.0f, 1e-30f, -1e-30f})
        {
            // x and z stay zero, which selects the one-byte form; the assert on the position makes
            // sure of it before the byte is compared.
            Quaternion q(w, 0.0f, y, 0.0f);
            UdpMessage m(8);
            m.WriteQuaternionOptimized2(q);
            ASSERT_EQ(1, m.GetPos());
            ASSERT_EQ(ReferenceTurnByte(q), uint8_t(m.GetBuffer()[0])) << "w " << w << " y " << y;
        }
}
