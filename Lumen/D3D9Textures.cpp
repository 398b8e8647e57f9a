// D3D9RenderDevice: textures from file data (decoded with DevIL), raw and
// dynamic textures, volumes, render and depth targets, their binding, copies,
// locks, release and restoration after a reset.
#include <IL/il.h>
#include <IL/ilu.h>

#include <cstdlib>
#include <initializer_list>
#include <cstring>

#include "Lumen/D3D9RenderDevice.h"
#include "Core/System/Refusals.h"
#include "Lumen/LumenLog.h"
#include "Platform/Image/BoundImage.h"
#include "Platform/Image/ImageHeader.h"
#include "Render/Materials/Texture.h"

namespace
{
// Divides byte counts as a float, so MemStats and the log lines carry fractions of a megabyte:
// 1572864 bytes come out as 1.5.
constexpr float MB = 1048576.0f;

// The decoded image bound in DevIL: 8-bit RGBA, top row first.
struct Image
{
    // Zero until DecodeFile generates a name, so an Image that never got that far deletes nothing.
    // The struct owns the name and is handed on by reference; a copy would delete the same name a
    // second time.
    ILuint name = 0;
    int width = 0, height = 0;
    ~Image()
    {
        if (name)
            ilDeleteImages(1, &name);
    }
};

// The bound image (or face) as 8-bit RGBA with its top row first.
bool ConvertBound()
{
    // The consistency check runs before the conversion reads the texels and again on the converted
    // result. The || chain stops at the first failure, so an image that fails the first check is
    // never converted.
    if (!BoundImageIsConsistent(0) || !ilConvertImage(IL_RGBA, IL_UNSIGNED_BYTE) || !BoundImageIsConsistent(4))
        return false;
    // Flips only an image whose origin is the lower left; then the result of the flip is the
    // result of the function. An image already stored top row first returns true untouched.
    return ilGetInteger(IL_IMAGE_ORIGIN) != IL_ORIGIN_LOWER_LEFT || iluFlipImage();
}

// On success the converted image stays bound in DevIL. CreateFromFile and CreateCubeFromFile rely
// on that when they query sizes and take ilGetData, so nothing may bind another image in between.
bool DecodeFile(Texture const* t, Image& image)
{
    if (!t->FileData || t->FileDataSize <= 0)
        return false;
    // A header that does not fit its file would make the library read past
    // its buffers or loop for ever.
    if (!ImageHeaderFitsFile(t->FileData, t->FileDataSize))
        return false;
    // The name goes straight into the caller's Image, so each early return below leaves the
    // clean-up to its destructor.
    ilGenImages(1, &image.name);
    ilBindImage(image.name);
    // Loaded in the file's own row order: nothing is flipped before the
    // image has been checked.
    const ILenum type = TextureFileType(t->FileData, ILuint(t->FileDataSize));
    if (type == IL_TYPE_UNKNOWN || !ilLoadL(type, t->FileData, ILuint(t->FileDataSize)) || !ConvertBound())
        return false;
    // Sizes are read only after loading and converting, because they come from whatever image is
    // bound at that moment.
    image.width = ilGetInteger(IL_IMAGE_WIDTH);
    image.height = ilGetInteger(IL_IMAGE_HEIGHT);
    return image.width > 0 && image.height > 0 && ilGetData();
}

// The file's image, or false with a refusal naming the texture's file.
bool Decode(Texture const* t, Image& image)
{
    if (DecodeFile(t, image))
        return true;
    // A texture that came without any file data fails quietly; the refusal is reported only when
    // there were bytes that could not be decoded.
    if (t->FileData && t->FileDataSize > 0)
        ReportRefusal("ERROR: texture %s cannot be decoded; it is not drawn", t->Name.AsChar() ? t->Name.AsChar() : "");
    return false;
}

// Halves both sides, rounding down and stopping at 1, until both are 1. For 5 x 3 the steps are 2
// x 1 and 1 x 1, so the result is 3 levels. A size of 1 x 1, or anything smaller, gives 1.
int FullChain(int w, int h)
{
    int levels = 1;
    while (w > 1 || h > 1)
    {
        w = w > 1 ? w / 2 : 1;
        h = h > 1 ? h / 2 : 1;
        ++levels;
    }
    return levels;
}

// How the GL holds the texels of a kept DDS layout: its internal format,
// the format and type of the file's texels, and the swizzle that makes the
// one- and two-channel layouts sample as luminance or alpha.
struct KeptLayout
{
    // The internal format goes to the storage call and, for block layouts, to the compressed
    // upload as well. The format and type matter only to the uncompressed uploads; UploadDdsLevel
    // ignores them for blocks.
    GLenum internal, format, type;
    GLint swizzle[4];
};

KeptLayout LayoutOf(DdsFormat format)
{
    constexpr GLint Plain[4] = {GL_RED, GL_GREEN, GL_BLUE, GL_ALPHA};
    // An array member cannot be initialised from another array, so the four swizzle values are
    // copied one by one.
    auto make = [](GLenum i, GLenum f, GLenum t, GLint const (&sw)[4]) {
        return KeptLayout{i, f, t, {sw[0], sw[1], sw[2], sw[3]}};
    };
    switch (format)
    {
    case DdsFormat::Bc1: return make(GL_COMPRESSED_RGBA_S3TC_DXT1_EXT, GL_RGBA, GL_UNSIGNED_BYTE, Plain);
    case DdsFormat::Bc2: return make(GL_COMPRESSED_RGBA_S3TC_DXT3_EXT, GL_RGBA, GL_UNSIGNED_BYTE, Plain);
    case DdsFormat::Bc3: return make(GL_COMPRESSED_RGBA_S3TC_DXT5_EXT, GL_RGBA, GL_UNSIGNED_BYTE, Plain);
    case DdsFormat::R5G6B5: return make(GL_RGB565, GL_RGB, GL_UNSIGNED_SHORT_5_6_5, Plain);
    // The _REV types place the first component in the lowest bits. With GL_BGRA that puts blue
    // lowest and alpha at the top, so a texel of 0x8000 is opaque black here, and in the 4-4-4-4
    // layout below 0x0F00 is pure red with zero alpha.
    case DdsFormat::A1R5G5B5: return make(GL_RGB5_A1, GL_BGRA, GL_UNSIGNED_SHORT_1_5_5_5_REV, Plain);
    case DdsFormat::A4R4G4B4: return make(GL_RGBA4, GL_BGRA, GL_UNSIGNED_SHORT_4_4_4_4_REV, Plain);
    case DdsFormat::L8: return make(GL_R8, GL_RED, GL_UNSIGNED_BYTE, {GL_RED, GL_RED, GL_RED, GL_ONE});
    case DdsFormat::A8: return make(GL_R8, GL_RED, GL_UNSIGNED_BYTE, {GL_ZERO, GL_ZERO, GL_ZERO, GL_RED});
    case DdsFormat::A8L8: return make(GL_RG8, GL_RG, GL_UNSIGNED_BYTE, {GL_RED, GL_RED, GL_RED, GL_GREEN});
    case DdsFormat::None: break;
    }
    // Reached for None and for values outside the enumeration, so callers get a usable layout in
    // either case.
    return make(GL_RGBA8, GL_RGBA, GL_UNSIGNED_BYTE, Plain);
}

// Level `level` of one face (layer) of a kept DDS image into the texture.
void UploadDdsLevel(GLuint object, bool cube, int face, int level, DdsFormat format, DdsLevel const& l)
{
    const KeptLayout k = LayoutOf(format);
    if (DdsFormatIsBlocks(format))
    {
        // The direct state access calls treat a cube map as an array of six layers, so the face is
        // passed as the z offset with a depth of 1.
        if (cube)
            glCompressedTextureSubImage3D(object, level, 0, 0, face, l.Width, l.Height, 1, k.internal, l.Bytes,
                                          l.Texels);
        else
            glCompressedTextureSubImage2D(object, level, 0, 0, l.Width, l.Height, k.internal, l.Bytes, l.Texels);
        return;
    }
    // Rows in the file are packed. With the GL's default alignment of 4, an L8 level 2 texels wide
    // would be read as 4 bytes per row instead of 2, shifting every row after the first and
    // reading past the level.
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    glPixelStorei(GL_UNPACK_ROW_LENGTH, 0);
    if (cube)
        glTextureSubImage3D(object, level, 0, 0, face, l.Width, l.Height, 1, k.format, k.type, l.Texels);
    else
        glTextureSubImage2D(object, level, 0, 0, l.Width, l.Height, k.format, k.type, l.Texels);
}

// Bits per texel, used for the memory accounting and not for allocation. Fractions of a byte are
// why it counts bits: DXT1 packs 16 texels into 8 bytes, which is 4 bits each.
int FormatBits(GLenum format)
{
    switch (format)
    {
    case GL_COMPRESSED_RGBA_S3TC_DXT1_EXT: return 4;
    case GL_COMPRESSED_RGBA_S3TC_DXT3_EXT:
    case GL_COMPRESSED_RGBA_S3TC_DXT5_EXT: return 8;
    case GL_R8: return 8;
    case GL_RGB565:
    case GL_RGB5_A1:
    case GL_RGBA4:
    case GL_RG8:
    case GL_R16F:
    case GL_DEPTH_COMPONENT16: return 16;
    case GL_RGB8: return 24;
    case GL_RGBA16:
    case GL_RGBA16F:
    case GL_RG32F: return 64;
    case GL_RGBA32F: return 128;
    // The 32-bit formats made here share this case: RGBA8, RGB10_A2, RG16, RG16F, R32F and the
    // 24-bit depth with 8-bit stencil. A new format of another size needs its own case, or the
    // free-memory figures drift.
    default: return 32;
    }
}

// Sums the levels of one face; cube callers multiply by 6. For RGBA8 at 4 x 4 with 3 levels it
// adds 64 + 16 + 4 = 84 bytes. The depth is not halved from level to level, which suits
// CreateVolume, as it asks for one level.
int LevelBytes(GLenum format, int w, int h, int levels, int depth = 1)
{
    int64_t sum = 0;
    for (int l = 0; l < levels; ++l)
    {
        sum += int64_t(w) * h * depth * FormatBits(format) / 8;
        w = w > 1 ? w / 2 : 1;
        h = h > 1 ? h / 2 : 1;
    }
    // The sum is kept in 64 bits and clamped to the largest int: 16384 x 16384 in RGBA16F is
    // exactly 2^31 bytes and would otherwise turn negative.
    return sum > 0x7FFFFFFF ? 0x7FFFFFFF : int(sum);
}

// Internal format of a render target's engine format code.
GLenum TargetFormat(uint8_t code)
{
    switch (code)
    {
    case 2: return GL_R8; // alpha only, swizzled
    case 3: return GL_RGBA16;
    case 4: return GL_RGB10_A2;
    case 5: return GL_RG16;
    case 20: return GL_RGBA16F;
    case 21: return GL_R16F;
    case 22: return GL_RG16F;
    case 23: return GL_RGBA32F;
    case 24: return GL_R32F;
    case 25: return GL_RG32F;
    // Any code not listed, 0 and 1 included, becomes plain 8-bit RGBA, so an unknown code still
    // gives a usable target.
    default: return GL_RGBA8;
    }
}

GLenum DepthFormat(Texture const* t, bool restoring)
{
    // Code 30 is the deferred renderer's depth-stencil target: its passes
    // clear and test stencil, so it always carries a stencil plane.
    if (t->Format == 30)
        return GL_DEPTH24_STENCIL8;
    // The mask 0x1D leaves out bit 1, so codes 0 and 2 mask to zero and get depth with stencil,
    // while code 1, for example, gets 16-bit depth. When restoring, the code is not consulted and
    // the result is depth with stencil.
    return !restoring && (t->Format & 0x1D) ? GL_DEPTH_COMPONENT16 : GL_DEPTH24_STENCIL8;
}

bool IsTargetKind(uint8_t kind)
{
    return kind == 19 || kind == 20 || kind == 21 || kind == 23;
}

// Makes immutable storage: size, format and level count are fixed from here on, and the texels are
// undefined until something writes them. On failure the name is deleted and 0 returned, so callers
// have nothing to clean up.
GLuint MakeTexture(GLenum target, GLenum format, int w, int h, int d, int levels)
{
    // Empties the GL's error queue first, so that the check after the storage call sees only
    // errors raised here. FillFromDds also depends on starting from a clean queue.
    while (glGetError() != GL_NO_ERROR)
    {
    }
    GLuint name = 0;
    glCreateTextures(target, 1, &name);
    // The 2D storage call serves cube maps too and allocates all six faces at once.
    if (target == GL_TEXTURE_3D)
        glTextureStorage3D(name, levels, format, w, h, d);
    else
        glTextureStorage2D(name, levels, format, w, h);
    if (glGetError() != GL_NO_ERROR)
    {
        glDeleteTextures(1, &name);
        return 0;
    }
    // A 2D R8 texture starts out as alpha only, which is what format code 2 of a render target
    // expects. CreateRaw and FillFromDds set their own swizzle afterwards, so they must run after
    // this.
    if (format == GL_R8 && target == GL_TEXTURE_2D)
    {
        const GLint swizzle[4] = {GL_ZERO, GL_ZERO, GL_ZERO, GL_RED};
        glTextureParameteriv(name, GL_TEXTURE_SWIZZLE_RGBA, swizzle);
    }
    // Limits sampling to the levels that exist; a texture with one level gets a maximum level of
    // 0.
    glTextureParameteri(name, GL_TEXTURE_MAX_LEVEL, levels - 1);
    return name;
}
} // namespace

