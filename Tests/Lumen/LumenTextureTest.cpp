/*
 * Creates textures on a live OpenGL device and checks their ids, sizes, memory counts and texels.
 * A test fills in a CountingTexture, hands it to CreateTexture, which writes the id and sizes back
 * into it, and then reads the GL object of that id through Read. The ids index the device's
 * texture table, whose entry 0 is no texture, so the first real id is 1. Further tests cover id
 * reuse, locking, the managed and default pools across a mode set, and drawing or copying into
 * colour, cube and depth targets.
 */
#include "LumenDeviceTestSupport.h"

namespace
{
// Top half red, bottom half blue, left column green.
uint32_t Picture(int x, int y)
{
    // The column is tested before the halves, so it is green from top to bottom. An image flipped
    // either way, or with red and blue swapped, therefore differs at the probed texels.
    if (x == 0)
        return 0x00FF00;
    return y < 2 ? 0xFF0000 : 0x0000FF;
}

std::vector<uint8_t> PictureBmp()
{
    // The height of 4 goes with the y < 2 split in Picture: two red rows over two blue ones.
    return MakeBmp(8, 4, Picture);
}
} // namespace

TEST_F(LumenDeviceTest, FileTextureKeepsTheImageTopRowAtRowZero)
{
    CountingTexture t(TextureKind2D, 0);
    // Name and quality group are filled in before creation, because the category that the memory
    // is booked under follows from them.
    t.Name = "Data/models/weapons/axe";
    t.QualityGroup = 2;
    t.SetData(PictureBmp());
    device->CreateTexture(&t);
    ASSERT_EQ(t.DeviceId, 1); // the first texture after the empty entry 0
    EXPECT_EQ(t.FileWidth, 8);
    EXPECT_EQ(t.FileHeight, 4);
    EXPECT_EQ(t.Width, 8);
    // Four levels of 8x4, 4x2, 2x1, 1x1 texels of 4 bytes.
    EXPECT_EQ(t.MemoryBytes, (32 + 8 + 2 + 1) * 4);
    EXPECT_EQ(t.Category, 9); // models of quality group 2
    EXPECT_GT(device->MemStats[9], 0.0f);
    EXPECT_TRUE(device->CheckTextureMipmaps(&t, true));
    EXPECT_EQ(device->GetTexture(1), &t);

    // Read returns rows of 8 texels, so an index is y * 8 + x. The probes for red and blue stay
    // off column 0, which is green.
    std::vector<uint32_t> texels = Read(device->textures[1].object, 8, 4);
    EXPECT_EQ(texels[1] & 0xFFFFFF, 0xFF0000u);         // top row
    EXPECT_EQ(texels[3 * 8 + 5] & 0xFFFFFF, 0x0000FFu); // bottom row
    EXPECT_EQ(texels[3 * 8 + 0] & 0xFFFFFF, 0x00FF00u); // left column

    device->ReleaseResources(RenderResourceTextures, &t.DeviceId, 1);
    EXPECT_NEAR(device->MemStats[9], 0.0f, 1e-6);

    // A cube from a file: six faces counted in its category, and taken
    // out again on release.
    CountingTexture cube(TextureKindCube, 0x2);
    cube.Name = "Data/skies/dawn";
    cube.SetData(MakeBmp(4, 4, Picture));
    device->CreateTexture(&cube);
    ASSERT_GT(cube.DeviceId, 0);
    EXPECT_EQ(cube.Category, 7);
    // Six faces of one level each: 6 * 64 = 384 bytes.
    EXPECT_EQ(cube.MemoryBytes, 6 * 4 * 4 * 4);
    EXPECT_GT(device->MemStats[7], 0.0f);
    device->ReleaseResources(RenderResourceTextures, &cube.DeviceId, 1);
    EXPECT_NEAR(device->MemStats[7], 0.0f, 1e-6);
}

