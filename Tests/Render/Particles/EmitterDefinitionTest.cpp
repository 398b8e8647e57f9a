/*
 * Exercises EmitterDefinition's Load and Save against real files in a scratch folder that lasts
 * for one test. Most cases write a short ini text, load it and compare the fields; the saving
 * cases go the other way and compare the bytes on disk, and one goes through both. Load and Save
 * return 1 on success and 0 on failure. Several fields are not held as they are written: a spawn
 * rate becomes an interval, a kill distance its square, and older blend codes become smaller
 * numbers. Many expected values rest on the constructor's defaults, so changing a default changes
 * results here too.
 */
#include <gtest/gtest.h>

#include "Core/Files/GFileManager.h"
#include "Render/Particles/EmitterDefinition.h"

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

// gtest builds a new fixture object for each test, so files written by one test are not seen by
// the next, and names can be reused freely.
class EmitterDefinitionTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Set through a static call, so the setting outlives this fixture object; TearDown has to
        // switch it back.
        GFileManager::SetQuiet(true);
        // mkdtemp replaces the six X characters in place, so the buffer must be writable, and
        // m_dir may be taken from it only after the call.
        std::string tmpl = (fs::temp_directory_path() / "emitter-XXXXXX").string();
        ASSERT_NE(mkdtemp(tmpl.data()), nullptr);
        m_dir = tmpl;
    }
    void TearDown() override
    {
        // Adds rights on the scratch folder itself, not on what lies below it. A test that locks a
        // subfolder must unlock it before it ends, or remove_all cannot empty it.
        fs::permissions(m_dir, fs::perms::owner_all, fs::perm_options::add);
        fs::remove_all(m_dir);
        GFileManager::SetQuiet(false);
    }
    // Replaces a file of the same name, which lets the loops below write one name again and again.
    // The returned path can go straight to Load.
    String Write(char const* name, std::string const& text)
    {
        std::string const p = (m_dir / name).string();
        // Binary mode and a sized string let zero bytes and line ends reach the disk unchanged.
        // The unnamed stream is destroyed at the end of this statement, so the data is flushed and
        // closed before the caller loads it.
        std::ofstream(p, std::ios::binary) << text;
        return String(p.c_str());
    }
    String PathOf(char const* name) const { return String((m_dir / name).string().c_str()); }
    // Takes the raw bytes, white space included, so comparisons are exact. A file that cannot be
    // opened gives an empty string.
    static std::string Read(String const& p)
    {
        std::ifstream in(p.AsChar(), std::ios::binary);
        return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    }
    fs::path m_dir;
};

TEST_F(EmitterDefinitionTest, EmptyFileGivesTheFallBacksAndKeepsConstructorValues)
{
    EmitterDefinition d;
    // Set beforehand so that the length check shows Load clearing a name whose key is absent, not
    // just leaving an empty one alone.
    d.TextureName = String("old");
    ASSERT_EQ(d.Load(Write("empty.ini", "")), 1);
    EmitterDefinition const fresh;

    EXPECT_EQ(d.TextureName.Len(), 0);
    EXPECT_EQ(d.MaterialName.Len(), 0);
    EXPECT_EQ(d.WarpTextureName.Len(), 0);
    EXPECT_FLOAT_EQ(d.KillDistSq, 262144.0f); // 512 squared
    // Without an AlphaMid key the middle value falls back to the death alpha, here still the
    // constructor's.
    EXPECT_FLOAT_EQ(d.AlphaMid, fresh.AlphaDeath);
    // The constructor leaves these four at 0, as the text expected from Save further down shows,
    // so the 100 comes from Load.
    for (float v : {d.FadeInEnd, d.FadeOutStart, d.VelBlendStart, d.VelBlendEnd})
        EXPECT_FLOAT_EQ(v, 100.0f);
    // Here too Load's fallback replaces a default: the constructor's rotation range is -1 to 1,
    // and without keys it becomes 0 to 0.
    for (float v : {d.SpriteAngleMin, d.SpriteAngleMax, d.RotationMin, d.RotationMax})
        EXPECT_FLOAT_EQ(v, 0.0f);
    EXPECT_EQ(d.BlendMode, 1); // the constructor's 512 mapped
    EXPECT_EQ(d.Flags, 0x39u);
    EXPECT_EQ(d.MaxParticles, 128);
    EXPECT_FLOAT_EQ(d.SpawnInterval, 0.01f);
    EXPECT_EQ(d.VelEndMin, fresh.VelEndMin);
    EXPECT_EQ(d.AccelMax, fresh.AccelMax);
    EXPECT_EQ(d.AtlasFrames, -1);
    EXPECT_FLOAT_EQ(d.TexAnimFPS, 10.0f);
}

