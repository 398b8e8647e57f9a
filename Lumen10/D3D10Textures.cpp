// D3D10RenderDevice: textures, render targets and depth targets; image files
// are decoded by DevIL with ILU.
#include <IL/il.h>
#include <IL/ilu.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <initializer_list>
#include <cstring>

#include "Core/System/Refusals.h"
#include "Core/System/LogBuffer.h"
#include "Lumen10/D3D10RenderDevice.h"
#include "Lumen10/GL.h"
#include "Lumen10/Lumen10Log.h"
#include "Platform/Image/BoundImage.h"
#include "Platform/Image/ImageHeader.h"
#include "Render/Materials/Texture.h"

namespace Lumen10
{

namespace
{

// Makes the GL textures that stand behind Texture objects, lends their texels out, releases them,
// and chooses the views that are drawn into. CreateTexture picks a creator by the texture's kind;
// the creator fills a local DeviceTexture, gets storage from MakeTexture, uploads texels where it
// has them, and passes the entry to RegisterTexture, which copies it into the textures table and
// writes its index back as DeviceId. Image files are offered to the DDS reader first and decoded
// by DevIL when their layout is not kept. ResetTextureTable must run before the first creation,
// because id 0 is reserved. The target methods at the end turn a DeviceId back into a TargetView
// and bind it.
struct GLFormat
{
    // Sized format the storage is allocated with; compressed uploads name it as well.
    GLenum Internal;
    // Together with Type, the layout of texels in client memory, for uploads and for the read-back
    // in LockTexture.
    GLenum Format;
    GLenum Type;
};

// Pairs a texel format with its GL storage and client layout. A value outside the cases is treated
// as 8-bit RGBA.
GLFormat GLFormatOf(TexelFormat f)
{
    switch (f)
    {
    case TexelFormat::R8G8B8A8Unorm: return {GL_RGBA8, GL_RGBA, GL_UNSIGNED_BYTE};
    case TexelFormat::R8Unorm: return {GL_R8, GL_RED, GL_UNSIGNED_BYTE};
    // Same storage as R8Unorm. What sets alpha and luminance textures apart is the swizzle that
    // MakeTexture puts on them.
    case TexelFormat::A8Unorm: return {GL_R8, GL_RED, GL_UNSIGNED_BYTE};
    case TexelFormat::R16G16B16A16Unorm: return {GL_RGBA16, GL_RGBA, GL_UNSIGNED_SHORT};
    case TexelFormat::R16G16Unorm: return {GL_RG16, GL_RG, GL_UNSIGNED_SHORT};
    case TexelFormat::R16G16B16A16Float: return {GL_RGBA16F, GL_RGBA, GL_HALF_FLOAT};
    case TexelFormat::R16Float: return {GL_R16F, GL_RED, GL_HALF_FLOAT};
    case TexelFormat::R16G16Float: return {GL_RG16F, GL_RG, GL_HALF_FLOAT};
    case TexelFormat::R32G32B32A32Float: return {GL_RGBA32F, GL_RGBA, GL_FLOAT};
    case TexelFormat::R32Float: return {GL_R32F, GL_RED, GL_FLOAT};
    case TexelFormat::R32G32Float: return {GL_RG32F, GL_RG, GL_FLOAT};
    // Held as a 32-bit float depth format, so such a texture can be a depth target but not a
    // colour target.
    case TexelFormat::R32Typeless: return {GL_DEPTH_COMPONENT32F, GL_DEPTH_COMPONENT, GL_FLOAT};
    case TexelFormat::D24UnormS8Uint: return {GL_DEPTH24_STENCIL8, GL_DEPTH_STENCIL, GL_UNSIGNED_INT_24_8};
    // For the block formats UploadDdsLevel passes the internal format and a byte count; the client
    // format and type given here are not used there.
    case TexelFormat::Bc1Unorm: return {GL_COMPRESSED_RGBA_S3TC_DXT1_EXT, GL_RGBA, GL_UNSIGNED_BYTE};
    case TexelFormat::Bc3Unorm: return {GL_COMPRESSED_RGBA_S3TC_DXT5_EXT, GL_RGBA, GL_UNSIGNED_BYTE};
    case TexelFormat::Bc2Unorm: return {GL_COMPRESSED_RGBA_S3TC_DXT3_EXT, GL_RGBA, GL_UNSIGNED_BYTE};
    case TexelFormat::B5G6R5Unorm: return {GL_RGB565, GL_RGB, GL_UNSIGNED_SHORT_5_6_5};
    // With a _REV type the first component sits in the lowest bits. Read as BGRA, blue is in bits
    // 0 to 4, green in 5 to 9, red in 10 to 14 and alpha in bit 15, which is the A1R5G5B5 word of
    // the file.
    case TexelFormat::B5G5R5A1Unorm: return {GL_RGB5_A1, GL_BGRA, GL_UNSIGNED_SHORT_1_5_5_5_REV};
    case TexelFormat::B4G4R4A4Unorm: return {GL_RGBA4, GL_BGRA, GL_UNSIGNED_SHORT_4_4_4_4_REV};
    case TexelFormat::L8Unorm: return {GL_R8, GL_RED, GL_UNSIGNED_BYTE};
    case TexelFormat::L8A8Unorm: return {GL_RG8, GL_RG, GL_UNSIGNED_BYTE};
    }
    return {GL_RGBA8, GL_RGBA, GL_UNSIGNED_BYTE};
}

// The texel format a kept DDS layout is held in.
TexelFormat TexelFormatOf(DdsFormat format)
{
    // None has no layout of its own and ends at the 8-bit RGBA fallback; DdsFormatTaken turns None
    // away before it asks for a format here.
    switch (format)
    {
    case DdsFormat::Bc1: return TexelFormat::Bc1Unorm;
    case DdsFormat::Bc2: return TexelFormat::Bc2Unorm;
    case DdsFormat::Bc3: return TexelFormat::Bc3Unorm;
    case DdsFormat::R5G6B5: return TexelFormat::B5G6R5Unorm;
    case DdsFormat::A1R5G5B5: return TexelFormat::B5G5R5A1Unorm;
    case DdsFormat::A4R4G4B4: return TexelFormat::B4G4R4A4Unorm;
    case DdsFormat::L8: return TexelFormat::L8Unorm;
    case DdsFormat::A8: return TexelFormat::A8Unorm;
    case DdsFormat::A8L8: return TexelFormat::L8A8Unorm;
    case DdsFormat::None: break;
    }
    return TexelFormat::R8G8B8A8Unorm;
}

// Counts the levels from the full size down to 1 x 1 by halving the longer side. 256 x 64 takes
// eight halvings, so nine levels; 5 x 5 goes 5, 2, 1, so three.
int FullChainLevels(int width, int height)
{
    int levels = 1;
    int side = width > height ? width : height;
    while (side > 1)
    {
        side >>= 1;
        ++levels;
    }
    return levels;
}

// A 2D texture of the format and levels; 0 when OpenGL refuses it.
GLuint MakeTexture(GLenum target, TexelFormat format, int width, int height, int levels, int depth = 1)
{
    // Drops an error left pending by earlier calls, so that the check at the end judges the calls
    // made here.
    glGetError();
    GLuint name = 0;
    glCreateTextures(target, 1, &name);
    if (!name)
        return 0;
    GLFormat f = GLFormatOf(format);
    // The storage is immutable: size, format and level count are fixed from here on, and texels
    // can only come in through the SubImage calls. A cube map takes the 2D call, which allocates
    // its six faces at once.
    if (target == GL_TEXTURE_3D)
        glTextureStorage3D(name, levels, f.Internal, width, height, depth);
    else
        glTextureStorage2D(name, levels, f.Internal, width, height);
    if (format == TexelFormat::A8Unorm)
    {
        // One alpha channel: sampled as (0, 0, 0, a).
        GLint swizzle[4] = {GL_ZERO, GL_ZERO, GL_ZERO, GL_RED};
        glTextureParameteriv(name, GL_TEXTURE_SWIZZLE_RGBA, swizzle);
    }
    else if (format == TexelFormat::L8Unorm || format == TexelFormat::L8A8Unorm)
    {
        // Luminance (and alpha): sampled as (l, l, l, 1) or (l, l, l, a).
        GLint swizzle[4] = {GL_RED, GL_RED, GL_RED, format == TexelFormat::L8Unorm ? GL_ONE : GL_GREEN};
        glTextureParameteriv(name, GL_TEXTURE_SWIZZLE_RGBA, swizzle);
    }
    // Level numbers start at 0, so a chain of nine levels ends at 8. This matters most for DDS
    // files whose chain stops before 1 x 1.
    glTextureParameteri(name, GL_TEXTURE_MAX_LEVEL, levels - 1);
    if (glGetError() != GL_NO_ERROR)
    {
        // The half-made object is deleted here, so a caller that gets 0 has nothing to clean up.
        glDeleteTextures(1, &name);
        return 0;
    }
    return name;
}

// The starting point of each creator: no GL object, no staging memory, no views, no bytes. The
// memset requires DeviceTexture to stay plain data; a member with a constructor would be wiped.
DeviceTexture EmptyEntry()
{
    DeviceTexture e;
    std::memset(&e, 0, sizeof(e));
    // Category 0 is a real one, so "not counted anywhere" has to be -1 rather than the zero left
    // by the memset.
    e.StatsCategory = -1;
    return e;
}

// The decoded image bound in DevIL: 8-bit RGBA, top row first.
struct Image
{
    ILuint Name = 0;
    int Width = 0;
    int Height = 0;
    // Points into DevIL's own buffer and is not owned here. It has to be fetched again after a
    // call that may replace that buffer, such as iluScale, and it dies with the image.
    uint8_t const* Pixels = nullptr;