// ---------------------------------------------------------------- table

int D3D9RenderDevice::TakeTextureId(bool append)
{
    // With append set, the list of freed ids is passed over and a fresh entry is added. Callers
    // pass their dynamic flag here, so dynamic textures do not take over the id of a released one.
    if (!append && !freeTextureIds.Empty())
        return freeTextureIds.Take();
    TextureEntry empty{};
    return textures.Add(empty);
}

// Common end of the creation paths: it takes an id, fills the table entry, counts the bytes as
// used and writes the id into the texture. From here on the table owns the GL object, and
// ReleaseTextureObject is the place that deletes it.
int D3D9RenderDevice::StoreTexture(Texture* t, GLuint object, GLenum target, GLenum format, int levels, int bytes,
                                   bool append)
{
    const int id = TakeTextureId(append);
    // The reference is taken after TakeTextureId, which can grow the table. The entry is then
    // reset, because a reused id still holds the values of the texture that had it before.
    TextureEntry& e = textures[id];
    e = TextureEntry{};
    e.record = t;
    e.object = object;
    e.target = target;
    e.format = format;
    e.levels = levels;
    e.bytes = bytes;
    e.kind = t->Kind;
    e.unmanaged = (t->Flags & 0x80000) != 0;
    // Sizes are read back from the GL's level 0, so they describe the real storage even where the
    // texture's own fields differ. Locks, blits and the copying of volume frames use these values.
    glGetTextureLevelParameteriv(object, 0, GL_TEXTURE_WIDTH, &e.width);
    glGetTextureLevelParameteriv(object, 0, GL_TEXTURE_HEIGHT, &e.height);
    glGetTextureLevelParameteriv(object, 0, GL_TEXTURE_DEPTH, &e.depth);
    usedTextureBytes += bytes;
    t->DeviceId = id;
    return id;
}

// Keeps an id on the list at most once. Adding one that is present or removing one that is absent
// changes nothing, so callers need not check first.
void D3D9RenderDevice::OnRestoreList(int id, bool on)
{
    const int at = restoreList.Find(id);
    if (on && at < 0)
        restoreList.Add(id);
    else if (!on && at >= 0)
        restoreList.RemoveAt(at);
}

void D3D9RenderDevice::AddTextureMemory(Texture* t, int bytes, int sign)
{
    // Categories outside 0 to 9 are counted under 0, which keeps the index inside the ten texture
    // counters. The category is read both when adding and when subtracting, so changing it on a
    // live texture would move memory from one counter to another.
    const int category = t->Category >= 0 && t->Category <= 9 ? t->Category : 0;
    MemStats[category] += float(sign) * float(bytes) / MB;
}