// The two values set first differ from what a load of an empty file would leave, so a Load that
// reset fields before finding the file missing would be caught.
TEST_F(EmitterDefinitionTest, MissingFileReturnsZeroAndChangesNothing)
{
    EmitterDefinition d;
    d.TextureName = String("kept");
    d.KillDistSq = 9.0f;
    EXPECT_EQ(d.Load(PathOf("absent.ini")), 0);
    EXPECT_STREQ(d.TextureName.AsChar(), "kept");
    EXPECT_FLOAT_EQ(d.KillDistSq, 9.0f);
}

TEST_F(EmitterDefinitionTest, ReadsEveryKeyWithCaseFolded)
{
    EmitterDefinition d;
    // The adjacent literals join into one file text, so each line needs its own \n. Spacing around
    // the equals sign varies on purpose, and section names, keys and values mix their case; the
    // string values are expected in lower case.
    ASSERT_EQ(d.Load(Write("all.ini",
                           "// a comment\n"
                           "[GENERAL]\n"
                           "TEXTURE = Fire/Flame01\n"
                           "material = Particle_Soft\n"
                           "WarpTex = Heat\n"
                           "AtlasFrames = 16\nTileWidth = 64\nTileHeight = 32\nRandomFrame = 1\n"
                           "TexAnimFPS = 24\nType = 2\nBlendMode = 128\n"
                           "UseColorRange = 0\nDepthTest = 0\nUseRandomNormal = 1\nEvolve = 0\nWarp = 3\n"
                           "MaxParticles = 40\nSpawnRate = 25\nKillDist = 10\nStartTime = 1.5\n"
                           "[editorposition]\nPos.X = 1\nPos.Y = 2\nPos.Z = 3\n"
                           "[PosRange]\nMin.X=-5\nMin.Y=-6\nMin.Z=-7\nMax.X=5\nMax.Y=6\nMax.Z=7\n"
                           "[Velocity]\nMin.X=1\nMin.Y=2\nMin.Z=3\nMax.X=4\nMax.Y=5\nMax.Z=6\n"
                           "Acceleration.X=0.5\nAcceleration.Y=-9.8\nAccelMax.Y=-4\n"
                           "[Color]\nMin.X=0.1\nMin.Y=0.2\nMin.Z=0.3\nMax.X=0.4\nMax.Y=0.5\nMax.Z=0.6\n"
                           "AlphaMin=1\nAlphaMax=0.25\nAlphaMid=0.75\nFadeTimeMin=10\nFadeTimeMax=80\n"
                           "VelBlendMin=20\nVelBlendMax=60\nSpriteRotationMin=-45\nSpriteRotationMax=45\n"
                           "RotationMin=-2\nRotationMax=3\n"
                           "[SizeLife]\nStartSizeMin=1\nStartSizeMax=2\nEndSizeMin=3\nEndSizeMax=4\n"
                           "LifeTimeMin=0.25\nLifeTimeMax=0.75\nImmortal=1\nSoft=1\n"
                           "[SparkEmitter]\nThicknessMin=0.1\nThicknessMax=0.2\nLengthMin=0.3\nLengthMax=0.4\n")),
              1);
    EXPECT_STREQ(d.TextureName.AsChar(), "fire/flame01");
    EXPECT_STREQ(d.MaterialName.AsChar(), "particle_soft");
    EXPECT_STREQ(d.WarpTextureName.AsChar(), "heat");
    EXPECT_EQ(d.AtlasFrames, 16);
    EXPECT_EQ(d.TileWidth, 64);
    EXPECT_EQ(d.TileHeight, 32);
    EXPECT_EQ(d.RandomFrame, 1);
    EXPECT_FLOAT_EQ(d.TexAnimFPS, 24.0f);
    EXPECT_EQ(d.Type, 2);
    EXPECT_EQ(d.BlendMode, 2);
    // Warp = 3: the lowest bit counts. Active and owner bits are untouched.
    EXPECT_EQ(d.Flags, static_cast<uint32_t>(EmitterFlagActive | EmitterFlagRandomNormal | EmitterFlagWrap));
    EXPECT_EQ(d.MaxParticles, 40);
    // The interval is the inverse of the rate: 1 / 25 = 0.04.
    EXPECT_FLOAT_EQ(d.SpawnInterval, 0.04f);
    // KillDist = 10 is held as 10 * 10.
    EXPECT_FLOAT_EQ(d.KillDistSq, 100.0f);
    EXPECT_FLOAT_EQ(d.StartTime, 1.5f);
    EXPECT_EQ(d.Origin, Vector(1, 2, 3));
    EXPECT_EQ(d.PosMin, Vector(-5, -6, -7));
    EXPECT_EQ(d.PosMax, Vector(5, 6, 7));
    EXPECT_EQ(d.VelMin, Vector(1, 2, 3));
    EXPECT_EQ(d.VelMax, Vector(4, 5, 6));
    // Acceleration.* sets both ends of an axis; AccelMax.Y then the maximum.
    EXPECT_EQ(d.AccelMin, Vector(0.5f, -9.8f, 0));
    EXPECT_EQ(d.AccelMax, Vector(0.5f, -4, 0));
    // No VelocityEnd section: the end range is the start range.
    EXPECT_EQ(d.VelEndMin, d.VelMin);
    EXPECT_EQ(d.VelEndMax, d.VelMax);
    EXPECT_EQ(d.ColorMin, Vector(0.1f, 0.2f, 0.3f));
    EXPECT_EQ(d.ColorMax, Vector(0.4f, 0.5f, 0.6f));
    // Despite their key names, AlphaMin and AlphaMax are the birth and death values, not a sorted
    // range: 1 and 0.25 must stay in that order.
    EXPECT_FLOAT_EQ(d.AlphaBirth, 1.0f);
    EXPECT_FLOAT_EQ(d.AlphaDeath, 0.25f);
    EXPECT_FLOAT_EQ(d.AlphaMid, 0.75f);
    EXPECT_FLOAT_EQ(d.FadeInEnd, 10.0f);
    EXPECT_FLOAT_EQ(d.FadeOutStart, 80.0f);
    EXPECT_FLOAT_EQ(d.VelBlendStart, 20.0f);
    EXPECT_FLOAT_EQ(d.VelBlendEnd, 60.0f);
    EXPECT_FLOAT_EQ(d.SpriteAngleMin, -45.0f);
    EXPECT_FLOAT_EQ(d.SpriteAngleMax, 45.0f);
    EXPECT_FLOAT_EQ(d.RotationMin, -2.0f);
    EXPECT_FLOAT_EQ(d.RotationMax, 3.0f);
    EXPECT_FLOAT_EQ(d.StartSizeMin, 1.0f);
    EXPECT_FLOAT_EQ(d.StartSizeMax, 2.0f);
    EXPECT_FLOAT_EQ(d.EndSizeMin, 3.0f);
    EXPECT_FLOAT_EQ(d.EndSizeMax, 4.0f);
    EXPECT_FLOAT_EQ(d.LifeMin, 0.25f);
    EXPECT_FLOAT_EQ(d.LifeMax, 0.75f);
    EXPECT_EQ(d.Immortal, 1);
    EXPECT_EQ(d.Soft, 1);
    EXPECT_FLOAT_EQ(d.ThicknessMin, 0.1f);
    EXPECT_FLOAT_EQ(d.ThicknessMax, 0.2f);
    EXPECT_FLOAT_EQ(d.LengthMin, 0.3f);
    EXPECT_FLOAT_EQ(d.LengthMax, 0.4f);
}

