/*
 * Makes device textures from files or raw pixels, shares them by name and destroys them when their
 * references run out. A create call strips the extension, tries the map, and on a miss fills a
 * Texture record, has the device create it, frees the CPU bytes and files the record. The list
 * `textures` owns these records; the map and the animated list only point at them. The file cache
 * owns its own records, which enter neither the map nor the list. Where there is no device,
 * records are still made and kept, with device id 0.
 */
#include "Render/Materials/TextureAtlasCache.h"

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <unordered_set>

#include "Core/Math/Random.h"
#include "Platform/Window/MessageBox.h"
#include "Render/Materials/MaterialSystem.h"
#include "Render/Device/RenderDevice.h"
#include "Render/Materials/Texture.h"

namespace
{
// A null name becomes an empty one, and "wall.tga" and "wall" end up as the same key.
String Stripped(char const* name)
{
    return String::StripExtension(String(name ? name : ""));
}

bool Contains(String const& s, char const* part)
{
    return s.Size() > 0 && std::strstr(s.AsChar(), part) != nullptr;
}

// For "fire_00" and "_00" the comparison starts at offset 7 - 3 = 4. The length test comes first,
// because a shorter string would put the start before its first character.
bool EndsWith(String const& s, char const* tail)
{
    const int n = static_cast<int>(std::strlen(tail));
    return s.Len() >= n && std::strcmp(s.AsChar() + s.Len() - n, tail) == 0;
}

// Records with one of these bits got their pixels from code, as the warp texture does, so
// ReloadTextures has no file to read them from and leaves them alone.
constexpr uint32_t kNotFromFile = TextureFlagRaw32 | TextureFlagRawOther | TextureFlagRawAlpha;
} // namespace

TextureAtlasCache::TextureAtlasCache(MaterialSystem* o) : owner(o) {}

TextureAtlasCache::~TextureAtlasCache()
{
    DestroyAll();
}

RenderDevice* TextureAtlasCache::Device() const
{
    return MaterialSystem::Device();
}

// Adds the size read, in kilobytes, to a running total. Freeing the bytes or destroying the
// texture does not lower it; only RollBack sets it back.
bool TextureAtlasCache::Load(Texture* texture, char const* path)
{
    if (!texture->LoadFile(path))
        return false;
    memoryCounter += static_cast<float>(texture->FileDataSize) / 1024.0f;
    return true;
}

// Reuses the key if it exists, whether its value is null after a Destroy or points at an older
// record. The older record then stays in `textures` but can no longer be found by this name.
void TextureAtlasCache::Enter(Texture* texture, String const& name)
{
    textures.Add(texture);
    if (Texture** slot = map.Find(name))
        *slot = texture;
    else
        *map.Insert(name) = texture;
}

// Takes the id by reference and zeroes it even without a device, so the record cannot release the
// same id twice.
void TextureAtlasCache::ReleaseDeviceTexture(int32_t& id)
{
    if (id > 0)
    {
        if (RenderDevice* device = Device())
            device->ReleaseResources(RenderResourceTextures, &id, 1);
    }
    id = 0;
}

// Deletes the record and clears the pointers to it in the map and the animated list, but not the
// one in `textures`. The caller must remove that entry or replace the whole list.
void TextureAtlasCache::Destroy(Texture* texture)
{
    if (texture->FrameCount > 0)
    {
        for (int k = 0; k < texture->FrameCount && k < Texture::MaxFrames; ++k)
            if (texture->FrameIds[k] > 0)
                ReleaseDeviceTexture(texture->FrameIds[k]);
        // DeviceId only repeats one of the frame ids released above, so it is cleared here and not
        // released again.
        texture->DeviceId = 0;
    }
    else if (texture->DeviceId > 0)
        ReleaseDeviceTexture(texture->DeviceId);
    const int a = animated.Find(texture);
    if (a >= 0)
        animated.Remove(a);
    // Every key that still names the record (a replaced texture keeps its
    // old key) now gives null.
    for (int i = 0; i < map.pairs.Size(); ++i)
        if (map.pairs[i].value == texture)
            map.pairs[i].value = nullptr;
    texture->FreeFileData();
    texture->RefCount = 0;
    delete texture;
}