TEST_F(LumenDeviceTest, TextureCreationRefusals)
{
    // A refusal writes -1 to both the id and the memory size, whatever the reason. The data flag
    // gives 64 bytes that are no image file.
    struct Case
    {
        char const* what;
        uint8_t kind;
        uint32_t flags;
        int width, height;
        bool data;
    } const cases[] = {
        {"no file data", TextureKind2D, 0, 0, 0, false},
        {"garbage file data", TextureKind2D, 0, 0, 0, true},
        {"raw of 0 x 16", TextureKind2D, 0x8000, 0, 16, true},
        {"dynamic raw of 16 x 0", TextureKind2D, 0x10000 | 0x8000, 16, 0, false},
        {"render target of 0 x 8", TextureKindRenderTarget, 0, 0, 8, false},
        {"depth surface of 8 x -1", TextureKindDepthSurface, 0, 8, -1, false},
        {"kind 22", TextureKindTarget22, 0, 8, 8, false},
        {"raw cube", TextureKindCube, 0x8000, 8, 8, true},
        {"volume without raw texels or frames", TextureKindVolume, 0, 8, 8, true},
    };
    for (Case const& c : cases)
    {
        CountingTexture t(c.kind, c.flags);
        t.Width = c.width;
        t.Height = c.height;
        t.Depth = 2;
        if (c.data)
            t.SetData(std::vector<uint8_t>(64, 0x5A));
        device->CreateTexture(&t);
        EXPECT_EQ(t.DeviceId, -1) << c.what;
        EXPECT_EQ(t.MemoryBytes, -1) << c.what;
    }
    // Only entry 0 is in the table, so a refused texture uses up no id.
    EXPECT_EQ(device->textures.Count(), 1);
}

TEST_F(LumenDeviceTest, ReleasedIdsComeBackLastInFirstOutExceptForDynamicTextures)
{
    std::vector<CountingTexture*> made;
    for (int i = 0; i < 5; ++i)
    {
        CountingTexture* t = new CountingTexture(TextureKindRenderTarget, 0);
        t->Width = t->Height = 8;
        device->CreateTexture(t);
        ASSERT_EQ(t->DeviceId, i + 1);
        made.push_back(t);
    }
    // 3 is released before 5, so 5 is on top of the free ids. The dynamic texture passes both by;
    // the two targets then take 5 and 3.
    const int three = 3, five = 5;
    device->ReleaseResources(RenderResourceTextures, &three, 1);
    device->ReleaseResources(RenderResourceTextures, &five, 1);

    CountingTexture dynamicTexture(TextureKind2D, 0x10000 | 0x8000);
    dynamicTexture.Width = dynamicTexture.Height = 4;
    device->CreateTexture(&dynamicTexture);
    EXPECT_EQ(dynamicTexture.DeviceId, 6); // appended

    CountingTexture a(TextureKindRenderTarget, 0), b(TextureKindDepthTexture, 0);
    a.Width = a.Height = b.Width = b.Height = 8;
    device->CreateTexture(&a);
    device->CreateTexture(&b);
    EXPECT_EQ(a.DeviceId, 5);
    EXPECT_EQ(b.DeviceId, 3);

    // An id of -1 is skipped; an id without an object stops the list.
    const int list[] = {-1, 1, 3, 0, 2};
    // Entry 0 has no object. 1 and 3 are released on the way there, and the 2 behind it is not
    // reached.
    device->ReleaseResources(RenderResourceTextures, list, 5);
    EXPECT_EQ(device->textures[1].object, 0u);
    EXPECT_EQ(device->textures[3].object, 0u);
    EXPECT_NE(device->textures[2].object, 0u);
    for (CountingTexture* t : made)
        delete t;
    device->ReleaseAll();
    EXPECT_EQ(device->textures.Count(), 1);
    // After ReleaseAll no old id is handed out again.
    CountingTexture c(TextureKindRenderTarget, 0);
    c.Width = c.Height = 8;
    device->CreateTexture(&c);
    EXPECT_EQ(c.DeviceId, 1);
    device->ReleaseAll();
}