    // Covers the early returns of the decoding code, so a failed decode leaves no DevIL image
    // behind. An Image must not be copied, as both copies would delete the same name.
    ~Image()
    {
        if (Name)
            ilDeleteImages(1, &Name);
    }
};

// Loads the file into a new DevIL image, converts it to 8-bit RGBA and turns it top row first. On
// success the image is still bound, and callers depend on that: CreateFromImage scales the bound
// image and CreateCubeFromFile asks it for its faces.
bool DecodeFile(Texture* texture, Image& image)
{
    // Having no file data is not an error of the file, so nothing is logged.
    if (!texture->FileData || texture->FileDataSize <= 0)
        return false;
    // Checked on the raw bytes before DevIL is given them.
    if (!ImageHeaderFitsFile(texture->FileData, texture->FileDataSize))
    {
        Lumen10Log.Print("ERROR:%s\n", iluErrorString(IL_INVALID_FILE_HEADER));
        return false;
    }
    // The name goes straight into the caller's Image, whose destructor then deletes it on the
    // failure returns below.
    ilGenImages(1, &image.Name);
    ilBindImage(image.Name);
    // The file type is worked out from the file's bytes, not from the texture's name.
    ILenum const type = TextureFileType(texture->FileData, static_cast<ILuint>(texture->FileDataSize));
    if (type == IL_TYPE_UNKNOWN || !ilLoadL(type, texture->FileData, static_cast<ILuint>(texture->FileDataSize)))
    {
        Lumen10Log.Print("ERROR:%s\n", iluErrorString(ilGetError()));
        return false;
    }
    // The image library can hand back an image whose description does not
    // match its buffer: a header whose byte count overflows its 32-bit
    // sizes, or a damaged file whose decoding stopped half-way through a
    // change of pixel format. Converting or flipping such an image runs past
    // its buffer, so it is refused.
    if (!BoundImageIsConsistent(0))
    {
        Lumen10Log.Print("ERROR:%s\n", iluErrorString(IL_INVALID_FILE_HEADER));
        return false;
    }
    if (!ilConvertImage(IL_RGBA, IL_UNSIGNED_BYTE))
    {
        Lumen10Log.Print("ERROR %s\n", iluErrorString(ilGetError()));
        return false;
    }
    // Row 0 of every texture is the image's top row.
    if (!BoundImageIsConsistent(4) ||
        (ilGetInteger(IL_IMAGE_ORIGIN) == IL_ORIGIN_LOWER_LEFT && !iluFlipImage()))
    {
        Lumen10Log.Print("ERROR:%s\n", iluErrorString(ilGetError()));
        return false;
    }
    // Read last, because the conversion and the flip above can both replace the buffer and change
    // what describes it.
    image.Width = ilGetInteger(IL_IMAGE_WIDTH);
    image.Height = ilGetInteger(IL_IMAGE_HEIGHT);
    image.Pixels = ilGetData();
    return image.Width > 0 && image.Height > 0 && image.Pixels;
}

// The file's image, or false with a refusal naming the texture's file.
bool DecodeImage(Texture* texture, Image& image)
{
    if (DecodeFile(texture, image))
        return true;
    // A texture that never had data fails quietly; the refusal is for data that is present but
    // cannot be decoded.
    if (texture->FileData && texture->FileDataSize > 0)
        ReportRefusal("ERROR: texture %s cannot be decoded; it is not drawn",
                      texture->Name.AsChar() ? texture->Name.AsChar() : "");
    return false;
}

} // namespace

// Storage per texel in bits, used by TextureBytes and for the size checks on raw data. An unlisted
// value counts as 32, in step with the RGBA fallback of GLFormatOf.
int TexelBits(TexelFormat format)
{
    switch (format)
    {
    case TexelFormat::R8G8B8A8Unorm: return 32;
    case TexelFormat::R8Unorm: return 8;
    case TexelFormat::A8Unorm: return 8;
    case TexelFormat::R16G16B16A16Unorm: return 64;
    case TexelFormat::R16G16Unorm: return 32;
    case TexelFormat::R16G16B16A16Float: return 64;
    case TexelFormat::R16Float: return 16;
    case TexelFormat::R16G16Float: return 32;
    case TexelFormat::R32G32B32A32Float: return 128;
    case TexelFormat::R32Float: return 32;
    case TexelFormat::R32G32Float: return 64;
    case TexelFormat::R32Typeless: return 32;
    case TexelFormat::D24UnormS8Uint: return 32;
    // An average, as blocks hold 4 x 4 texels: a BC1 block of 8 bytes gives 64 / 16 = 4 bits, and
    // the 16-byte blocks of BC2 and BC3 give 8.
    case TexelFormat::Bc1Unorm: return 4;
    case TexelFormat::Bc3Unorm: return 8;
    case TexelFormat::Bc2Unorm: return 8;
    case TexelFormat::B5G6R5Unorm:
    case TexelFormat::B5G5R5A1Unorm:
    case TexelFormat::B4G4R4A4Unorm:
    case TexelFormat::L8A8Unorm: return 16;
    case TexelFormat::L8Unorm: return 8;
    }
    return 32;
}

// Turns the format code stored in a render target's Texture into a texel format. A code that is
// not listed does not fail; it gives 8-bit RGBA.
TexelFormat RenderTargetFormat(uint8_t code)
{
    switch (code)
    {
    case 2: return TexelFormat::A8Unorm;
    case 3: return TexelFormat::R16G16B16A16Unorm;
    case 5: return TexelFormat::R16G16Unorm;
    case 20: return TexelFormat::R16G16B16A16Float;
    case 21: return TexelFormat::R16Float;
    case 22: return TexelFormat::R16G16Float;
    case 23: return TexelFormat::R32G32B32A32Float;
    case 24: return TexelFormat::R32Float;
    case 25: return TexelFormat::R32G32Float;
    default: return TexelFormat::R8G8B8A8Unorm;
    }
}

// Adds up the bytes of a chain of levels. 256 x 256 in 8-bit RGBA with two levels gives 262144 +
// 65536 = 327680.
int32_t TextureBytes(TexelFormat format, int width, int height, int levels)
{
    // Summed in 64 bits and capped on return: 32768 x 32768 in 8-bit RGBA is 4294967296 bytes,
    // which does not fit the int32_t result and comes back as INT32_MAX.
    int64_t total = 0;
    for (int l = 0; l < levels; ++l)
    {
        total += static_cast<int64_t>(TexelBits(format)) * width * height / 8;
        width >>= 1;
        height >>= 1;
    }
    return total > INT32_MAX ? INT32_MAX : static_cast<int32_t>(total);
}

// ---------------------------------------------------------------- the table

void D3D10RenderDevice::ResetTextureTable()
{
    textures.Free();
    freeTextureIds.Clear();
    // Fills slot 0 with an entry that has no owner and no GL object, so real textures start at 1.
    // ColorView, DepthViewOf and the frames of a volume texture rely on this and take id 0 as no
    // texture.
    textures.Add(EmptyEntry());
}

// Copies the entry into the table, so changes made to the caller's local entry afterwards have no
// effect. The entry's Owner must be set, as its DeviceId is written here.
int32_t D3D10RenderDevice::RegisterTexture(DeviceTexture const& entry, bool append)
{
    int32_t id = -1;
    // A freed id is reused unless the caller asks to append; with append the entry gets a new slot
    // at the end even while free ids exist.
    if (!append)
        id = freeTextureIds.Take();
    if (id < 0)
        id = textures.Add(entry);
    else
        textures[id] = entry;
    entry.Owner->DeviceId = id;
    // Adds whatever the entry carries in Bytes. Cubes made from files leave that at 0 and add
    // their bytes to the total themselves.
    textureBytes += entry.Bytes;
    return id;
}

// Gives back what the entry holds but leaves Owner, Bytes and the statistics fields alone;
// ReleaseResources settles those. A second call finds nothing left to free.
void D3D10RenderDevice::ReleaseTextureEntry(DeviceTexture& entry)
{
    // Without a context there is nothing to make the GL call on, so the name is merely forgotten.
    // The staging memory comes from malloc and is freed either way.
    if (entry.Name && context)
        glDeleteTextures(1, &entry.Name);
    entry.Name = 0;
    std::free(entry.Staging);
    entry.Staging = nullptr;
    entry.ShaderView = entry.RenderView = entry.DepthView = entry.CubeFaces = 0;
}

// Gives null for an id outside the table and for slot 0. A released id still gives its old Texture
// until the slot is used again, since a release keeps the Owner.
Texture* D3D10RenderDevice::GetTexture(TextureId id)
{
    if (id < 0 || id >= textures.Count())
        return nullptr;
    return textures[id].Owner;
}

// Releases a list of ids, streams or textures by kind; another kind is ignored.
void D3D10RenderDevice::ReleaseResources(int kind, int const* ids, int count)
{
    if (!ids)
        return;
    if (kind == RenderResourceStreams)
    {
        for (int i = 0; i < count; ++i)
        {
            int id = ids[i];
            if (id == -1 || id < 0 || id >= streams.Count())
                continue;
            DeviceStream& s = streams[id];
            if (s.Buffer)
            {
                // The statistics are in megabytes, with streams of kind 1 in slot 13 and the
                // others in slot 12. The amount is taken off while Buffer is still set, which is
                // what stops a second release from subtracting it again.
                MemStats[s.Kind == 1 ? 13 : 12] -= static_cast<float>(s.ByteWidth) / 1048576.0f;
                if (indexStream == id)
                    indexStream = -1;
                // The slots remember GL names, and GL may hand a deleted name out again. A stale
                // entry could then pass for the new buffer.
                for (int slot = 0; slot < 16; ++slot)
                    if (slotBuffer[slot] == s.Buffer)
                        slotBuffer[slot] = 0;
                if (context)
                    glDeleteBuffers(1, &s.Buffer);
            }
            // The entry itself stays in the table; Buffer at 0 is what marks it as released.
            s.Buffer = 0;
            s.Kind = 0;
            s.Data = nullptr;
        }
        return;
    }
    if (kind != RenderResourceTextures)
        return;
    for (int i = 0; i < count; ++i)
    {
        int id = ids[i];
        // An id outside the table, or an entry without an owner such as slot 0, ends the walk,
        // whereas the stream loop above passes over a bad id and goes on.
        if (id < 0 || id >= textures.Count() || !textures[id].Owner)
            break;
        DeviceTexture& e = textures[id];
        // An entry already given back keeps its Texture but holds no object:
        // giving it back again must not put its id on the free list twice,
        // or the next two textures created would share one entry and the
        // first of them would draw the second's texels (or none). The ids
        // after it are still released.
        if (!e.Name)
            continue;
        freeTextureIds.Release(id);
        // A texture still bound at a unit is forgotten there.
        for (int p = 0; p < 12; ++p)
            if (boundTexture[p] == id)
                boundTexture[p] = -1;
        ReleaseTextureEntry(e);
        // ReleaseTextureEntry has left Bytes untouched, so the amount that RegisterTexture added
        // is still here to take off. It is set to 0 below.
        textureBytes -= e.Bytes;
        // Only what was counted at creation is taken off the statistics.
        if (e.StatsCategory >= 0 && e.Owner->Kind == TextureKind2D)
            MemStats[e.StatsCategory] -= e.StatsMegabytes;
        e.StatsCategory = -1;
        e.StatsMegabytes = 0.0f;
        e.Bytes = 0;
    }
}

// Bytes to megabytes of 1024 x 1024; 327680 bytes are 0.3125.
static float D3D10Megabytes(int32_t bytes)
{
    return static_cast<float>(bytes) / 1048576.0f;
}

// A texture made from a file is counted under its path's category (0..9),
// and the entry remembers where, so that its release takes it out again.
static void CountInCategory(Texture* texture, DeviceTexture& e, float* memStats)
{
    // Run this before RegisterTexture. The entry is copied there, so a category noted afterwards
    // would not reach the table and the release could not undo the count.
    TextureCategoryFromPath(texture);
    // The category is used as an index into memStats, where slots 12 and 13 belong to the streams,
    // so a value outside 0 to 9 is not counted.
    if (texture->Category >= 0 && texture->Category <= 9)
    {
        e.StatsCategory = static_cast<int8_t>(texture->Category);
        e.StatsMegabytes = D3D10Megabytes(e.Bytes);
        memStats[texture->Category] += e.StatsMegabytes;
    }
}

// ---------------------------------------------------------------- creation

void D3D10RenderDevice::CreateTexture(Texture* texture)
{
    if (!texture)
        return;
    // Set before anything can fail. The results of the creators below are dropped, so a DeviceId
    // still at -1 is how a caller learns that no texture was made.
    texture->DeviceId = -1;
    texture->FileWidth = texture->FileHeight = texture->MemoryBytes = -1;
    if (!context)
        return;
    bool hasFile = texture->FileData && texture->FileDataSize > 0;
    uint8_t kind = texture->Kind;
    // Kinds 19 to 23 and textures with flag 0x10000 can start without file data; the rest stop
    // here when there is none.
    if (!(kind >= 19 && kind <= 23) && !(texture->Flags & 0x10000) && !hasFile)
        return;
    // Either flag means that FileData holds bare texels with no image header. 0x1000 makes them
    // one byte each, 0x800 alone four bytes.
    bool raw = (texture->Flags & (0x800 | 0x1000)) != 0;
    bool dynamic = (texture->Flags & 0x10000) != 0;
    switch (kind)
    {
    // Flag 0x10000 on an image file sets two things at once: the texture is reduced by its quality
    // group, and it is appended instead of taking a freed id.
    case TextureKind2D:
        if (raw)
            CreateRawTexture(texture, dynamic);
        else if (hasFile)
            CreateFromImage(texture, false, dynamic, dynamic);
        break;
    // A cube comes from an image file; raw data for one makes nothing.
    case TextureKindCube:
        if (hasFile && !raw)
            CreateCubeFromFile(texture);
        break;
    // A volume needs raw texels or frames (0x20000). An image file on its own makes none.
    case TextureKindVolume:
        if (raw || (texture->Flags & 0x20000))
            CreateVolumeTexture(texture);
        break;
    case TextureKindCubeTarget: CreateCubeRenderTarget(texture); break;
    // A render target with file data starts out holding that image and takes its size from it;
    // otherwise its size and format come from the Texture.
    case TextureKindRenderTarget:
        if (hasFile)
            CreateFromImage(texture, true, false, false);
        else
            CreateRenderTarget(texture);
        break;
    case TextureKindDepthSurface: CreateDepthSurface(texture, (texture->Flags & 0x80000) != 0); break;
    // A width of 0 is passed over without a message; a width of 1 reaches the creator and is
    // refused there.
    case TextureKindTarget22:
        if (texture->Width != 0)
            CreateNormalizationCubeMap(texture);
        break;
    case TextureKindDepthTexture: CreateDepthTexture(texture); break;
    default: break;
    }
}

bool D3D10RenderDevice::CreateRawTexture(Texture* texture, bool dynamic)
{
    int w = texture->Width, h = texture->Height;
    // Must agree with the raw flags tested in CreateTexture, because the byte check below is made
    // with this format.
    TexelFormat format = (texture->Flags & 0x1000) ? TexelFormat::R8Unorm : TexelFormat::R8G8B8A8Unorm;
    if (w < 1 || h < 1)
    {
        Lumen10Log.Print(dynamic ? "ERROR: invalid W,H for CreateDynamicTexture (raw) (%d,%d)\n"
                                 : "ERROR: invalid W,H for CreateRegularTexture (raw) (%d,%d)\n",
                         w, h);
        return false;
    }
    DeviceTexture e = EmptyEntry();
    e.Owner = texture;
    e.Target = GL_TEXTURE_2D;
    e.Format = format;
    e.Width = w;
    e.Height = h;
    // A dynamic texture gets storage of one level and no texels: FileData is not read, and the
    // contents are undefined until something writes them, for instance through LockTexture and
    // UnlockTexture.
    if (dynamic)
    {
        e.Levels = 1;
        e.Name = MakeTexture(GL_TEXTURE_2D, format, w, h, 1);
        if (!e.Name)
        {
            Lumen10Log.Print("Cannot create texture%s\n", texture->Name.AsChar() ? texture->Name.AsChar() : "");
            return false;
        }
        e.ShaderView = 1;
        e.Bytes = TextureBytes(format, w, h, 1);
        texture->FileWidth = texture->Width;
        texture->FileHeight = texture->Height;
        texture->Width = w;
        texture->Height = h;
        texture->MemoryBytes = e.Bytes;
        RegisterTexture(e, true);
        return true;
    }
    // The raw pixels must cover the whole first level.
    int64_t needed = static_cast<int64_t>(w) * h * TexelBits(format) / 8;
    // GL reads the whole level from this pointer with no length to stop it, so short data is
    // refused first. A 64 x 64 RGBA texture needs 64 * 64 * 32 / 8 = 16384 bytes.
    if (!texture->FileData || texture->FileDataSize < needed)
    {
        Lumen10Log.Print("Error creating regular texture %s\n", texture->Name.AsChar() ? texture->Name.AsChar() : "");
        return false;
    }
    // Flag 0x2 asks for a single level; otherwise the chain is generated from level 0 after the
    // upload.
    e.Levels = (texture->Flags & 0x2) ? 1 : FullChainLevels(w, h);
    e.Name = MakeTexture(GL_TEXTURE_2D, format, w, h, e.Levels);
    if (!e.Name)
    {
        Lumen10Log.Print("Error creating regular texture %s\n", texture->Name.AsChar() ? texture->Name.AsChar() : "");
        return false;
    }
    GLFormat f = GLFormatOf(format);
    // The rows follow each other without padding. At GL's default alignment of 4, a one-byte
    // texture 5 texels wide would be read in steps of 8 bytes and come out slanted.
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    glTextureSubImage2D(e.Name, 0, 0, 0, w, h, f.Format, f.Type, texture->FileData);
    if (e.Levels > 1)
        glGenerateTextureMipmap(e.Name);
    e.ShaderView = 1;
    e.Bytes = TextureBytes(format, w, h, e.Levels);
    // The Texture is told the size of the first level, while the entry, and through it the device
    // total, counts the whole chain.
    texture->MemoryBytes = TextureBytes(format, w, h, 1);
    RegisterTexture(e, false);
    return true;
}

// Tells whether GL can sample this DDS layout in a 2D texture. The answer is kept per format:
// negative for not asked yet, then 0 or 1, so the table has to start out negative.
bool D3D10RenderDevice::DdsFormatTaken(DdsFormat format)
{
    int const index = static_cast<int>(format);
    // sizeof counts bytes, which equals the number of entries only while each entry is one byte
    // wide.
    if (format == DdsFormat::None || index >= static_cast<int>(sizeof(ddsFormatsTaken)))
        return false;
    if (ddsFormatsTaken[index] < 0)
    {
        GLint supported = GL_FALSE;
        glGetInternalformativ(GL_TEXTURE_2D, GLFormatOf(TexelFormatOf(format)).Internal, GL_INTERNALFORMAT_SUPPORTED,
                              1, &supported);
        ddsFormatsTaken[index] = supported == GL_TRUE ? 1 : 0;
        // Drops an error the query may have raised, so that it is not blamed on a later call.
        glGetError();
    }
    return ddsFormatsTaken[index] == 1;
}

namespace
{

// Level `level` of the texture (layer `face` of a cube) from a level of a
// kept DDS image.
void UploadDdsLevel(GLName name, bool cube, int face, int level, DdsFormat format, DdsLevel const& l)
{
    GLFormat const f = GLFormatOf(TexelFormatOf(format));
    // Block data goes through the compressed calls, which take the level's size in texels and its
    // length in bytes. They do not use the client format and type.
    if (DdsFormatIsBlocks(format))
    {
        // For a cube the face takes the place of the z offset, and one layer is written per call.
        if (cube)
            glCompressedTextureSubImage3D(name, level, 0, 0, face, l.Width, l.Height, 1, f.Internal, l.Bytes,
                                          l.Texels);
        else
            glCompressedTextureSubImage2D(name, level, 0, 0, l.Width, l.Height, f.Internal, l.Bytes, l.Texels);
        return;
    }
    // Level rows are taken as packed without padding, which 8-bit and 16-bit texels need whenever
    // a row is not a multiple of 4 bytes.
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    if (cube)
        glTextureSubImage3D(name, level, 0, 0, face, l.Width, l.Height, 1, f.Format, f.Type, l.Texels);
    else
        glTextureSubImage2D(name, level, 0, 0, l.Width, l.Height, f.Format, f.Type, l.Texels);
}

// Bytes of one face's chain, asked level by level because blocks do not scale evenly with size.
// Sides are held at 1, so 8 x 2 goes on as 4 x 1, 2 x 1 and 1 x 1. The sum is kept in 64 bits and
// capped.
int32_t DdsChainBytes(DdsFormat format, int w, int h, int levels)
{
    int64_t total = 0;
    for (int l = 0; l < levels; ++l)
    {
        total += DdsLevelBytes(format, w, h);
        w = w > 1 ? w / 2 : 1;
        h = h > 1 ? h / 2 : 1;
    }
    return total > INT32_MAX ? INT32_MAX : static_cast<int32_t>(total);
}

// The levels a full-size texture from a kept DDS image gets: one with 0x2,
// else the file's own, or for a file of one level a full chain that the GL
// makes from it (0 where it cannot: the GL makes no levels of blocks).
int DdsLevelsWanted(Texture const* texture, DdsImage const& dds)
{
    if (texture->Flags & 0x2)
        return 1;
    // The file's chain is used as it is, even when it stops short of 1 x 1; MakeTexture limits
    // sampling to the levels present.
    if (dds.Levels > 1)
        return dds.Levels;
    // An answer of 0 sends the caller on to the image library, which decodes to RGBA, where levels
    // can be generated.
    if (DdsFormatIsBlocks(dds.Format))
        return 0;
    // A 64 x 16 file with a single level gets seven.
    return FullChainLevels(dds.Level[0][0].Width, dds.Level[0][0].Height);
}

// Fills `levels` levels of the texture from the image's levels `first` on
// (every face of a cube), the levels past the file's own made by the GL.
bool FillFromDds(GLName name, bool cube, DdsImage const& dds, int first, int levels)
{
    // The smaller of what is wanted and what the file still has from `first` on. Wanting 7 levels
    // of a one-level file gives 1 upload and 6 generated; wanting 6 of an 8-level file from level
    // 2 gives 6 uploads and none generated.
    int const given = levels < dds.Levels - first ? levels : dds.Levels - first;
    for (int face = 0; face < (cube ? 6 : 1); ++face)
        for (int l = 0; l < given; ++l)
            UploadDdsLevel(name, cube, face, l, dds.Format, dds.Level[face][first + l]);
    // GL rebuilds the levels above 0 from level 0, overwriting uploaded ones. That does no harm
    // because DdsLevelsWanted asks for more than the file has only when the file has a single
    // level.
    if (levels > given)
        glGenerateTextureMipmap(name);
    // Covers the uploads and the generated levels together. MakeTexture leaves no error pending on
    // success, so one found here comes from the filling.
    return glGetError() == GL_NO_ERROR;
}

} // namespace

// Makes a 2D texture that keeps the file's layout, starting at the file's level `first`, which
// must be below dds.Levels. On false nothing is registered and no GL object is left, so
// CreateFromImage can go on to decode the file instead.
bool D3D10RenderDevice::CreateFromDds(Texture* texture, DdsImage const& dds, int first, int levels, bool reduced,
                                      bool append)
{
    DdsLevel const& top = dds.Level[0][first];
    DeviceTexture e = EmptyEntry();
    e.Owner = texture;
    e.Target = GL_TEXTURE_2D;
    e.Format = TexelFormatOf(dds.Format);
    e.Width = top.Width;
    e.Height = top.Height;
    e.Levels = levels;
    // Marks texels that are in the file's layout; LockTexture refuses such entries.
    e.FileLayout = 1;
    e.Name = MakeTexture(GL_TEXTURE_2D, e.Format, e.Width, e.Height, e.Levels);
    if (!e.Name)
        return false;
    if (!FillFromDds(e.Name, false, dds, first, levels))
    {
        glDeleteTextures(1, &e.Name);
        return false;
    }
    e.ShaderView = 1;
    e.Bytes = DdsChainBytes(dds.Format, e.Width, e.Height, e.Levels);
    // The file size stays that of the file's level 0, while Width and Height are what was made. A
    // 1024 x 1024 file started at level 2 gives 1024 and 256.
    texture->FileWidth = dds.Level[0][0].Width;
    texture->FileHeight = dds.Level[0][0].Height;
    texture->Width = e.Width;
    texture->Height = e.Height;
    texture->MemoryBytes = e.Bytes;
    // The reduced texture is counted in the device's total only.
    if (!reduced)
        CountInCategory(texture, e, MemStats);
    RegisterTexture(e, append);
    return true;
}

// Keeps a six-faced DDS file in its own layout. False means that CreateCubeFromFile should try the
// decoder, not that the file is bad.
bool D3D10RenderDevice::CreateCubeFromDds(Texture* texture, DdsImage const& dds)
{
    int const levels = DdsLevelsWanted(texture, dds);
    // No levels means a block file with one level where flag 0x2 does not settle for one.
    if (dds.Faces != 6 || levels == 0)
        return false;
    int const size = dds.Level[0][0].Width;
    DeviceTexture e = EmptyEntry();
    e.Owner = texture;
    e.Target = GL_TEXTURE_CUBE_MAP;
    e.Format = TexelFormatOf(dds.Format);
    e.Width = e.Height = size;
    e.Levels = levels;
    e.FileLayout = 1;
    e.Name = MakeTexture(GL_TEXTURE_CUBE_MAP, e.Format, size, size, e.Levels);
    if (!e.Name)
        return false;
    if (!FillFromDds(e.Name, true, dds, 0, levels))
    {
        glDeleteTextures(1, &e.Name);
        return false;
    }
    e.ShaderView = 1;
    // As for a decoded cube: counted in the total and the category, not
    // in the entry.
    int32_t const bytes = 6 * DdsChainBytes(dds.Format, size, size, levels);
    texture->FileWidth = texture->FileHeight = size;
    texture->Width = texture->Height = size;
    texture->MemoryBytes = bytes;
    textureBytes += bytes;
    TextureCategoryFromPath(texture);
    if (texture->Category >= 0 && texture->Category <= 9)
        MemStats[texture->Category] += D3D10Megabytes(bytes);
    RegisterTexture(e, false);
    return true;
}

// Makes a 2D texture from an image file. A DDS layout is kept where possible; otherwise the file
// is decoded to RGBA, scaled down if asked, and given generated levels. `reduced` applies the
// quality setting and leaves the texture out of the category statistics; `append` is passed on to
// RegisterTexture.
bool D3D10RenderDevice::CreateFromImage(Texture* texture, bool renderTarget, bool reduced, bool append)
{
    char const* name = texture->Name.AsChar() ? texture->Name.AsChar() : "";
    // The side of the reduced texture for a side of the file.
    int const group = texture->QualityGroup;
    // How many times the sides are halved. It is 0 unless reduction is asked for, flag 0x8 is
    // absent and the group is one of the four in TextureQuality. The mask keeps the shift count in
    // the range that C++ defines for an int.
    int const shift = reduced && !(texture->Flags & 0x8) && group >= 0 && group < 4 ? (TextureQuality[group] & 31) : 0;
    // Sides above 32 do not fall below 32, and smaller ones not below 1. With a shift of 2, 1024
    // gives 256, 64 gives 32 instead of 16, 16 gives 4, and 2 gives 1.
    auto reduce = [shift](int side) {
        int r = side >> shift;
        if (side > 32 && r < 32)
            r = 32;
        return r < 1 ? 1 : r;
    };
    // A render target is always decoded, because CreateFromDds gives its entry no render view.
    if (!renderTarget && texture->FileData && texture->FileDataSize > 0)
    {
        // DDS files in a layout the GL samples stay in it (block files only
        // where they carry the levels they need: the GL makes no levels of
        // its own for blocks; the reduced texture only where the file has a
        // level of the reduced size); a file that does not hold what its
        // header says is refused here, before the image library reads it.
        DdsImage dds;
        DdsImageResult const read = ReadDdsImage(texture->FileData, texture->FileDataSize, dds);
        if (read == DdsImageResult::Refused)
        {
            ReportRefusal("ERROR: texture %s: its sizes, levels or blocks do not fit the file; it is not drawn", name);
            return false;
        }
        if (read == DdsImageResult::Read && dds.Faces == 1 && DdsFormatTaken(dds.Format))
        {
            int first = 0, levels = 0;
            if (!reduced)
                levels = DdsLevelsWanted(texture, dds);
            else
            {
                // The file's level of the reduced size, and the levels it has
                // from there on.
                int const w = reduce(dds.Level[0][0].Width), h = reduce(dds.Level[0][0].Height);
                // Both sides have to match. 1024 x 512 with a shift of 2 looks for 256 x 128 and
                // finds it at level 2. 256 x 64 looks for 64 x 32, as the short side is held at
                // 32, and a halving chain has only 64 x 16 there.
                while (first < dds.Levels && (dds.Level[0][first].Width != w || dds.Level[0][first].Height != h))
                    ++first;
                // When no level matches, `levels` stays 0 and the file is decoded and scaled
                // below.
                if (first < dds.Levels)
                    levels = (texture->Flags & 0x2) ? 1 : dds.Levels - first;
            }
            // A failure here is not final: the same file still goes to the image library.
            if (levels > 0 && CreateFromDds(texture, dds, first, levels, reduced, append))
                return true;
        }
    }
    Image image;
    if (!DecodeImage(texture, image))
    {
        Lumen10Log.Print("FAILED:D3DX10GetImageInfoFromMemory:\t%s %s\n", name, "E_FAIL");
        return false;
    }
    int fileW = image.Width, fileH = image.Height;
    int w = fileW, h = fileH;
    if (shift > 0)
    {
        w = reduce(fileW);
        h = reduce(fileH);
        if (w != fileW || h != fileH)
        {
            // The filter applies to the iluScale call that follows, which works on the image
            // DecodeImage left bound.
            iluImageParameter(ILU_FILTER, ILU_BILINEAR);
            if (iluScale(static_cast<ILuint>(w), static_cast<ILuint>(h), 1))
                image.Pixels = ilGetData();
            else
            {
                // A failed scale falls back to the file's own size, so that the size uploaded
                // still agrees with the pixels.
                w = fileW;
                h = fileH;
            }
        }
    }
    DeviceTexture e = EmptyEntry();
    e.Owner = texture;
    e.Target = GL_TEXTURE_2D;
    e.Format = TexelFormat::R8G8B8A8Unorm;
    e.Width = w;
    e.Height = h;
    // An image with either side at 1 gets no chain, so 256 x 1 has one level. Render targets have
    // one level too.
    e.Levels = (renderTarget || (texture->Flags & 0x2) || w == 1 || h == 1) ? 1 : FullChainLevels(w, h);
    e.Name = MakeTexture(GL_TEXTURE_2D, e.Format, w, h, e.Levels);
    if (!e.Name)
    {
        Lumen10Log.Print("ERROR:Cannot create texture from *.tga\n");
        return false;
    }
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    glTextureSubImage2D(e.Name, 0, 0, 0, w, h, GL_RGBA, GL_UNSIGNED_BYTE, image.Pixels);
    if (e.Levels > 1)
        glGenerateTextureMipmap(e.Name);
    e.ShaderView = 1;
    e.RenderView = renderTarget ? 1 : 0;
    e.Bytes = TextureBytes(e.Format, w, h, e.Levels);
    texture->Width = w;
    texture->Height = h;
    // Returns before the file size and memory figures are written, so for a render target they
    // keep the -1 set by CreateTexture. It is not counted in a category either.
    if (renderTarget)
    {
        RegisterTexture(e, false);
        return true;
    }
    texture->FileWidth = fileW;
    texture->FileHeight = fileH;
    texture->MemoryBytes = e.Bytes;
    if (!reduced)
        CountInCategory(texture, e, MemStats);
    RegisterTexture(e, append);
    return true;
}

// Makes a cube map from a file with six square faces: the DDS layout first, then each face decoded
// by DevIL.
bool D3D10RenderDevice::CreateCubeFromFile(Texture* texture)
{
    // As for 2D textures: a kept DDS layout stays in it, a DDS file whose
    // faces or levels do not fit it is refused before the image library
    // reads it.
    DdsImage dds;
    DdsImageResult const read = ReadDdsImage(texture->FileData, texture->FileDataSize, dds);
    if (read == DdsImageResult::Refused)
    {
        ReportRefusal("ERROR: texture %s: its sizes, faces, levels or blocks do not fit the file; it is not drawn",
                      texture->Name.AsChar() ? texture->Name.AsChar() : "");
        Lumen10Log.Print("ERROR:Cannot create Cubemap texture\n");
        return false;
    }
    // If the format is not taken, or the cube cannot be made in it, the decoder below gets the
    // same file.
    if (read == DdsImageResult::Read && DdsFormatTaken(dds.Format) && CreateCubeFromDds(texture, dds))
        return true;
    Image image;
    if (!DecodeImage(texture, image))
    {
        Lumen10Log.Print("ERROR:Cannot create Cubemap texture\n");
        return false;
    }
    // DevIL reports the faces beyond the first, so a full cube answers 5. The question goes to the
    // image that DecodeImage left bound.
    ILint faces = ilGetInteger(IL_NUM_FACES) + 1;
    int size = image.Width;
    // Cube map faces must be square in GL, and the one size is used for both sides from here on.
    if (faces < 6 || image.Height != size)
    {
        Lumen10Log.Print("ERROR:Cannot create Cubemap texture\n");
        return false;
    }
    DeviceTexture e = EmptyEntry();
    e.Owner = texture;
    e.Target = GL_TEXTURE_CUBE_MAP;
    e.Format = TexelFormat::R8G8B8A8Unorm;
    e.Width = e.Height = size;
    e.Levels = (texture->Flags & 0x2) ? 1 : FullChainLevels(size, size);
    e.Name = MakeTexture(GL_TEXTURE_CUBE_MAP, e.Format, size, size, e.Levels);
    if (!e.Name)
    {
        Lumen10Log.Print("ERROR:Cannot create Cubemap texture\n");
        return false;
    }
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    for (int face = 0; face < 6; ++face)
    {
        // Binding again goes back to the first face. ilActiveFace counts from the current one, so
        // without this the second round would start from the face chosen in the round before.
        ilBindImage(image.Name);
        // Each face is converted, turned and measured by itself. The upload reads size * size * 4
        // bytes from it, so a face of another size would be read beyond its end.
        if (!ilActiveFace(static_cast<ILuint>(face)) || !BoundImageIsConsistent(0) ||
            !ilConvertImage(IL_RGBA, IL_UNSIGNED_BYTE) || !BoundImageIsConsistent(4) ||
            (ilGetInteger(IL_IMAGE_ORIGIN) == IL_ORIGIN_LOWER_LEFT && !iluFlipImage()) ||
            ilGetInteger(IL_IMAGE_WIDTH) != size || ilGetInteger(IL_IMAGE_HEIGHT) != size)
        {
            // Faces already uploaded go with the object; no partly filled cube is registered.
            glDeleteTextures(1, &e.Name);
            Lumen10Log.Print("ERROR:Cannot create Cubemap texture\n");
            return false;
        }
        glTextureSubImage3D(e.Name, 0, 0, 0, face, size, size, 1, GL_RGBA, GL_UNSIGNED_BYTE, ilGetData());
    }
    if (e.Levels > 1)
        glGenerateTextureMipmap(e.Name);
    e.ShaderView = 1;
    // Six faces: at size 256 with one level that is 6 * 262144 = 1572864 bytes, or 1.5 MB. The
    // figure stays out of the entry, whose Bytes remains 0.
    int32_t bytes = 6 * TextureBytes(e.Format, size, size, e.Levels);
    texture->FileWidth = image.Width;
    texture->FileHeight = image.Height;
    texture->Width = texture->Height = size;
    texture->MemoryBytes = bytes;
    textureBytes += bytes;
    TextureCategoryFromPath(texture);
    if (texture->Category >= 0 && texture->Category <= 9)
        MemStats[texture->Category] += D3D10Megabytes(bytes);
    RegisterTexture(e, false);
    return true;
}

// Makes a one-level 3D texture, either from existing 2D textures used as slices (flag 0x20000) or
// from raw texels.
bool D3D10RenderDevice::CreateVolumeTexture(Texture* texture)
{
    int w = texture->Width, h = texture->Height, d = texture->Depth;
    Lumen10Log.Print("VOLUME: %d %d %d\n", w, h, d);
    TexelFormat format = (texture->Flags & 0x1000) ? TexelFormat::R8Unorm : TexelFormat::R8G8B8A8Unorm;
    bool fromFrames = (texture->Flags & 0x20000) != 0;
    if (fromFrames && texture->FrameCount > 0)
    {
        // The slices are copied on the GPU, which needs compatible formats, so the first frame's
        // format replaces the one chosen from the flags. Frames in another format are passed over
        // below.
        int first = texture->FrameIds[0];
        if (first > 0 && first < textures.Count() && textures[first].Name)
            format = textures[first].Format;
    }
    if (w < 1 || h < 1 || d < 1)
        return false;
    DeviceTexture e = EmptyEntry();
    e.Owner = texture;
    e.Target = GL_TEXTURE_3D;
    e.Format = format;
    e.Width = w;
    e.Height = h;
    e.Levels = 1;
    e.Name = MakeTexture(GL_TEXTURE_3D, format, w, h, 1, d);
    if (!e.Name)
    {
        Lumen10Log.Print("ERROR:Cannot create shrsview\n");
        return false;
    }
    if (fromFrames)
    {
        // Each frame fills the slice of its index, as far as both sizes go.
        int frames = texture->FrameCount < d ? texture->FrameCount : d;
        // FrameIds is read by index, so the count is held to the array's size as well as to the
        // depth.
        if (frames > Texture::MaxFrames)
            frames = Texture::MaxFrames;
        for (int z = 0; z < frames; ++z)
        {
            int id = texture->FrameIds[z];
            // A frame that cannot be copied leaves its own slice unfilled; the later frames still
            // go to the slice of their index.
            if (id <= 0 || id >= textures.Count() || !textures[id].Name || textures[id].Format != format ||
                textures[id].Target != GL_TEXTURE_2D)
                continue;
            int cw = textures[id].Width < w ? textures[id].Width : w;
            int ch = textures[id].Height < h ? textures[id].Height : h;
            glCopyImageSubData(textures[id].Name, GL_TEXTURE_2D, 0, 0, 0, 0, e.Name, GL_TEXTURE_3D, 0, 0, 0, z, cw,
                               ch, 1);
        }
    }
    else if (texture->FileData)
    {
        int64_t needed = static_cast<int64_t>(w) * h * d * TexelBits(format) / 8;
        // Data that is too short is not uploaded, as GL would read beyond it. The texture is still
        // registered, with undefined contents.
        if (texture->FileDataSize >= needed)
        {
            GLFormat f = GLFormatOf(format);
            glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
            glTextureSubImage3D(e.Name, 0, 0, 0, 0, w, h, d, f.Format, f.Type, texture->FileData);
        }
    }
    // Bytes is left at 0, so a volume adds nothing to the device's total.
    e.ShaderView = 1;
    RegisterTexture(e, false);
    return true;
}

// Makes an empty one-level colour target that can also be sampled, in the format given by the
// Texture's code.
bool D3D10RenderDevice::CreateRenderTarget(Texture* texture)
{
    int w = texture->Width, h = texture->Height;
    if (w < 1 || h < 1)
    {
        Lumen10Log.Print("ERROR: invalid W,H for render target (%d,%d)\n", w, h);
        return false;
    }
    DeviceTexture e = EmptyEntry();
    e.Owner = texture;
    e.Target = GL_TEXTURE_2D;
    e.Format = RenderTargetFormat(texture->Format);
    e.Width = w;
    e.Height = h;
    e.Levels = 1;
    e.Name = MakeTexture(GL_TEXTURE_2D, e.Format, w, h, 1);
    if (!e.Name)
    {
        Lumen10Log.Print("Can't create texture2d for render target\n");
        return false;
    }
    e.ShaderView = e.RenderView = 1;
    e.Bytes = TextureBytes(e.Format, w, h, 1);
    texture->FileWidth = w;
    texture->FileHeight = h;
    texture->MemoryBytes = e.Bytes;
    int32_t id = RegisterTexture(e, false);
    Lumen10Log.Print("RenderTargetTex[%d]:\t%.2f MB/%.2f MB free (%dx%d mip %d)\n", id, D3D10Megabytes(e.Bytes),
                     static_cast<double>(FreeTextureMegabytes()), w, h, 1);
    return true;
}

// Makes a cube whose faces are drawn into one at a time; ColorView picks the face. Only the Width
// is read, and Height is set to match it.
bool D3D10RenderDevice::CreateCubeRenderTarget(Texture* texture)
{
    int size = texture->Width;
    if (size < 1)
    {
        Lumen10Log.Print("Cannot create texture for render target cube map\n");
        return false;
    }
    DeviceTexture e = EmptyEntry();
    e.Owner = texture;
    e.Target = GL_TEXTURE_CUBE_MAP;
    e.Format = RenderTargetFormat(texture->Format);
    e.Width = e.Height = size;
    e.Levels = 1;
    e.Name = MakeTexture(GL_TEXTURE_CUBE_MAP, e.Format, size, size, 1);
    if (!e.Name)
    {
        Lumen10Log.Print("Cannot create texture for render target cube map\n");
        return false;
    }
    e.ShaderView = e.RenderView = e.CubeFaces = 1;
    // The bytes of one face times six, as each face has its own storage.
    e.Bytes = 6 * TextureBytes(e.Format, size, size, 1);
    texture->FileWidth = texture->FileHeight = texture->Width = texture->Height = size;
    texture->MemoryBytes = e.Bytes;
    int32_t id = RegisterTexture(e, false);
    Lumen10Log.Print("RenderTargetCube[%d]:\t%.2f MB/%.2f MB free (%dx%d mip %d)\n", id, D3D10Megabytes(e.Bytes),
                     static_cast<double>(FreeTextureMegabytes()), size, size, 1);
    return true;
}

// Makes a depth target that can be sampled afterwards, as 32-bit float depth. CreateDepthSurface
// makes the kind that is only a target.
bool D3D10RenderDevice::CreateDepthTexture(Texture* texture)
{
    int w = texture->Width, h = texture->Height;
    if (w < 1 || h < 1)
    {
        Lumen10Log.Print("ERROR: invalid W,H for render target (%d,%d)\n", w, h);
        return false;
    }
    DeviceTexture e = EmptyEntry();
    e.Owner = texture;
    e.Target = GL_TEXTURE_2D;
    e.Format = TexelFormat::R32Typeless;
    e.Width = w;
    e.Height = h;
    e.Levels = 1;
    e.Name = MakeTexture(GL_TEXTURE_2D, e.Format, w, h, 1);
    if (!e.Name)
    {
        Lumen10Log.Print("ERROR: could not create %s target %dx%d \n", "depth", w, h);
        return false;
    }
    // With no render view, ColorView gives an empty view for this texture; it can be bound only as
    // depth.
    e.ShaderView = e.DepthView = 1;
    e.Bytes = TextureBytes(e.Format, w, h, 1);
    texture->FileWidth = w;
    texture->FileHeight = h;
    texture->MemoryBytes = e.Bytes;
    RegisterTexture(e, false);
    return true;
}

// Makes a depth and stencil target, single or cube. It gets no shader view, and LockTexture
// refuses its format.
bool D3D10RenderDevice::CreateDepthSurface(Texture* texture, bool cube)
{
    int w = texture->Width, h = texture->Height;
    // Tested before the cube case replaces the height, so a cube also needs a Height of at least
    // 1.
    if (w < 1 || h < 1)
    {
        if (!cube)
            Lumen10Log.Print("ERROR: invalid W,H for depth surface (%d,%d)\n", w, h);
        return false;
    }
    DeviceTexture e = EmptyEntry();
    e.Owner = texture;
    e.Target = cube ? GL_TEXTURE_CUBE_MAP : GL_TEXTURE_2D;
    e.Format = TexelFormat::D24UnormS8Uint;
    if (cube)
        h = w; // the faces of a cube are square
    e.Width = w;
    e.Height = h;
    e.Levels = 1;
    e.Name = MakeTexture(e.Target, e.Format, w, h, 1);
    if (!e.Name)
    {
        if (!cube)
            Lumen10Log.Print("Cannot create surface for depth stencil");
        return false;
    }
    e.DepthView = 1;
    e.Bytes = TextureBytes(e.Format, w, h, 1);
    texture->FileWidth = texture->Width = w;
    texture->FileHeight = texture->Height = h;
    texture->MemoryBytes = e.Bytes;
    RegisterTexture(e, false);
    return true;
}

// Builds a lookup cube in which each texel holds the unit vector pointing through it, so sampling
// with a direction gives that direction normalized and packed into a colour.
bool D3D10RenderDevice::CreateNormalizationCubeMap(Texture* texture)
{
    int s = texture->Width;
    // Texel positions are divided by s - 1 below, which would be zero for a size of 1.
    if (s < 2)
    {
        Lumen10Log.Print("Cannot create texture\n");
        return false;
    }
    DeviceTexture e = EmptyEntry();
    e.Owner = texture;
    e.Target = GL_TEXTURE_CUBE_MAP;
    e.Format = TexelFormat::R8G8B8A8Unorm;
    e.Width = e.Height = s;
    e.Levels = 1;
    e.Name = MakeTexture(GL_TEXTURE_CUBE_MAP, e.Format, s, s, 1);
    if (!e.Name)
    {
        Lumen10Log.Print("Cannot create texture\n");
        return false;
    }
    uint32_t* texels = static_cast<uint32_t*>(m_malloc(static_cast<unsigned>(s * s * 4)));
    glPixelStorei(GL_UNPACK_ALIGNMENT, 4);
    for (int face = 0; face < 6; ++face)
    {
        for (int y = 0; y < s; ++y)
            for (int x = 0; x < s; ++x)
            {
                // Runs from -1 to 1 with both ends on a texel: for s = 5, x = 0, 2 and 4 give -1,
                // 0 and 1. The outermost texels therefore lie exactly on the edges of the cube.
                float u = 2.0f * static_cast<float>(x) / static_cast<float>(s - 1) - 1.0f;
                float v = 2.0f * static_cast<float>(y) / static_cast<float>(s - 1) - 1.0f;
                float d[3];
                // The faces come in GL's order: +x, -x, +y, -y, +z, -z. The signs of u and v
                // follow GL's cube map orientation; changing one would mirror that face.
                switch (face)
                {
                case 0: d[0] = 1; d[1] = -v; d[2] = -u; break;
                case 1: d[0] = -1; d[1] = -v; d[2] = u; break;
                case 2: d[0] = u; d[1] = 1; d[2] = v; break;
                case 3: d[0] = u; d[1] = -1; d[2] = -v; break;
                case 4: d[0] = u; d[1] = -v; d[2] = 1; break;
                default: d[0] = -u; d[1] = -v; d[2] = -1; break;
                }
                float len = std::sqrt(d[0] * d[0] + d[1] * d[1] + d[2] * d[2]);
                uint32_t c[3];
                // Maps -1 to 0, 0 to 127 and 1 to 254. The middle of the first face with an odd
                // size is (1, 0, 0), which becomes 254, 127, 127 and the texel 0xFE7F7F.
                for (int k = 0; k < 3; ++k)
                    c[k] = static_cast<uint32_t>((d[k] / len + 1.0f) * 127.0f);
                texels[y * s + x] = (c[0] << 16) | (c[1] << 8) | c[2];
            }
        // The 32-bit texel x.2^16 + y.2^8 + z is read as BGRA bytes, so
        // red, green and blue give the direction's x, y and z.
        glTextureSubImage3D(e.Name, 0, 0, 0, face, s, s, 1, GL_BGRA, GL_UNSIGNED_BYTE, texels);
    }
    m_free(texels);
    e.ShaderView = 1;
    texture->Height = s;
    int32_t id = RegisterTexture(e, false);
    Lumen10Log.Print("NormCubeMap[%d]\n", id);
    return true;
}

// ---------------------------------------------------------------- locking

void* D3D10RenderDevice::LockTexture(Texture* texture, int* pitch)
{
    // A context is needed because the texels are read back from GL.
    if (!texture || texture->DeviceId < 0 || texture->DeviceId >= textures.Count() || !context)
        return nullptr;
    DeviceTexture& e = textures[texture->DeviceId];
    // Depth texels and those in a DDS file's own layout (blocks, 16-bit
    // colour, luminance) are not handed out.
    if (!e.Name || e.Target != GL_TEXTURE_2D || e.FileLayout || e.Format == TexelFormat::R32Typeless ||
        e.Format == TexelFormat::D24UnormS8Uint)
    {
        if (texture->Locked)
            Lumen10Log.Print("ERROR:Cannot lock texture\n");
        return nullptr;
    }
    // Rows are packed, so the pitch is the width times the texel size: 100 texels of RGBA give 400
    // bytes. Holding the sides at 0 or above keeps a negative one from turning into a huge
    // unsigned size.
    const size_t rowBytes = size_t(std::max(0, e.Width)) * size_t(TexelBits(e.Format)) / 8;
    const size_t size = rowBytes * size_t(std::max(0, e.Height));
    // The staging memory is kept from the first lock, but its texels are read
    // back again on every lock that follows an unlock: the texture may have been
    // drawn into or refilled since, and a lock hands out what it holds now. A
    // second lock with no unlock between returns the same memory untouched, so
    // writes already made through the first pointer stay.
    if (!e.Staging || !texture->Locked)
    {
        // Memory that cannot be had (or a size the read-back cannot take)
        // fails the lock: the texture is not marked locked.
        if (size == 0 || size > size_t(std::numeric_limits<GLsizei>::max()))
            return nullptr;
        if (!e.Staging)
            e.Staging = static_cast<uint8_t*>(std::malloc(size));
        if (!e.Staging)
            return nullptr;
        GLFormat f = GLFormatOf(e.Format);
        // Makes GL write rows exactly rowBytes apart, which is the size allocated and the pitch
        // handed out.
        glPixelStorei(GL_PACK_ALIGNMENT, 1);
        glFinish(); // queued rendering into the texture lands before the copy (see SaveScreenshot)
        glGetTextureImage(e.Name, 0, f.Format, f.Type, static_cast<GLsizei>(size), e.Staging);
        e.StagingPitch = static_cast<int32_t>(rowBytes);
    }
    if (pitch)
        *pitch = e.StagingPitch;
    // The entry keeps ownership of the memory: the caller must not free it, and the pointer ends
    // when the texture is released. Being marked as locked is what makes a nested lock skip the
    // read-back.
    texture->Locked = 1;
    return e.Staging;
}

// Writes the staging texels back to level 0; further levels are not rebuilt. Pair it with
// LockTexture: the staging memory outlives the unlock, so a stray second call would put its old
// texels over anything drawn since.
void D3D10RenderDevice::UnlockTexture(Texture* texture)
{
    if (!texture || texture->DeviceId < 0 || texture->DeviceId >= textures.Count() || !context)
        return;
    DeviceTexture& e = textures[texture->DeviceId];
    if (e.Staging && e.Name)
    {
        GLFormat f = GLFormatOf(e.Format);
        glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
        glTextureSubImage2D(e.Name, 0, 0, 0, e.Width, e.Height, f.Format, f.Type, e.Staging);
    }
    texture->Locked = 0;
}

bool D3D10RenderDevice::CheckTextureMipmaps(Texture* texture, bool warn)
{
    if (!texture || texture->DeviceId < 0 || texture->DeviceId >= textures.Count())
        return false;
    DeviceTexture const& e = textures[texture->DeviceId];
    // A volume texture never passes, whatever its level count.
    if (e.Target != GL_TEXTURE_3D && e.Levels > 1)
        return true;
    if (warn)
    {
        if (texture->Name.Len() > 0)
            TLog.Print("<<<<< W A R N I N G ===> Texture %s has NO mipmaps! >>>>>>\n", texture->Name.AsChar());
        else
            TLog.Print("<<<<< W A R N I N G ===> Texture [dev_id %d] has NO mipmaps! >>>>>>\n", texture->DeviceId);
    }
    return false;
}

// ---------------------------------------------------------------- targets

TargetView D3D10RenderDevice::ColorView(Texture* texture, int face)
{
    // An empty view is the answer for no texture, for the reserved id 0 and for a texture without
    // a render view, so callers can bind the result without a check of their own.
    if (!texture || texture->DeviceId <= 0 || texture->DeviceId >= textures.Count())
        return TargetView();
    DeviceTexture const& e = textures[texture->DeviceId];
    if (!e.RenderView || !e.Name)
        return TargetView();
    // A cube target is bound one face at a time, and a face outside 0 to 5 becomes face 0. Other
    // targets carry -1 in place of a face.
    if (texture->Kind == TextureKindCubeTarget)
        return TargetView{e.Name, face >= 0 && face < 6 ? face : 0};
    return TargetView{e.Name, -1};
}

TargetView D3D10RenderDevice::DepthViewOf(Texture* texture)
{
    if (!texture || texture->DeviceId <= 0 || texture->DeviceId >= textures.Count())
        return TargetView();
    DeviceTexture const& e = textures[texture->DeviceId];
    if (!e.DepthView || !e.Name)
        return TargetView();
    // The caller has no say in the face of a cube depth surface; it is face 0.
    return TargetView{e.Name, e.Target == GL_TEXTURE_CUBE_MAP ? 0 : -1};
}

bool D3D10RenderDevice::SetRenderTarget(int index, Texture* target, int face)
{
    // Slots 0 to 7 exist. Nothing is bound before the device has been created.
    if (index < 0 || index >= 8 || !deviceCreated)
        return false;
    // No target in slot 0 means back to the window: its colour and depth buffers, the other slots
    // emptied and the default viewport. In a higher slot, no target simply empties that slot.
    if (!target && index == 0)
    {
        currentTargets[0] = TargetView{backBuffer, -1};
        for (int i = 1; i < 8; ++i)
            currentTargets[i] = TargetView();
        BindOutputTargets(4, TargetView{depthBuffer, -1});
        SetDefaultViewport();
        return true;
    }
    // Done before the new binding, since GL leaves the result undefined when a texture is sampled
    // while it is being drawn into.
    ResetTextureStages();
    currentTargets[index] = ColorView(target, face);
    // Binds without depth, so a depth target has to be set after the colour targets; an earlier
    // SetDepthTarget is undone here.
    BindOutputTargets(4, TargetView());
    return true;
}

// Sets one colour target and its depth in a single call and empties the other slots. Here no
// colour means depth only: the slot gets an empty view, not the back buffer.
void D3D10RenderDevice::SetRenderTargetAndDepth(Texture* color, Texture* depth, int face)
{
    if (!deviceCreated)
        return;
    if (!color)
        SetDefaultViewport();
    ResetTextureStages();
    currentTargets[0] = ColorView(color, face);
    for (int i = 1; i < 8; ++i)
        currentTargets[i] = TargetView();
    currentDepth = DepthViewOf(depth);
    BindOutputTargets(1, currentDepth);
}

// Changes the depth binding and keeps the colour targets. Null is refused, but a texture without a
// depth view passes, binds no depth and still gives true.
bool D3D10RenderDevice::SetDepthTarget(Texture* depth)
{
    if (!depth || depth->DeviceId < 0 || depth->DeviceId >= textures.Count() || !deviceCreated)
        return false;
    currentDepth = DepthViewOf(depth);
    BindOutputTargets(4, currentDepth);
    return true;
}

// Puts the window's colour and depth buffers back and records that depth as current, with the
// default viewport.
bool D3D10RenderDevice::RestoreDefaultTargets()
{
    if (!deviceCreated)
        return false;
    currentTargets[0] = TargetView{backBuffer, -1};
    for (int i = 1; i < 8; ++i)
        currentTargets[i] = TargetView();
    currentDepth = TargetView{depthBuffer, -1};
    BindOutputTargets(4, currentDepth);
    SetDefaultViewport();
    return true;
}

// Puts the back buffer back but keeps the depth set last, and leaves the viewport as it is;
// RestoreDefaultTargets resets both.
bool D3D10RenderDevice::RestoreDefaultRenderTarget()
{
    if (!deviceCreated)
        return false;
    currentTargets[0] = TargetView{backBuffer, -1};
    for (int i = 1; i < 8; ++i)
        currentTargets[i] = TargetView();
    BindOutputTargets(4, currentDepth);
    // Cleared only after the binding above has used it. The depth stays bound but is no longer
    // remembered, so a second call would bind none.
    currentDepth = TargetView();
    return true;
}

bool D3D10RenderDevice::CopyBackBufferToTexture(Texture*, WindowHandle)
{
    return true;
}

bool D3D10RenderDevice::CopyDepthBufferToTexture(Texture*)
{
    return true;
}

// Either pointer may be null. Both sizes are 0 while there is no back buffer.
void D3D10RenderDevice::GetBackBufferSize(int* width, int* height)
{
    if (width)
        *width = backBuffer ? bufferWidth : 0;
    if (height)
        *height = backBuffer ? bufferHeight : 0;
}

} // namespace Lumen10