// Four older codes are translated and other numbers pass through, even an unknown 1000. Save
// writes the held number, so small values must survive reading unchanged or a saved file would
// load as a different mode.
TEST_F(EmitterDefinitionTest, OlderBlendCodesMapOnRead)
{
    struct Case { int file; int held; } const cases[] = {
        {512, 1}, {128, 2}, {64, 4}, {256, 5}, {1, 1}, {3, 3}, {1000, 1000}};
    for (auto const& c : cases) {
        EmitterDefinition d;
        ASSERT_EQ(d.Load(Write("blend.ini", "[General]\nBlendMode = " + std::to_string(c.file) + "\n")), 1);
        EXPECT_EQ(d.BlendMode, c.held) << c.file;
    }
}

// The fallback works per component, not per section: only Max.Y is given, so (4, 5, 6) becomes (4,
// 50, 6) and the minimum is copied whole.
TEST_F(EmitterDefinitionTest, PartialVelocityEndTakesTheStartComponents)
{
    EmitterDefinition d;
    ASSERT_EQ(d.Load(Write("end.ini", "[Velocity]\nMin.X=1\nMin.Y=2\nMin.Z=3\nMax.X=4\nMax.Y=5\nMax.Z=6\n"
                                      "[VelocityEnd]\nMax.Y=50\n")),
              1);
    EXPECT_EQ(d.VelEndMin, Vector(1, 2, 3));
    EXPECT_EQ(d.VelEndMax, Vector(4, 50, 6));
}