// Deletes the GL object but leaves the entry, its record and its id in place, which is what allows
// a later restore under the same id. A second call does nothing, as the object is 0 and the byte
// count is reduced only while an object exists.
void D3D9RenderDevice::ReleaseTextureObject(TextureEntry& e)
{
    if (e.object)
    {
        // The entry comes without its id, so the units are matched by address. Clearing the unit's
        // remembered id matters as much as unbinding: a new texture given this id would otherwise
        // look as if it were already bound.
        for (int i = 0; i < UnitCount; ++i)
            if (stages[i].textureId >= 0 && textures.Contains(stages[i].textureId) &&
                &textures[stages[i].textureId] == &e)
            {
                glBindTextureUnit(GLuint(i), 0);
                stages[i].textureId = -1;
            }
        glDeleteTextures(1, &e.object);
        usedTextureBytes -= e.bytes;
    }
    e.object = 0;
    // A lock still open when the texture goes loses its copy here; pointers handed out by
    // LockTexture are invalid afterwards.
    std::free(e.lockBuffer);
    e.lockBuffer = nullptr;
}

// ---------------------------------------------------------------- creation

void D3D9RenderDevice::CreateTexture(Texture* t)
{
    if (!t)
        return;
    // Set before anything can fail, so a texture that is refused at any later step is left with id
    // -1, which the other methods treat as having no texture.
    t->DeviceId = -1;
    t->FileWidth = t->FileHeight = t->MemoryBytes = -1;
    if (!deviceReady)
        return;
    MakePlatformGLContextCurrent(context);
    const bool target = t->Kind >= 19 && t->Kind <= 23;
    const bool dynamic = (t->Flags & 0x10000) != 0;
    // Targets and dynamic textures may start without file data; for everything else there would be
    // nothing to upload.
    if (!target && !dynamic && (!t->FileData || t->FileDataSize == 0))
        return;
    // A total of 0 counts as plenty, which avoids the division. With 100 MB free of 256 the ratio
    // is 0.39, which is under the limit below.
    const float ratio = textureMemory ? float(FreeTextureBytes()) / float(textureMemory) : 1.0f;
    if (ratio < 0.45f)
    {
        LumenLog.Print("LOW Video memory %.2f, using managed pool\n", ratio);
        // Must come before the creation calls: StoreTexture and the restore list both read this
        // flag, so a texture that loses it here is neither marked unmanaged nor listed for
        // restoring.
        if (t->Kind == 0)
            t->Flags &= ~0x80000u;
    }
    const bool raw = (t->Flags & (0x800 | 0x1000 | 0x8000)) != 0;
    switch (t->Kind)
    {
    case 0:
        if (raw)
            CreateRaw(t, dynamic);
        else
            CreateFromFile(t, -1, dynamic, false, false);
        break;
    case 1:
        // A raw cube has no creation path; its id stays -1.
        if (!raw)
            CreateCubeFromFile(t);
        break;
    case 2:
        if (raw || (t->Flags & 0x20000))
            CreateVolume(t);
        break;
    case 19:
    case 21:
    case 23: CreateTarget(t, -1, false); break;
    // A render target that brings file data starts with that picture as its content; without data
    // it starts as bare storage.
    case 20:
        if (t->FileData && t->FileDataSize > 0)
            CreateFromFile(t, -1, false, true, false);
        else
            CreateTarget(t, -1, false);
        break;
    default: break;
    }
}

bool D3D9RenderDevice::DdsFormatTaken(DdsFormat format)
{
    // The table has one slot per format, negative until asked, then 0 or 1, so the GL is queried
    // once for each format. None and indexes past the table are refused before the lookup.
    const int index = int(format);
    if (format == DdsFormat::None || index >= int(sizeof(ddsFormatsTaken)))
        return false;
    if (ddsFormatsTaken[index] < 0)
    {
        GLint supported = GL_FALSE;
        glGetInternalformativ(GL_TEXTURE_2D, LayoutOf(format).internal, GL_INTERNALFORMAT_SUPPORTED, 1, &supported);
        ddsFormatsTaken[index] = supported == GL_TRUE ? 1 : 0;
        // Drops any error the query itself raised, so it cannot be mistaken for the failure of a
        // later upload.
        while (glGetError() != GL_NO_ERROR)
        {
        }
    }
    return ddsFormatsTaken[index] == 1;
}

namespace
{
// The levels a texture made from a kept DDS image gets: one with 0x2, else
// the file's own, or for a file of one level a full chain that the GL
// makes from it (0 where it cannot: the GL makes no levels of blocks).
int DdsLevelsWanted(Texture const* t, DdsImage const& dds)
{
    if (t->Flags & 0x2)
        return 1;
    if (dds.Levels > 1)
        return dds.Levels;
    if (DdsFormatIsBlocks(dds.Format))
        return 0;
    return FullChain(dds.Level[0][0].Width, dds.Level[0][0].Height);
}

// Takes level sizes from DdsLevelBytes instead of bits per texel. By FormatBits a 1 x 1 BC1 level
// would count as 4 / 8 = 0 bytes, while a BC1 block takes 8. The sum is clamped as in LevelBytes.
int DdsChainBytes(DdsFormat format, int w, int h, int levels)
{
    int64_t sum = 0;
    for (int l = 0; l < levels; ++l)
    {
        sum += DdsLevelBytes(format, w, h);
        w = w > 1 ? w / 2 : 1;
        h = h > 1 ? h / 2 : 1;
    }
    return sum > 0x7FFFFFFF ? 0x7FFFFFFF : int(sum);
}

// Sets the swizzle of a kept layout and fills the texture's levels from
// face `face` of the file (every layer of a cube), the levels past the
// file's own made by the GL.
bool FillFromDds(GLuint object, bool cube, DdsImage const& dds, int levels)
{
    const KeptLayout k = LayoutOf(dds.Format);
    glTextureParameteriv(object, GL_TEXTURE_SWIZZLE_RGBA, k.swizzle);
    // The smaller of the two counts. One level wanted from a file with five uploads just the
    // first; nine wanted from a file with one uploads that one and leaves eight to the GL.
    const int given = levels < dds.Levels ? levels : dds.Levels;
    // A cube made from a file of one image takes face 0 for all six layers; a file of six faces is
    // matched layer by layer.
    for (int face = 0; face < (cube ? 6 : 1); ++face)
        for (int l = 0; l < given; ++l)
            UploadDdsLevel(object, cube, face, l, dds.Format, dds.Level[dds.Faces == 6 ? face : 0][l]);
    // Not reached with block formats: for those DdsLevelsWanted asks for no more levels than the
    // file holds, or returns 0 and the caller gives up before this.
    if (levels > given)
        glGenerateTextureMipmap(object);
    return glGetError() == GL_NO_ERROR;
}
} // namespace

// The id is used only when restoring; otherwise a new entry is made. Returning false is not final:
// CreateFromFile then goes on to decode the file to RGBA8.
bool D3D9RenderDevice::CreateFromDds(Texture* t, int id, DdsImage const& dds, bool restoring)
{
    const DdsLevel& top = dds.Level[0][0];
    const int levels = DdsLevelsWanted(t, dds);
    // A block file with one level lands here when a chain is wanted. Decoded to RGBA8, it can have
    // its levels generated.
    if (levels == 0)
        return false;
    const GLenum format = LayoutOf(dds.Format).internal;
    GLuint object = MakeTexture(GL_TEXTURE_2D, format, top.Width, top.Height, 1, levels);
    if (!object)
        return false;
    if (!FillFromDds(object, false, dds, levels))
    {
        glDeleteTextures(1, &object);
        return false;
    }
    const int bytes = DdsChainBytes(dds.Format, top.Width, top.Height, levels);
    // The entry outlived the release of its object, so only the object and its bytes are put back.
    // The category counter stays untouched, because releasing the object alone did not reduce it.
    if (restoring)
    {
        TextureEntry& e = textures[id];
        e.object = object;
        e.bytes = bytes;
        usedTextureBytes += bytes;
        return true;
    }
    const int newId = StoreTexture(t, object, GL_TEXTURE_2D, format, levels, bytes, false);
    // Marks texels that keep the file's own layout, so that LockTexture refuses to hand them out.
    textures[newId].fileLayout = true;
    t->FileWidth = t->Width = top.Width;
    t->FileHeight = t->Height = top.Height;
    t->MemoryBytes = bytes;
    if (t->Flags & 0x80000)
        OnRestoreList(newId, true);
    TextureCategoryFromPath(t);
    AddTextureMemory(t, bytes, 1);
    return true;
}