// Without `cached`, a live map entry is returned with one more reference. With `cached` the map is
// not consulted: each call builds a new record from the bytes in the file cache, and Enter points
// the name at the newest one.
Texture* TextureAtlasCache::CreateTexture(char const* name, uint32_t flags, int qualityGroup, bool cached)
{
    const String n = Stripped(name);
    Texture* fileEntry = nullptr;
    if (!cached)
    {
        if (Texture** found = map.Find(n); found && *found)
        {
            ++(*found)->RefCount;
            return *found;
        }
    }
    else
    {
        fileEntry = FindInFileCache(n);
        if (!fileEntry)
            fileEntry = LoadIntoFileCache(n, flags, qualityGroup);
    }
    // If no frame can be loaded, the call falls through and tries the name as a single texture.
    if ((flags & TextureFlagMultiFrame) || Contains(n, "atlas") || EndsWith(n, "_00"))
        if (Texture* t = LoadMultiFrame(n, flags, qualityGroup))
            return t;

    Texture* t;
    if (fileEntry)
    {
        // The copy leaves the bytes in the file cache intact, so this record can free its own
        // below and the next request can start from the same image.
        t = new Texture(TextureKindRenderTarget, flags);
        t->CopyFileData(fileEntry);
    }
    else
    {
        String path;
        if (!owner->TextureOnDisk(n, path, qualityGroup))
            return nullptr;
        t = new Texture(TextureKind2D, flags);
        if (!Load(t, path.AsChar()))
        {
            delete t;
            return nullptr;
        }
    }
    if (RenderDevice* device = Device())
        device->CreateTexture(t);
    t->QualityGroup = qualityGroup;
    ++t->RefCount;
    // The file's size in kilobytes, for the check's report.
    const float kilobytes = static_cast<float>(t->FileDataSize) / 1024.0f;
    // The size had to be taken before this call, which resets FileDataSize to 0.
    t->FreeFileData();
    Enter(t, n);
    // LoadFile and CopyFileData set Name themselves, so the key is written back here, before
    // CheckTexture prints it.
    t->Name = n;
    // Every texture made from a file is checked once, as it arrives: the
    // message levels say what is reported.
    CheckTexture(t, kilobytes);
    return t;
}

// Uses the same map as the other create calls, so a hit returns the record under that name
// whatever its Kind.
Texture* TextureAtlasCache::CreateCubeMap(char const* name, uint32_t flags, int qualityGroup)
{
    const String n = Stripped(name);
    if (Texture** found = map.Find(n); found && *found)
    {
        ++(*found)->RefCount;
        return *found;
    }
    String path;
    if (!owner->TextureOnDisk(n, path, qualityGroup))
        return nullptr;
    Texture* t = new Texture(TextureKindCube, flags);
    if (!Load(t, path.AsChar()))
    {
        delete t;
        return nullptr;
    }
    if (RenderDevice* device = Device())
        device->CreateTexture(t);
    t->Name = n;
    t->QualityGroup = qualityGroup;
    t->FreeFileData();
    ++t->RefCount;
    Enter(t, n);
    return t;
}