// The name filled in by Load becomes an ordinary field value, so Save writes it out as an explicit
// key. The search text includes the line end, which rules out a longer name that merely starts
// with warp.
TEST_F(EmitterDefinitionTest, WarpMaterialWithoutWarpTextureGetsWarp)
{
    EmitterDefinition d;
    String const path = Write("warp.ini", "[General]\nMaterial = Particle_Warp\n");
    ASSERT_EQ(d.Load(path), 1);
    EXPECT_STREQ(d.WarpTextureName.AsChar(), "warp");
    String const out = PathOf("warp-out.ini");
    ASSERT_EQ(d.Save(out), 1);
    EXPECT_NE(Read(out).find("WarpTex = warp\n"), std::string::npos);
}

// The longest numeric start counts, and text without one gives 0. This is narrower than strtof,
// which also accepts nan, inf and hexadecimal: 0x10 stops at the x and gives 0. An unfinished
// exponent is dropped, so 2e is 2. StartTime is used because it is held just as it is read.
TEST_F(EmitterDefinitionTest, NumbersParseAsFarAsTheyAreNumeric)
{
    struct Case { char const* text; float value; } const cases[] = {
        {"12.5abc", 12.5f}, {"abc", 0.0f}, {"-3", -3.0f}, {"1e2", 100.0f}, {"2e", 2.0f},
        {"nan", 0.0f}, {"inf", 0.0f}, {"0x10", 0.0f}, {"1e999", 3.4028235e38f}, {".5", 0.5f}};
    for (auto const& c : cases) {
        EmitterDefinition d;
        ASSERT_EQ(d.Load(Write("num.ini", std::string("[General]\nStartTime = ") + c.text + "\n")), 1);
        EXPECT_FLOAT_EQ(d.StartTime, c.value) << c.text;
    }
}

TEST_F(EmitterDefinitionTest, LaterKeyOfASectionWins)
{
    EmitterDefinition d;
    ASSERT_EQ(d.Load(Write("twice.ini", "[General]\nMaxParticles = 5\nMaxParticles = 7\n")), 1);
    EXPECT_EQ(d.MaxParticles, 7);
}

// A zero rate is held as an infinite interval. Writing takes the inverse again, and 1 / infinity
// is 0, so the file gets 0.00 back.
TEST_F(EmitterDefinitionTest, SpawnRateZeroNeverSpawnsAndWritesBackAsZero)
{
    EmitterDefinition d;
    ASSERT_EQ(d.Load(Write("zero.ini", "[General]\nSpawnRate = 0\n")), 1);
    EXPECT_TRUE(std::isinf(d.SpawnInterval));
    String const out = PathOf("zero-out.ini");
    ASSERT_EQ(d.Save(out), 1);
    EXPECT_NE(Read(out).find("SpawnRate = 0.00\n"), std::string::npos);
}

// The fallback for KillDist is the value already held, unlike the texture name, which is cleared
// when its key is absent. The check depends on loading twice into the same object.
TEST_F(EmitterDefinitionTest, ReloadWithoutKillDistKeepsTheDistance)
{
    EmitterDefinition d;
    ASSERT_EQ(d.Load(Write("kill.ini", "[General]\nKillDist = 20\n")), 1);
    EXPECT_FLOAT_EQ(d.KillDistSq, 400.0f);
    // The same emitter read again from a file without the key: still 20.
    ASSERT_EQ(d.Load(Write("nokill.ini", "[General]\nType = 1\n")), 1);
    EXPECT_FLOAT_EQ(d.KillDistSq, 400.0f);
}

