/*
 * Pins down the effect-file writer, the save-name check, the replacing file write and the number
 * rules of the emitter pane. The writer tests build slots, let Write turn them into text and hand
 * that text with the same slots to EffectChunk::Check, which runs it as Lua and compares the
 * resulting table. The tests share no state, and only the replacing write touches the disk.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "Editor/EffectChunk.h"
#include "Editor/EffectFile.h"

using EffectFile::Slot;

namespace
{
Slot MakeSlot(std::string file, float scale, float x, float y, float z)
{
    Slot s;
    s.file = std::move(file);
    s.scale = scale;
    s.position[0] = x, s.position[1] = y, s.position[2] = z;
    return s;
}

std::string Read(std::filesystem::path const& p)
{
    std::ifstream in(p, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}
} // namespace

TEST(EffectFileWriter, WritesTheSlotBlocksExactly)
{
    Slot a = MakeSlot("wisp.ini", 1.0f, 0.5f, -2.0f, 10.0f);
    a.rotation[1] = 90.0f;
    a.startTime = 0.25f;
    // Written as 0.33. Check rounds the slot's own 0.333 the same way before it compares, so the
    // dropped digits are no difference.
    const Slot b = MakeSlot("sparks.ini", 0.333f, 0, 0, 0);
    std::string text;
    ASSERT_TRUE(EffectFile::Write({a, b}, true, text));
    EXPECT_EQ(text, "ParticleFX =\n{\n    Emitters =\n    {"
                    "\n        {\n"
                    "            File = \"wisp.ini\",\n"
                    "            Scale = 1.00,\n"
                    "            Position = {0.50,-2.00,10.00},\n"
                    "            Rotation = {0.00,90.00,0.00},\n"
                    "            StartTime = 0.25,\n"
                    "        },\n"
                    "\n        {\n"
                    "            File = \"sparks.ini\",\n"
                    "            Scale = 0.33,\n"
                    "            Position = {0.00,0.00,0.00},\n"
                    "            Rotation = {0.00,0.00,0.00},\n"
                    "            StartTime = 0.00,\n"
                    "        },\n"
                    "    },\n"
                    "    FixedTransform = true\n}\n");
    EXPECT_EQ(EffectChunk::Check(text, {a, b}, true), "");

    ASSERT_TRUE(EffectFile::Write({}, false, text));
    EXPECT_EQ(text, "ParticleFX =\n{\n    Emitters =\n    {    },\n    FixedTransform = false\n}\n");
    EXPECT_EQ(EffectChunk::Check(text, {}, false), "");
}

TEST(EffectFileWriter, NamesNeverChangeWhatTheChunkDoes)
{
    // Pasted in raw, several of these would end the string early, add statements or break the
    // line. The explicit length 8 keeps the bytes after the nul, which a plain literal would lose.
    const std::string names[] = {
        "a\".ini", "a\nos.exit()\n--", "a\\\", x = 1, --", "\"}}Evil = 1 --", std::string("nul\0byte", 8),
        "tab\there\r\x7f\x01", "]]--[[", "caf\xc3\xa9.ini", "\\",
    };
    for (std::string const& name : names)
    {
        const Slot s = MakeSlot(name, 2.0f, 1, 2, 3);
        std::string text;
        ASSERT_TRUE(EffectFile::Write({s}, false, text)) << name;
        EXPECT_EQ(EffectChunk::Check(text, {s}, false), "") << name;
        // The name stays on its one line.
        EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 14) << name;
    }
}

TEST(EffectFileWriter, RefusesNumbersThatAreNotFinite)
{
    const float bad[] = {NAN, INFINITY, -INFINITY};
    for (float v : bad)
        for (int field = 0; field < 4; ++field)
        {
            Slot s = MakeSlot("wisp.ini", 1, 0, 0, 0);
            (field == 0 ? s.scale : field == 1 ? s.position[2] : field == 2 ? s.rotation[0] : s.startTime) = v;
            std::string text = "old";
            // The bad slot comes second, so a writer that stopped midway would leave the first
            // block in text.
            EXPECT_FALSE(EffectFile::Write({MakeSlot("ok.ini", 1, 0, 0, 0), s}, false, text)) << field;
            EXPECT_TRUE(text.empty());
        }
}

// An empty result means refused. Spaces are cut before the length is judged, so " x " fails like
// "a" while "ab" passes.
TEST(EffectFileNames, SaveNamesStayInTheirFolder)
{
    struct Case
    {
        std::string typed, name;
    } const cases[] = {
        {"  fire  ", "fire"}, {"ab", "ab"}, {"a", ""}, {"   ", ""}, {" x ", ""},
        {"../evil", ""},      {"sub/fx", ""}, {"sub\\fx", ""}, {"a..b", ""}, {"a.b", "a.b"},
        {std::string("ab\0c", 4), ""},
    };
    for (Case const& c : cases)
        EXPECT_EQ(EffectFile::CheckSaveName(c.typed), c.name) << c.typed;
}

TEST(EffectFileNames, ReplacingWriteKeepsNoTemporaryFile)
{
    const std::filesystem::path dir = std::filesystem::path(GH_TEST_BINARY_DIR) / "effect_file_write";
    std::filesystem::remove_all(dir);
    std::filesystem::create_directories(dir);
    const std::string path = (dir / "fx.pfx").string();
    ASSERT_TRUE(EffectFile::WriteReplacing(path, "first"));
    ASSERT_TRUE(EffectFile::WriteReplacing(path, "second, longer"));
    EXPECT_EQ(Read(path), "second, longer");
    // A target that cannot be replaced (a folder of that name) is refused
    // and leaves nothing behind.
    std::filesystem::create_directory(dir / "locked.pfx");
    EXPECT_FALSE(EffectFile::WriteReplacing((dir / "locked.pfx").string(), "x"));
    EXPECT_FALSE(EffectFile::WriteReplacing((dir / "missing" / "fx.pfx").string(), "x"));
    int entries = 0;
    // fx.pfx and locked.pfx make 2. A leftover .tmp adds 100, and creating the missing folder
    // would make 3.
    for (auto const& e : std::filesystem::directory_iterator(dir))
        entries += e.path().extension() == ".tmp" ? 100 : 1;
    EXPECT_EQ(entries, 2);
}

TEST(EmitterPaneRules, ValuesAsThePaneStoresThem)
{
    EXPECT_EQ(EffectFile::TileSize(0), 1);
    EXPECT_EQ(EffectFile::TileSize(-5), 1);
    EXPECT_EQ(EffectFile::TileSize(256), 256);
    EXPECT_TRUE(std::isinf(EffectFile::SpawnInterval(0)));
    EXPECT_FLOAT_EQ(EffectFile::SpawnInterval(40), 0.025f);
    EXPECT_EQ(EffectFile::SpawnRate(INFINITY), 0u);
    EXPECT_EQ(EffectFile::SpawnRate(0), 0u);
    EXPECT_EQ(EffectFile::SpawnRate(-1), 0u);
    EXPECT_EQ(EffectFile::SpawnRate(0.025f), 40u);
    // In float, 1 / (1 / rate) can land just below the whole number, where plain cutting gives one
    // too few.
    for (unsigned rate : {3u, 7u, 30u, 40u, 333u, 400u})
        EXPECT_EQ(EffectFile::SpawnRate(1.0f / float(rate)), rate) << rate;
    // Yet a real fraction is cut: rounding 30.5 half up would give 31.
    EXPECT_EQ(EffectFile::SpawnRate(1.0f / 30.5f), 30u);
    // The rate would be about 1e30, more than an unsigned holds, and comes out as 0.
    EXPECT_EQ(EffectFile::SpawnRate(1e-30f), 0u);
    EXPECT_FLOAT_EQ(EffectFile::OneDecimal(1.27), 1.2f);
    // Cut toward zero; rounding down would give -1.3.
    EXPECT_FLOAT_EQ(EffectFile::OneDecimal(-1.27), -1.2f);
    EXPECT_FLOAT_EQ(EffectFile::OneDecimal(0.7), 0.7f);
    float mn = 0, mx = 0;
    // With the flag set the signs are dropped and the ends change places: -3.57, the lower end,
    // becomes the maximum 3.5.
    EffectFile::SliderPair(true, -3.57, -1.27, mn, mx);
    EXPECT_FLOAT_EQ(mn, 1.2f);
    EXPECT_FLOAT_EQ(mx, 3.5f);
    EffectFile::SliderPair(false, 1.27, 3.57, mn, mx);
    EXPECT_FLOAT_EQ(mn, 1.2f);
    EXPECT_FLOAT_EQ(mx, 3.5f);
    // 0.5 * 255 is 127.5, cut to 127. Below, 2.0 stops at 255, and NaN, which has no defined
    // integer conversion, gives 0.
    EXPECT_EQ(EffectFile::AlphaByte(0.5f), 127u);
    EXPECT_EQ(EffectFile::AlphaByte(2.0f), 255u);
    EXPECT_EQ(EffectFile::AlphaByte(NAN), 0u);
}