// A record that already has a device texture only gains a reference; the size and depth passed in
// are then ignored. A record whose DeviceId is 0 is given its size and device texture here.
Texture* TextureAtlasCache::CreateEmptyTexture(char const* name, int width, int height, int bitsPerPixel,
                                               uint32_t flags)
{
    const String n = Stripped(name);
    Texture* t = nullptr;
    bool fresh = false;
    if (Texture** found = map.Find(n); found && *found)
        t = *found;
    else
    {
        t = new Texture(TextureKind2D, flags | (bitsPerPixel == 32 ? TextureFlagRaw32 : TextureFlagRawOther));
        t->Name = n;
        fresh = true;
    }
    if (t->DeviceId == 0 && !(t->Flags & TextureFlagNoDeviceTexture))
    {
        t->Width = width;
        t->Height = height;
        if (!(flags & TextureFlagNoBuffer))
        {
            // Computed in 64 bits so that large sizes do not wrap: 256 x 256 at 32 bits gives
            // 262144 bytes. A result that does not fit the 32-bit FileDataSize gets no buffer. The
            // buffer starts zeroed.
            const int64_t bytes = static_cast<int64_t>(width) * height * bitsPerPixel / 8;
            if (bytes > 0 && bytes <= INT32_MAX)
            {
                t->FreeFileData();
                t->FileData = new uint8_t[static_cast<size_t>(bytes)]();
                t->FileDataSize = static_cast<int32_t>(bytes);
            }
        }
        t->Name = n;
        t->Flags |= flags;
        if (RenderDevice* device = Device())
            device->CreateTexture(t);
        t->FreeFileData();
    }
    ++t->RefCount;
    if (fresh)
        Enter(t, n);
    return t;
}

Texture* TextureAtlasCache::FindTexture(char const* name)
{
    Texture** found = map.Find(Stripped(name));
    // Null covers both a name never seen and one whose texture was destroyed, since the key
    // outlives the record.
    return found ? *found : nullptr;
}

// Swaps the image inside an existing record, so pointers held by callers stay valid. Multi-frame
// and atlas records are refused because their ids also sit in FrameIds.
Texture* TextureAtlasCache::ReplaceTexture(char const* name, char const* newName)
{
    Texture* t = FindTexture(name);
    if (!t || t->FrameCount != 0)
        return nullptr;
    const String n = Stripped(newName);
    String path;
    // Looked up before anything is released, so a missing file leaves the current texture as it
    // was.
    if (!owner->TextureOnDisk(n, path, t->QualityGroup))
        return nullptr;
    if (n.EqualsNoCase(t->Name))
        return t;
    ReleaseDeviceTexture(t->DeviceId);
    Load(t, path.AsChar());
    if (RenderDevice* device = Device())
        device->CreateTexture(t);
    t->Name = n;
    t->FreeFileData();
    return nullptr;
}

// Searching the list first means that a pointer the cache does not hold is ignored without being
// dereferenced.
void TextureAtlasCache::ReleaseTexture(Texture* texture, bool force)
{
    if (!texture)
        return;
    const int i = textures.Find(texture);
    if (i < 0)
        return;
    --texture->RefCount;
    // A count going from 2 to 1 keeps the texture, from 1 to 0 destroys it. `force` overrides the
    // count and the freeze, but not the resident flag. While frozen the count still drops, so
    // PurgeUnused can collect the texture later.
    if ((freeze && !force) || (texture->Flags & TextureFlagResident) || (texture->RefCount >= 1 && !force))
        return;
    textures.Remove(i);
    Destroy(texture);
}

// Does not look at the freeze mode. The walk runs backwards so that removing an entry does not
// skip one still to be visited.
void TextureAtlasCache::PurgeUnused()
{
    for (int i = textures.Size() - 1; i >= 0; --i)
    {
        Texture* t = textures[i];
        if ((t->Flags & TextureFlagResident) || t->RefCount >= 1)
            continue;
        textures.Remove(i);
        Destroy(t);
    }
}

void TextureAtlasCache::DropReferences()
{
    for (int i = textures.Size() - 1; i >= 0; --i)
    {
        Texture* t = textures[i];
        --t->RefCount;
        if (!freeze && !(t->Flags & TextureFlagResident) && t->RefCount <= 0)
        {
            textures.Remove(i);
            Destroy(t);
        }
    }
    ReleaseAll();
}