TEST_F(EmitterDefinitionTest, SaveWritesSectionsAndKeysInOrder)
{
    EmitterDefinition d;
    d.TextureName = String("spark");
    // Written as a whole number with the fraction cut off: 12, not 13.
    d.TexAnimFPS = 12.7f;
    // Comes out as SpawnRate 25.00, since 1 / 0.04 = 25; the distance below is written as its
    // root, 512.00.
    d.SpawnInterval = 0.04f;
    d.KillDistSq = 262144.0f;
    // Written as held, not turned back into the older code 256.
    d.BlendMode = 5;
    d.AlphaMid = 0.5f;
    String const out = PathOf("order.ini");
    ASSERT_EQ(d.Save(out), 1);
    // Fields not set above appear with their constructor values. Empty material and warp names get
    // no line at all, floats carry two decimals, and a blank line follows each section, the last
    // one included. Both Acceleration and AccelMax are written because the first alone would set
    // both ends when read.
    std::string const expected =
        "[General]\nTexture = spark\nAtlasFrames = -1\nTileWidth = -1\nTileHeight = -1\nRandomFrame = 0\n"
        "TexAnimFPS = 12\nType = 1\nBlendMode = 5\nUseColorRange = 1\nDepthTest = 1\nUseRandomNormal = 0\n"
        "Evolve = 1\nWarp = 0\nMaxParticles = 128\nSpawnRate = 25.00\nKillDist = 512.00\nStartTime = 0.00\n\n"
        "[EditorPosition]\nPos.X = 0.00\nPos.Y = 0.00\nPos.Z = 0.00\n\n"
        "[PosRange]\nMin.X = -1.00\nMin.Y = -1.00\nMin.Z = -1.00\nMax.X = 1.00\nMax.Y = 1.00\nMax.Z = 1.00\n\n"
        "[Velocity]\nMin.X = -80.00\nMin.Y = -6.00\nMin.Z = 0.00\nMax.X = -64.00\nMax.Y = 6.00\nMax.Z = 0.00\n"
        "Acceleration.X = 0.00\nAcceleration.Y = -0.10\nAcceleration.Z = 0.00\n"
        "AccelMax.X = 0.00\nAccelMax.Y = -0.10\nAccelMax.Z = 0.00\n\n"
        "[VelocityEnd]\nMin.X = -80.00\nMin.Y = -6.00\nMin.Z = 0.00\nMax.X = -64.00\nMax.Y = 6.00\nMax.Z = 0.00\n\n"
        "[Color]\nMin.X = 0.50\nMin.Y = 0.10\nMin.Z = 0.00\nMax.X = 1.00\nMax.Y = 0.50\nMax.Z = 0.00\n"
        "AlphaMin = 0.80\nAlphaMax = 0.00\nAlphaMid = 0.50\nFadeTimeMin = 0.00\nFadeTimeMax = 0.00\n"
        "VelBlendMin = 0.00\nVelBlendMax = 0.00\nSpriteRotationMin = 0.00\nSpriteRotationMax = 0.00\n"
        "RotationMin = -1.00\nRotationMax = 1.00\n\n"
        "[SizeLife]\nStartSizeMin = 2.00\nStartSizeMax = 4.00\nEndSizeMin = 8.00\nEndSizeMax = 12.00\n"
        "LifeTimeMin = 0.50\nLifeTimeMax = 0.80\nImmortal = 0\nSoft = 0\n\n"
        "[SparkEmitter]\nThicknessMin = 0.30\nThicknessMax = 0.50\nLengthMin = 0.30\nLengthMax = 0.50\n\n";
    EXPECT_EQ(Read(out), expected);
}