bool D3D9RenderDevice::CreateCubeFromDds(Texture* t, DdsImage const& dds)
{
    const DdsLevel& top = dds.Level[0][0];
    // A file of one image fills every face with it; faces are square.
    if (top.Width != top.Height)
        return false;
    const int size = top.Width;
    const int levels = DdsLevelsWanted(t, dds);
    if (levels == 0)
        return false;
    const GLenum format = LayoutOf(dds.Format).internal;
    GLuint object = MakeTexture(GL_TEXTURE_CUBE_MAP, format, size, size, 1, levels);
    if (!object)
        return false;
    if (!FillFromDds(object, true, dds, levels))
    {
        glDeleteTextures(1, &object);
        return false;
    }
    // The chain is that of one face. For Bc3 at 4 x 4 with one level this is 6 x 16 = 96 bytes.
    const int bytes = 6 * DdsChainBytes(dds.Format, size, size, levels);
    const int newId = StoreTexture(t, object, GL_TEXTURE_CUBE_MAP, format, levels, bytes, false);
    textures[newId].fileLayout = true;
    t->FileWidth = t->FileHeight = size;
    t->Width = t->Height = size;
    t->MemoryBytes = bytes;
    TextureCategoryFromPath(t);
    AddTextureMemory(t, bytes, 1);
    return true;
}

// Tries to keep a DDS layout first, then falls back to decoding the file to RGBA8. With restoring
// set, it refills entry id and leaves the texture's fields, list membership and counters alone;
// otherwise it makes a new entry.
bool D3D9RenderDevice::CreateFromFile(Texture* t, int id, bool dynamic, bool renderTarget, bool restoring)
{
    // Targets and dynamic textures skip the kept layouts, so their format is the one chosen
    // further down. For dynamic ones that is RGBA8, which LockTexture accepts.
    if (!renderTarget && !dynamic && t->FileData && t->FileDataSize > 0)
    {
        // DDS files in a layout the GL samples stay in it (block files only
        // where they carry the levels they need: the GL makes no levels of
        // its own for blocks); a file that does not hold what its header
        // says is refused here, before the image library reads it.
        DdsImage dds;
        const DdsImageResult read = ReadDdsImage(t->FileData, t->FileDataSize, dds);
        if (read == DdsImageResult::Refused)
        {
            ReportRefusal("ERROR: texture %s: its sizes, levels or blocks do not fit the file; it is not drawn",
                          t->Name.AsChar() ? t->Name.AsChar() : "");
            return false;
        }
        // Each condition that fails leads on to the decoder, not to an error. A DDS file with six
        // faces is not kept here, since this path makes a flat texture.
        if (read == DdsImageResult::Read && dds.Faces == 1 && DdsFormatTaken(dds.Format) &&
            CreateFromDds(t, id, dds, restoring))
            return true;
    }
    Image image;
    if (!Decode(t, image))
    {
        LumenLog.Print("OUT OF MEMORY ERROR !!! Texture %s cannot be created in selected POOL and cannot create it "
                       "in SYSTEM MEMORY TOO !!!\n",
                       t->Name.AsChar());
        return false;
    }
    const int w = image.width, h = image.height;
    const int levels = (t->Flags & 0x2) && !(renderTarget && (t->Flags & 0x40000)) ? 1 : FullChain(w, h);
    // A render target gets a chain only with 0x40000, and then even if 0x2 is set. Other textures
    // get a chain unless 0x2 is set. A 256 x 128 texture without either flag has 9 levels; a
    // render target of that size without them has 1.
    const int asked = renderTarget ? ((t->Flags & 0x40000) ? levels : 1) : levels;
    const GLenum format = renderTarget ? TargetFormat(t->Format) : GL_RGBA8;
    GLuint object = MakeTexture(GL_TEXTURE_2D, format, w, h, 1, asked);
    if (!object)
    {
        LumenLog.Print("OUT OF MEMORY ERROR !!! Texture %s cannot be created in selected POOL and cannot create it "
                       "in SYSTEM MEMORY TOO !!!\n",
                       t->Name.AsChar());
        return false;
    }
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    glPixelStorei(GL_UNPACK_ROW_LENGTH, 0);
    // The texels come from the image that Decode left bound; the GL copies them during the call,
    // so the Image may be destroyed on return.
    glTextureSubImage2D(object, 0, 0, 0, w, h, GL_RGBA, GL_UNSIGNED_BYTE, ilGetData());
    if (asked > 1)
        glGenerateTextureMipmap(object);
    const int bytes = LevelBytes(format, w, h, asked);
    if (restoring)
    {
        TextureEntry& e = textures[id];
        e.object = object;
        e.bytes = bytes;
        usedTextureBytes += bytes;
        return true;
    }
    const int newId = StoreTexture(t, object, GL_TEXTURE_2D, format, asked, bytes, dynamic);
    textures[newId].dynamic = dynamic;
    t->FileWidth = w;
    t->FileHeight = h;
    t->Width = w;
    t->Height = h;
    t->MemoryBytes = bytes;
    // Render targets are counted in MemStats[0] and not in the texture's category.
    // ReleaseResources subtracts by kind in the same way, so the two places must be changed
    // together.
    if (renderTarget)
    {
        MemStats[0] += float(bytes) / MB;
        OnRestoreList(newId, true);
        return true;
    }
    if (dynamic)
        LumenLog.Print("DynamicTexFromFile[%d]:\t%.2f MB/%.2f MB free %s (%dx%d mip %d)->(%dx%d mip %d)\n", newId,
                       float(bytes) / MB, FreeTextureMegabytes(), t->Name.AsChar(), w, h, levels, w, h, asked);
    else if (t->Flags & 0x80000)
        OnRestoreList(newId, true);
    TextureCategoryFromPath(t);
    AddTextureMemory(t, bytes, 1);
    return true;
}

// Makes a texture straight from the bytes in FileData, without a header or decoding. The size
// comes from the texture's own fields, so it must be set before creation.
bool D3D9RenderDevice::CreateRaw(Texture* t, bool dynamic)
{
    const int w = t->Width, h = t->Height;
    if (w <= 0 || h <= 0)
    {
        LumenLog.Print(dynamic ? "ERROR: invalid W,H for CreateDynamicTexture (raw) (%d,%d)\n"
                               : "ERROR: invalid W,H for CreateRegularTexture (raw) (%d,%d)\n",
                       w, h);
        return false;
    }
    // 8-bit texels for 0x1000, 32-bit (BGRA in memory) otherwise; the copy
    // reads the source with the format's own texel size.
    const bool eight = (t->Flags & 0x1000) != 0;
    // 0x1000 wins over 0x8000. Without either, the source still has 4 bytes per texel, but the
    // fourth is dropped on upload and alpha samples as 1.
    const GLenum format = eight ? GL_R8 : (t->Flags & 0x8000) ? GL_RGBA8 : GL_RGB8;
    const int texel = eight ? 1 : 4;
    const int levels = dynamic || (t->Flags & 0x2) ? 1 : FullChain(w, h);
    GLuint object = MakeTexture(GL_TEXTURE_2D, format, w, h, 1, levels);
    if (!object)
    {
        if (dynamic)
            LumenLog.Print("Error creating dynamic texture, reverting to normal");
        return false;
    }
    if (eight)
    {
        // Palette indices read as they are (no alpha swizzle).
        const GLint swizzle[4] = {GL_RED, GL_RED, GL_RED, GL_ONE};
        glTextureParameteriv(object, GL_TEXTURE_SWIZZLE_RGBA, swizzle);
    }
    // Worked out in size_t because the product outgrows int: 32768 x 16384 texels of 4 bytes are
    // 2^31 bytes.
    const size_t need = size_t(w) * size_t(h) * size_t(texel);
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    glPixelStorei(GL_UNPACK_ROW_LENGTH, 0);
    const GLenum upload = eight ? GL_RED : GL_BGRA;
    // The GL reads exactly the needed number of bytes and cannot know how long the buffer is, so
    // shorter data is not passed to it at all.
    if (t->FileData && size_t(t->FileDataSize) >= need)
        glTextureSubImage2D(object, 0, 0, 0, w, h, upload, GL_UNSIGNED_BYTE, t->FileData);
    else
    {
        if (t->FileData)
            LumenLog.Print("ERROR: raw texture %s holds %d bytes, %d needed\n", t->Name.AsChar(), t->FileDataSize,
                           int(need));
        // New storage has undefined texels, so a texture with no data, or too little, is cleared
        // to zero. Having no data is normal for a dynamic texture and is not logged.
        void* zeros = std::calloc(need, 1);
        if (zeros)
            glTextureSubImage2D(object, 0, 0, 0, w, h, upload, GL_UNSIGNED_BYTE, zeros);
        std::free(zeros);
    }
    if (levels > 1)
        glGenerateTextureMipmap(object);
    const int id = StoreTexture(t, object, GL_TEXTURE_2D, format, levels, LevelBytes(format, w, h, levels), dynamic);
    textures[id].dynamic = dynamic;
    if (dynamic || (t->Flags & 0x80000))
        OnRestoreList(id, true);
    return true;
}

