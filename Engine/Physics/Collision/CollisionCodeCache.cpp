/*
 * Stores collision trees on disk so that a mesh met before need not have its tree built again.
 * Encode and Decode turn a tree into file bytes and back, while Write and Read move those bytes to
 * and from a file. A failed read or size check counts as a miss, and the caller then builds the
 * tree anew. CheckFreshness belongs before Read, since it drops trees older than their map.
 */
#include "Physics/Collision/CollisionCodeCache.h"

#include "Core/Files/GFile.h"
#include "Core/Files/GFileManager.h"
#include "Core/Text/String.h"
#include "Platform/Files/PlatformFiles.h"

#include <cstring>

namespace CollisionCodeCache
{
namespace
{
std::string& FolderSetting()
{
    static std::string folder = kFolder;
    return folder;
}
} // namespace

const std::string& Folder() { return FolderSetting(); }
void SetFolder(const std::string& folder) { FolderSetting() = folder; }

std::string PathFor(const std::string& package, const std::string& name, int vertexCount)
{
    std::string p = Folder() + "/";
    if (!package.empty())
        p += package + "/";
    return p + name + std::to_string(vertexCount) + ".mopp";
}

std::vector<uint8_t> Encode(const kit::MeshCode* code)
{
    std::vector<uint8_t> blob = kit::SaveMeshCode(code);
    float frame[4];
    kit::GetMeshCodeFrame(code, frame);
    std::vector<uint8_t> out(20 + blob.size());
    std::memcpy(out.data(), frame, 16);
    const uint32_t n = uint32_t(blob.size());
    // The count goes out least significant byte first: 300 is stored as 44, 1, 0, 0.
    for (int i = 0; i < 4; ++i)
        out[16 + size_t(i)] = uint8_t(n >> (8 * i));
    if (!blob.empty())
        std::memcpy(out.data() + 20, blob.data(), blob.size());
    return out;
}

kit::MeshCode* Decode(const uint8_t* data, size_t size, const kit::MeshArrays& mesh)
{
    if (!data || size < 20)
        return nullptr;
    const uint32_t n = uint32_t(data[16]) | uint32_t(data[17]) << 8 | uint32_t(data[18]) << 16 |
                       uint32_t(data[19]) << 24;
    // The count must match the rest of the file exactly; the size check above keeps this
    // subtraction from wrapping.
    if (size - 20 != n)
        return nullptr;
    return kit::LoadMeshCode(data + 20, n, mesh);
}

kit::MeshCode* Read(const std::string& path, const kit::MeshArrays& mesh)
{
    GFile* f = GFileMan.CreateFileReader(path.c_str(), "rb");
    if (!f)
        return nullptr;
    const int32_t size = f->GetSize();
    std::vector<uint8_t> bytes(size_t(size > 0 ? size : 0));
    const bool ok = size > 0 && f->Read(bytes.data(), size) == size;
    GFileMan.Close(f);
    return ok ? Decode(bytes.data(), bytes.size(), mesh) : nullptr;
}

bool Write(const std::string& path, const kit::MeshCode* code)
{
    if (!code)
        return false;
    const std::vector<uint8_t> bytes = Encode(code);
    return PlatformWriteFileAtomically(path.c_str(), bytes.data(), bytes.size());
}

void CheckFreshness(const std::string& package)
{
    if (package.empty())
        return;
    const std::string folder = Folder() + "/" + package;
    const String mapTime = GFileMan.FileTime(("../Data/Maps/" + package).c_str());
    PlatformCreateDirectories(folder.c_str());
    if (mapTime.Len() == 0)
        return;
    const String folderTime = GFileMan.FileTime(folder.c_str());
    // The times are compared as text, so a later time has to sort after an earlier one as a
    // string.
    if (folderTime.Len() > 0 && std::strcmp(mapTime.AsChar(), folderTime.AsChar()) > 0)
        GFileMan.RemoveFilesInDirectory(folder.c_str());
}
} // namespace CollisionCodeCache