TEST_F(LumenDeviceTest, RawTexturesCopyOnlyWhatTheyHold)
{
    // 2 x 2 texels of ARGB; the source rows are Width texels apart.
    CountingTexture t(TextureKind2D, 0x8000 | 0x2);
    t.Width = t.Height = 2;
    // The four words differ in colour and alpha, and they are compared whole, so a swapped channel
    // or a lost alpha shows up.
    const uint32_t texels[4] = {0x80FF0000u, 0xFF00FF00u, 0xFF0000FFu, 0x00FFFFFFu};
    std::vector<uint8_t> bytes(16);
    std::memcpy(bytes.data(), texels, 16);
    t.SetData(bytes);
    device->CreateTexture(&t);
    ASSERT_GT(t.DeviceId, 0);
    std::vector<uint32_t> read = Read(device->textures[t.DeviceId].object, 2, 2);
    EXPECT_EQ(read, std::vector<uint32_t>(texels, texels + 4));
    EXPECT_FALSE(device->CheckTextureMipmaps(&t, false));

    // Eight-bit texels: one byte each, never four.
    CountingTexture eight(TextureKind2D, 0x1000 | 0x2);
    eight.Width = 3;
    eight.Height = 1;
    // Three bytes are exactly 3 x 1 texels, with no padding at the end of the row; four bytes per
    // texel would ask for 12.
    eight.SetData({10, 20, 30});
    device->CreateTexture(&eight);
    ASSERT_GT(eight.DeviceId, 0);

    // Too few bytes for the size: the texture is made empty instead of
    // reading past the data.
    CountingTexture shortData(TextureKind2D, 0x8000 | 0x2);
    shortData.Width = shortData.Height = 64;
    // 64 x 64 texels need 16384 bytes and only 16 are given. They are 0xFF, so the zero read back
    // at texel 100 is the empty texture and not copied data.
    shortData.SetData(std::vector<uint8_t>(16, 0xFF));
    device->CreateTexture(&shortData);
    ASSERT_GT(shortData.DeviceId, 0);
    EXPECT_EQ(Read(device->textures[shortData.DeviceId].object, 64, 64)[100], 0u);
    device->ReleaseAll();
}

TEST_F(LumenDeviceTest, LockWritesLevelZero)
{
    CountingTexture t(TextureKind2D, 0x8000 | 0x2);
    t.Width = 4;
    t.Height = 2;
    t.SetData(std::vector<uint8_t>(32, 0));
    device->CreateTexture(&t);
    ASSERT_GT(t.DeviceId, 0);
    int pitch = 0;
    uint32_t* p = static_cast<uint32_t*>(device->LockTexture(&t, &pitch));
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(pitch, 16);
    EXPECT_EQ(t.Locked, 1);
    // The pitch is in bytes, so pitch / 4 steps one row of 4 texels. This is x = 3, y = 1, which
    // is index 7 in the read-back after the unlock.
    p[pitch / 4 + 3] = 0xFF123456u;
    device->UnlockTexture(&t);
    EXPECT_EQ(t.Locked, 0);
    EXPECT_EQ(Read(device->textures[t.DeviceId].object, 4, 2)[7], 0xFF123456u);

    Texture none(TextureKind2D, 0);
    none.DeviceId = -1;
    EXPECT_EQ(device->LockTexture(&none, &pitch), nullptr);
    device->ReleaseAll();
}

TEST_F(LumenDeviceTest, LowMemorySendsDefaultPoolTexturesToTheManagedPool)
{
    // Pretends that 60 percent of the texture memory is in use. The texture asks for the default
    // pool with flag 0x80000, but loses the flag and stays off the restore list.
    device->usedTextureBytes = int64_t(double(device->textureMemory) * 0.6);
    CountingTexture t(TextureKind2D, 0x80000);
    t.SetData(PictureBmp());
    device->CreateTexture(&t);
    ASSERT_GT(t.DeviceId, 0);
    EXPECT_EQ(t.Flags & 0x80000, 0u);
    EXPECT_LT(device->restoreList.Find(t.DeviceId), 0);
    // Takes off only the amount added above, so the bytes counted for the texture itself stay in
    // until ReleaseAll.
    device->usedTextureBytes -= int64_t(double(device->textureMemory) * 0.6);
    device->ReleaseAll();
}