// Apart from the frame rate, the values fit the two decimals and whole numbers Save writes, so
// what comes back can be compared closely.
TEST_F(EmitterDefinitionTest, WrittenFileReadsBackToTheSameDefinition)
{
    EmitterDefinition a;
    a.TextureName = String("smoke01");
    a.MaterialName = String("particle_soft");
    a.AtlasFrames = 8;
    a.TileWidth = 32;
    a.TileHeight = 16;
    a.RandomFrame = 1;
    a.TexAnimFPS = 12.7f;
    a.Type = 3;
    a.BlendMode = 4;
    // The active bit has no key in the file; b gets it from its constructor. It must be set here
    // for the whole-word comparison of Flags to hold.
    a.Flags = EmitterFlagActive | EmitterFlagRandomNormal | EmitterFlagWrap;
    a.MaxParticles = 300;
    a.SpawnInterval = 0.04f;
    a.KillDistSq = 30.0f * 30.0f;
    a.StartTime = 0.25f;
    a.Origin = Vector(1.5f, -2.25f, 3);
    a.PosMin = Vector(-4, -5, -6);
    a.PosMax = Vector(4, 5, 6);
    a.VelMin = Vector(1, 2, 3);
    a.VelMax = Vector(4, 5, 6);
    // Differs from the start velocity, so an end range merely copied from the start, as Load does
    // when the section is absent, would fail the comparison.
    a.VelEndMin = Vector(-1, -2, -3);
    a.VelEndMax = Vector(-4, -5, -6);
    a.AccelMin = Vector(0.5f, -9.75f, 0.25f);
    a.AccelMax = Vector(1.5f, -4.5f, 0.75f);
    a.ColorMin = Vector(0.25f, 0.5f, 0.75f);
    a.ColorMax = Vector(1, 0.75f, 0.5f);
    a.StartSizeMin = 1;
    a.StartSizeMax = 2;
    a.EndSizeMin = 3;
    a.EndSizeMax = 4;
    a.LifeMin = 1.25f;
    a.LifeMax = 2.5f;
    a.AlphaBirth = 0.9f;
    a.AlphaDeath = 0.1f;
    a.AlphaMid = 0.6f;
    a.FadeInEnd = 15;
    a.FadeOutStart = 85;
    a.VelBlendStart = 20;
    a.VelBlendEnd = 60;
    a.SpriteAngleMin = -30;
    a.SpriteAngleMax = 30;
    a.RotationMin = -0.5f;
    a.RotationMax = 0.5f;
    a.Immortal = 1;
    a.Soft = 1;
    a.ThicknessMin = 0.1f;
    a.ThicknessMax = 0.2f;
    a.LengthMin = 0.3f;
    a.LengthMax = 0.4f;

    String const out = PathOf("round.ini");
    ASSERT_EQ(a.Save(out), 1);
    EmitterDefinition b;
    ASSERT_EQ(b.Load(out), 1);

    EXPECT_STREQ(b.TextureName.AsChar(), "smoke01");
    EXPECT_STREQ(b.MaterialName.AsChar(), "particle_soft");
    // particle_soft does not trigger the warp fallback, so the name stays empty.
    EXPECT_EQ(b.WarpTextureName.Len(), 0);
    EXPECT_EQ(b.AtlasFrames, 8);
    EXPECT_EQ(b.TileWidth, 32);
    EXPECT_EQ(b.TileHeight, 16);
    EXPECT_EQ(b.RandomFrame, 1);
    EXPECT_FLOAT_EQ(b.TexAnimFPS, 12.0f); // whole frames
    EXPECT_EQ(b.Type, 3);
    EXPECT_EQ(b.BlendMode, 4);
    EXPECT_EQ(b.Flags, a.Flags);
    EXPECT_EQ(b.MaxParticles, 300);
    EXPECT_NEAR(b.SpawnInterval, 0.04f, 1e-6f);
    EXPECT_NEAR(b.KillDistSq, 900.0f, 1e-3f);
    // Two decimals can shift a value by up to 0.005; 0.006 leaves a little room for float error.
    auto near = [](Vector const& x, Vector const& y) {
        return std::fabs(x.x - y.x) < 0.006f && std::fabs(x.y - y.y) < 0.006f && std::fabs(x.z - y.z) < 0.006f;
    };
    EXPECT_FLOAT_EQ(b.StartTime, 0.25f);
    // Only the first entry names std::pair: its type fixes the element type of the list, and the
    // bare braces after it convert to that.
    for (auto [x, y] : {std::pair{b.Origin, a.Origin}, {b.PosMin, a.PosMin}, {b.PosMax, a.PosMax},
                        {b.VelMin, a.VelMin}, {b.VelMax, a.VelMax}, {b.VelEndMin, a.VelEndMin},
                        {b.VelEndMax, a.VelEndMax}, {b.AccelMin, a.AccelMin}, {b.AccelMax, a.AccelMax},
                        {b.ColorMin, a.ColorMin}, {b.ColorMax, a.ColorMax}})
        EXPECT_TRUE(near(x, y)) << x.x << " " << x.y << " " << x.z;
    float const pairs[][2] = {{b.StartSizeMin, a.StartSizeMin}, {b.StartSizeMax, a.StartSizeMax},
                              {b.EndSizeMin, a.EndSizeMin}, {b.EndSizeMax, a.EndSizeMax},
                              {b.LifeMin, a.LifeMin}, {b.LifeMax, a.LifeMax},
                              {b.AlphaBirth, a.AlphaBirth}, {b.AlphaDeath, a.AlphaDeath},
                              {b.AlphaMid, a.AlphaMid}, {b.FadeInEnd, a.FadeInEnd},
                              {b.FadeOutStart, a.FadeOutStart}, {b.VelBlendStart, a.VelBlendStart},
                              {b.VelBlendEnd, a.VelBlendEnd}, {b.SpriteAngleMin, a.SpriteAngleMin},
                              {b.SpriteAngleMax, a.SpriteAngleMax}, {b.RotationMin, a.RotationMin},
                              {b.RotationMax, a.RotationMax}, {b.ThicknessMin, a.ThicknessMin},
                              {b.ThicknessMax, a.ThicknessMax}, {b.LengthMin, a.LengthMin},
                              {b.LengthMax, a.LengthMax}};
    for (auto const& p : pairs)
        EXPECT_NEAR(p[0], p[1], 0.006f);
    EXPECT_EQ(b.Immortal, 1);
    EXPECT_EQ(b.Soft, 1);
}

