/*
 * Keeps the raw bytes of a texture file in memory and can drop, copy or reload them. DataEvent
 * starts a reload or a release; a reload resolves the texture's name to a path and goes through
 * LoadFile. FileData is owned by the texture, and FreeFileData resets pointer and size together.
 */
#include "Render/Materials/Texture.h"

#include <cstring>

#include "System/VyxSystem.h"
#include "Core/Files/GFile.h"
#include "Core/Files/GFileManager.h"
#include "Render/Device/GraphicsDevice.h"
#include "Render/Materials/MaterialSystem.h"

Texture::~Texture()
{
    FreeFileData();
}

void Texture::DataEvent(int event)
{
    if (event == TextureEventReloadData)
        ReloadFileData();
    else if (event == TextureEventFreeData)
        FreeFileData();
}

bool Texture::LoadFile(char const* path)
{
    GFile* file = GFileMan.CreateFileReader(path, "rb");
    if (!file)
        return false;
    // Reached only once the file is open, so a missing file leaves the old name and bytes in
    // place.
    Name = path;
    FreeFileData();
    const int32_t size = file->GetSize();
    if (size > 0)
    {
        FileData = new uint8_t[static_cast<size_t>(size)];
        const int got = file->Read(FileData, size);
        // A short read keeps just the bytes received.
        FileDataSize = got > 0 ? got : 0;
        if (FileDataSize == 0)
            FreeFileData();
    }
    GFileMan.Close(file);
    return true;
}

void Texture::FreeFileData()
{
    delete[] FileData;
    FileData = nullptr;
    FileDataSize = 0;
}

bool Texture::CopyFileData(Texture const* from)
{
    FreeFileData();
    if (!from || !from->FileData || from->FileDataSize <= 0)
        return false;
    FileData = new uint8_t[static_cast<size_t>(from->FileDataSize)];
    std::memcpy(FileData, from->FileData, static_cast<size_t>(from->FileDataSize));
    FileDataSize = from->FileDataSize;
    Name = from->Name;
    return true;
}

bool Texture::ReloadFileData()
{
    MaterialSystem* materials = GEngine && GEngine->graphics ? GEngine->graphics->materials : nullptr;
    if (!materials)
        return false;
    String path;
    if (!materials->TextureOnDisk(Name, path, QualityGroup))
        return false;
    // LoadFile overwrites Name with the path, but the next reload needs the original name for its
    // lookup.
    const String name = Name;
    const bool loaded = LoadFile(path.AsChar());
    Name = name;
    return loaded;
}