TEST_F(LumenDeviceTest, ResetRebuildsDefaultPoolTexturesAndEmptiesTargets)
{
    // One texture in the managed pool, one in the default pool and one render target filled from
    // an image. The last two have to be on the restore list, because a mode set destroys their
    // objects.
    CountingTexture managed(TextureKind2D, 0), unmanaged(TextureKind2D, 0x80000), fromImage(TextureKindRenderTarget, 0);
    managed.SetData(PictureBmp());
    unmanaged.SetData(PictureBmp());
    fromImage.SetData(PictureBmp());
    device->CreateTexture(&managed);
    device->CreateTexture(&unmanaged);
    device->CreateTexture(&fromImage);
    ASSERT_GT(managed.DeviceId, 0);
    ASSERT_GT(unmanaged.DeviceId, 0);
    ASSERT_GT(fromImage.DeviceId, 0);
    EXPECT_GE(device->restoreList.Find(unmanaged.DeviceId), 0);
    EXPECT_GE(device->restoreList.Find(fromImage.DeviceId), 0);
    EXPECT_LT(device->restoreList.Find(managed.DeviceId), 0);
    // Kept to show that the mode set leaves the managed texture's very object in place instead of
    // making an equal one.
    const GLuint managedObject = device->textures[managed.DeviceId].object;

    ASSERT_TRUE(device->SetMode(W, H, false, 0));
    EXPECT_EQ(device->textures[managed.DeviceId].object, managedObject); // untouched
    // The rebuild loads the file data once more and frees it once it is uploaded, so FileData is
    // null again.
    EXPECT_EQ(unmanaged.reloads, 1);
    EXPECT_EQ(unmanaged.frees, 1);
    EXPECT_EQ(unmanaged.FileData, nullptr);
    ASSERT_NE(device->textures[unmanaged.DeviceId].object, 0u);
    EXPECT_EQ(Read(device->textures[unmanaged.DeviceId].object, 8, 4)[1] & 0xFFFFFF, 0xFF0000u);
    // The target from an image comes back empty.
    ASSERT_NE(device->textures[fromImage.DeviceId].object, 0u);
    EXPECT_EQ(Read(device->textures[fromImage.DeviceId].object, 8, 4)[1], 0u);
    EXPECT_EQ(managed.reloads, 0);
    device->ReleaseAll();
}

TEST_F(LumenDeviceTest, RenderTargetsTakeDrawingAndGiveTheBackBufferBack)
{
    CountingTexture target(TextureKindRenderTarget, 0), depth(TextureKindDepthSurface, 0);
    target.Width = depth.Width = 64;
    target.Height = depth.Height = 32;
    device->CreateTexture(&target);
    device->CreateTexture(&depth);
    ASSERT_GT(target.DeviceId, 0);
    ASSERT_GT(depth.DeviceId, 0);
    EXPECT_EQ(target.MemoryBytes, 64 * 32 * 4);
    // Target and depth surface are booked in the same category in megabytes: 2 * 8192 bytes are
    // 0.015625.
    EXPECT_FLOAT_EQ(device->MemStats[0], float(64 * 32 * 4 + 64 * 32 * 4) / 1048576.0f);

    ASSERT_TRUE(LockWith(7, kRed));
    device->SetRenderTargetAndDepth(&target, &depth, 0);
    device->ClearColor(0xFF0000FFu);
    EXPECT_EQ(Read(device->textures[target.DeviceId].object, 64, 32)[5], 0xFF0000FFu);
    // The blue clear went to the target alone, so the back buffer still shows the red from the
    // lock.
    device->RestoreDefaultTargets();
    EXPECT_EQ(BackAt(5, 5), kRed);

    // The back buffer copied into a target: the same orientation.
    device->SetRenderTarget(0, nullptr, 0);
    RenderStateBlock b;
    b.Flags |= StateScissorTest;
    device->SetRenderState(&b);
    device->SetScissorRect(0, 0, W, H / 2);
    device->ClearColor(0xFF00FF00u);
    // The scissor bit comes off before the copy, so the rectangle limits only the one clear: green
    // on the top half, red left below.
    b.Flags &= uint8_t(~StateScissorTest);
    device->SetRenderState(&b);
    ASSERT_TRUE(device->CopyBackBufferToTexture(&target, nullptr));
    std::vector<uint32_t> copy = Read(device->textures[target.DeviceId].object, 64, 32);
    // Row 0 of the copy is the top of the back buffer and row 31 the bottom, so a flipped copy
    // would swap the two colours.
    EXPECT_EQ(copy[1], 0xFF00FF00u);
    EXPECT_EQ(copy[31 * 64 + 1], kRed);
    device->Unlock();

    // Cube faces are targets of their own.
    CountingTexture cube(TextureKindCubeTarget, 0);
    // Only the width is given; the faces are square.
    cube.Width = 16;
    device->CreateTexture(&cube);
    ASSERT_GT(cube.DeviceId, 0);
    EXPECT_TRUE(device->SetRenderTarget(0, &cube, 3));
    device->ClearColor(0xFFFFFFFFu);
    device->RestoreDefaultTargets();
    std::vector<uint32_t> faces(16 * 16 * 6);
    glGetTextureImage(device->textures[cube.DeviceId].object, 0, GL_BGRA, GL_UNSIGNED_BYTE, GLsizei(faces.size() * 4),
                      faces.data());
    // A face has 16 * 16 = 256 texels, so face 3 starts at 3 * 256. Its neighbour, face 2, must
    // still be zero.
    EXPECT_EQ(faces[3 * 256], 0xFFFFFFFFu);
    EXPECT_EQ(faces[2 * 256], 0u);

    Texture missing(TextureKindRenderTarget, 0);
    // No table entry has this id, so the target is refused.
    missing.DeviceId = 40;
    EXPECT_FALSE(device->SetRenderTarget(0, &missing, 0));
    device->ReleaseAll();
}

