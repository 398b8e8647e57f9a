// The message buffer: plain and compact encodings byte for byte, bit
// fields, the size limit and the bounds every read of outside input relies
// on.

#include "Net/Message/UdpMessage.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

namespace
{
std::vector<uint8_t> Bytes(const UdpMessage& m)
{
    const uint8_t* b = reinterpret_cast<const uint8_t*>(m.GetBuffer());
    return std::vector<uint8_t>(b, b + m.GetPos());
}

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
        UdpMessage m;
        c.write(m);
        EXPECT_EQ(c.bytes, Bytes(m)) << c.name;
        EXPECT_FALSE(m.Failed()) << c.name;
    }
}

TEST(UdpMessageEncoding, ValuesComeBackAsTheReaderComputesThem)
{
    UdpMessage m;
    m.WriteStateOptimized((1u << 29) - 1);
    m.WriteStateOptimized(1u << 29);
    m.WritePositionOptimized(Vector(-1.0f, 2621.5f, 0.004f));
    Quaternion flipped(-1, 0, 0, 0);
    m.WriteQuaternionOptimized(flipped);
    m.WriteLinearVelocityOptimized(Vector(0.00015f, 0, 1000.0f));
    m.WriteULongOptimized(4294967295u);
    m.EndWriting(true);
    EXPECT_FLOAT_EQ(1.0f, flipped.w) << "the writer leaves the caller the same rotation with w >= 0";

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
    EXPECT_NEAR(0.0001f, v.x, 1e-7);
    EXPECT_NEAR(416.1472f, v.z, 1e-3);
    EXPECT_EQ(4294967295u, m.ReadULongOptimized());
    EXPECT_TRUE(m.ReadFinished());
    EXPECT_FALSE(m.Failed());
}

TEST(UdpMessageEncoding, PositionsKeepAStepOfFiveThousandths)
{
    UdpMessage m;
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
    EXPECT_EQ(7, m.GetSize());
    m.SeekToBegin();
    const Quaternion a = m.ReadQuaternionOptimized2();
    EXPECT_NEAR(std::cos(31 * 0.049473901f / 2), a.w, 1e-6);
    EXPECT_NEAR(std::sin(31 * 0.049473901f / 2), a.y, 1e-6);
    const Quaternion b = m.ReadQuaternionOptimized2();
    EXPECT_NEAR(0.3f, b.x, 1e-4);
    EXPECT_NEAR(0.2f, b.y, 1e-4);
    EXPECT_NEAR(0.25f, b.z, 1e-4);
}

TEST(UdpMessagePlain, StringsAndBits)
{
    std::vector<uint8_t> bytes = {0x61, 0x00, 0x62, 0x0A, 0x02};
    UdpMessage m = Wrapped(bytes);
    EXPECT_EQ(std::string("a"), m.ReadStringNL().AsChar());
    EXPECT_EQ(2, m.GetPos()) << "the zero ends the line text first";
    EXPECT_EQ(std::string("b"), m.ReadStringNL().AsChar());
    EXPECT_TRUE(m.ReadBool()) << "any byte but zero is true";

    UdpMessage b;
    for (unsigned v = 0; v < 4; ++v)
        b.WriteBits(uint8_t(v), 2);
    EXPECT_EQ(1, b.GetPos());
    b.ResetBitPos();
    EXPECT_EQ(1, b.GetPos());
    b.WriteBits(2, 2);
    EXPECT_EQ(0x01, uint8_t(b.GetBuffer()[1]) & 0x03) << "the value's high bit goes to bit 0 first";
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
    for (auto c : cases)
    {
        UdpMessage m = Wrapped(c.bytes);
        c.read(m);
        EXPECT_TRUE(m.Failed()) << c.name;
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
    m.FillWith(0, 1400);
    GUdpMessageNr = 7;
    m.EndWriting(false);
    EXPECT_EQ(1400, m.GetSize());
    EXPECT_EQ(0, GUdpMessageNr);
    m.WriteByte(1);
    GUdpMessageNr = 7;
    m.EndWriting(true);
    EXPECT_EQ(1401, m.GetSize());
    EXPECT_EQ(7, GUdpMessageNr) << "with the flag only the size changes";
    GUdpMessageNr = 0;

    const std::string name = "udpmessage.bin";
    UdpMessage w;
    w.WriteString("saved");
    w.WriteULong(42);
    ASSERT_TRUE(w.WriteToFile(String(name.c_str())));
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
