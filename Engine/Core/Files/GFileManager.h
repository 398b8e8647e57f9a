#pragma once

// The virtual file system: the folders of the disk and the entries of mounted
// packs under one path space.
//
// Pack classes: every mountable pack derives from GPack (Core/Files/GPack.h)
// and overrides its two virtual operations, OpenPack (read the index, create
// one FIdx per entry with pack = this, index, size, stored size and offset
// filled in, and hand each to GetOwner()->RegisterFile under the entry's
// lower-cased name) and GetFile (return a new GMemFile with the entry's
// content, using FIdx::offset / index / size as the pack wrote them). A pack
// is mounted with GFileManager::RegisterPack, which sets the owner first and
// deletes the pack when OpenPack fails. GZipPack mounts zip archives this way.
//
// Paths: the manager puts paths in slash form and lower-cases them before
// pack lookups; a file on disk always wins over a pack entry of the same path
// (disk paths resolve without regard to case); among packs the one registered
// last for a path wins. Paths are at most 259 characters, entry names at most
// 255.

#include <cstdint>
#include <cstdio>

#include "Core/Containers/DynamicArray.h"

class GFile;
class GMemFile;
class GPack;
class String;
struct GFileIndex;
struct GFileSearch;

// One pack entry in the file index; created by the pack that reads it, owned
// by the manager in which it is registered (freed with delete).
struct FIdx
{
    GPack* pack = nullptr;
    char name[256] = {};         // as stored in the pack; folders end with '/'
    std::int32_t index = 0;      // position in its pack's index
    std::uint32_t size = 0;      // content size
    std::uint32_t storedSize = 0; // bytes occupied in the pack
    std::uint32_t offset = 0;    // position of the bytes (zip: of its directory record)
    std::int32_t found = 0;      // search generation that last reported or shadowed it
    FIdx* next = nullptr;        // folder list links
    FIdx* prev = nullptr;
};

// Puts the path in slash form, in place: backslashes become slashes and a
// separator followed by a slash absorbs it (pairs only).
char* SlashPath(char* path);
// ASCII letters to lower case, in place.
char* LowerPath(char* path);
// Removes "x/../" steps, in place (a/b/../c -> a/c; ../../a is kept).
char* ResolveUpLevels(char* path);
// Lower case, slash form, up-level resolution.
String NormalizePath(char const* path);

class GFileManager
{
public:
    GFileManager();
    ~GFileManager();
    GFileManager(GFileManager const&) = delete;
    GFileManager& operator=(GFileManager const&) = delete;

    // Opening. CreateFileReader tries the disk first, then the pack entries;
    // CreateFileWriter with "wz" / "wp" gives a memory file that goes into the
    // zip archive / pack being written when it is closed (a plain "wb" disk
    // file when none is being written).
    GFile* CreateFileReader(char const* name, char const* mode);
    GFile* CreateFileWriter(char const* name, char const* mode);
    GFile* Add(GFile* file);
    void DetachFile(GFile* file);
    // Closes and deletes the file; false when closing reported a failure
    // (a write that did not reach its file).
    bool Close(GFile* file);

    // Queries.
    bool FileExist(char const* name);
    std::uint32_t FileSize(char const* name);
    String FileTime(char const* name);
    GPack* FindPackByPath(char const* path);
    bool TestDirectory(char const* path);
    bool CreateDirectoryA(char const* path);

    // Packs.
    GPack* RegisterPack(GPack* pack, char const* packFile, char const* folder, bool showError);
    void RegisterFile(char const* name, FIdx* entry);
    void UnregisterPack(GPack* pack);
    std::int32_t GetPackCount() const { return m_packs.count; }
    GPack* GetPack(int i) const { return m_packs.data[i]; }

    // Enumeration: names (not paths) of files (flag 2) and folders (flag 4)
    // matching the mask, from disk and packs, each once.
    void FindFiles(char const* mask, DynamicArray<String>& list, std::uint32_t flags);
    static void ClearFiles(DynamicArray<String>& list);
    std::intptr_t FF_Open(char const* mask);
    int FF_Next(std::intptr_t handle);
    char const* FF_GetName(std::intptr_t handle);
    bool FF_IsDirectory(std::intptr_t handle);
    void FF_MarkPackedFileAsFound(std::intptr_t handle, char const* name);
    void FF_Close(std::intptr_t handle);

    // Disk maintenance.
    void RemoveFilesInDirectory(char const* folder);
    bool Copy(char const* source, char const* destination);

    // Writers. A pack or archive is written beside its target and moved in
    // place when it is closed complete.
    bool CreatePAK(char const* packFile);
    bool ClosePAK();
    bool CreateZIP(char const* zipFile);
    bool CloseZIP();
    std::FILE* GetPAKFile() const { return m_pakFile; }
    void* GetZIPFile() const { return m_zipFile; }

    // Hands the content of a closed "wz" or "wp" memory file to the archive
    // or pack being written; false when none is open or the content does not
    // fit its limits.
    bool DeliverMemFile(char const* mode, char const* name, void const* data, std::int32_t size);

    // Every entry in registration order (for tools and tests).
    void ListEntries(DynamicArray<FIdx*>& out) const;
    FIdx* FindEntry(char const* path) const;

    // Reports a refused file as a refusal (Core/System/Refusals.h); when
    // quiet, the line goes to the engine log only.
    static void LogFileError(char const* format, ...) __attribute__((format(printf, 1, 2)));
    static void SetQuiet(bool quiet);

private:
    bool DeliverPackFile(char const* name, void const* data, std::int32_t size);
    void RemoveEntriesOf(GPack* pack);
    // Moves every open search standing on the entry to the one given (the
    // entry is about to be deleted).
    void MoveSearchesOff(FIdx* entry, FIdx* to);
    GFileSearch* Search(std::intptr_t handle) const;

    DynamicArray<GPack*> m_packs;
    DynamicArray<GFile*> m_openFiles;
    // The open enumerations: a handle is good while it is listed here, and a
    // pack registered or released meanwhile moves them off the entries it
    // deletes.
    DynamicArray<GFileSearch*> m_searches;
    void* m_zipFile;
    std::FILE* m_pakFile;
    std::int32_t m_searchGeneration;
    GFileIndex* m_index;
    // Pack writer target while a pack is written file by file.
    char m_pakTarget[260];
    char m_pakTemp[280];
};

extern GFileManager GFileMan;      // game data
extern GFileManager GFileManAudio; // sounds, music, voice-overs