TEST_F(LumenDeviceTest, DepthBufferCopiesIntoADepthSurface)
{
    CountingTexture depth(TextureKindDepthSurface, 0);
    // The surface has the size of the back buffer whose depth it receives.
    depth.Width = W;
    depth.Height = H;
    device->CreateTexture(&depth);
    ASSERT_GT(depth.DeviceId, 0);
    ASSERT_TRUE(LockWith(0, 0));
    device->Clear(kRed, 0.25f, true);
    ASSERT_TRUE(device->CopyDepthBufferToTexture(&depth));
    uint32_t value = 0;
    glGetTextureSubImage(device->textures[depth.DeviceId].object, 0, 7, 7, 0, 1, 1, 1, GL_DEPTH_STENCIL,
                         GL_UNSIGNED_INT_24_8, 4, &value);
    // In the 24_8 layout depth fills the upper 24 bits and stencil the lower 8. The shift drops
    // the stencil, and 16777215 is 2^24 - 1, the depth of 1.0.
    EXPECT_NEAR(double(value >> 8) / 16777215.0, 0.25, 1e-3);
    // Only depth surfaces take the copy.
    CountingTexture colour(TextureKindRenderTarget, 0);
    colour.Width = colour.Height = 8;
    device->CreateTexture(&colour);
    EXPECT_FALSE(device->CopyDepthBufferToTexture(&colour));
    // Without a depth buffer a clear of depth leaves the surface alone.
    EXPECT_TRUE(device->SetDepthTarget(nullptr));
    // -1 stands for no depth buffer; 0, seen after RestoreDefaultTargets, is the device's own.
    EXPECT_EQ(device->depthTarget, -1);
    EXPECT_TRUE(device->SetDepthTarget(&depth));
    device->Unlock();
    device->RestoreDefaultTargets();
    EXPECT_EQ(device->depthTarget, 0);
    device->ReleaseAll();
}

// The deferred renderer's depth-stencil target (format code 30) carries a
// stencil plane, since its passes clear and test stencil; other depth
// surfaces with a format code keep their 16-bit depth.
TEST_F(LumenDeviceTest, TheDeferredDepthStencilTargetHasStencil)
{
    CountingTexture deferred(TextureKindDepthSurface, 0);
    deferred.Width = W;
    deferred.Height = H;
    deferred.Format = 30;
    device->CreateTexture(&deferred);
    ASSERT_GT(deferred.DeviceId, 0);
    EXPECT_EQ(GLenum(GL_DEPTH24_STENCIL8), device->textures[deferred.DeviceId].format);
    CountingTexture plain(TextureKindDepthSurface, 0);
    plain.Width = plain.Height = 8;
    plain.Format = 1;
    device->CreateTexture(&plain);
    ASSERT_GT(plain.DeviceId, 0);
    EXPECT_EQ(GLenum(GL_DEPTH_COMPONENT16), device->textures[plain.DeviceId].format);
    device->ReleaseAll();
}