// Works in two passes: the first releases the device textures of the chosen records, the second
// reads the files and creates them again. Records stay at the same address, so callers' pointers
// remain good.
int TextureAtlasCache::ReloadTextures()
{
    RenderDevice* device = Device();
    DynamicArray<Texture*> reload;
    for (int i = 0; i < textures.Size(); ++i)
    {
        Texture* t = textures[i];
        // Records with several frames are skipped because the second pass reads just one file per
        // record. Kinds from 10 up, the targets, are taken even without a name.
        if (!(t->Name.Len() > 0 || t->Kind >= 10) || (t->Flags & kNotFromFile) || t->FrameCount > 1)
            continue;
        reload.Add(t);
        ReleaseDeviceTexture(t->DeviceId);
    }
    for (int i = 0; i < reload.Size(); ++i)
    {
        Texture* t = reload[i];
        String path;
        if (owner->TextureOnDisk(t->Name, path, t->QualityGroup))
        {
            // Load overwrites Name with the path, and the next reload needs the key, so it is
            // saved and put back.
            const String name = t->Name;
            Load(t, path.AsChar());
            t->Name = name;
        }
        if (device)
            device->CreateTexture(t);
        // A one-frame record (an atlas, or a lone "_00" frame) keeps its frame
        // table in step: the animation shows it and destroying releases it.
        if (t->FrameCount == 1 || Contains(t->Name, "atlas"))
            t->FrameIds[0] = t->DeviceId;
        t->FreeFileData();
    }
    return 1;
}

void TextureAtlasCache::EnumerateTextures(DynamicArray<String>& out)
{
    for (int i = 0; i < textures.Size(); ++i)
    {
        Texture* t = textures[i];
        if (t->DeviceId <= 0)
            continue;
        out.Add(String::Sprintf("%d).%s - %dx%d (%d / refCount: %d)", i, t->Name.Len() ? t->Name.AsChar() : "",
                                t->Width, t->Height, t->FileDataSize, t->RefCount));
    }
}

// File cache records are unknown to the map and the list, so they are deleted directly and not
// through Destroy.
void TextureAtlasCache::ReleaseAll()
{
    for (int i = 0; i < fileCache.Size(); ++i)
    {
        Texture* t = fileCache[i];
        ReleaseDeviceTexture(t->DeviceId);
        t->FreeFileData();
        delete t;
    }
    fileCache.Clear(0);
}

void TextureAtlasCache::SetCacheMode(bool on)
{
    cacheMode = on;
    const int mode = owner ? owner->GetCacheTestingMode() : 0;
    // Only switching off in testing mode 1 or 3 refreshes the device statistics and empties the
    // report.
    if (!on && (mode == 1 || mode == 3))
    {
        if (RenderDevice* device = Device())
            device->UpdateStats();
        report.Clear(0);
    }
}

void TextureAtlasCache::TickAnimations(float clock)
{
    for (int i = 0; i < animated.Size(); ++i)
    {
        Texture* t = animated[i];
        if (t->AnimMode != 1 || t->FrameCount <= 0)
            continue;
        // With 10 frames a second, clock 3.75 and 8 frames: 37.5 is cut to 37, and 37 mod 8 shows
        // frame 5. A negative clock leaves a negative remainder, which the next step lifts by
        // FrameCount (-3 becomes 5); NaN shows frame 0.
        double frame = std::fmod(std::trunc(static_cast<double>(t->AnimFps) * clock), t->FrameCount);
        if (!(frame >= 0))
            frame = frame < 0 ? frame + t->FrameCount : 0;
        t->DeviceId = t->FrameIds[static_cast<int>(frame) % t->FrameCount];
    }
}

