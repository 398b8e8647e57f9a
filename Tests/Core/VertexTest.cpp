/*
 * Pins the memory layout of the vertex and sprite records. Tests build a record through its
 * constructors or fields, and ExpectBytes compares its storage with a literal written byte by
 * byte. Copies of flat records are compared with memcmp, while Sprite1DOF, which holds a list of
 * points, is checked field by field. ScreenVertex also reads the static screen size FX and FY, so
 * its test runs in a fixture that sets and restores them.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <new>
#include <vector>

#include "Core/Geometry/Sprite1DOF.h"
#include "Core/Geometry/Vertex.h"

namespace
{

// Little-endian bytes of the floats used below.
#define F0 0x00, 0x00, 0x00, 0x00
// Each macro expands to four list elements. 1.0f is 0x3F800000, so lowest byte first it reads 00
// 00 80 3F.
#define F1 0x00, 0x00, 0x80, 0x3F
#define F2 0x00, 0x00, 0x00, 0x40
#define F3 0x00, 0x00, 0x40, 0x40
#define F4 0x00, 0x00, 0x80, 0x40
#define FM1 0x00, 0x00, 0x80, 0xBF
#define FHALF 0x00, 0x00, 0x00, 0x3F
#define FQUARTER 0x00, 0x00, 0x80, 0x3E
// 0.1 has no exact binary form; the nearest float is 0x3DCCCCCD.
#define FTENTH 0xCD, 0xCC, 0xCC, 0x3D
#define FMHALF 0x00, 0x00, 0x00, 0xBF

// N is deduced from the braced list, so a literal with a byte too many or too few, or a record
// that gained padding, stops the build.
template <class T, size_t N>
void ExpectBytes(const T& record, const unsigned char (&expected)[N])
{
    static_assert(sizeof(T) == N, "literal must cover the whole record");
    const auto* p = reinterpret_cast<const unsigned char*>(&record);
    // EXPECT rather than ASSERT lets one run report every byte that differs.
    for (size_t i = 0; i < N; ++i)
        EXPECT_EQ(p[i], expected[i]) << "byte " << i;
}

TEST(VertexTest, PositionAndColourRecords)
{
    ExpectBytes(FastVertex(1, 2, 3), {F1, F2, F3});
    ExpectBytes(FastVertex(Vector(4, -1, 0.5f)), {F4, FM1, FHALF});

    ExpectBytes(PosColVertex(), {F0, F0, F0, F0});
    // The colour follows the 12 position bytes, low byte first: 0x11223344 is stored as 44 33 22
    // 11.
    ExpectBytes(PosColVertex(Vector(1, 2, 3), 0x11223344u), {F1, F2, F3, 0x44, 0x33, 0x22, 0x11});
    ExpectBytes(PosColVertex(3, 2, 1, 0x80FF0001u), {F3, F2, F1, 0x01, 0x00, 0xFF, 0x80});
}

TEST(VertexTest, TexturedRecords)
{
    const unsigned char simple[] = {F1, F2, F3, 0xDD, 0xCC, 0xBB, 0xAA, FHALF, FQUARTER};
    ExpectBytes(SimpleVertex(1, 2, 3, 0xAABBCCDDu, 0.5f, 0.25f), simple);
    ExpectBytes(SimpleVertex(Vector(1, 2, 3), 0xAABBCCDDu, TexCoord(0.5f, 0.25f)), simple);

    const unsigned char two[] = {F1, F2, F3, 0x04, 0x03, 0x02, 0x01, FHALF, FQUARTER, F4, FM1};
    ExpectBytes(SimpleVertex2(Vector(1, 2, 3), 0x01020304u, TexCoord(0.5f, 0.25f), TexCoord(4, -1)), two);
    // The colour form of MeshVertex is laid out as SimpleVertex2.
    ExpectBytes(MeshVertex(Vector(1, 2, 3), 0x01020304u, TexCoord(0.5f, 0.25f), TexCoord(4, -1)), two);

    // Both MeshVertex forms take 32 bytes. The normal fills the 12 bytes that the colour (4) and
    // first coordinate pair (8) fill in the other form, so the last pair starts at offset 24 in
    // both.
    const unsigned char lit[] = {F1, F2, F3, FHALF, FM1, F4, FQUARTER, F2};
    ExpectBytes(MeshVertex(Vector(1, 2, 3), Vector(0.5f, -1, 4), TexCoord(0.25f, 2)), lit);
    ExpectBytes(TangentBasis(Vector(1, 2, 3), Vector(0.5f, -1, 4), TexCoord(0.25f, 2)), lit);
}

TEST(VertexTest, SimplePackedVertexTruncatesAndWraps)
{
    // 0.25 * 32767 is 8191.75: truncation gives 0x1FFF where rounding would give 0x2000. −16383 is
    // 0xC001 in 16 bits.
    const float values[4] = {1.0f, -0.5f, 0.25f, 2.0f};
    // 32767, −16383 (−16383.5 truncated), 8191, and 65534 wrapped to −2.
    ExpectBytes(SimplePackedVertex(Vector(1, 2, 3), 0xFF000000u, values, 32767),
                {F1, F2, F3, 0x00, 0x00, 0x00, 0xFF, 0xFF, 0x7F, 0x01, 0xC0, 0xFF, 0x1F, 0xFE, 0xFF});
}

class ScreenVertexTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // FX and FY are static and outlive the test, so they are saved before being overwritten.
        savedX = ScreenVertex::FX;
        savedY = ScreenVertex::FY;
        ScreenVertex::FX = 800;
        ScreenVertex::FY = 600;
    }
    void TearDown() override
    {
        ScreenVertex::FX = savedX;
        ScreenVertex::FY = savedY;
    }
    float savedX = 0, savedY = 0;
};

TEST_F(ScreenVertexTest, PixelsMapToNormalisedDeviceCoordinates)
{
    // The expected values fit x = 2 * px / 800 − 1 and y = 1 − 2 * py / 600, with y turned
    // upwards. Pixel (200, 450) therefore gives (−0.5, −0.5).
    ExpectBytes(ScreenVertex(0, 0, 0.5f, 0.25f, 0x12345678u), {FM1, F1, F0, 0x78, 0x56, 0x34, 0x12, FHALF, FQUARTER});
    ExpectBytes(ScreenVertex(800, 600, 1, 0, 0), {F1, FM1, F0, 0, 0, 0, 0, F1, F0});
    ExpectBytes(ScreenVertex(200, 450, 0, 0, 0), {FMHALF, FMHALF, F0, 0, 0, 0, 0, F0, F0});
}

TEST(VertexTest, ScreenVertexNDCIsOpaqueWhiteAtDepthOneTenth)
{
    ExpectBytes(ScreenVertexNDC(0.5f, -1, 0.25f, 1), {FHALF, FM1, FTENTH, 0xFF, 0xFF, 0xFF, 0xFF, FQUARTER, F1});
}

TEST(VertexTest, PackedMeshVertices)
{
    // Normal (1, 0, −1) packs to 0x201001FF; tangent (−1, 0, 1, 1) packs to
    // the bytes w 255, z 255, y 127, x 0.
    const MeshVertex lit(Vector(1, 2, 3), Vector(1, 0, -1), TexCoord(0.5f, 0.25f));
    // The normal takes ten bits per axis with x lowest: 511, 0 and −511 (0x201). In the tangent,
    // −1, 0 and 1 become 0, 127 and 255.
    ExpectBytes(MeshPackVertNTU(lit, Plane(-1, 0, 1, 1)),
                {F1, F2, F3, 0xFF, 0x01, 0x10, 0x20, 0xFF, 0xFF, 0x7F, 0x00, F0, FHALF, FQUARTER});

    // Vector (0, 1, −1) with w = 1 packs to bytes w 255, z 0, y 255, x 127;
    // the second coordinate (1, −0.5) scales to 32767 and −16383.
    const MeshVertex col(Vector(1, 2, 3), 0xDEADBEEFu, TexCoord(0.5f, 0.25f), TexCoord(1, -0.5f));
    // The colour 0xDEADBEEF appears nowhere in the packed bytes.
    ExpectBytes(MeshPackVertTU2(col, Vector(0, 1, -1)),
                {F1, F2, F3, 0xFF, 0x00, 0xFF, 0x7F, F0, FHALF, FQUARTER, 0xFF, 0x7F, 0x01, 0xC0});
}

TEST(VertexTest, VertexWeightsKeepLowByteOfBoneIndices)
{
    // 300 is 0x12C and keeps 0x2C; 256 keeps 0.
    ExpectBytes(VertexWeights(0.5f, 0.25f, 0.25f, 1, 300, 255, 256), {FHALF, FQUARTER, FQUARTER, 0x01, 0x2C, 0xFF, 0x00});
}

TEST(VertexTest, CopiesCopyEveryByte)
{
    MeshVertex src(Vector(1, 2, 3), 0xCAFEF00Du, TexCoord(4, -1), TexCoord(0.5f, 0.25f));
    MeshVertex copy(src);
    // Built through the other constructor and zeroed, so the assignment has to replace the whole
    // record.
    MeshVertex assigned(Vector(0, 0, 0), Vector(0, 0, 0), TexCoord(0, 0));
    assigned = src;
    EXPECT_EQ(std::memcmp(&copy, &src, sizeof src), 0);
    EXPECT_EQ(std::memcmp(&assigned, &src, sizeof src), 0);
}

TEST(VertexTest, SpriteLayout)
{
    Sprite s;
    s.pos = Vector(1, 2, 3);
    s.color = 0x80FF0000u;
    s.size = 0.5f;
    s.angle = -1;
    s.rotation = Quaternion(1, 0.5f, 0.25f, 4);
    s.blendMode = 1;
    s.texture = -1;
    ExpectBytes(s, {F1, F2, F3, 0x00, 0x00, 0xFF, 0x80, FHALF, FM1, F1, FHALF, FQUARTER, F4,
                    0x01, 0x00, 0x00, 0x00, 0xFF, 0xFF, 0xFF, 0xFF});

    Sprite t;
    t = s;
    EXPECT_EQ(std::memcmp(&t, &s, sizeof s), 0);
}

TEST(VertexTest, SpriteDefaultClearsSizeAndAngle)
{
    // The 0xAB fill makes a field the constructor skips read as nonzero. Sprite is written without
    // parentheses below, because value-initialisation could zero the memory itself.
    alignas(Sprite) unsigned char buffer[sizeof(Sprite)];
    std::memset(buffer, 0xAB, sizeof buffer);
    const Sprite* s = new (buffer) Sprite;
    EXPECT_EQ(s->size, 0.0f);
    EXPECT_EQ(s->angle, 0.0f);
}

TEST(VertexTest, Sprite1DOFCopiesPointsAndFields)
{
    Sprite1DOF a;
    EXPECT_EQ(a.points.count, 0);
    EXPECT_EQ(a.points.data, nullptr);
    EXPECT_EQ(a.width, 0.0f);
    EXPECT_EQ(a.mode, 0);

    a.points.Add(Vector(1, 2, 3));
    a.points.Add(Vector(4, 5, 6));
    a.width = 2;
    a.color = 0xFFFFFFFFu;
    a.mode = 11;
    a.blendMode = 1;
    a.texture = 7;

    Sprite1DOF b(a);
    Sprite1DOF c;
    c = a;
    a.points[0] = Vector(9, 9, 9);   // the copies own their points
    for (const Sprite1DOF* s : {&b, &c})
    {
        // Fatal on a mismatch, since the next lines index both points.
        ASSERT_EQ(s->points.count, 2);
        EXPECT_EQ(s->points[0], Vector(1, 2, 3));
        EXPECT_EQ(s->points[1], Vector(4, 5, 6));
        EXPECT_EQ(s->width, 2.0f);
        EXPECT_EQ(s->color, 0xFFFFFFFFu);
        EXPECT_EQ(s->mode, 11);
        EXPECT_EQ(s->blendMode, 1);
        EXPECT_EQ(s->texture, 7);
    }
}

} // namespace
