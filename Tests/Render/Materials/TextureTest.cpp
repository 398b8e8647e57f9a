/*
 * Checks texture lookup, sharing, reference counts, reloading and reporting, then how a material's
 * stages get their textures, matrices, borders and filters at draw. A test puts small fake files
 * on disk, initialises the material system and calls it as the game would. It then compares the
 * returned records with what a recording device saw created, released or set. Order matters: files
 * for built-in textures must exist before initialisation, and files added after a lookup may be
 * hidden by remembered results. The drawing tests extend the same fixture with an active view and
 * helpers that build one-pass materials.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "Platform/Window/MessageBox.h"
#include "Entities/Trail.h"
#include "Render/Materials/MaterialTestSupport.h"
#include "Render/Particles/TrailSystem.h"
#include "Render/Scene/View.h"
#include "Script/Libraries/Libraries.h"
#include "Script/LuaCompat.h"
#include "Script/Script.h"
#include "World/World.h"

namespace
{
// The accessors dereference graphics.materials, so a test calls Initialised() before it uses ms()
// or cache().
class TextureCache : public MaterialFixture
{
protected:
    MaterialSystem& ms() { return *graphics.materials; }
    TextureAtlasCache& cache() { return *graphics.materials->GetTextureCache(); }
    // Folds the success flag and the path into one string, so one comparison checks both. A failed
    // lookup gives "!" followed by whatever text was left in the path, which the tests expect to
    // be "TEX. NOT FOUND".
    std::string Resolve(char const* name, int group)
    {
        String path;
        const bool found = ms().TextureOnDisk(String(name), path, group);
        return (found ? "" : "!") + std::string(path.AsChar());
    }
};

// Only two built-in files are put on disk, and before Initialised(), because the built-ins are
// loaded there. That leaves the gray and cube map slots empty for the checks at the end.
TEST_F(TextureCache, BuiltinsAreSharedAndResident)
{
    PutTexture("special/white.tga");
    PutTexture("special/notex.tga");
    Initialised();
    Texture* white = ms().GetBuiltinTexture(MaterialSystem::BuiltinWhite);
    ASSERT_NE(white, nullptr);
    EXPECT_EQ(white->Flags, 0x400Au);
    EXPECT_EQ(white->RefCount, 1);
    // Asking for a built-in by name with the ordinary create call gives the same record and takes
    // one more reference.
    EXPECT_EQ(ms().CreateTexture("special/white", 0x400A, 0, false), white);
    EXPECT_EQ(white->RefCount, 2);
    // For a resident texture even a forced release only takes one off the count, here from 2 to 1.
    // An ordinary texture would be destroyed by it.
    ms().ReleaseTexture(white, true);
    EXPECT_EQ(ms().FindTexture("special/white"), white) << "resident textures stay";
    EXPECT_EQ(white->RefCount, 1);
    // The device reads the file while the record carries the file's path.
    MaterialDevice::Created const* made = device.Find("../data/textures/special/white.tga");
    ASSERT_NE(made, nullptr);
    EXPECT_EQ(made->bytes, "img:special/white.tga");
    EXPECT_EQ(white->Name, String("special/white"));
    EXPECT_EQ(white->FileData, nullptr) << "file bytes are freed after creation";

    // A missing file gives "special/notex"; a built-in whose file is missing stays null.
    Texture* notex = ms().GetBuiltinTexture(MaterialSystem::BuiltinNoTex);
    ASSERT_NE(notex, nullptr);
    // A caller cannot detect a missing file by testing for null, since it gets the shared
    // "special/notex" record, for cube maps too.
    EXPECT_EQ(ms().CreateTexture("no/such", 0, 0, false), notex);
    EXPECT_EQ(ms().CreateCubeMap("no/cube", 0, 0), notex);
    EXPECT_EQ(ms().GetBuiltinTexture(MaterialSystem::BuiltinGray), nullptr);
    EXPECT_EQ(ms().GetBuiltinTexture(MaterialSystem::BuiltinNormCubeMap), nullptr);
}

// The warp texture needs no file: its pixels are generated during initialisation, so this test
// puts nothing on disk.
TEST_F(TextureCache, WarpTextureIsSixteenSquareNoise)
{
    Initialised();
    Texture* warp = ms().GetBuiltinTexture(MaterialSystem::BuiltinWarp);
    ASSERT_NE(warp, nullptr);
    EXPECT_EQ(warp->Width, 16);
    EXPECT_EQ(warp->Height, 16);
    // 0x4800 combines 0x4000, which the white built-in's 0x400A also has, with 0x800, which a
    // 32-bit empty texture gets.
    EXPECT_EQ(warp->Flags, 0x4800u);
    MaterialDevice::Created const* made = device.Find("warp");
    ASSERT_NE(made, nullptr);
    // 16 x 16 pixels of 4 bytes make 1024 bytes. This is asserted, not just expected, because the
    // loop below reads all of them.
    ASSERT_EQ(made->bytes.size(), 1024u);
    int distinct = 0;
    for (int p = 0; p < 256; ++p)
    {
        uint32_t pixel;
        // Copying the bytes out avoids an unaligned read from the string's buffer. On a
        // little-endian machine the first byte, blue, lands in the low bits and alpha in the top
        // ones.
        std::memcpy(&pixel, made->bytes.data() + 4 * p, 4);
        EXPECT_EQ(pixel & 0xFF0000FFu, 0x000000FFu) << "alpha 0, blue 255 at " << p;
        // Alpha was checked to be 0, so the shifted value holds just red and green. This counts
        // pixels where they are not both zero, and the limit of 200 out of 256 leaves room for
        // chance.
        distinct += (pixel >> 8) != 0;
    }
    EXPECT_GT(distinct, 200) << "red and green are noise";
    EXPECT_EQ(ms().FindTexture("warp"), warp);
}

// Pins the search order for a group with reduced quality: the name inside the quality folder, then
// its last part in that folder's levels/common and models, then the current level's folder at full
// quality.
TEST_F(TextureCache, QualityFolderAndFallBacks)
{
    Initialised();
    World world;
    world.LevelName = "Castle";
    // The engine borrows a pointer to this local, so it has to be cleared before the test body
    // ends. The last check does that.
    engine.world = &world;
    // Quality 1 for group 3 selects the "_Med" folder.
    device.TextureQuality[3] = 1;
    // Each name is found in one place only; the found path is lower case.
    PutTexture("_Med/Chars/Hero.tga");
    PutTexture("_Med/levels/common/Rock.dds");
    PutTexture("_Med/models/Cart.tga");
    PutTexture("levels/Castle/Banner.tga");
    PutTexture("models/OnlyFull.tga");
    EXPECT_EQ(Resolve("chars/hero", 3), "../data/textures/_med/chars/hero.tga");
    // The folder part of the name is dropped for the fall-backs: "chars/rock" is found as "rock"
    // in levels/common.
    EXPECT_EQ(Resolve("chars/rock", 3), "../data/textures/_med/levels/common/rock.dds");
    EXPECT_EQ(Resolve("x/y/cart.dds", 3), "../data/textures/_med/models/cart.tga");
    EXPECT_EQ(Resolve("walls/banner", 3), "../data/textures/levels/castle/banner.tga");
    // The file exists in the full-quality models folder, but the models fall-back looks only
    // inside the quality folder, so it is not found.
    EXPECT_EQ(Resolve("walls/onlyfull", 3), "!TEX. NOT FOUND");
    // Group 0: one lookup of the name itself.
    EXPECT_EQ(Resolve("rock", 0), "!TEX. NOT FOUND");
    EXPECT_EQ(Resolve("models/onlyfull", 0), "../data/textures/models/onlyfull.tga");

    // Where a name is in several fall-back folders, the first in order wins.
    PutTexture("_Med/levels/common/Lamp.tga");
    PutTexture("_Med/models/Lamp.dds");
    PutTexture("levels/Castle/Lamp.tga");
    PutTexture("_Med/models/Post.tga");
    PutTexture("levels/Castle/Post.tga");
    PutTexture("levels/Castle/Flag.tga");
    // These files were added after earlier lookups, so directory listings held since then have to
    // be dropped for the new files to be seen.
    PlatformFlushListingCache();
    EXPECT_EQ(Resolve("any/lamp", 3), "../data/textures/_med/levels/common/lamp.tga");
    EXPECT_EQ(Resolve("any/post", 3), "../data/textures/_med/models/post.tga");
    // Without a world there is no level folder to fall back on.
    engine.world = nullptr;
    // Flag.tga does exist in the level's folder. The name was not looked up while the world was
    // set, so a remembered result cannot decide this check.
    EXPECT_EQ(Resolve("any/flag", 3), "!TEX. NOT FOUND");
}

// Values of 0 and below use the plain folder, 1 uses "_Med", and 2 and above use "_Low", so 5
// behaves like 2.
TEST_F(TextureCache, QualityValuesChooseTheFolder)
{
    Initialised();
    PutTexture("Stone.tga");
    PutTexture("_Med/Stone.tga");
    PutTexture("_Low/Stone.tga");
    const std::pair<int, char const*> cases[] = {{-1, "stone"}, {0, "stone"}, {1, "_med/stone"},
                                                 {2, "_low/stone"}, {5, "_low/stone"}};
    for (auto const& [value, folder] : cases)
    {
        device.TextureQuality[1] = value;
        // The same name is resolved five times under changing quality, so an answer remembered for
        // one quality must not be returned for another.
        EXPECT_EQ(Resolve("stone", 1), std::string("../data/textures/") + folder + ".tga") << value;
    }
}

TEST_F(TextureCache, LookupsAreRememberedAndExtensionsStripped)
{
    Initialised();
    PutTexture("walls/both.dds");
    PutTexture("walls/both.tga");
    PutTexture("walls/other.dds");
    EXPECT_EQ(Resolve("walls/both", 0), "../data/textures/walls/both.dds") << ".dds comes first";
    // The request says .tga, but only the .dds exists, and it is found.
    EXPECT_EQ(Resolve("walls/other.tga", 0), "../data/textures/walls/other.dds");
    EXPECT_EQ(Resolve("walls/late", 0), "!TEX. NOT FOUND");
    PutTexture("walls/late.tga");
    // With fresh listings the new file is visible on disk, so the miss that follows comes from the
    // material system's own memory of the name.
    PlatformFlushListingCache();
    EXPECT_EQ(Resolve("walls/late", 0), "!TEX. NOT FOUND") << "a name not found stays not found";
    EXPECT_FALSE(ms().IsTextureOnDisk(String("walls/late"), 0));
}

// An unforced release destroys a texture when its count reaches 0, unless the cache is frozen.
// Then the record waits at 0 until CleanupFrozenStuff.
TEST_F(TextureCache, ReleaseFreezeAndCleanup)
{
    Initialised();
    PutTexture("a.tga");
    Texture* a = ms().CreateTexture("a", 0, 0, false);
    // The key is the name without its extension, so "a.dds" finds the record made for "a" although
    // the file on disk is a .tga.
    ASSERT_EQ(ms().CreateTexture("a.dds", 0, 0, false), a);
    ASSERT_EQ(a->RefCount, 2);
    // The id is copied now because the record will be gone when the device's release list is
    // checked.
    const int id = a->DeviceId;
    ms().ReleaseTexture(a, false);
    EXPECT_EQ(ms().FindTexture("a"), a);
    EXPECT_EQ(a->RefCount, 1);

    cache().SetFreezeMode(true);
    ms().ReleaseTexture(a, false);
    EXPECT_EQ(ms().FindTexture("a"), a) << "frozen";
    EXPECT_EQ(a->RefCount, 0);
    // The cleanup destroys the waiting record while freeze mode is still on. Freeze mode stays on
    // for the rest of the test.
    ms().CleanupFrozenStuff();
    EXPECT_EQ(ms().FindTexture("a"), nullptr);
    EXPECT_NE(std::find(device.releasedTextures.begin(), device.releasedTextures.end(), id),
              device.releasedTextures.end());

    // A later create makes a new record under the same key.
    Texture* again = ms().CreateTexture("a", 0, 0, false);
    EXPECT_EQ(again->RefCount, 1);
    ms().ReleaseTexture(again, true);
    EXPECT_EQ(ms().FindTexture("a"), nullptr) << "a forced release destroys even while frozen";
}

// DropReferences takes one reference from every texture and destroys those left without any,
// unless frozen. PurgeUnused destroys unreferenced ones in either mode.
TEST_F(TextureCache, DropReferencesAndPurge)
{
    Initialised();
    PutTexture("b.tga");
    PutTexture("c.tga");
    PutTexture("board.tga");
    Texture* b = ms().CreateTexture("b", 0, 0, false);
    ms().CreateTexture("b", 0, 0, false);
    Texture* c = ms().CreateTexture("c", 0, 0, false);
    // The last argument keeps the file's bytes in the file cache, which is why the count below is
    // 1.
    ms().CreateTexture("board", 0, 0, true);
    ASSERT_EQ(cache().FileCacheCount(), 1);

    // Frozen: every count goes down, nothing is destroyed, the file cache goes.
    cache().SetFreezeMode(true);
    // b goes from 2 references to 1 and c from 1 to 0. Both survive because of the freeze, so the
    // purge below has exactly one of them to remove.
    cache().DropReferences();
    EXPECT_EQ(ms().FindTexture("b"), b);
    EXPECT_EQ(b->RefCount, 1);
    EXPECT_EQ(ms().FindTexture("c"), c);
    EXPECT_EQ(c->RefCount, 0);
    EXPECT_EQ(cache().FileCacheCount(), 0);
    // The purge ignores the freeze: the unreferenced one goes.
    cache().PurgeUnused();
    EXPECT_EQ(ms().FindTexture("c"), nullptr);
    EXPECT_EQ(ms().FindTexture("b"), b);

    cache().SetFreezeMode(false);
    // b had one reference left, and with the freeze off it is destroyed as soon as it reaches 0.
    cache().DropReferences();
    EXPECT_EQ(ms().FindTexture("b"), nullptr) << "two clean-ups destroy a texture of two references";
    Texture* warp = ms().GetBuiltinTexture(MaterialSystem::BuiltinWarp);
    EXPECT_EQ(ms().FindTexture("warp"), warp) << "resident textures survive any count";
    // The two drops have been counted on the resident texture as well, so a count below 1 does not
    // mean that its record is gone.
    EXPECT_LT(warp->RefCount, 1);
}

TEST_F(TextureCache, CubeMapsAreSharedByName)
{
    Initialised();
    PutTexture("env/SkyCube.dds");
    // The requested .tga does not exist. The extension is stripped and the .dds is found, as for
    // plain textures.
    Texture* cube = ms().CreateCubeMap("env/SkyCube.tga", 0x8, 2);
    ASSERT_NE(cube, ms().GetBuiltinTexture(MaterialSystem::BuiltinNoTex));
    EXPECT_EQ(cube->Kind, TextureKindCube);
    EXPECT_EQ(cube->Flags, 0x8u);
    EXPECT_EQ(cube->QualityGroup, 2);
    // The record keeps the caller's upper and lower case, while the path given to the device is
    // lower case.
    EXPECT_EQ(cube->Name, String("env/SkyCube"));
    EXPECT_EQ(cube->FileData, nullptr);
    MaterialDevice::Created const* made = device.Find("../data/textures/env/skycube.dds");
    ASSERT_NE(made, nullptr);
    EXPECT_EQ(made->kind, TextureKindCube);
    EXPECT_EQ(made->bytes, "img:env/SkyCube.dds");
    // Other flags and another quality group do not make a second cube map: the name alone decides,
    // and the reference count rises.
    EXPECT_EQ(ms().CreateCubeMap("env/SkyCube", 0, 0), cube);
    EXPECT_EQ(cube->RefCount, 2);
    EXPECT_EQ(ms().FindTexture("env/SkyCube"), cube);
}

// A failure in the device is not treated like a missing file: the caller gets a real record with
// device id -1, not "special/notex".
TEST_F(TextureCache, DeviceFailureKeepsTheRecord)
{
    Initialised();
    PutTexture("c.tga");
    device.failTextures = true;
    Texture* c = ms().CreateTexture("c", 0, 0, false);
    ASSERT_NE(c, nullptr);
    EXPECT_EQ(c->DeviceId, -1);
    EXPECT_EQ(ms().FindTexture("c"), c);
    // The forced release has to notice the id of -1 and leave the device alone.
    ms().ReleaseTexture(c, true);
    EXPECT_TRUE(device.releasedTextures.empty()) << "no device texture to release";
}

// Empty textures start from a size and bit depth instead of a file. Their names are shared and
// stripped of extensions in the same way.
TEST_F(TextureCache, EmptyTextures)
{
    Initialised();
    Texture* t = ms().CreateEmptyTexture("canvas.tga", 256, 128, 32, 0);
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(t->Flags, 0x800u);
    MaterialDevice::Created const* made = device.Find("canvas");
    ASSERT_NE(made, nullptr);
    // 256 x 128 pixels at 4 bytes are 131072 bytes, all zero.
    EXPECT_EQ(made->bytes, std::string(131072, '\0'));
    EXPECT_EQ(t->FileData, nullptr);
    // The name already exists, so the new size and depth are ignored and the 256-wide record comes
    // back with one more reference.
    EXPECT_EQ(ms().CreateEmptyTexture("canvas", 64, 64, 16, 0), t);
    EXPECT_EQ(t->Width, 256);
    EXPECT_EQ(t->RefCount, 2);

    Texture* grey = ms().CreateEmptyTexture("grey", 8, 8, 8, TextureFlagNoBuffer);
    // A depth of 8 gives flag 0x1000 where 32 gave 0x800, and the caller's own flag is kept beside
    // it.
    EXPECT_EQ(grey->Flags, 0x1000u | TextureFlagNoBuffer);
    EXPECT_EQ(device.Find("grey")->bytes, "");
    const size_t before = device.created.size();
    Texture* own = ms().CreateEmptyTexture("own", 8, 8, 32, TextureFlagNoDeviceTexture);
    EXPECT_EQ(device.created.size(), before) << "flag 0x1 leaves the device texture to the caller";
    // An id of 0 means that no device texture has been made yet, unlike the -1 that a failed
    // creation leaves.
    EXPECT_EQ(own->DeviceId, 0);
}

// Replacing swaps the device texture and the name inside an existing record, so pointers to the
// record held elsewhere stay valid. The record's key in the map does not change.
TEST_F(TextureCache, ReplaceTexture)
{
    Initialised();
    PutTexture("skin/Red.tga");
    PutTexture("skin/blue.tga");
    Texture* t = ms().CreateTexture("skin/red", 0, 0, false);
    const size_t made = device.created.size();
    // The new name is compared without regard to case or extension, so "SKIN/RED.dds" counts as
    // the texture's own name and the record is returned.
    EXPECT_EQ(ms().ReplaceTexture("skin/red", "SKIN/RED.dds"), t);
    EXPECT_EQ(device.created.size(), made) << "its own name does not reload";
    const int oldId = t->DeviceId;
    // Null is also the result of a replacement that worked, as the checks below show. A caller
    // must not read it as failure.
    EXPECT_EQ(ms().ReplaceTexture("skin/red", "skin/blue"), nullptr);
    EXPECT_EQ(device.created.size(), made + 1);
    EXPECT_EQ(device.created.back().bytes, "img:skin/blue.tga");
    EXPECT_EQ(t->Name, String("skin/blue"));
    // The old device texture is given back, so repeated replacing does not pile them up.
    EXPECT_EQ(device.releasedTextures.back(), oldId);
    EXPECT_EQ(ms().FindTexture("skin/red"), t) << "the map keeps the old key";
    EXPECT_EQ(ms().FindTexture("skin/blue"), nullptr) << "nor is it entered under the new one";
    EXPECT_EQ(ms().ReplaceTexture("no/such", "skin/blue"), nullptr);
    EXPECT_EQ(ms().ReplaceTexture("skin/red", "skin/none"), nullptr);
    EXPECT_EQ(t->Name, String("skin/blue")) << "a new name without a file changes nothing";

    // Destroying a replaced texture clears its old key, and leaves the
    // texture that now stands under its new name alone.
    Texture* blue = ms().CreateTexture("skin/blue", 0, 0, false);
    // The replaced record is not entered under its new name, so this create finds nothing there
    // and makes a second record.
    ASSERT_NE(blue, t);
    ms().ReleaseTexture(t, true);
    EXPECT_EQ(ms().FindTexture("skin/red"), nullptr);
    EXPECT_EQ(ms().FindTexture("skin/blue"), blue);
}

// A name ending in "_00" loads the numbered files that follow it as frames of one texture. An
// "fps" with a number in the name sets the animation rate.
TEST_F(TextureCache, MultiFrameTextures)
{
    Initialised();
    for (int k = 0; k < 5; ++k)
        PutTexture("fx/flash_0" + std::to_string(k) + ".tga");
    Texture* flash = ms().CreateTexture("fx/flash_00", 0, 0, false);
    ASSERT_NE(flash, nullptr);
    EXPECT_EQ(flash->FrameCount, 5);
    EXPECT_EQ(flash->Flags, 0x2008u);
    // DeviceId is the frame being shown, and a texture without animation shows frame 0.
    EXPECT_EQ(flash->DeviceId, flash->FrameIds[0]);
    EXPECT_EQ(flash->AnimMode, 0);
    EXPECT_EQ(ms().CreateTexture("fx/flash_00", 0, 0, false), flash);
    EXPECT_EQ(flash->RefCount, 2);

    for (int k = 0; k < 4; ++k)
        PutTexture("fx/firefps10_0" + std::to_string(k) + ".tga");
    Texture* fire = ms().CreateTexture("fx/firefps10_00", 0, 0, false);
    ASSERT_EQ(fire->FrameCount, 4);
    EXPECT_EQ(fire->AnimMode, 1);
    EXPECT_EQ(fire->AnimFps, 10.0f);
    // 0.35 seconds at 10 frames a second is 3.5 frames, which shows frame 3.
    cache().TickAnimations(0.35f);
    EXPECT_EQ(fire->DeviceId, fire->FrameIds[3]);
    // The animation has run past the last of its four frames and starts again at frame 0.
    cache().TickAnimations(0.45f);
    EXPECT_EQ(fire->DeviceId, fire->FrameIds[0]);

    PutTexture("fx/stillfps_00.tga");
    // "fps" without a number gives no rate, so the texture does not animate.
    EXPECT_EQ(ms().CreateTexture("fx/stillfps_00", 0, 0, false)->AnimMode, 0);

    PutTexture("hud/atlasfps5.tga");
    // The name has a rate but no "_00", so it is loaded as a single file, and the rate is ignored.
    Texture* atlas = ms().CreateTexture("hud/atlasfps5", 0, 0, false);
    EXPECT_EQ(atlas->FrameCount, 1);
    EXPECT_EQ(atlas->AnimMode, 0);
    EXPECT_EQ(atlas->FrameIds[0], atlas->DeviceId);

    // Only "_00" there: a texture of one frame.
    PutTexture("fx/lone_00.tga");
    PlatformFlushListingCache();
    Texture* lone = ms().CreateTexture("fx/lone_00", 0, 0, false);
    EXPECT_EQ(lone->FrameCount, 1);
    EXPECT_EQ(lone->Flags, 0x2008u);

    // Destroying releases every frame, and an animated record no longer ticks.
    const std::vector<int> frames(flash->FrameIds, flash->FrameIds + 5);
    // The count is 2, yet the forced release destroys the record at once. The frame ids were
    // copied first because they cannot be read from it afterwards.
    ms().ReleaseTexture(flash, true);
    for (int id : frames)
        EXPECT_NE(std::find(device.releasedTextures.begin(), device.releasedTextures.end(), id),
                  device.releasedTextures.end());
    ms().ReleaseTexture(fire, true);
    EXPECT_EQ(ms().FindTexture("fx/firefps10_00"), nullptr);
    ms().Tick(0.25f); // would touch the freed record if it were still listed as animated
}

TEST_F(TextureCache, FrameNumbersAndRates)
{
    Initialised();
    // Files 00 to 32 make 33 frames, one more than a texture holds. Single digits get a leading
    // zero to match the two-digit numbering.
    for (int k = 0; k < 33; ++k)
        PutTexture(std::string("fx/many_") + (k < 10 ? "0" : "") + std::to_string(k) + ".tga");
    PutTexture("fx/stillfps0_00.tga");
    PutTexture("fx/stillfps0_01.tga");
    PutTexture("fx/single.tga");
    Texture* many = ms().CreateTexture("fx/many_00", 0, 0, false);
    EXPECT_EQ(many->FrameCount, 32);
    EXPECT_NE(device.Find("../data/textures/fx/many_31.tga"), nullptr);
    EXPECT_EQ(device.Find("../data/textures/fx/many_32.tga"), nullptr) << "a 33rd frame is never read";

    Texture* still = ms().CreateTexture("fx/stillfps0_00", 0, 0, false);
    EXPECT_EQ(still->FrameCount, 2);
    EXPECT_EQ(still->AnimMode, 0) << "a rate of 0 does not animate";

    // Flags 0x2000 ask for frames; with no first frame the name is one file.
    Texture* single = ms().CreateTexture("fx/single", TextureFlagMultiFrame, 0, false);
    ASSERT_NE(single, ms().GetBuiltinTexture(MaterialSystem::BuiltinNoTex));
    // A count of 0 marks a texture loaded as one plain file although the flag asked for frames. A
    // "_00" file on its own gives 1.
    EXPECT_EQ(single->FrameCount, 0);
    EXPECT_EQ(single->Flags, uint32_t(TextureFlagMultiFrame));
    EXPECT_GT(single->DeviceId, 0);
}

// An animated texture holds its device id twice, in DeviceId and in FrameIds. A reload has to
// update both, or the next tick would bring the old id back.
TEST_F(TextureCache, OneFrameTextureKeepsItsFrameThroughAReload)
{
    Initialised();
    PutTexture("fx/blinkfps4_00.tga");
    PutTexture("_Low/fx/blinkfps4_00.tga");
    Texture* blink = ms().CreateTexture("fx/blinkfps4_00", 0, 1, false);
    ASSERT_EQ(blink->FrameCount, 1);
    ASSERT_EQ(blink->AnimMode, 1);
    const int oldId = blink->DeviceId;

    // Group 1 moves to quality 2, so the reload reads the file from "_Low".
    device.TextureQuality[1] = 2;
    ms().ReloadTextures();
    const int newId = blink->DeviceId;
    ASSERT_NE(newId, oldId);
    EXPECT_EQ(device.created.back().bytes, "img:_Low/fx/blinkfps4_00.tga");
    // The tick sets DeviceId from the frame list again, which would expose an old id left there by
    // the reload.
    ms().Tick(0.1f);
    EXPECT_EQ(blink->DeviceId, newId) << "the animation shows the reloaded frame";

    // Destroying gives back the reloaded device texture, and the old one only once.
    device.releasedTextures.clear();
    ms().ReleaseTexture(blink, true);
    // Comparing the whole list shows that the new id is released exactly once and that the old
    // one, released during the reload, is not given back again.
    EXPECT_EQ(device.releasedTextures, std::vector<int>{newId});
}

// With the last argument true, each create makes a new render target that starts from the file's
// picture. Only the file's bytes are shared, so callers can change their own copy.
TEST_F(TextureCache, FileCacheMakesFreshTargets)
{
    Initialised();
    PutTexture("paint/board.tga");
    Texture* first = ms().CreateTexture("paint/board", 0x8, 0, true);
    Texture* second = ms().CreateTexture("paint/board", 0x8, 0, true);
    ASSERT_NE(first, nullptr);
    EXPECT_NE(first, second);
    EXPECT_EQ(first->Kind, TextureKindRenderTarget);
    EXPECT_EQ(device.created.back().bytes, "img:paint/board.tga");
    // Two textures were made from one file, and it is held once.
    EXPECT_EQ(cache().FileCacheCount(), 1);
    cache().ReleaseAll();
    EXPECT_EQ(cache().FileCacheCount(), 0);
}

// A change of quality reloads the textures made from files into their existing records. Textures
// made empty have no file to read again and are left alone.
TEST_F(TextureCache, ReloadForQualityAndEnumerate)
{
    Initialised();
    PutTexture("arch/wall.tga");
    PutTexture("_Low/arch/wall.tga");
    Texture* wall = ms().CreateTexture("arch/wall", 0, 1, false);
    ms().CreateEmptyTexture("raw", 4, 4, 32, 0);
    MaterialDevice::Created const* made = device.Find("../data/textures/arch/wall.tga");
    ASSERT_NE(made, nullptr);
    EXPECT_EQ(made->bytes, "img:arch/wall.tga");
    Lua("Cfg = { TextureQualityArchitecture = 2 }");
    const size_t before = device.created.size();
    // The result tells whether a setting changed: the first call applies quality 2 and reloads,
    // and the second finds nothing to do.
    EXPECT_EQ(ms().SetTextureLOD(), 1);
    EXPECT_EQ(ms().SetTextureLOD(), 0);
    EXPECT_EQ(device.created.size(), before + 1) << "raw textures are not reloaded";
    EXPECT_EQ(device.created.back().bytes, "img:_Low/arch/wall.tga");
    // The quality folder shows in the path that was read, not in the record's name, so later
    // lookups by name still match.
    EXPECT_EQ(wall->Name, String("arch/wall"));

    DynamicArray<String> lines;
    ms().EnumerateTextures(lines);
    bool listed = false;
    // Only the part of the line from the closing bracket on is compared, so what comes before it
    // may vary.
    for (int i = 0; i < lines.Size(); ++i)
        listed |= std::string(lines[i].AsChar()).find(").arch/wall - 4x4 (0 / refCount: 1)") != std::string::npos;
    EXPECT_TRUE(listed);
}

TEST_F(TextureCache, TextureCheckReportsByMode)
{
    Initialised();
    PutTexture("ui/flat.tga");
    // The test device says that no texture has mip levels. Mode 1 of either
    // check only writes the report; it shows no message box. Loading the
    // file checks it once, with the file's size in kilobytes.
    ASSERT_EQ(ms().GetMipMapTestingMode(), 1);
    ASSERT_EQ(ms().GetCacheTestingMode(), 1);
    Texture* flat = ms().CreateTexture("ui/flat", 0, 0, false);
    ASSERT_EQ(cache().Report().Size(), 1);
    // The file holds "img:ui/flat.tga", 15 bytes or about 0.015 kilobytes, which prints as 0.0.
    EXPECT_EQ(cache().Report()[0], String("ui/flat, size = 0.0"));
    EXPECT_EQ(ms().CreateTexture("ui/flat", 0, 0, false), flat);
    EXPECT_EQ(cache().Report().Size(), 1) << "a texture found again is not checked again";
    // A direct call adds a line with the size it is given. The file is not measured again.
    cache().CheckTexture(flat, 2.5f);
    ASSERT_EQ(cache().Report().Size(), 2);
    EXPECT_EQ(cache().Report()[1], String("ui/flat, size = 2.5"));
    ms().SetMipMapTestingMode(0);
    cache().CheckTexture(flat, 1.0f);
    EXPECT_EQ(cache().Report().Size(), 2) << "mode 0 checks nothing";

    // Switching the cache mode off under testing mode 1 updates the
    // statistics and empties the report; switching it on does neither.
    const unsigned stats = device.statsUpdates;
    cache().SetCacheMode(true);
    EXPECT_EQ(device.statsUpdates, stats);
    EXPECT_EQ(cache().Report().Size(), 2);
    cache().SetCacheMode(false);
    EXPECT_EQ(device.statsUpdates, stats + 1);
    EXPECT_EQ(cache().Report().Size(), 0);
    // With the testing mode at 0, switching the cache mode off no longer updates the statistics.
    ms().SetCacheTestingMode(0);
    cache().SetCacheMode(false);
    EXPECT_EQ(device.statsUpdates, stats + 1);

    ms().EnableMipMapTesting(true);
    // Enabling through the switch sets mode 3, not the mode 1 that was in force at the start.
    EXPECT_EQ(ms().GetMipMapTestingMode(), 3);
    EXPECT_TRUE(ms().MipMapTestingEnabled());
    ms().EnableCacheTesting(false);
    EXPECT_FALSE(ms().CacheTestingEnabled());
}

// A long session loads many textures without mip levels while the cache
// mode stays on: the report stops growing at its limit, keeps its first
// lines, and is emptied as before when the cache mode is switched off.
TEST_F(TextureCache, TheTextureCheckReportIsBounded)
{
    Initialised();
    PutTexture("ui/flat.tga");
    Texture* flat = ms().CreateTexture("ui/flat", 0, 0, false);
    ASSERT_EQ(cache().Report().Size(), 1);
    // Loading already wrote one line, so these calls offer 51 more than the report takes, and the
    // last 51 are dropped.
    for (int i = 0; i < TextureAtlasCache::MaxReportLines + 50; ++i)
        cache().CheckTexture(flat, float(i));
    ASSERT_EQ(cache().Report().Size(), TextureAtlasCache::MaxReportLines);
    EXPECT_EQ(cache().Report()[0], String("ui/flat, size = 0.0"));
    // The first line came from loading the file and this one from the loop's first call with size
    // 0, so sizes run one behind the index from here on.
    EXPECT_EQ(cache().Report()[1], String("ui/flat, size = 0.0"));
    EXPECT_EQ(cache().Report()[2], String("ui/flat, size = 1.0"));
    cache().SetCacheMode(false);
    EXPECT_EQ(cache().Report().Size(), 0);
    cache().CheckTexture(flat, 7.0f);
    ASSERT_EQ(cache().Report().Size(), 1) << "an emptied report takes lines again";
}

// A trail effect holds one reference to its texture however often it is
// read again (ENTITY.ReloadDecalSystem): a reload gives the old texture
// back after taking the new one (so the same file stays loaded), and the
// trail system gives the textures back when it goes.
TEST_F(TextureCache, TrailEffectsHoldOneTextureReference)
{
    Initialised();
    PutTexture("Particles/streak.tga");
    PutTexture("Particles/spark.tga");
    Put("Data/Scripts/Trails/t.ini", "[General]\nTexture = streak\n");
    {
        // The inner block ends the trail system's life before the last check. The trail is
        // declared after the system and so is destroyed before it.
        TrailSystem trails;
        trails.Init(nullptr, &ms());
        std::unique_ptr<Trail> trail(trails.CreateTrail("trail", "t"));
        // The effect file says only "streak"; the trail system puts the "Particles/" folder in
        // front of it.
        Texture* streak = ms().FindTexture("Particles/streak");
        ASSERT_NE(nullptr, streak);
        EXPECT_EQ(1, streak->RefCount);
        // A reload that failed to give its old reference back would leave the count at 4 after
        // three rounds.
        for (int i = 0; i < 3; ++i)
            trails.Reload();
        EXPECT_EQ(streak, ms().FindTexture("Particles/streak")) << "the same file stays loaded";
        EXPECT_EQ(1, streak->RefCount);

        Put("Data/Scripts/Trails/t.ini", "[General]\nTexture = spark\n");
        trails.Reload();
        EXPECT_EQ(nullptr, ms().FindTexture("Particles/streak")) << "the old texture is given back";
        Texture* spark = ms().FindTexture("Particles/spark");
        ASSERT_NE(nullptr, spark);
        EXPECT_EQ(spark, trails.FindEffect("t")->texture);
        EXPECT_EQ(1, spark->RefCount);
    }
    EXPECT_EQ(nullptr, ms().FindTexture("Particles/spark")) << "the trail system gives its textures back";
}

// Holds the captured messages in a static, so the message box handler below can reach them without
// capturing anything.
std::vector<std::string>& Boxes()
{
    static std::vector<std::string> boxes;
    return boxes;
}

// The two message switches of R3D decide which load lines a texture loaded
// from its file brings (the test device says no texture has mip levels):
// with both on, one box for the missing mip levels and one for the texture
// that did not come through the cache; the cache mode on keeps the second
// one back; with both off, none.
TEST_F(TextureCache, TheMessageSwitchesBringTheLoadLines)
{
    Initialised();
    for (char const* name : {"ui/a.tga", "ui/b.tga", "ui/c.tga", "ui/d.tga"})
        PutTexture(name);
    // The handler takes the place of the real message box, so the test does not stop and wait for
    // a user.
    SetMessageBoxHandler([](char const* text, char const* caption, unsigned) {
        Boxes().push_back(std::string(caption) + ": " + text);
        return 0;
    });
    struct Case
    {
        char const* script;
        char const* texture;
        // The cases depend on their order, because the switches keep their state from one script
        // to the next. The second case sets just the cache mode and still relies on the messages
        // enabled by the first.
        std::vector<std::string> boxes;
    } const cases[] = {
        {"R3D.EnableMipMapMessages(true) R3D.EnableCacheMessages(true)",
         "ui/a",
         {"Missing mipmaps!: Texture ui/a has no mipmaps", "Texture not in cache!: Texture ui/a was not found in cache"}},
        {"WORLD.EnableCacheMode(true)", "ui/b", {"Missing mipmaps!: Texture ui/b has no mipmaps"}},
        {"WORLD.EnableCacheMode(false) R3D.EnableMipMapMessages(false) R3D.EnableCacheMessages(false)", "ui/c", {}},
        {"R3D.EnableCacheMessages(true, 2)", "ui/d", {"Texture not in cache!: Texture ui/d was not found in cache"}},
    };
    // Every case uses a texture of its own, since the lines come from loading, and a texture found
    // again is not loaded.
    for (Case const& c : cases)
    {
        SCOPED_TRACE(c.script);
        Boxes().clear();
        Lua(c.script);
        EXPECT_NE(nullptr, ms().CreateTexture(c.texture, 0, 0, false));
        EXPECT_EQ(c.boxes, Boxes());
    }
    // The handler is process-wide, so it is reset to keep later tests from writing into this list.
    SetMessageBoxHandler(nullptr);
}

// The textures, matrices and filters that a material's stages get when it
// is drawn.
class MaterialDraw : public TextureCache
{
protected:
    // The files of the built-ins are put down before Initialised() so that the built-in slots used
    // by the drawing tests are filled.
    void SetUp() override
    {
        TextureCache::SetUp();
        for (char const* name : {"special/notex", "special/white", "special/gray", "special/black", "special/nobump"})
            PutTexture(std::string(name) + ".tga");
        Initialised();
        view = new View;
        graphics.activeView = view;
    }
    // The active view is cleared before the view is deleted, so the base class tears down without
    // a dangling pointer in graphics.
    void TearDown() override
    {
        graphics.activeView = nullptr;
        delete view;
        TextureCache::TearDown();
    }
    // A one-pass material with one stage of each source code given.
    Material* WithSources(std::vector<int> const& codes)
    {
        // The running number keeps names apart. A repeated name would return the earlier material
        // with its stages already set.
        Material* m = ms().CreateMaterial(("m" + std::to_string(++made)).c_str());
        m->PassCount = 1;
        MaterialPass& pass = m->Passes[0];
        pass.StageCount = int(codes.size());
        for (size_t i = 0; i < codes.size(); ++i)
        {
            pass.Stages[i].Unit = int(i);
            pass.Sources[i].Code = codes[i];
        }
        return m;
    }
    // A record standing for an input texture with that device id.
    Texture* Input(int id)
    {
        // The records are held by pointer so that their addresses stay valid while the vector
        // grows.
        inputs.push_back(std::make_unique<Texture>());
        inputs.back()->DeviceId = id;
        return inputs.back().get();
    }
    // Works only for slots that were filled, because the record is dereferenced without a check.
    int Builtin(int slot) { return ms().GetBuiltinTexture(slot)->DeviceId; }

    View* view = nullptr;
    int made = 0;
    std::vector<std::unique_ptr<Texture>> inputs;
};

TEST_F(MaterialDraw, StagesTakeTheirTexturesFromTheInputOrTheBuiltins)
{
    MaterialInput input;
    for (int slot = 0; slot < MaterialInput::SlotCount; ++slot)
        input.Textures[slot] = Input(100 + slot);
    Texture own;
    own.DeviceId = 77;

    const std::vector<int> codes = {TextureSourceNone,        TextureSourceOwn,       TextureSourceColorMap,
                                    TextureSourceLightMap,    TextureSourceNormalMap, TextureSourceDetailMap,
                                    TextureSourceGlossMap,    TextureSourceWarpMap};
    Material* m = WithSources(codes);
    // The second code asks for the stage's own texture, so id 77 is expected at index 1 in every
    // case.
    m->Passes[0].Sources[1].Tex = &own;
    struct Case
    {
        char const* what;
        uint32_t viewFlags;
        bool normalMaps;
        bool inputs;
        std::vector<int> ids;
        // Defaults to true, so only the last case has to mention it.
        bool glossMasks = true;
    };
    const int black = Builtin(MaterialSystem::BuiltinBlack);
    const int nobump = Builtin(MaterialSystem::BuiltinNoBump);
    const int gray = Builtin(MaterialSystem::BuiltinGray);
    // The ids follow the order of the codes above. An input texture has id 100 plus its slot, so
    // the gloss map in slot 8 is 108. A hidden or empty light map becomes black, a normal map the
    // flat built-in and a gloss map gray, while empty colour, detail and warp maps give 0.
    const Case cases[] = {
        {"every map shown", 0x30, true, true, {0, 77, 100, 101, 102, 103, 108, 110}},
        {"light and gloss maps hidden", 0x00, true, true, {0, 77, 100, black, 102, 103, gray, 110}},
        {"normal maps switched off", 0x30, false, true, {0, 77, 100, 101, nobump, 103, 108, 110}},
        {"empty slots", 0x30, true, false, {0, 77, 0, black, nobump, 0, gray, 0}},
        {"gloss masks switched off on the device", 0x30, true, true, {0, 77, 100, 101, 102, 103, gray, 110}, false},
    };
    for (Case const& c : cases)
    {
        view->Flags = c.viewFlags;
        view->NormalMaps = c.normalMaps;
        graphics.GlossMasks = c.glossMasks ? 1 : 0;
        MaterialInput empty;
        m->SetTextures(m->Passes[0], c.inputs ? &input : &empty);
        ASSERT_EQ(device.lastStages.size(), codes.size()) << c.what;
        for (size_t i = 0; i < codes.size(); ++i)
            EXPECT_EQ(device.lastStages[i].TextureId, c.ids[i]) << c.what << ", stage " << i;
    }
}

// The texture list is packed: the set bits of the mask take its entries in order. 0x19F7 has bit 3
// clear, so slot 3 stays null and the fourth texture goes to slot 4. Bits 11 and 12 take the two
// transforms.
TEST_F(MaterialDraw, InputSlotsFollowTheMask)
{
    Texture* t[8];
    for (int i = 0; i < 8; ++i)
        t[i] = Input(i + 1);
    TextureTransform blend, alpha;
    TextureTransform const* transforms[] = {&blend, &alpha};
    // Colour, light, normal, cube, blend, alpha, emissive and gloss maps and
    // transforms 0 and 1.
    MaterialInput input(0x19F7, t, transforms);
    Texture* const expected[MaterialInput::SlotCount] = {t[0], t[1], t[2], nullptr, t[3],   t[4],
                                                         t[5], t[6], t[7], nullptr, nullptr, nullptr};
    for (int i = 0; i < MaterialInput::SlotCount; ++i)
        EXPECT_EQ(input.Textures[i], expected[i]) << "slot " << i;
    EXPECT_EQ(input.Transforms[0], &blend);
    EXPECT_EQ(input.Transforms[1], &alpha);
    EXPECT_EQ(input.Transforms[2], nullptr);

    Texture* more[] = {t[7], t[6]};
    // 0x401 has bits 0 and 10 set, so the two textures go to slots 0 and 10.
    input.SetTextures(0x401, more);
    EXPECT_EQ(input.Textures[0], t[7]);
    EXPECT_EQ(input.Textures[10], t[6]);
    EXPECT_EQ(input.Textures[1], t[1]) << "slots outside the mask are kept";
}

// A stage's matrix comes from its own values, the identity or a transform passed with the draw,
// depending on XformKind. The first kind is computed by the tick, the others when the textures are
// set.
TEST_F(MaterialDraw, StageMatricesAndTheirConstants)
{
    Material* m = WithSources({TextureSourceNone, TextureSourceNone, TextureSourceNone, TextureSourceNone});
    MaterialPass& pass = m->Passes[0];
    pass.Stages[0].XformKind = 2; // animated by its own values
    pass.Stages[0].PanU = 0.5f;
    pass.Stages[1].XformKind = 1; // identity
    // A value that is not the identity is planted here, so the 1 expected in the upload shows that
    // the matrix was really written.
    pass.Stages[1].FinalMatrix.m[0][0] = 9.0f;
    pass.Stages[2].XformKind = 3; // the draw's blend transform
    pass.Stages[3].XformKind = 5; // detail transform, which the draw lacks
    pass.Stages[3].TileU = 2.0f;
    // The clock adds up the two steps, and the pan depends on the total of 2 seconds, not on the
    // last step.
    ms().Tick(1.5f);
    ms().Tick(0.5f);
    ASSERT_FLOAT_EQ(ms().Clock(), 2.0f);

    Matrix expected;
    expected.SetIdentity();
    expected.m[0][3] = 1.0f; // pan 0.5 x 2 s, transposed
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c)
            EXPECT_FLOAT_EQ(pass.Stages[0].FinalMatrix.m[r][c], expected.m[r][c]) << r << "," << c;

    TextureTransform blend;
    blend.TileU = 4.0f;
    TextureTransform const* transforms[] = {&blend};
    // The mask has only bit 11 set, which selects transform 0. No texture is selected, so the
    // texture list may be null.
    MaterialInput input(0x800, nullptr, transforms);
    // Drops anything recorded earlier, so the count below covers this one call.
    device.constants.clear();
    m->SetTextures(pass, &input);
    // Stage 0 uploads nothing; stages 1 to 3 two rows each at 24 + 3i, 25 + 3i.
    ASSERT_EQ(device.constants.size(), 6u);
    const int regs[] = {27, 28, 30, 31, 33, 34};
    // One value for each register: the identity gives 1 and 0, the blend transform's tiling 4 and
    // 0, and the stage's own tiling 2 and 0.
    const float firstValue[] = {1, 0, 4, 0, 2, 0};
    for (size_t i = 0; i < 6; ++i)
    {
        EXPECT_EQ(device.constants[i].reg, regs[i]);
        EXPECT_FLOAT_EQ(device.constants[i].v[0], firstValue[i]) << "register " << regs[i];
    }
    EXPECT_FLOAT_EQ(device.constants[1].v[1], 1.0f) << "identity second row";
    EXPECT_FLOAT_EQ(pass.Stages[2].TileU, 4.0f) << "the transform's values are copied into the stage";
    EXPECT_FLOAT_EQ(pass.Stages[3].TileU, 2.0f) << "no transform: the stage keeps its values";
}

// The order of the steps matters to the result, so each part is checked on points whose images can
// be worked out by hand.
TEST_F(MaterialDraw, StageMatrixTurnsAboutTheCentreThenPansThenTiles)
{
    // FinalMatrix is stored transposed: it maps column vectors.
    auto apply = [](Matrix const& f, float u, float v) {
        const float p[4] = {u, v, 0.0f, 1.0f};
        std::pair<float, float> out{0.0f, 0.0f};
        for (int c = 0; c < 4; ++c)
        {
            out.first += f.m[0][c] * p[c];
            out.second += f.m[1][c] * p[c];
        }
        return out;
    };
    TextureStage turn;
    turn.XformKind = 2;
    turn.Rotation = 0.75f;
    ComputeStageMatrix(turn, 2.0f);
    // The centre of the texture must stay where it is, whatever the angle.
    const auto centre = apply(turn.FinalMatrix, 0.5f, 0.5f);
    EXPECT_NEAR(centre.first, 0.5f, 1e-5f);
    EXPECT_NEAR(centre.second, 0.5f, 1e-5f);
    const auto corner = apply(turn.FinalMatrix, 0.0f, 0.0f);
    // A corner lies sqrt(0.5), about 0.707, from the centre, and a pure turn keeps that distance.
    // The next check rules out a matrix that did nothing.
    EXPECT_NEAR(std::hypot(corner.first - 0.5f, corner.second - 0.5f), std::sqrt(0.5f), 1e-5f);
    EXPECT_GT(std::fabs(corner.first), 1e-3f) << "turned";

    TextureStage panTile;
    panTile.XformKind = 2;
    panTile.PanU = 0.25f;
    panTile.TileU = 2.0f;
    panTile.TileV = 3.0f;
    ComputeStageMatrix(panTile, 2.0f);
    const auto origin = apply(panTile.FinalMatrix, 0.0f, 0.0f);
    EXPECT_FLOAT_EQ(origin.first, 1.0f) << "(0 + 0.25 x 2) x 2";
    EXPECT_FLOAT_EQ(origin.second, 0.0f);
    // Panning first gives (1 + 0.5) x 2 = 3 for u, and v is 1 x 3 = 3. Tiling before panning would
    // give 2.5 for u.
    const auto one = apply(panTile.FinalMatrix, 1.0f, 1.0f);
    EXPECT_FLOAT_EQ(one.first, 3.0f);
    EXPECT_FLOAT_EQ(one.second, 3.0f);

    // Kind 0 leaves the matrix as it is; a base matrix comes first.
    TextureStage still;
    still.PanU = 1.0f;
    still.FinalMatrix.m[0][0] = 7.0f;
    ComputeStageMatrix(still, 2.0f);
    EXPECT_FLOAT_EQ(still.FinalMatrix.m[0][0], 7.0f);
    TextureStage based;
    based.XformKind = 2;
    // This flag makes the stage use its base matrix.
    based.StageFlags = 0x1;
    based.BaseMatrix.SetIdentity();
    // The base matrix is in row-vector form, with its offset in the last row, unlike the
    // transposed result.
    based.BaseMatrix.m[3][0] = 0.5f;
    based.TileU = 2.0f;
    ComputeStageMatrix(based, 0.0f);
    // The base moves the origin to 0.5 and the tiling doubles it to 1. The other order would leave
    // 0.5.
    EXPECT_FLOAT_EQ(apply(based.FinalMatrix, 0.0f, 0.0f).first, 1.0f);
}

TEST_F(MaterialDraw, BorderStagesTakeThePassColour)
{
    Material* m = WithSources({TextureSourceNone, TextureSourceNone});
    MaterialPass& pass = m->Passes[0];
    // Address mode 4 is the one that takes a border colour; the stage with mode 1 keeps its
    // initial 9999.
    pass.Stages[0].Address = 4;
    pass.Stages[1].Address = 1;
    pass.States.TextureFactor = 0xFF336699u;
    // A null input is accepted when no stage asks for one of its textures.
    m->SetTextures(pass, nullptr);
    EXPECT_EQ(pass.Stages[0].BorderColor, 0xFF336699u);
    EXPECT_EQ(pass.Stages[1].BorderColor, 9999u);
    pass.States.TextureFactor = 0x10203040u;
    m->SetTextures(pass, nullptr);
    EXPECT_EQ(device.lastStages[0].BorderColor, 0x10203040u) << "at every draw";
}

// The setting is matched with case, and anything unknown or absent falls back to 3. Stages with
// filter 2 or with SkipFilter set keep their own filter.
TEST_F(MaterialDraw, FilteringSetting)
{
    Material* m = WithSources({TextureSourceNone, TextureSourceNone, TextureSourceNone});
    MaterialPass& pass = m->Passes[0];
    pass.Stages[1].Filter = 2; // bilinear_nomips
    pass.Stages[2].SkipFilter = 1;
    pass.Stages[2].Filter = 1;
    const std::pair<char const*, int> cases[] = {
        {"Cfg = { TextureFiltering = 'Anisotropic' }", 5}, {"Cfg = { TextureFiltering = 'Trilinear' }", 4},
        {"Cfg = { TextureFiltering = 'anisotropic' }", 3}, {"Cfg = { TextureFiltering = 'Point' }", 3},
        {"Cfg = { }", 3},
    };
    for (auto const& [setting, filter] : cases)
    {
        Lua(setting);
        const int rebuilds = device.rebuilds;
        ms().SetTexFiltering();
        EXPECT_EQ(pass.Stages[0].Filter, filter) << setting;
        EXPECT_EQ(pass.Stages[1].Filter, 2) << setting;
        EXPECT_EQ(pass.Stages[2].Filter, 1) << setting;
        // The device is rebuilt once for each call, even where the filter stays the same.
        EXPECT_EQ(device.rebuilds, rebuilds + 1);
    }
}

// Materials, unlike textures, are kept when their count reaches 0, and finding one takes a
// reference.
TEST_F(MaterialDraw, MaterialReferences)
{
    Material* null = ms().FindMaterial("null");
    ASSERT_NE(null, nullptr);
    EXPECT_EQ(null->PassCount, 0);
    EXPECT_EQ(ms().FindMaterial("no such"), nullptr);

    Material* m = ms().CreateMaterial("plain");
    EXPECT_EQ(m->RefCount, 1);
    // The record's Name stays empty although the material is filed under "plain", so it cannot be
    // used to look the material up.
    EXPECT_EQ(m->Name.Len(), 0);
    m->PassCount = 1;
    EXPECT_EQ(ms().CreateMaterial("plain"), m);
    EXPECT_EQ(m->PassCount, 1) << "an existing material comes back unchanged";
    EXPECT_EQ(ms().FindMaterial("plain"), m);
    // Two creates and one successful find make 3. FindTexture, by contrast, leaves a texture's
    // count as it was.
    EXPECT_EQ(m->RefCount, 3);
    EXPECT_EQ(ms().FindMaterial("Plain"), nullptr) << "names compare with case";
    // One release more than there are references: the count stops at 0 and does not go negative.
    for (int i = 0; i < 4; ++i)
        ms().ReleaseMaterial(m);
    EXPECT_EQ(m->RefCount, 0);
    EXPECT_EQ(ms().FindMaterial("plain"), m) << "a material at 0 stays";
    ms().ReleaseMaterial(nullptr);
}

TEST_F(TextureCache, RecordFileData)
{
    Initialised();
    PutTexture("data/file.tga");
    Put("Data/Textures/empty.tga", "");
    Texture t;
    EXPECT_FALSE(t.LoadFile("../data/textures/none.tga"));
    ASSERT_TRUE(t.LoadFile("../data/textures/data/file.tga"));
    EXPECT_EQ(std::string(reinterpret_cast<char*>(t.FileData), size_t(t.FileDataSize)), "img:data/file.tga");
    // Loading an empty file succeeds, and the bytes from the previous load are replaced by a null
    // pointer and size 0.
    ASSERT_TRUE(t.LoadFile("../data/textures/empty.tga"));
    EXPECT_EQ(t.FileData, nullptr);
    EXPECT_EQ(t.FileDataSize, 0);

    Texture copy;
    EXPECT_FALSE(copy.CopyFileData(nullptr));
    // The source exists but holds no bytes at this point, which counts as a failed copy.
    EXPECT_FALSE(copy.CopyFileData(&t));
    t.Name = "data/file";
    // The reload event finds the file through the record's Name, so that has to be set first.
    t.DataEvent(TextureEventReloadData);
    EXPECT_EQ(t.FileDataSize, int(std::string("img:data/file.tga").size()));
    EXPECT_EQ(t.Name, String("data/file"));
    ASSERT_TRUE(copy.CopyFileData(&t));
    EXPECT_EQ(std::memcmp(copy.FileData, t.FileData, size_t(t.FileDataSize)), 0);
    t.DataEvent(TextureEventFreeData);
    EXPECT_EQ(t.FileData, nullptr);
}
} // namespace

// The scripts' MATERIAL library over the same cache.
TEST_F(TextureCache, TheMaterialLibraryCreatesFindsSizesAndReleases)
{
    Initialised();
    PutTexture("walls/brick.tga");
    PlatformFlushListingCache();
    ASSERT_TRUE(GScript.Init());
    GScript.RegisterLibrary("MATERIAL", GetMATERIALLibrary(), true);
    // Each call runs a separate piece of script, so results are passed on in globals.
    auto run = [](char const* text) { GScript.DoBuffer(text, "test"); };
    run("t = MATERIAL.Create('walls/brick') f = MATERIAL.Find('walls/brick') g = MATERIAL.Find('no/such')");
    Texture* t = ms().FindTexture("walls/brick");
    ASSERT_NE(nullptr, t);
    // Scripts hold the bare texture pointer as light user data, which by itself keeps no
    // reference.
    EXPECT_EQ(t, GScript.Globals()["t"].GetLightUD());
    EXPECT_EQ(t, GScript.Globals()["f"].GetLightUD());
    EXPECT_TRUE(GScript.Globals()["g"].IsNil());
    // The size is set by hand so that the script's answer can be told apart from whatever size
    // loading gave.
    t->Width = 64;
    t->Height = 32;
    run("w, h = MATERIAL.Size(t) nw, nh = MATERIAL.Size(nil)");
    EXPECT_EQ(64, GScript.Globals()["w"].GetInt());
    EXPECT_EQ(32, GScript.Globals()["h"].GetInt());
    EXPECT_EQ(-1, GScript.Globals()["nw"].GetInt());
    // A pointer that is no texture of the cache is none: nothing is read or
    // released through it.
    int notATexture = 7;
    lua_pushlightuserdata(GScript.GetState(), &notATexture);
    GScript.SetGlobalValue("bogus");
    run("bw = MATERIAL.Size(bogus) MATERIAL.Release(bogus) MATERIAL.SetPriority(bogus, 3)");
    EXPECT_EQ(-1, GScript.Globals()["bw"].GetInt());
    // A second create takes a second reference; a release gives one back.
    run("t2 = MATERIAL.Create('walls/brick')");
    // The count is 2 after two creates, so the earlier MATERIAL.Find took no reference.
    ASSERT_EQ(2, t->RefCount);
    run("MATERIAL.Release(t)");
    EXPECT_EQ(1, t->RefCount);
    EXPECT_EQ(t, ms().FindTexture("walls/brick"));
    run("list = MATERIAL.GetMaterials() n = #list");
    EXPECT_GE(GScript.Globals()["n"].GetInt(), 0);
}