// Only the first call counts a reference. The resident flag keeps the texture through
// ReleaseTexture and PurgeUnused whatever its count.
Texture* TextureAtlasCache::CreateWarpTexture()
{
    if (Texture** found = map.Find(String("warp")); found && *found)
        return *found;
    Texture* t = new Texture(TextureKind2D, 0);
    t->Name = "warp";
    t->Width = 16;
    t->Height = 16;
    t->Flags = TextureFlagResident | TextureFlagRaw32;
    t->FileData = new uint8_t[1024];
    t->FileDataSize = 1024;
    for (int p = 0; p < 256; ++p)
    {
        const float r = static_cast<float>(GRand()) / 32767.0f;
        const float g = static_cast<float>(GRand()) / 32767.0f;
        const uint32_t red = static_cast<uint32_t>(r * 255.0f);
        const uint32_t green = static_cast<uint32_t>(g * 255.0f);
        // Red 255 and green 127 give 0x00FF7FFF, with blue fixed at 255.
        const uint32_t pixel = (red << 16) | (green << 8) | 0xFFu; // alpha 0
        std::memcpy(t->FileData + 4 * p, &pixel, 4);
    }
    if (RenderDevice* device = Device())
        device->CreateTexture(t);
    t->FreeFileData();
    ++t->RefCount;
    Enter(t, String("warp"));
    return t;
}

// Returns a filed record with one reference, or null if nothing was loaded. The device writes each
// new id to DeviceId, so the frames are created one after another through the same record and each
// id is copied to FrameIds before the next overwrites it.
Texture* TextureAtlasCache::LoadMultiFrame(String const& n, uint32_t flags, int qualityGroup)
{
    RenderDevice* device = Device();
    if (Contains(n, "atlas"))
    {
        String path;
        if (!owner->TextureOnDisk(n, path, qualityGroup))
            return nullptr;
        Texture* t = new Texture();
        if (!Load(t, path.AsChar()))
        {
            delete t;
            return nullptr;
        }
        if (device)
            device->CreateTexture(t);
        t->Name = n;
        t->FrameIds[0] = t->DeviceId;
        t->FrameCount = 1;
        t->Flags = flags;
        t->QualityGroup = qualityGroup;
        t->FreeFileData();
        ++t->RefCount;
        Enter(t, n);
        return t;
    }
    const String base = n.Len() >= 3 ? n.SubStr(n.Len() - 3, 0) : String("");
    Texture* t = nullptr;
    int loaded = 0;
    for (int k = 0; k < Texture::MaxFrames; ++k)
    {
        String path;
        // The first missing number ends the search, so frames must be numbered without gaps: with
        // _00, _01 and _03 on disk, two are loaded.
        if (!owner->TextureOnDisk(base + String::Sprintf("_%02d", k), path, qualityGroup))
            break;
        if (!t)
            t = new Texture();
        if (!Load(t, path.AsChar()))
            break;
        if (device)
            device->CreateTexture(t);
        t->FrameIds[k] = t->DeviceId;
        t->FreeFileData();
        ++loaded;
    }
    if (loaded == 0)
    {
        delete t;
        return nullptr;
    }
    t->Name = n;
    // TextureFlagMultiFrame together with TextureFlagOption8; the caller's flags are not kept.
    t->Flags = 0x2008;
    t->DeviceId = t->FrameIds[0];
    t->FrameCount = loaded;
    t->QualityGroup = qualityGroup;
    if (char const* fps = std::strstr(n.AsChar(), "fps"))
    {
        const long rate = std::strtol(fps + 3, nullptr, 10);
        // "fire_fps12_00" animates at 12. The digit test turns away signs and spaces that strtol
        // would accept, as in "fps-5". Without a usable rate the record stays on its first frame.
        if (fps[3] >= '0' && fps[3] <= '9' && rate != 0)
        {
            t->AnimMode = 1;
            t->AnimFps = static_cast<float>(rate);
            animated.Add(t);
        }
    }
    Enter(t, n);
    ++t->RefCount;
    return t;
}

Texture* TextureAtlasCache::FindInFileCache(String const& n)
{
    for (int i = 0; i < fileCache.Size(); ++i)
        if (fileCache[i]->Name == n)
            return fileCache[i];
    return nullptr;
}

