// The sky's layers from a mesh package, their transforms and the flash.

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <iterator>
#include <fstream>
#include <string>
#include <vector>

#include "../../World/WorldTestSupport.h"
#include "Support/RefusalLines.h"
#include "Render/Materials/Texture.h"
#include "Render/Scene/Sky.h"

namespace
{
// The tests write small mesh packages into the test build directory, load them into a Sky and
// check which meshes become its layers. Two of them load packages that are damaged or hold no
// usable layer, and read the captured log lines to see that each refusal is reported once with its
// reason and the package's path. The last one follows values the other way, from the layer's
// fields and the flash call through Tick into the mesh's submesh and its texture. A load replaces
// what the sky held before, so a failed one leaves it empty.
std::string PackagePath(char const* name) { return std::string(GH_TEST_BINARY_DIR "/Tests/") + name; }

TEST(SkyTest, LayersAreTheMeshesNamedByLayerNumberInOrder)
{
    const std::string path = PackagePath("sky_layers.miw");
    // The records are deliberately out of order: the layer numbered 02 comes first and 00 last,
    // with a mesh without a layer number between them. The numbers 00 and 02 become positions 0
    // and 1, so a gap in the numbering leaves no empty slot.
    ASSERT_TRUE(worldtest::WritePackage(
        path.c_str(), {worldtest::MakeQuad("stars_layer02", Vector(0, 0, 0), Vector(1, 0, 0), Vector(1, 0, 1),
                                           Vector(0, 0, 1)),
                       worldtest::MakeQuad("ground", Vector(0, 0, 0), Vector(1, 0, 0), Vector(1, 0, 1), Vector(0, 0, 1)),
                       worldtest::MakeQuad("clouds_layer00", Vector(0, 0, 0), Vector(2, 0, 0), Vector(2, 0, 2),
                                           Vector(0, 0, 2))}));
    Sky sky;
    EXPECT_EQ(2, sky.Load(path.c_str()));
    // The layers are read only after the file is gone, so they have to be complete in memory once
    // Load returns.
    std::remove(path.c_str());
    ASSERT_EQ(2, sky.GetLayerNum());
    EXPECT_STREQ("clouds_layer00", sky.GetLayer(0)->mesh->GetName().AsChar());
    EXPECT_STREQ("stars_layer02", sky.GetLayer(1)->mesh->GetName().AsChar());
    EXPECT_TRUE(sky.GetLayer(0)->mesh->Flags & WorldMesh::FlagSky);
    EXPECT_EQ(nullptr, sky.GetLayer(-1));
    EXPECT_EQ(nullptr, sky.GetLayer(2));
    // A copy owns copies of the layer meshes.
    Sky copy(sky);
    ASSERT_EQ(2, copy.GetLayerNum());
    EXPECT_NE(sky.GetLayer(0)->mesh, copy.GetLayer(0)->mesh);
    // A package without layer names gives none; a missing one too.
    EXPECT_EQ(0, sky.Load(PackagePath("no_such_sky.miw").c_str()));
    EXPECT_EQ(0, sky.GetLayerNum());
}

// A sky package that gives no layer leaves no sky (the layers loaded before
// go) and the log says why, naming the package.
TEST(SkyTest, APackageThatGivesNoLayerLeavesNoSkyAndSaysWhy)
{
    const std::string layers = PackagePath("sky_before.miw"), none = PackagePath("sky_none.miw"),
                      damaged = PackagePath("sky_damaged.miw");
    ASSERT_TRUE(worldtest::WritePackage(layers.c_str(), {worldtest::MakeQuad("a_layer00", Vector(0, 0, 0),
                                                                             Vector(1, 0, 0), Vector(1, 0, 1),
                                                                             Vector(0, 0, 1))}));
    // Three ways of not being a layer: a name without the word, a name with the word but an
    // underscore before the digit, and no name at all.
    ASSERT_TRUE(worldtest::WritePackage(none.c_str(), {worldtest::MakeQuad("ground", Vector(0, 0, 0), Vector(1, 0, 0),
                                                                           Vector(1, 0, 1), Vector(0, 0, 1)),
                                                       worldtest::MakeQuad("layer_0", Vector(0, 0, 0), Vector(1, 0, 0),
                                                                           Vector(1, 0, 1), Vector(0, 0, 1)),
                                                       worldtest::MakeQuad(nullptr, Vector(0, 0, 0), Vector(1, 0, 0),
                                                                           Vector(1, 0, 1), Vector(0, 0, 1))}));
    // The temporary stream closes at the end of this statement, so the text is on disk before Load
    // opens the file.
    std::ofstream(damaged, std::ios::binary) << "not a mesh package at all";
    struct Case
    {
        std::string package;
        char const* reason;
    } const cases[] = {
        {PackagePath("no_such_sky.miw"), "cannot be opened"},
        {none, "holds no layer mesh"},
        {damaged, "ERROR: Mesh package"},
    };
    RefusalLines said;
    for (Case const& c : cases)
    {
        SCOPED_TRACE(c.package);
        Sky sky;
        // A good load comes first, so that the zero layer count further down proves the old layer
        // was dropped.
        ASSERT_EQ(1, sky.Load(layers.c_str()));
        // The capture is shared by the cases; without this, lines from the previous case would
        // break the count of one.
        said.Clear();
        EXPECT_EQ(0, sky.Load(c.package.c_str()));
        EXPECT_EQ(0, sky.GetLayerNum());
        ASSERT_EQ(1u, said.Get().size()) << "one line says why";
        EXPECT_NE(std::string::npos, said.Get()[0].find(c.reason)) << said.Get()[0];
        EXPECT_NE(std::string::npos, said.Get()[0].find(c.package)) << said.Get()[0];
        EXPECT_EQ(nullptr, sky.GetLayer(0));
        sky.FlashTexture(0.2f, 0); // nothing to flash: nothing happens
        sky.Tick(0.1f);
        // -1 marks that no flash is running.
        EXPECT_EQ(-1.0f, sky.flashEnd);
    }
    for (std::string const& p : {layers, none, damaged})
        std::remove(p.c_str());
}

// A layer whose record does not fit its package (counts past the file,
// indices outside its vertices, a submesh past its indices) is refused with
// one line naming the package; the layers around it load and draw.
TEST(SkyTest, ALayerThatDoesNotFitItsPackageIsRefusedAndTheOthersStay)
{
    auto quad = [](char const* name) {
        return worldtest::MakeQuad(name, Vector(0, 0, 0), Vector(1, 0, 0), Vector(1, 0, 1), Vector(0, 0, 1));
    };
    const std::string path = PackagePath("sky_bad_layer.miw");
    // The first three cases spoil the mesh before it is written. A quad has 4 vertices and 6
    // indices: index 9 is outside 0 to 3, 3 triangles need 9 indices, and a seventh index does not
    // divide by 3. The last case writes a good mesh and patches the file afterwards.
    struct Case
    {
        char const* what;
        char const* reason;
        void (*spoil)(WorldMesh&);
        bool vertexCountPastFile;
    } const cases[] = {
        {"an index outside the vertices", "outside 4 vertices", [](WorldMesh& m) { m.indices.data[4] = 9; }, false},
        {"a submesh past the indices", "submesh 0", [](WorldMesh& m) { m.submeshes.data[0].primitiveCount = 3; },
         false},
        {"indices that are no triangle list", "no triangle list", [](WorldMesh& m) { m.indices.Add(0); }, false},
        {"a vertex count past the file", "cut short", [](WorldMesh&) {}, true},
    };
    for (Case const& c : cases)
    {
        SCOPED_TRACE(c.what);
        WorldMesh* bad = quad("b_layer01");
        c.spoil(*bad);
        // The bad record sits in the middle, so the test also shows that loading carries on at the
        // right place after it.
        ASSERT_TRUE(worldtest::WritePackage(path.c_str(), {quad("a_layer00"), bad, quad("c_layer02")}));
        if (c.vertexCountPastFile)
        {
            // Opening for both reading and writing keeps the contents, so four bytes can be
            // replaced in place. The stream closes at the end of this block, which flushes the
            // patch before Load.
            std::fstream f(path, std::ios::in | std::ios::out | std::ios::binary);
            std::vector<char> bytes((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
            ASSERT_GT(bytes.size(), 20u);
            // The second record's offset, from the table before the count
            // and the trailer; then its magic, its name (a count and the
            // characters with their terminator), matrix and format.
            uint32_t at = 0, count = 0;
            // The file ends with three 4-byte offsets and 8 more bytes. Stepping back 20 and
            // forward 4 lands on the second offset, 16 bytes before the end.
            std::memcpy(&at, bytes.data() + bytes.size() - 8 - 3 * 4 + 4, 4);
            // The 10 is the nine characters of b_layer01 and the terminator, so renaming the bad
            // layer changes this sum.
            at += 4 + 4 + 10 + 64 + 4;
            ASSERT_LT(at + 4, bytes.size());
            std::memcpy(&count, bytes.data() + at, 4);
            ASSERT_EQ(4u, count) << "the vertex count is where the record keeps it";
            const uint32_t huge = 0x00FFFFFF;
            f.seekp(at);
            f.write(reinterpret_cast<char const*>(&huge), 4);
        }
        RefusalLines said;
        Sky sky;
        EXPECT_EQ(2, sky.Load(path.c_str()));
        ASSERT_EQ(2, sky.GetLayerNum());
        EXPECT_STREQ("a_layer00", sky.GetLayer(0)->mesh->GetName().AsChar());
        EXPECT_STREQ("c_layer02", sky.GetLayer(1)->mesh->GetName().AsChar());
        ASSERT_EQ(1u, said.Get().size()) << "one line says why";
        // Searching backwards from position 0 can match only at the start, so this tests the
        // line's prefix.
        EXPECT_EQ(0u, said.Get()[0].rfind("ERROR:", 0)) << said.Get()[0];
        EXPECT_NE(std::string::npos, said.Get()[0].find(c.reason)) << said.Get()[0];
        EXPECT_NE(std::string::npos, said.Get()[0].find(path)) << said.Get()[0];
        sky.Tick(0.1f);
    }
    std::remove(path.c_str());
}

TEST(SkyTest, TickWritesTheTransformsAndEndsTheFlash)
{
    const std::string path = PackagePath("sky_flash.miw");
    ASSERT_TRUE(worldtest::WritePackage(path.c_str(), {worldtest::MakeQuad("a_layer00", Vector(0, 0, 0), Vector(1, 0, 0),
                                                                           Vector(1, 0, 1), Vector(0, 0, 1))}));
    Sky sky;
    ASSERT_EQ(1, sky.Load(path.c_str()));
    std::remove(path.c_str());
    SkyLayer* layer = sky.GetLayer(0);
    layer->panU0 = 0.5f;
    layer->tileV1 = 3.0f;
    layer->rotation1 = 0.25f;
    sky.Tick(0.1f);
    Submesh const& sub = layer->mesh->submeshes.data[0];
    EXPECT_EQ(0.5f, sub.colorLayer.a);
    EXPECT_EQ(3.0f, sub.blendLayer.tile.v);
    EXPECT_EQ(0.25f, sub.blendLayer.last);

    // Declared after the sky, so it is destroyed before it; the submesh only borrows its address.
    Texture frames;
    frames.FrameCount = 3;
    frames.FrameIds[0] = 10, frames.FrameIds[1] = 11, frames.FrameIds[2] = 12;
    frames.DeviceId = 10;
    layer->mesh->submeshes.data[0].colorMap = &frames;
    sky.FlashTexture(0.2f, 1);
    EXPECT_EQ(11, frames.DeviceId);
    sky.Tick(0.1f);
    EXPECT_EQ(11, frames.DeviceId) << "still flashing";
    // Now 0.3 s have passed since the flash of 0.2 s began, so the texture returns to its first
    // frame.
    sky.Tick(0.2f);
    EXPECT_EQ(10, frames.DeviceId);
    EXPECT_EQ(-1.0f, sky.flashEnd);
    // A frame beyond the texture's frames cancels a running flash.
    sky.FlashTexture(0.2f, 2);
    // With three frames the last valid index is 2.
    sky.FlashTexture(0.2f, 3);
    EXPECT_EQ(-1.0f, sky.flashEnd);
    // Unlike a flash that runs out, a cancelled one does not go back to frame 10; the 12 is left
    // from the call before.
    EXPECT_EQ(12, frames.DeviceId) << "no frame is changed";
    // Cleared so that the mesh, which outlives the local texture, is not left with a dangling
    // pointer.
    layer->mesh->submeshes.data[0].colorMap = nullptr;
}
} // namespace