bool D3D9RenderDevice::CreateCubeFromFile(Texture* t)
{
    // As for regular textures: a kept DDS layout stays in it, a DDS file
    // whose faces or levels do not fit it is refused before the image
    // library reads it.
    DdsImage dds;
    const DdsImageResult read = ReadDdsImage(t->FileData, t->FileDataSize, dds);
    if (read == DdsImageResult::Refused)
    {
        ReportRefusal("ERROR: texture %s: its sizes, faces, levels or blocks do not fit the file; it is not drawn",
                      t->Name.AsChar() ? t->Name.AsChar() : "");
        return false;
    }
    // If the layout cannot be kept, control goes on to the decoder below, as for flat textures.
    if (read == DdsImageResult::Read && DdsFormatTaken(dds.Format) && CreateCubeFromDds(t, dds))
        return true;
    Image image;
    if (!Decode(t, image))
        return false;
    const int size = image.width;
    // Faces are square: the storage of six faces with their chains is made
    // only for an image that can fill it (a 7424 x 2053 bitmap asked for
    // 1.7 GB before it was refused).
    if (image.height != size)
        return false;
    // One is added for the image itself, so a query result of 5 means a full set of six faces.
    // With fewer than six, only the first image is used.
    const ILint faces = ilGetInteger(IL_NUM_FACES) + 1;
    const int levels = (t->Flags & 0x2) ? 1 : FullChain(size, size);
    GLuint object = MakeTexture(GL_TEXTURE_CUBE_MAP, GL_RGBA8, size, size, 1, levels);
    if (!object)
        return false;
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    for (int face = 0; face < 6; ++face)
    {
        // Selecting a face changes which image is current and counts from the bound one. Binding
        // the name again returns to the first image, so each face number is resolved from the same
        // start.
        ilBindImage(image.name);
        // A file with one image fills every face with it.
        if (faces >= 6 && (!ilActiveFace(ILuint(face)) || !ConvertBound()))
        {
            glDeleteTextures(1, &object);
            return false;
        }
        // The storage was sized from the first image. A face of another size would make the upload
        // read past its data or leave part of the layer unwritten, so the whole cube is given up.
        if (ilGetInteger(IL_IMAGE_WIDTH) != size || ilGetInteger(IL_IMAGE_HEIGHT) != size)
        {
            glDeleteTextures(1, &object);
            return false;
        }
        glTextureSubImage3D(object, 0, 0, 0, face, size, size, 1, GL_RGBA, GL_UNSIGNED_BYTE, ilGetData());
    }
    if (levels > 1)
        glGenerateTextureMipmap(object);
    const int bytes = 6 * LevelBytes(GL_RGBA8, size, size, levels);
    StoreTexture(t, object, GL_TEXTURE_CUBE_MAP, GL_RGBA8, levels, bytes, false);
    t->FileWidth = image.width;
    t->FileHeight = image.height;
    t->Width = t->Height = size;
    t->MemoryBytes = bytes;
    TextureCategoryFromPath(t);
    AddTextureMemory(t, bytes, 1);
    return true;
}

// Fills a volume either from raw bytes or, with 0x20000, from existing textures, one per depth
// slice. It has a single level in both cases.
bool D3D9RenderDevice::CreateVolume(Texture* t)
{
    int w = t->Width, h = t->Height, d = t->Depth;
    LumenLog.Print("VOLUME: %d %d %d\n", w, h, d);
    GLenum format = (t->Flags & 0x1000) ? GL_R8 : (t->Flags & 0x8000) ? GL_RGBA8 : GL_RGB8;
    const bool frames = (t->Flags & 0x20000) != 0;
    if (frames)
    {
        // The first frame decides the format of the whole volume, so it has to be a live texture;
        // without it nothing is created.
        if (t->FrameCount <= 0 || !textures.Contains(t->FrameIds[0]) || !textures[t->FrameIds[0]].object)
            return false;
        TextureEntry const& first = textures[t->FrameIds[0]];
        LumenLog.Print("FRAME[0]= %d %d\n", first.width, first.height);
        format = first.format;
        // The depth grows to hold all frames but never shrinks: a depth of 4 with 10 frames
        // becomes 10, while a depth of 16 stays 16.
        if (d < t->FrameCount)
            d = t->FrameCount;
    }
    if (w <= 0 || h <= 0 || d <= 0)
        return false;
    GLuint object = MakeTexture(GL_TEXTURE_3D, format, w, h, d, 1);
    if (!object)
        return false;
    if (frames)
    {
        // The loop is bounded three ways: by the frames given, by the size of the FrameIds array
        // and by the slices that exist.
        for (int k = 0; k < t->FrameCount && k < Texture::MaxFrames && k < d; ++k)
        {
            const int fid = t->FrameIds[k];
            // A frame that is gone or has another format is passed over; later frames still go to
            // the slice of their own index.
            if (!textures.Contains(fid) || !textures[fid].object || textures[fid].format != format)
                continue;
            TextureEntry const& f = textures[fid];
            // The copied area is the overlap of frame and slice, starting at the corner. A 128 x
            // 64 frame in a 64 x 64 volume gives its first 64 columns; nothing is scaled.
            const int cw = f.width < w ? f.width : w, ch = f.height < h ? f.height : h;
            glCopyImageSubData(f.object, f.target, 0, 0, 0, 0, object, GL_TEXTURE_3D, 0, 0, 0, k, cw, ch, 1);
        }
    }
    else
    {
        const int texel = format == GL_R8 ? 1 : 4;
        const size_t need = size_t(w) * size_t(h) * size_t(d) * size_t(texel);
        if (t->FileData && size_t(t->FileDataSize) >= need)
        {
            glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
            glTextureSubImage3D(object, 0, 0, 0, 0, w, h, d, format == GL_R8 ? GL_RED : GL_BGRA, GL_UNSIGNED_BYTE,
                                t->FileData);
        }
    }
    const int id = StoreTexture(t, object, GL_TEXTURE_3D, format, 1, LevelBytes(format, w, h, 1, d), false);
    OnRestoreList(id, true);
    return true;
}