// The record is never passed to the device; it exists to hold the bytes that CreateTexture copies,
// and keeps them until ReleaseAll or RollBack.
Texture* TextureAtlasCache::LoadIntoFileCache(String const& n, uint32_t flags, int qualityGroup)
{
    String path;
    if (!owner->TextureOnDisk(n, path, qualityGroup))
        return nullptr;
    Texture* t = new Texture(TextureKindRenderTarget, flags);
    if (!Load(t, path.AsChar()))
    {
        delete t;
        return nullptr;
    }
    t->Name = n;
    fileCache.Add(t);
    return t;
}

void TextureAtlasCache::CheckTexture(Texture* texture, float size)
{
    RenderDevice* device = Device();
    if (!texture || !owner)
        return;
    char const* name = texture->Name.Len() ? texture->Name.AsChar() : "";
    const int mipMode = owner->GetMipMapTestingMode();
    // Mode 1 only adds a report line, mode 3 adds the line and shows the box, and other non-zero
    // modes only show the box.
    if (mipMode != 0 && device && !device->CheckTextureMipmaps(texture, false))
    {
        const String text = String::Sprintf("Texture %s has no mipmaps", name);
        if (mipMode != 1)
            ShowMessageBox(text.AsChar(), "Missing mipmaps!", MessageBoxOk);
        // The report is emptied only when the cache mode is switched off;
        // without that a long session would grow it by a line for every
        // texture loaded. Past its limit further lines are left out.
        if ((mipMode == 3 || mipMode == 1) && report.Size() < MaxReportLines)
            report.Add(String::Sprintf("%s, size = %.1f", name, static_cast<double>(size)));
    }
    const int cacheModeTest = owner->GetCacheTestingMode();
    if (cacheModeTest != 0 && cacheModeTest != 1 && !cacheMode)
    {
        const String text = String::Sprintf("Texture %s was not found in cache", name);
        ShowMessageBox(text.AsChar(), "Texture not in cache!", MessageBoxOk);
    }
}

// Copies pointers and counts, not the records themselves. `references` runs parallel to
// `textures`, index by index.
TextureAtlasCache::Checkpoint TextureAtlasCache::MakeCheckpoint() const
{
    Checkpoint mark;
    mark.textures = textures;
    for (int i = 0; i < textures.Size(); ++i)
        mark.references.Add(textures[i]->RefCount);
    mark.map = map;
    mark.animated = animated;
    mark.fileCacheCount = fileCache.Size();
    mark.reportCount = report.Size();
    mark.memoryCounter = memoryCounter;
    return mark;
}

void TextureAtlasCache::RollBack(Checkpoint const& mark)
{
    std::unordered_set<Texture const*> kept;
    for (int i = 0; i < mark.textures.Size(); ++i)
        kept.insert(mark.textures[i]);
    // Must run while `textures` is still the current list, as the saved one does not name the
    // newer records. Destroy also edits the map and the animated list, which is harmless because
    // both are replaced below.
    for (int i = textures.Size() - 1; i >= 0; --i)
        if (!kept.count(textures[i]))
            Destroy(textures[i]);
    textures = mark.textures;
    for (int i = 0; i < textures.Size(); ++i)
        textures[i]->RefCount = mark.references[i];
    // Also gives a name back to its earlier record if a newer one had taken it over.
    map = mark.map;
    animated = mark.animated;
    for (int i = fileCache.Size() - 1; i >= mark.fileCacheCount; --i)
    {
        Texture* t = fileCache[i];
        ReleaseDeviceTexture(t->DeviceId);
        t->FreeFileData();
        delete t;
        fileCache.Remove(i);
    }
    while (report.Size() > mark.reportCount)
        report.RemoveLast();
    memoryCounter = mark.memoryCounter;
}

// Ignores counts, the freeze and the resident flag. The destructor calls it again, and after an
// earlier call it finds both lists empty.
void TextureAtlasCache::DestroyAll()
{
    for (int i = textures.Size() - 1; i >= 0; --i)
        Destroy(textures[i]);
    textures.Clear(0);
    ReleaseAll();
}
