// Decal definitions: what the reader takes from a file and what it refuses,
// the names that may be loaded, and how the library batches the effects.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <filesystem>
#include <functional>
#include <fstream>
#include <map>
#include <string>
#include <unistd.h>
#include <vector>

#include "../../Support/NullRenderDevice.h"
#include "../../Support/RefusalLines.h"
#include "Core/Files/ConfigFile.h"
#include "Core/Files/GFileManager.h"
#include "Entities/Decal.h"
#include "Render/Decals/DecalEffect.h"
#include "Render/Decals/DecalLibrary.h"
#include "Render/Materials/Material.h"
#include "Render/Materials/MaterialSystem.h"

namespace fs = std::filesystem;

namespace
{
// Builds a definition in memory, with the keys in a [general] section and no file involved. Keys
// go in in the order given, which the AnimationTime and DecayTime case relies on.
ConfigFile Config(std::vector<std::pair<const char*, const char*>> const& keys)
{
    ConfigFile cfg;
    for (auto const& [k, v] : keys)
        cfg.AddOption("general", String(k), String(v));
    return cfg;
}

TEST(DecalEffectRead, AnEmptyDefinitionKeepsTheDefaults)
{
    DecalEffect e;
    ASSERT_TRUE(e.Read(Config({})));
    EXPECT_EQ(-1, e.batchIndex);
    // -1 stands for no BlendMode given and is not the same as 0, which is what "none" reads as.
    EXPECT_EQ(-1, e.blendMode);
    EXPECT_FLOAT_EQ(1.0f, e.scale);
    EXPECT_FLOAT_EQ(0.0f, e.depthScale);
    EXPECT_FLOAT_EQ(-1.0f, e.cullBackFaces);
    EXPECT_FLOAT_EQ(6.0f, e.lifeTime);
    // Stays 0 although the decay time defaults to 1: a DecayTime is carried over to the animation
    // time when the file gives one, not by default.
    EXPECT_FLOAT_EQ(0.0f, e.animationTime);
    EXPECT_FLOAT_EQ(1.0f, e.decayTime);
    EXPECT_FLOAT_EQ(0.0f, e.fps);
    EXPECT_TRUE(e.cutTris);
    EXPECT_EQ(0, e.textureName.Len());
    EXPECT_EQ(-1, e.atlasFrames);
    EXPECT_EQ(128, e.tileWidth);
    EXPECT_EQ(128, e.tileHeight);
}

// One key at a time: the field it sets and the value read.
TEST(DecalEffectRead, EachKeySetsItsField)
{
    struct Case
    {
        const char* key;
        const char* value;
        std::function<double(DecalEffect const&)> field;
        double want;
    };
    // A lifetime of 0 or below is taken, a cuttris of 7 counts as on, blanks around a number are
    // skipped, and blend mode words match in either case. decaytime stands twice because it also
    // fills the animation time when no animationtime is given.
    const std::vector<Case> cases = {
        {"scale", "0.25", [](auto& e) { return e.scale; }, 0.25},
        {"zscale", "2", [](auto& e) { return e.depthScale; }, 2},
        {"cullbackfaces", "0", [](auto& e) { return e.cullBackFaces; }, 0},
        {"lifetime", "10", [](auto& e) { return e.lifeTime; }, 10},
        {"lifetime", "0", [](auto& e) { return e.lifeTime; }, 0},
        {"lifetime", "-1", [](auto& e) { return e.lifeTime; }, -1},
        {"decaytime", "2.5", [](auto& e) { return e.decayTime; }, 2.5},
        {"decaytime", "2.5", [](auto& e) { return e.animationTime; }, 2.5},
        {"animationtime", "4", [](auto& e) { return e.animationTime; }, 4},
        {"fps", "12", [](auto& e) { return e.fps; }, 12},
        {"cuttris", "0", [](auto& e) { return e.cutTris ? 1 : 0; }, 0},
        {"cuttris", "7", [](auto& e) { return e.cutTris ? 1 : 0; }, 1},
        {"atlasframes", "16", [](auto& e) { return e.atlasFrames; }, 16},
        {"tilewidth", "32", [](auto& e) { return e.tileWidth; }, 32},
        {"tileheight", " 64 ", [](auto& e) { return e.tileHeight; }, 64},
        {"blendmode", "none", [](auto& e) { return e.blendMode; }, 0},
        {"blendmode", "Translucent", [](auto& e) { return e.blendMode; }, 5},
        {"blendmode", "add", [](auto& e) { return e.blendMode; }, 2},
        {"blendmode", "separate_translucent", [](auto& e) { return e.blendMode; }, 12},
    };
    for (Case const& c : cases)
    {
        SCOPED_TRACE(std::string(c.key) + " = " + c.value);
        DecalEffect e;
        ASSERT_TRUE(e.Read(Config({{c.key, c.value}})));
        EXPECT_DOUBLE_EQ(c.want, c.field(e));
    }
    DecalEffect e;
    ASSERT_TRUE(e.Read(Config({{"texture", "blood/splat1"}})));
    EXPECT_STREQ("blood/splat1", e.textureName.AsChar());
    // AnimationTime wins over DecayTime whatever their order in the file.
    DecalEffect both;
    // The later decaytime must not overwrite the animation time: 4 stays, and the 2 goes to the
    // decay time alone.
    ASSERT_TRUE(both.Read(Config({{"animationtime", "4"}, {"decaytime", "2"}})));
    EXPECT_FLOAT_EQ(4.0f, both.animationTime);
    EXPECT_FLOAT_EQ(2.0f, both.decayTime);
}

// A bad value refuses the whole file: no field changes, and the error names
// the key.
TEST(DecalEffectRead, BadValuesRefuseTheFileAndChangeNothing)
{
    struct Case
    {
        const char* key;
        const char* value;
    };
    // Besides values out of range these are numbers with something behind them, hex, nan and inf,
    // an empty value, a fraction where a whole number is due, and 9999999999, which is more than
    // the 2147483647 an int holds. A texture name may not be absolute, climb with ".." or hold a
    // backslash or a colon.
    const std::vector<Case> cases = {
        {"scale", "0"},          {"scale", "-1"},        {"scale", "big"},        {"scale", "1e9"},
        {"scale", "nan"},        {"scale", "inf"},       {"scale", "1.5x"},       {"scale", "0x10"},
        {"scale", ""},           {"zscale", "-0.5"},     {"cullbackfaces", "2"},  {"cullbackfaces", "-1.5"},
        {"lifetime", "1e7"},     {"decaytime", "-1"},    {"animationtime", "-2"}, {"fps", "-1"},
        {"fps", "5000"},         {"cuttris", "yes"},     {"cuttris", "1.5"},      {"tilewidth", "0"},
        {"tileheight", "-4"},    {"tilewidth", "99999"}, {"atlasframes", "-2"},   {"atlasframes", "9999999999"},
        {"texture", "../../etc/passwd"},
        {"texture", "/abs"},     {"texture", "a\\b"},    {"texture", "c:x"},      {"texture", "a/../../b"},
    };
    for (Case const& c : cases)
    {
        SCOPED_TRACE(std::string(c.key) + " = '" + c.value + "'");
        DecalEffect e;
        // Neither value is the default (1 and 0), so the test also notices a refused read that
        // resets fields. A read that succeeds without ZScale does reset the depth scale, so that
        // step has to wait until the whole file has passed.
        e.scale = 3.0f;
        e.depthScale = 0.5f;
        String why;
        EXPECT_FALSE(e.Read(Config({{"lifetime", "9"}, {c.key, c.value}}), &why));
        EXPECT_NE(nullptr, std::strstr(why.AsChar(), c.key)) << why.AsChar();
        EXPECT_FLOAT_EQ(3.0f, e.scale);
        EXPECT_FLOAT_EQ(0.5f, e.depthScale);
        EXPECT_FLOAT_EQ(6.0f, e.lifeTime) << "the good key before it is not taken either";
        EXPECT_EQ(-1, e.blendMode);
        EXPECT_EQ(0, e.textureName.Len());
    }
}

// A BlendMode word that names no blend mode reads as -1 (the batched
// material) with a warning naming it; the file's other keys are taken.
TEST(DecalEffectRead, AnUnknownBlendModeReadsAsNoneGivenAndKeepsTheRest)
{
    // "5" is refused as a word although 5 is the number translucent reads as: the key takes names,
    // not numbers. An empty value counts as unknown too, unlike a missing key, which gives no
    // warning.
    for (const char* word : {"glow", "transluscent", "5", ""})
    {
        SCOPED_TRACE(std::string("BlendMode = '") + word + "'");
        DecalEffect e;
        e.blendMode = 5; // from an earlier read
        String why, warning;
        ASSERT_TRUE(e.Read(Config({{"texture", "hole"}, {"blendmode", word}, {"scale", "2"}}), &why, &warning))
            << why.AsChar();
        EXPECT_EQ(-1, e.blendMode);
        EXPECT_STREQ("hole", e.textureName.AsChar());
        EXPECT_FLOAT_EQ(2.0f, e.scale);
        EXPECT_NE(nullptr, std::strstr(warning.AsChar(), (std::string("\"") + word + "\"").c_str()))
            << warning.AsChar();
    }
    // A known word, or a refused file, leaves no warning behind.
    DecalEffect e;
    String warning = "stale";
    // Read empties the caller's warning even when it has nothing to say, so an old text cannot be
    // taken for a new one. The error string may be null.
    ASSERT_TRUE(e.Read(Config({{"blendmode", "add"}}), nullptr, &warning));
    EXPECT_EQ(0, warning.Len());
    warning = "stale";
    // The unknown word is reported just when the file is taken: here the scale of 0 refuses it, so
    // no warning appears and the blend mode stays at the 2 that "add" gave.
    EXPECT_FALSE(e.Read(Config({{"blendmode", "glow"}, {"scale", "0"}}), nullptr, &warning));
    EXPECT_EQ(0, warning.Len());
    EXPECT_EQ(2, e.blendMode);
}

// Reading again: a lost ZScale or CullBackFaces goes back to its default,
// any other lost key keeps the value read before.
TEST(DecalEffectRead, ReadingAgainResetsOnlyDepthAndCulling)
{
    DecalEffect e;
    ASSERT_TRUE(e.Read(Config({{"scale", "2"}, {"zscale", "3"}, {"cullbackfaces", "0.5"}, {"fps", "4"}})));
    ASSERT_TRUE(e.Read(Config({})));
    EXPECT_FLOAT_EQ(2.0f, e.scale);
    EXPECT_FLOAT_EQ(4.0f, e.fps);
    EXPECT_FLOAT_EQ(0.0f, e.depthScale);
    EXPECT_FLOAT_EQ(-1.0f, e.cullBackFaces);
}

TEST(DecalEffectRead, OnlyPlainNamesStayInTheDefinitionsFolder)
{
    // Dots are allowed inside a name but not in front or in a pair, and blanks, slashes and colons
    // are out. The run of a's is there for its length, and a null name is refused as well.
    for (const char* ok : {"bullethole", "Blood_1", "scorch-big", "a.b"})
        EXPECT_TRUE(DecalEffect::IsSafeName(ok)) << ok;
    for (const char* bad : {"", "..", "../x", "a/b", "a\\b", ".hidden", "a..b", "x:y", "a b",
                            "aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa"})
        EXPECT_FALSE(DecalEffect::IsSafeName(bad)) << bad;
    EXPECT_FALSE(DecalEffect::IsSafeName(nullptr));
}

// ---------------------------------------------------------------- files and the library

// A device that makes streams and lets them be locked.
struct StreamDevice : NullRenderDevice
{
    // The id is the stream's index in storage, so the first one made is 0 and -1 is left to mean
    // failure. A refused call records nothing.
    StreamId CreateStream(void const*, VertexFormat format, int count, int stride) override
    {
        if (refuse)
            return -1;
        made.push_back({int(format), count, stride});
        storage.emplace_back(size_t(count) * size_t(stride));
        return StreamId(storage.size() - 1);
    }
    // first counts vertices of 24 bytes, so a lock at vertex 30 points 720 bytes in. The request
    // is noted before the id is looked at, so a lock on a stream that does not exist shows up as
    // well.
    void* LockStream(StreamId id, int first, int count) override
    {
        locks.push_back({id, first, count});
        return id >= 0 && size_t(id) < storage.size() ? storage[size_t(id)].data() + size_t(first) * 24 : nullptr;
    }
    void ReleaseResources(int kind, int const* ids, int n) override
    {
        for (int i = 0; i < n; ++i)
            released.push_back({kind, ids[i]});
    }
    struct Made
    {
        int format, count, stride;
    };
    struct Locked
    {
        int id, first, count;
    };
    std::vector<Made> made;
    std::vector<Locked> locks;
    std::vector<std::pair<int, int>> released;
    std::vector<std::vector<char>> storage;
    bool refuse = false;
};

// Hands out one material per name.
struct NamedMaterials : MaterialSystem
{
    // The same name gives the same pointer, and a material is made on first asking. The answer is
    // thus never null, so a null material on an effect is the effect's own choice.
    Material* FindMaterial(char const* name) override
    {
        Material*& m = made[name];
        if (!m)
        {
            m = new Material;
            m->Name = String(name);
        }
        return m;
    }
    // The materials belong here and effects just point at them, so this object has to outlive any
    // effect still in use.
    ~NamedMaterials() override
    {
        for (auto& [n, m] : made)
            delete m;
    }
    std::map<std::string, Material*> made;
};

// Definitions in a folder of their own: the test runs from <tmp>/run so
// "../Data/Scripts/Decals/" is <tmp>/Data/Scripts/Decals/.
class DecalFiles : public ::testing::Test
{
protected:
    void SetUp() override
    {
        GFileManager::SetQuiet(true);
        // mkdtemp writes the unique name over the X's in place, so it needs a writable string that
        // ends in them.
        std::string tmpl = (fs::temp_directory_path() / "decals-XXXXXX").string();
        ASSERT_NE(nullptr, mkdtemp(tmpl.data()));
        root = tmpl;
        fs::create_directories(root / "Data/Scripts/Decals");
        fs::create_directories(root / "run");
        // The working directory belongs to the whole process: it is kept here so that TearDown can
        // put it back for the tests that read the staged files.
        old = fs::current_path();
        fs::current_path(root / "run");
    }
    void TearDown() override
    {
        fs::current_path(old);
        fs::remove_all(root);
        GFileManager::SetQuiet(false);
    }
    void Write(const char* name, std::string const& text)
    {
        std::ofstream(root / "Data/Scripts/Decals" / (std::string(name) + ".ini"), std::ios::binary) << text;
    }
    fs::path root, old;
};

TEST_F(DecalFiles, LoadReadsTheGeneralSectionAndPicksTheMaterialByBlendMode)
{
    Write("plain", "// a comment\n[General]\nScale = 0.5\nLifeTime = 10\n[Other]\nScale = 9\n");
    Write("trans", "[General]\nBlendMode = translucent\n");
    Write("additive", "[General]\nBlendMode = add\n");
    NamedMaterials materials;
    DecalEffect plain, trans, additive, missing;
    EXPECT_TRUE(plain.Load("plain", &materials));
    EXPECT_FLOAT_EQ(0.5f, plain.scale);
    EXPECT_FLOAT_EQ(10.0f, plain.lifeTime);
    ASSERT_NE(nullptr, plain.material);
    EXPECT_STREQ("decal_batched", plain.material->Name.AsChar());
    EXPECT_TRUE(trans.Load("trans", &materials));
    ASSERT_NE(nullptr, trans.material);
    EXPECT_STREQ("decal_batched_trans", trans.material->Name.AsChar());
    EXPECT_TRUE(additive.Load("additive", &materials));
    EXPECT_EQ(nullptr, additive.material) << "other blend modes have no material";
    // A missing file: the defaults and the batched material.
    EXPECT_FALSE(missing.Load("nothere", &materials));
    EXPECT_STREQ("nothere", missing.name.AsChar());
    EXPECT_FLOAT_EQ(1.0f, missing.scale);
    ASSERT_NE(nullptr, missing.material);
    EXPECT_STREQ("decal_batched", missing.material->Name.AsChar());
}

// A definition whose BlendMode is no blend mode: one warning naming the
// word, its texture kept, and it draws through a batch with the
// "decal_batched" material, like one without the key. BlendMode = none
// gets no material (it draws nothing).
TEST_F(DecalFiles, AnUnknownBlendModeDrawsWithTheBatchedMaterialAndItsTexture)
{
    Write("glow", "[General]\nTexture = hole\nBlendMode = \"glow\"\nLifeTime = 3\n");
    Write("plain", "[General]\nTexture = hole\n");
    Write("none", "[General]\nTexture = hole\nBlendMode = none\n");
    GFileManager::SetQuiet(false);
    RefusalLines lines;
    StreamDevice device;
    NamedMaterials materials;
    DecalLibrary library;
    ASSERT_TRUE(library.Init(&device, &materials));
    DecalEffect* glow = library.FindEffect("glow");
    ASSERT_EQ(1u, lines.Get().size());
    EXPECT_NE(std::string::npos, lines.Get()[0].rfind("WARNING", 0)) << lines.Get()[0];
    EXPECT_TRUE(lines.Said("\"glow\"")) << lines.Get()[0];
    EXPECT_EQ(-1, glow->blendMode);
    EXPECT_FLOAT_EQ(3.0f, glow->lifeTime);
    EXPECT_STREQ("hole", glow->textureName.AsChar());
    ASSERT_NE(nullptr, glow->material);
    EXPECT_STREQ("decal_batched", glow->material->Name.AsChar());
    ASSERT_EQ(0, glow->batchIndex);
    EXPECT_NE(nullptr, library.Batch(0));
    DecalEffect* plain = library.FindEffect("plain");
    // The unknown word has become -1, which is also what a missing key leaves, so both effects
    // have the same batch key.
    EXPECT_EQ(0, plain->batchIndex) << "the same texture and blend mode as no key at all";
    EXPECT_EQ(glow->texture, plain->texture);
    DecalEffect* none = library.FindEffect("none");
    EXPECT_EQ(0, none->blendMode);
    EXPECT_EQ(nullptr, none->material);
    EXPECT_EQ(1u, lines.Get().size()) << "only the unknown word is warned about";
}

TEST_F(DecalFiles, RefusedFilesAndNamesLeaveTheEffectAsItWas)
{
    // A file outside the folder that a bad name would reach.
    std::ofstream(root / "Data/Scripts/outside.ini") << "[General]\nScale = 7\n";
    // The files here all carry Scale = 7 ahead of what refuses them, a word for a number, a line
    // of more than 1100 characters or a NUL byte, so a read that took effect early would show as 7
    // instead of 1.
    Write("bad", "[General]\nScale = 7\nFPS = lots\n");
    Write("long", "[General]\nScale = 7\n// " + std::string(1100, 'x') + "\nLifeTime = 1\n");
    std::string binary = "[General]\nScale = 7\n";
    binary.push_back('\0');
    Write("binary", binary);
    for (const char* name : {"../outside", "bad", "long", "binary", "..", "Decals/../../outside"})
    {
        SCOPED_TRACE(name);
        DecalEffect e;
        EXPECT_FALSE(e.Load(name, nullptr));
        EXPECT_FLOAT_EQ(1.0f, e.scale);
        EXPECT_FLOAT_EQ(0.0f, e.fps);
    }
}

TEST_F(DecalFiles, EffectsOfOneTextureAndBlendModeShareABatch)
{
    Write("a", "[General]\nTexture = hole\n");
    Write("b", "[General]\nTexture = hole\nScale = 2\n");
    Write("c", "[General]\nTexture = hole\nBlendMode = translucent\n");
    Write("animated", "[General]\nTexture = hole\nFPS = 10\n");
    Write("atlas", "[General]\nTexture = fire\nFPS = 10\nAtlasFrames = 4\n");
    StreamDevice device;
    NamedMaterials materials;
    DecalLibrary library;
    ASSERT_TRUE(library.Init(&device, &materials));
    // Init makes one stream, the ring; batch streams follow as effects need them.
    ASSERT_EQ(1u, device.made.size());
    EXPECT_EQ(262, device.made[0].format);
    EXPECT_EQ(1024, device.made[0].count);
    EXPECT_EQ(24, device.made[0].stride);

    // The order of these calls decides the batch numbers: a opens batch 0 and b joins it, c opens
    // 1 by its blend mode, animated gets none, and atlas opens 2.
    DecalEffect* a = library.FindEffect("a");
    DecalEffect* b = library.FindEffect("b");
    DecalEffect* c = library.FindEffect("c");
    DecalEffect* animated = library.FindEffect("animated");
    DecalEffect* atlas = library.FindEffect("atlas");
    EXPECT_EQ(a, library.FindEffect("a")) << "loaded once";
    EXPECT_EQ(0, a->batchIndex);
    EXPECT_EQ(0, b->batchIndex);
    EXPECT_EQ(1, c->batchIndex);
    EXPECT_EQ(-1, animated->batchIndex) << "animated without an atlas: drawn alone";
    EXPECT_EQ(2, atlas->batchIndex);
    EXPECT_EQ(3, library.BatchCount());
    EXPECT_EQ(256, device.made[1].count);

    // Reloading rewrites the effect in place; its batch stays.
    Write("b", "[General]\nTexture = hole\nScale = 3\nBlendMode = translucent\n");
    library.Reload();
    // The pointers handed out before Reload stay good. b now asks for translucent, which would
    // have put it in batch 1 with c on a first load, yet it stays in batch 0.
    EXPECT_FLOAT_EQ(3.0f, b->scale);
    EXPECT_EQ(0, b->batchIndex);

    library.Release();
    EXPECT_EQ(4u, device.released.size()) << "the ring and three batches";
    EXPECT_EQ(0, library.BatchCount());
}

TEST_F(DecalFiles, ABatchWhoseStreamCannotBeMadeLeavesItsEffectUnbatched)
{
    StreamDevice device;
    DecalLibrary library;
    ASSERT_TRUE(library.Init(&device, nullptr));
    // Set after Init, so the ring exists and the batch's stream is the first to be refused.
    device.refuse = true;
    // No definition named x was written, so this also shows that FindEffect hands back an effect
    // and not null for a missing file.
    EXPECT_EQ(-1, library.FindEffect("x")->batchIndex);
    EXPECT_EQ(0, library.BatchCount());
    DecalLibrary none;
    EXPECT_FALSE(none.Init(&device, nullptr)) << "no ring stream: the graphics device does not start";
}

TEST_F(DecalFiles, CreateDecalNamesItAndCarriesTheEffect)
{
    Write("hole", "[General]\nLifeTime = 10\nScale = 0.5\n");
    DecalLibrary library;
    // The library has not been initialised: a decal can be made with neither device nor materials.
    Decal* d = library.CreateDecal("mark", "hole");
    ASSERT_NE(nullptr, d);
    EXPECT_EQ(EntityKindDecal, d->Kind);
    EXPECT_STREQ("mark", d->GetName().AsChar());
    EXPECT_STREQ("hole", d->ResourceName.AsChar());
    EXPECT_FLOAT_EQ(10.0f, d->timeLeft);
    EXPECT_EQ(0, d->permanent);
    EXPECT_EQ(3, d->RenderGroup);
    EXPECT_FLOAT_EQ(-0.5f, d->LocalBox.min.x);
    // The decal belongs to the caller, not to the library.
    delete d;
}

// The ring restarts at 0 when a request would run past its end.
TEST(DecalVertexRing, RestartsAtTheStartWhenFull)
{
    StreamDevice device;
    DecalVertexRing ring;
    ring.device = &device;
    ring.stream = device.CreateStream(nullptr, 262, 1024, 24);
    // 30 vertices from 1000 would end at 1030, past 1024, so the lock goes back to 0 and leaves
    // end at 30, where the next request for 10 begins.
    ring.end = 1000;
    ASSERT_NE(nullptr, ring.Lock(30));
    EXPECT_EQ(0, ring.start);
    EXPECT_EQ(30, ring.end);
    ASSERT_NE(nullptr, ring.Lock(10));
    EXPECT_EQ(30, ring.start);
    // More than the whole ring cannot be met even by starting over, and a request for no vertices
    // gets null too.
    EXPECT_EQ(nullptr, ring.Lock(1025));
    EXPECT_EQ(nullptr, ring.Lock(0));
}
} // namespace

// The definitions and textures the game ships, as staged beside the tests.
TEST(DecalSamples, TheShippedDefinitionsAreTakenAndTheirTexturesStaged)
{
    for (const char* name : {"bullethole", "scorch"})
    {
        SCOPED_TRACE(name);
        DecalEffect e;
        // A missing file makes Load return false, so this fails as well when the definitions are
        // not staged. The path is relative: the test has to run from a folder beside Data.
        ASSERT_TRUE(e.Load(name, nullptr));
        EXPECT_GT(e.lifeTime, 0.0f);
        EXPECT_TRUE(fs::exists(fs::path("../Data/Textures/Decals") / (e.textureName.AsChar() + std::string(".tga"))))
            << e.textureName.AsChar();
    }
}