// Makes the storage of a render or depth target without filling it. For a new target the id is
// ignored; when restoring, it names the entry to refill, so ids held elsewhere remain valid.
bool D3D9RenderDevice::CreateTarget(Texture* t, int id, bool restoring)
{
    const int w = t->Width, h = t->Height;
    GLenum target = GL_TEXTURE_2D, format = GL_RGBA8;
    int levels = 1, bytes = 0;
    switch (t->Kind)
    {
    case 19:
        target = GL_TEXTURE_CUBE_MAP;
        format = TargetFormat(t->Format);
        if (w <= 0)
        {
            LumenLog.Print("ERROR: could not create %s target cubemap (%d,%d)\n", "depth", w, h);
            return false;
        }
        // Cube targets are square and use the width alone; the height is not checked and appears
        // only in messages.
        bytes = 6 * LevelBytes(format, w, w, 1);
        break;
    case 20:
        if (w <= 0 || h <= 0)
        {
            LumenLog.Print("ERROR: invalid W,H for render target (%d,%d)\n", w, h);
            return false;
        }
        format = TargetFormat(t->Format);
        if (!restoring && (t->Flags & 0x40000))
            levels = FullChain(w, h);
        bytes = LevelBytes(format, w, h, levels);
        break;
    case 21:
        if (w <= 0 || h <= 0)
        {
            LumenLog.Print("ERROR: invalid W,H for depth surface (%d,%d)\n", w, h);
            return false;
        }
        format = DepthFormat(t, restoring);
        bytes = LevelBytes(format, w, h, 1);
        break;
    case 23:
        if (w <= 0 || h <= 0)
        {
            LumenLog.Print("ERROR: invalid W,H for render target (%d,%d)\n", w, h);
            return false;
        }
        if (!restoring)
            LumenLog.Print("DBG: creating depth texture\n");
        format = DepthFormat(t, restoring);
        bytes = LevelBytes(format, w, h, 1);
        break;
    default: return false;
    }
    GLuint object = MakeTexture(target, format, w, t->Kind == 19 ? w : h, 1, levels);
    if (!object)
    {
        // Fixed text for the log lines below: MakeTexture reports only that it failed, not why.
        const char* err = "D3DERR_OUTOFVIDEOMEMORY";
        if (restoring)
        {
            if (t->Kind == 19)
                LumenLog.Print("ERROR: could not restore %s target %dx%d (%s) %.2f MB free\n", "depth", w, h, err,
                               FreeTextureMegabytes());
            else if (t->Kind == 20)
                LumenLog.Print("ERROR: could not restore render target[%d] %dx%d (%s) %.2f MB free\n", id, w, h, err,
                               FreeTextureMegabytes());
            else if (t->Kind == 21)
                LumenLog.Print("ERROR: could not restore depth target %dx%d (%s) %.2f MB free\n", w, h, err,
                               FreeTextureMegabytes());
            else
                LumenLog.Print("ERROR: could not restore DEPTH TEXTURE[%d] %dx%d (%s) %.2f MB free\n", id, w, h, err,
                               FreeTextureMegabytes());
        }
        else if (t->Kind == 19)
            LumenLog.Print("ERROR: could not create %s target cubemap (%d,%d)\n", "depth", w, h);
        else if (t->Kind == 21)
            LumenLog.Print("ERROR: could not create depth target %dx%d (%s) %.2f MB free\n", w, h, err,
                           FreeTextureMegabytes());
        else if (t->Kind == 23)
            LumenLog.Print("ERROR: could not create %s target %dx%d (%s) %.2f MB free\n", "depth", w, h, err,
                           FreeTextureMegabytes());
        return false;
    }
    // A chain on a target samples one texel from one level, without blending between texels or
    // levels.
    if (levels > 1)
        glTextureParameteri(object, GL_TEXTURE_MIN_FILTER, GL_NEAREST_MIPMAP_NEAREST);
    if (restoring)
    {
        TextureEntry& e = textures[id];
        e.object = object;
        // Unlike file textures, a target may come back different: DepthFormat and the level count
        // both depend on restoring. The entry has to follow, because ApplyTargets picks the depth
        // attachment point by the stored format.
        e.format = format;
        e.levels = levels;
        e.bytes = bytes;
        usedTextureBytes += bytes;
        return true;
    }
    const int newId = StoreTexture(t, object, target, format, levels, bytes, false);
    OnRestoreList(newId, true);
    // Counted on first creation only. ReleaseTextureObject leaves MemStats alone, so counting
    // again on restore would double it.
    MemStats[0] += float(bytes) / MB;
    t->FileWidth = t->Width = w;
    t->FileHeight = t->Height = t->Kind == 19 ? w : h;
    t->MemoryBytes = bytes;
    if (t->Kind == 19)
        LumenLog.Print("RenderTargetCube[%d]:\t%.2f MB/%.2f MB free (%dx%d mip %d)\n", newId, float(bytes) / MB,
                       FreeTextureMegabytes(), w, w, levels);
    return true;
}

Texture* D3D9RenderDevice::GetTexture(TextureId id)
{
    return textures.Contains(id) ? textures[id].record : nullptr;
}

// ---------------------------------------------------------------- targets

int D3D9RenderDevice::ColorTextureOf(Texture* t) const
{
    if (!t || !textures.Contains(t->DeviceId) || t->DeviceId == 0 || !textures[t->DeviceId].object)
        return -1;
    return t->DeviceId;
}

// The setters only record ids and set targetsDirty; the attachments change here. Drawing or
// copying after a change of target therefore needs this call first. Without a change it returns at
// once and binds nothing.
void D3D9RenderDevice::ApplyTargets()
{
    if (!targetsDirty || !frameBuffer)
        return;
    // Work queued for the old attachments goes out before they change (the
    // software rasteriser can otherwise drop a clear).
    glFlush();
    GLenum draw[4];
    for (int i = 0; i < 4; ++i)
    {
        const GLenum attachment = GL_COLOR_ATTACHMENT0 + GLenum(i);
        const int id = colorTargets[i];
        GLuint object = 0;
        GLenum target = GL_TEXTURE_2D;
        // Id 0 means the back buffer in slot 0 only; in the other slots 0 and -1 both leave the
        // slot empty.
        if (id == 0 && i == 0)
            object = backColor;
        else if (id > 0 && textures.Contains(id))
            object = textures[id].object, target = textures[id].target;
        if (!object)
            glNamedFramebufferTexture(frameBuffer, attachment, 0, 0);
        else if (target == GL_TEXTURE_CUBE_MAP)
            glNamedFramebufferTextureLayer(frameBuffer, attachment, object, 0, colorFaces[i]);
        else
            glNamedFramebufferTexture(frameBuffer, attachment, object, 0);
        // Empty slots are switched off as draw buffers, and in the step above detached, so a
        // target from an earlier pass receives no more output.
        draw[i] = object ? attachment : GL_NONE;
    }
    glNamedFramebufferDrawBuffers(frameBuffer, 4, draw);
    glNamedFramebufferReadBuffer(frameBuffer, GL_COLOR_ATTACHMENT0);
    // Both depth points are cleared first. Going from a depth-stencil texture to a 16-bit one
    // would otherwise leave the old stencil attached beside the new depth, and the framebuffer
    // could be incomplete.
    glNamedFramebufferTexture(frameBuffer, GL_DEPTH_STENCIL_ATTACHMENT, 0, 0);
    glNamedFramebufferTexture(frameBuffer, GL_DEPTH_ATTACHMENT, 0, 0);
    GLuint depth = 0;
    GLenum depthFormat = GL_DEPTH24_STENCIL8;
    if (depthTarget == 0)
        depth = backDepth;
    else if (depthTarget > 0 && textures.Contains(depthTarget))
        depth = textures[depthTarget].object, depthFormat = textures[depthTarget].format;
    if (depth)
        glNamedFramebufferTexture(
            frameBuffer, depthFormat == GL_DEPTH24_STENCIL8 ? GL_DEPTH_STENCIL_ATTACHMENT : GL_DEPTH_ATTACHMENT, depth,
            0);
    // The named calls above work without binding, so the framebuffer still has to be made current
    // for drawing.
    glBindFramebuffer(GL_FRAMEBUFFER, frameBuffer);
    targetsDirty = false;
}

void D3D9RenderDevice::SetDefaultViewport()
{
    // Width and height are chosen separately: the locked viewport's full size where it is
    // positive, else the back buffer's. The depth range comes from the locked viewport in either
    // case.
    SetViewport(0, 0, lockedViewport.FullWidth > 0 ? lockedViewport.FullWidth : backWidth,
                lockedViewport.FullHeight > 0 ? lockedViewport.FullHeight : backHeight, lockedViewport.MinDepth,
                lockedViewport.MaxDepth);
}

bool D3D9RenderDevice::AttachColor(int index, int id, int face)
{
    if (index < 0 || index >= 4)
    {
        LumenLog.Print("SetRenderTarget() FAILED with %x\n", 0x8876086c);
        return false;
    }
    colorTargets[index] = id;
    // A face outside 0 to 5 becomes 0. The value has an effect only when the slot holds a cube
    // map.
    colorFaces[index] = face >= 0 && face < 6 ? face : 0;
    targetsDirty = true;
    return true;
}

// A null target means the back buffer for slot 0, along with the default viewport, and an empty
// slot for the others. Setting a real target leaves the viewport alone, so the caller has to set
// one that fits. A texture that cannot be used leaves the slot as it was.
bool D3D9RenderDevice::SetRenderTarget(int index, Texture* target, int face)
{
    if (target)
    {
        const int id = ColorTextureOf(target);
        if (id < 0)
        {
            LumenLog.Print(target->Kind == 19 ? "GetCubeMapSurface(0) color FAILED\n"
                                              : "GetSurfaceLevel(0) color FAILED\n");
            return false;
        }
        return AttachColor(index, id, face);
    }
    if (index == 0)
    {
        AttachColor(0, 0, 0);
        SetDefaultViewport();
        return true;
    }
    return AttachColor(index, -1, 0);
}