// MaxParticles = 5 stands before the damage in both texts, so finding 128 afterwards shows that
// Load applies nothing until the whole file has been accepted.
TEST_F(EmitterDefinitionTest, DamagedFilesAreRefusedAndChangeNothing)
{
    // An array, not a pointer, so that sizeof counts past the embedded zero byte; the - 1 drops
    // only the literal's own terminator. Building the string from a plain char pointer would stop
    // at the zero and lose the damage.
    static char const withZero[] = "[General]\nMaxParticles = 5\n\0\nType = 2\n";
    struct Case { char const* name; std::string text; } const cases[] = {
        {"nul.ini", std::string(withZero, sizeof(withZero) - 1)},
        {"long.ini", "[General]\nMaxParticles = 5\nTexture = " + std::string(2000, 'a') + "\nType = 2\n"},
    };
    for (auto const& c : cases) {
        EmitterDefinition d;
        EXPECT_EQ(d.Load(Write(c.name, c.text)), 0) << c.name;
        EXPECT_EQ(d.MaxParticles, 128) << c.name;
        EXPECT_EQ(d.Type, 1) << c.name;
    }
}

TEST_F(EmitterDefinitionTest, SaveToAnUnwritablePlaceFailsAndKeepsTheOldFile)
{
    EmitterDefinition d;
    // Save does not create the missing parent folders; it reports failure.
    EXPECT_EQ(d.Save(PathOf("no/such/folder/x.ini")), 0);

    // A read-only folder: the old file stays whole.
    fs::create_directory(m_dir / "ro");
    String const target = PathOf("ro/keep.ini");
    std::ofstream(target.AsChar()) << "[General]\nType = 2\n";
    // Read and execute rights still let Read open the file but forbid adding or replacing entries
    // in the folder. The file itself stays writable, so overwriting it in place would succeed; the
    // expected 0 needs a Save that has to create an entry in the folder.
    fs::permissions(m_dir / "ro", fs::perms::owner_read | fs::perms::owner_exec);
    // A superuser passes this check whatever the folder mode says. The skip returns before the
    // rights are restored, which does no harm because such a process can still delete the folder.
    if (access((m_dir / "ro").c_str(), W_OK) == 0)
        GTEST_SKIP() << "running with rights that ignore folder permissions";
    EXPECT_EQ(d.Save(target), 0);
    EXPECT_EQ(Read(target), "[General]\nType = 2\n");
    // Without this TearDown could not delete keep.ini. The checks above use EXPECT, not ASSERT, so
    // a failure there still reaches this line.
    fs::permissions(m_dir / "ro", fs::perms::owner_all);
}

} // namespace