void D3D9RenderDevice::SetRenderTargetAndDepth(Texture* color, Texture* depth, int face)
{
    if (color)
    {
        const int id = ColorTextureOf(color);
        if (id < 0)
            LumenLog.Print(color->Kind == 19 ? "GetCubeMapSurface(0) color FAILED\n"
                                             : "GetSurfaceLevel(0) color FAILED\n");
        else
            AttachColor(0, id, face);
    }
    else
        AttachColor(0, 0, 0);
    ResetTextureStages();
    // Without a usable depth texture the current depth target stays in force; it is not reset to
    // the back buffer's. SetDepthTarget with null is the way to have none.
    if (depth && depth->DeviceId > 0)
    {
        const int id = ColorTextureOf(depth);
        if (id < 0)
            LumenLog.Print("GetSurfaceLevel(0) depth FAILED\n");
        else
        {
            depthTarget = id;
            targetsDirty = true;
        }
    }
    if (!color)
        SetDefaultViewport();
}

bool D3D9RenderDevice::SetDepthTarget(Texture* depth)
{
    if (!depth)
    {
        // -1 means no depth buffer at all, unlike 0, which selects the back buffer's own.
        depthTarget = -1;
        targetsDirty = true;
        return true;
    }
    const int id = ColorTextureOf(depth);
    if (id < 0)
    {
        LumenLog.Print("GetSurfaceLevel(0) DEPTH FAILED\n");
        return false;
    }
    depthTarget = id;
    targetsDirty = true;
    return true;
}

// Resets all colour slots and the depth, and applies them at once instead of waiting for the next
// ApplyTargets.
bool D3D9RenderDevice::RestoreDefaultTargets()
{
    colorTargets[0] = 0;
    for (int i = 1; i < 4; ++i)
        colorTargets[i] = -1;
    depthTarget = 0;
    targetsDirty = true;
    ApplyTargets();
    SetDefaultViewport();
    return true;
}

bool D3D9RenderDevice::RestoreDefaultRenderTarget()
{
    // Touches slot 0 only; the other colour slots and the depth target remain as set, which is the
    // difference from RestoreDefaultTargets.
    colorTargets[0] = 0;
    targetsDirty = true;
    ApplyTargets();
    SetDefaultViewport();
    return true;
}

bool D3D9RenderDevice::CopyBackBufferToTexture(Texture* target, WindowHandle from)
{
    const int id = ColorTextureOf(target);
    if (id < 0 || !backColor)
        return false;
    TextureEntry const& e = textures[id];
    if (e.target != GL_TEXTURE_2D)
        return false;
    int sw = backWidth, sh = backHeight;
    if (!fullscreen && from)
    {
        int cw = 0, ch = 0;
        GetPlatformWindowClientSize(from, cw, ch);
        // In a window, only the part covered by the client area is taken. With a 1920 x 1080 back
        // buffer and a 1280 x 720 client area the source is 1280 x 720, stretched to the size of
        // the texture.
        if (cw > 0 && ch > 0)
            sw = cw < sw ? cw : sw, sh = ch < sh ? ch : sh;
    }
    glNamedFramebufferTexture(copyBuffer, GL_COLOR_ATTACHMENT0, e.object, 0);
    glNamedFramebufferDrawBuffer(copyBuffer, GL_COLOR_ATTACHMENT0);
    ApplyTargets();
    // The back buffer gets a read framebuffer of its own, because slot 0 of the main one may hold
    // another target at this point.
    GLuint read = 0;
    glCreateFramebuffers(1, &read);
    glNamedFramebufferTexture(read, GL_COLOR_ATTACHMENT0, backColor, 0);
    glNamedFramebufferReadBuffer(read, GL_COLOR_ATTACHMENT0);
    // The scissor test clips blits too, so it is switched off for the copy and put back only if it
    // was on.
    const GLboolean scissor = glIsEnabled(GL_SCISSOR_TEST);
    glDisable(GL_SCISSOR_TEST);
    glBlitNamedFramebuffer(read, copyBuffer, 0, 0, sw, sh, 0, 0, e.width, e.height, GL_COLOR_BUFFER_BIT, GL_NEAREST);
    if (scissor)
        glEnable(GL_SCISSOR_TEST);
    glDeleteFramebuffers(1, &read);
    // Detached at once, so that copyBuffer does not hold on to the texture after it is released.
    glNamedFramebufferTexture(copyBuffer, GL_COLOR_ATTACHMENT0, 0, 0);
    return glGetError() == GL_NO_ERROR;
}

bool D3D9RenderDevice::CopyDepthBufferToTexture(Texture* target)
{
    const int id = ColorTextureOf(target);
    if (id < 0 || target->Kind != 21)
        return false;
    // Copies from whichever depth target is currently set: 0 is the back buffer's depth and a
    // valid id that texture's. With no depth target the source is 0 and the copy fails.
    GLuint source = depthTarget == 0 ? backDepth : textures.Contains(depthTarget) ? textures[depthTarget].object : 0;
    if (!source)
        return false;
    TextureEntry const& e = textures[id];
    GLint sw = 0, sh = 0, sf = 0;
    glGetTextureLevelParameteriv(source, 0, GL_TEXTURE_WIDTH, &sw);
    glGetTextureLevelParameteriv(source, 0, GL_TEXTURE_HEIGHT, &sh);
    glGetTextureLevelParameteriv(source, 0, GL_TEXTURE_INTERNAL_FORMAT, &sf);
    // The GL blits depth and stencil only between equal formats, so a mismatch is refused here
    // instead of raising a GL error.
    if (GLenum(sf) != e.format)
        return false;
    GLuint read = 0, draw = 0;
    glCreateFramebuffers(1, &read);
    glCreateFramebuffers(1, &draw);
    const GLenum attachment = e.format == GL_DEPTH24_STENCIL8 ? GL_DEPTH_STENCIL_ATTACHMENT : GL_DEPTH_ATTACHMENT;
    glNamedFramebufferTexture(read, attachment, source, 0);
    glNamedFramebufferTexture(draw, attachment, e.object, 0);
    // Stencil is copied along only when the format has it. Depth and stencil blits allow no filter
    // but GL_NEAREST, even when the sizes differ.
    const GLbitfield mask =
        GL_DEPTH_BUFFER_BIT | (attachment == GL_DEPTH_STENCIL_ATTACHMENT ? GL_STENCIL_BUFFER_BIT : 0);
    const GLboolean scissor = glIsEnabled(GL_SCISSOR_TEST);
    glDisable(GL_SCISSOR_TEST);
    glBlitNamedFramebuffer(read, draw, 0, 0, sw, sh, 0, 0, e.width, e.height, mask, GL_NEAREST);
    if (scissor)
        glEnable(GL_SCISSOR_TEST);
    glDeleteFramebuffers(1, &read);
    glDeleteFramebuffers(1, &draw);
    glBindFramebuffer(GL_FRAMEBUFFER, frameBuffer);
    return glGetError() == GL_NO_ERROR;
}

// ---------------------------------------------------------------- access

void* D3D9RenderDevice::LockTexture(Texture* t, int* pitch)
{
    if (!t || t->DeviceId < 0 || !textures.Contains(t->DeviceId))
        return nullptr;
    TextureEntry& e = textures[t->DeviceId];
    // Only texels that can be handed out as they are: not blocks, depth or
    // a DDS file's own layout. A texture that cannot be locked is not
    // marked locked.
    if (!e.object || e.fileLayout || e.target != GL_TEXTURE_2D ||
        (e.format != GL_RGBA8 && e.format != GL_RGB8 && e.format != GL_R8))
        return nullptr;
    const int texel = e.format == GL_R8 ? 1 : 4;
    const size_t bytes = size_t(e.width) * size_t(e.height) * size_t(texel);
    // A second lock before the unlock reuses the buffer but reads the texture into it again, so
    // changes made under the first lock are overwritten.
    if (!e.lockBuffer)
        e.lockBuffer = std::malloc(bytes);
    if (!e.lockBuffer)
        return nullptr;
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glFinish(); // queued rendering into the texture lands before the copy (see SaveScreenshot)
    // RGB8 is read as 4 bytes too, with alpha filled in as 255, so callers see BGRA for both
    // colour formats. A width of 256 therefore has a pitch of 1024 bytes, or 256 for R8.
    glGetTextureImage(e.object, 0, texel == 1 ? GL_RED : GL_BGRA, GL_UNSIGNED_BYTE, GLsizei(bytes), e.lockBuffer);
    if (pitch)
        *pitch = e.width * texel;
    t->Locked = 1;
    return e.lockBuffer;
}

void D3D9RenderDevice::UnlockTexture(Texture* t)
{
    if (!t)
        return;
    t->Locked = 0;
    if (t->DeviceId < 0 || !textures.Contains(t->DeviceId))
        return;
    TextureEntry& e = textures[t->DeviceId];
    // No buffer means no lock is open, so there is nothing to write back and an extra unlock does
    // no harm.
    if (!e.object || !e.lockBuffer)
        return;
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    glPixelStorei(GL_UNPACK_ROW_LENGTH, 0);
    // Writes the whole of level 0, whatever part the caller changed. Smaller levels keep their old
    // content until GenerateMipSubLevels is called.
    glTextureSubImage2D(e.object, 0, 0, 0, e.width, e.height, e.format == GL_R8 ? GL_RED : GL_BGRA, GL_UNSIGNED_BYTE,
                        e.lockBuffer);
    std::free(e.lockBuffer);
    e.lockBuffer = nullptr;
}

void D3D9RenderDevice::SetTexturePriority(Texture*, unsigned)
{
}

void D3D9RenderDevice::PreloadTexture(Texture*)
{
}

void D3D9RenderDevice::GenerateMipSubLevels(Texture* t)
{
    // ColorTextureOf filters out null, unknown and objectless textures, so the table lookup after
    // it is valid. Textures with one level have nothing to generate.
    const int id = ColorTextureOf(t);
    if (id >= 0 && textures[id].levels > 1)
        glGenerateTextureMipmap(textures[id].object);
}

bool D3D9RenderDevice::CheckTextureMipmaps(Texture* t, bool warn)
{
    if (!t || t->DeviceId < 0 || !textures.Contains(t->DeviceId))
        return false;
    // Answers from the level count stored at creation, without asking the GL or looking at what
    // the levels contain.
    if (textures[t->DeviceId].levels > 1)
        return true;
    if (warn)
    {
        if (t->Name.Len() > 0)
            TLog.Print("<<<<< W A R N I N G ===> Texture %s has NO mipmaps! >>>>>>\n", t->Name.AsChar());
        else
            TLog.Print("<<<<< W A R N I N G ===> Texture [dev_id %d] has NO mipmaps! >>>>>>\n", t->DeviceId);
    }
    return false;
}

// ---------------------------------------------------------------- release, restore

void D3D9RenderDevice::ReleaseResources(int kind, int const* ids, int count)
{
    if (!ids)
        return;
    if (kind == RenderResourceStreams)
    {
        for (int i = 0; i < count; ++i)
        {
            const int id = ids[i];
            if (id == -1 || !streams.Contains(id) || !streams[id].buffer)
                continue;
            StreamEntry& s = streams[id];
            MemStats[s.kind == 1 ? 13 : 12] -= float(s.count) * float(s.elementSize) / MB;
            glDeleteBuffers(1, &s.buffer);
            // Slots that still name this stream are cleared, so a later stream given the same id
            // is not taken for one that is already set.
            for (int k = 0; k < StreamSlots; ++k)
                if (slotStreams[k] == id)
                    slotStreams[k] = -1;
            if (indexStream == id)
                indexStream = -1;
            s = StreamEntry{};
        }
        return;
    }
    if (kind != RenderResourceTextures)
        return;
    for (int i = 0; i < count; ++i)
    {
        const int id = ids[i];
        if (id == -1)
            continue;
        // Done before the object is checked, so a texture that is waiting for its restore, with no
        // object, also comes off the list.
        OnRestoreList(id, false);
        if (id <= 0 || !textures.Contains(id) || !textures[id].object)
            break;
        TextureEntry& e = textures[id];
        const int bytes = e.bytes;
        Texture* t = e.record;
        const uint8_t k = e.kind;
        if (k == 20 || k == 23)
            LumenLog.Print("Render Target [%d] released - %.2f MB/%.2f MB free\n", id, float(bytes) / MB,
                           FreeTextureMegabytes());
        // Must precede the deletion's effects on drawing: a released target falls back to the back
        // buffer in slot 0, to nothing in the other slots, and to the back buffer's depth. The
        // dirty mark makes the next ApplyTargets drop the old attachment.
        for (int c = 0; c < 4; ++c)
            if (colorTargets[c] == id)
                colorTargets[c] = c == 0 ? 0 : -1, targetsDirty = true;
        if (depthTarget == id)
            depthTarget = 0, targetsDirty = true;
        ReleaseTextureObject(e);
        // Cube textures from files were counted in their category too.
        if (t && (k == 0 || k == 1))
            AddTextureMemory(t, bytes, -1);
        else if (k == 20 || k == 21 || k == 23)
            MemStats[0] -= float(bytes) / MB;
        // The id is given back last, once the stages, targets and counters no longer refer to the
        // texture, because the next creation may take it.
        freeTextureIds.Release(id);
    }
}

void D3D9RenderDevice::ReleaseAll()
{
    if (!context)
        return;
    ReleaseDeviceObjects();
    ResetStateCache();
    for (int i = 0; i < streams.Count(); ++i)
        if (streams[i].buffer)
            glDeleteBuffers(1, &streams[i].buffer);
    streams.Free();
    for (int i = 0; i < StreamSlots; ++i)
        slotStreams[i] = -1;
    indexStream = -1;
    MemStats[12] = MemStats[13] = 0.0f;
    LumenLog.Print("All vertex buffers released\n");
    ResetTextureStages();
    // The objects go while the table is still filled, since ReleaseTextureObject looks up the
    // units' ids in it.
    for (int i = 0; i < textures.Count(); ++i)
        ReleaseTextureObject(textures[i]);
    textures.Clear();
    // An empty entry is put back at the front so that real textures start at id 1, and 0 remains
    // free to mean the back buffer.
    TextureEntry empty{};
    textures.Add(empty);
    // Ids of the emptied table must never come back.
    freeTextureIds.Clear();
    restoreList.Free();
    usedTextureBytes = 0;
    LumenLog.Print("All textures released\n");
}

void D3D9RenderDevice::RestoreTextures()
{
    int restored = 0, attempted = 0;
    for (int i = 0; i < restoreList.Count(); ++i)
    {
        const int id = restoreList[i];
        if (!textures.Contains(id))
            continue;
        TextureEntry& e = textures[id];
        Texture* t = e.record;
        // Only file textures that carry 0x80000 and have lost their object are refilled here.
        // Render and depth targets and dynamic textures are left out even when they are on the
        // list.
        if (!t || e.object || !(t->Flags & 0x80000) || IsTargetKind(t->Kind) || e.dynamic)
            continue;
        ++attempted;
        // Asks the texture's owner to load its file data again; the data is checked afterwards, as
        // the request may bring none. On success it is freed again. After a failure the object is
        // still 0, so a later call tries this texture again.
        t->DataEvent(TextureEventReloadData);
        if (t->FileData && t->FileDataSize > 0 && CreateFromFile(t, id, false, false, true))
        {
            ++restored;
            t->DataEvent(TextureEventFreeData);
        }
    }
    LumenLog.Print("Restored non managed textures: %d / all: %d\n", restored, attempted);
}

// Restores a single texture whose file data the caller has already loaded. Unlike RestoreTextures
// it does not ask for the data, nor free it afterwards.
void D3D9RenderDevice::RestoreTexture(Texture* t)
{
    if (!t || t->DeviceId <= 0 || !textures.Contains(t->DeviceId) || !(t->Flags & 0x80000))
        return;
    TextureEntry& e = textures[t->DeviceId];
    if (!t->FileData || t->FileDataSize <= 0)
    {
        LumenLog.Print("ERROR!!! Non managed texture(DevID: %d, %s) has no data loaded when restoring!\n", t->DeviceId,
                       t->Name.AsChar());
        return;
    }
    // An object that still exists is released first; refilling the entry over it would leak the GL
    // texture and count its bytes twice.
    if (e.object)
        ReleaseTextureObject(e);
    if (!CreateFromFile(t, t->DeviceId, false, false, true))
        LumenLog.Print("ERROR!!! Cannot restore non managed texture (DevID: %d, %s) !\n", t->DeviceId,
                       t->Name.AsChar());
}
