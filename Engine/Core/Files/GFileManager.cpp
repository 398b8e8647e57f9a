/*
 * Finds files by path on disk and in registered packs, with the disk taking precedence, and keeps
 * a list of the files it has handed out. Packs add entries to an index that maps a lower-case full
 * path to its entry and chains the entries of one folder in a list. Lookups use the map,
 * enumerations walk the folder list, and registering or removing an entry has to keep the map, the
 * list ends and the running searches in step. Files written for a zip archive or pack live in
 * memory and are delivered here when they close.
 */
#include "Core/Files/GFileManager.h"

#include "Core/Containers/HashMap.h"
#include "Core/Files/FileMask.h"
#include "Core/Files/GFile.h"
#include "Core/Files/GPack.h"
#include "Core/Files/ZipWriter.h"
#include "Core/System/LogBuffer.h"
#include "Core/System/Refusals.h"
#include "Core/Text/String.h"
#include "Platform/Files/PlatformFiles.h"
#include "Platform/Window/MessageBox.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <string>
#include <vector>

// The index of pack entries: full path -> entry, folder -> first and last
// entry of the list of the entries that lie directly in it. A removed pair
// keeps its key in the map's free slots; its value is set to null first, so
// that a walk over the pairs sees only live entries.
struct GFileIndex
{
    // This map owns the entries. The two maps below only point at them, and a folder is present in
    // both or in neither.
    HashMapPtr<String, FIdx*, 65536> files;
    HashMapPtr<String, FIdx*, 8192> heads;
    HashMapPtr<String, FIdx*, 8192> tails;
};

// One running enumeration (FF_Open .. FF_Close).
struct GFileSearch
{
    // Slashes unified and lower-cased, so that it compares with the keys of the index.
    String pattern;
    // Null when the disk had no match or has been used up; the search then runs over pack entries.
    PlatformFind* disk = nullptr;
    PlatformFindData current{};
    FIdx* entry = nullptr; // the pack entry last reported (null: none yet)
    bool diskDone = false;
    std::int32_t generation = 0; // marks the entries this search reported or shadowed
};

namespace {

bool gQuiet = false;
// The next FF_GetName call on whichever search overwrites it, so callers copy the name if they
// keep it.
char gSearchName[260]; // FF_GetName's text, shared by all searches

// Copies text into a 260-byte working buffer; false when it does not fit.
bool CopyPath(char (&dest)[260], char const* text)
{
    std::size_t len = std::strlen(text);
    if (len >= sizeof(dest))
        return false;
    std::memcpy(dest, text, len + 1);
    return true;
}

// Builds the key under which an entry is indexed: name "Maps/A.TXT" in a pack at "data/" becomes
// "data/maps/a.txt". An entry without a pack is keyed by its name alone.
String EntryKey(FIdx const* e, char const* name)
{
    String key(e->pack ? e->pack->GetPath() : "");
    key += name;
    key.ToLower();
    return key;
}

// The folder a key lies in: the parent folder for a folder entry.
String FolderOf(String const& key)
{
    // The result is a key of heads and tails, and FF_Next looks folders up with GetPath of its
    // pattern, so the two must agree on the form of a folder.
    String folder = String::GetPath(key);
    if (key.Len() > 0 && key.AsChar()[key.Len() - 1] == '/')
        folder = String::GetPath(folder);
    return folder;
}

} // namespace

GFileManager GFileMan;
GFileManager GFileManAudio;

// ---------------------------------------------------------------- paths

char* SlashPath(char* path)
{
    if (!path)
        return path;
    // Works in place because the output never gets longer than the input. A '/' straight after a
    // separator is dropped, so "a//b" becomes "a/b".
    char* out = path;
    for (char* in = path; *in; ++in) {
        if (*in == '\\' || *in == '/') {
            *out++ = '/';
            if (in[1] == '/')
                ++in;
        } else {
            *out++ = *in;
        }
    }
    *out = 0;
    return path;
}

char* LowerPath(char* path)
{
    if (!path)
        return path;
    // Changes A to Z only, independent of the locale; bytes above 127 stay as they are.
    for (char* p = path; *p; ++p)
        if (*p >= 'A' && *p <= 'Z')
            *p = char(*p - 'A' + 'a');
    return path;
}

char* ResolveUpLevels(char* path)
{
    if (!path)
        return path;
    // Each round removes one "/../" with the component before it: "a/b/../c" becomes "a/c". Every
    // round shortens the text, so the loop ends. A path that would climb above its first
    // component, such as "a/../b", is left unchanged.
    for (;;) {
        char* up = std::strstr(path, "/../");
        if (!up || up == path)
            return path;
        char* slash = nullptr;
        for (char* p = up - 1; p >= path + 1; --p) {
            if (*p == '/') {
                slash = p;
                break;
            }
        }
        if (!slash)
            return path;
        char* rest = up + 3; // the last slash of "/../"
        // The two ranges overlap, which rules out memcpy.
        std::memmove(slash, rest, std::strlen(rest) + 1);
    }
}

String NormalizePath(char const* path)
{
    if (!path)
        return String("");
    // The working copy has the length of the text, so the 260-byte limit of the other lookups does
    // not apply. Slashes are unified before the up-levels are resolved, since that step looks for
    // '/' alone.
    std::vector<char> work(path, path + std::strlen(path) + 1);
    LowerPath(work.data());
    SlashPath(work.data());
    ResolveUpLevels(work.data());
    return String(work.data());
}

// ---------------------------------------------------------------- life

GFileManager::GFileManager()
    : m_zipFile(nullptr), m_pakFile(nullptr), m_searchGeneration(0), m_index(nullptr)
{
    m_pakTarget[0] = 0;
    m_pakTemp[0] = 0;
}

GFileManager::~GFileManager()
{
    for (int i = 0; i < m_searches.Size(); ++i) {
        PlatformFindClose(m_searches[i]->disk);
        delete m_searches[i];
    }
    // Files go while the packs and archive writers still exist, because deleting a "wz" or "wp"
    // file delivers its content. Detaching first shrinks the list, which is what ends the loop.
    while (m_openFiles.count > 0) {
        GFile* f = m_openFiles.data[m_openFiles.count - 1];
        DetachFile(f);
        delete f;
    }
    if (m_pakFile) {
        // An unfinished pack never replaces its target.
        std::fclose(m_pakFile);
        m_pakFile = nullptr;
        PlatformDeleteFile(m_pakTemp);
    }
    delete static_cast<ZipWriter*>(m_zipFile);
    m_zipFile = nullptr;
    for (int i = 0; i < m_packs.Size(); ++i)
        delete m_packs[i];
    m_packs.Clear(0);
    if (m_index) {
        // Removed pairs hold null, and deleting null does nothing.
        for (int i = 0; i < m_index->files.pairs.Size(); ++i)
            delete m_index->files.pairs[i].value;
        delete m_index;
        m_index = nullptr;
    }
}

// ---------------------------------------------------------------- log

void GFileManager::SetQuiet(bool quiet)
{
    gQuiet = quiet;
}

void GFileManager::LogFileError(char const* format, ...)
{
    char line[1024];
    va_list args;
    va_start(args, format);
    // Longer messages are cut to 1023 characters. The finished line is then passed on through
    // "%s", so that a percent sign in a file name is not read as a format.
    std::vsnprintf(line, sizeof(line), format, args);
    va_end(args);
    if (gQuiet)
        GLog.Print("%s", line);
    else
        ReportRefusal("%s", line);
}

// ---------------------------------------------------------------- open files

GFile* GFileManager::Add(GFile* file)
{
    if (!file)
        return nullptr;
    // The owner pointer and the place in the list go together: the file's destructor uses the
    // pointer to take itself off the list.
    file->SetOwner(this);
    m_openFiles.Add(file);
    return file;
}

void GFileManager::DetachFile(GFile* file)
{
    if (!file)
        return;
    // A file that is not listed here keeps its owner, so another manager's file is not disturbed.
    int i = m_openFiles.Find(file);
    if (i < 0)
        return;
    file->SetOwner(nullptr);
    m_openFiles.FastRemove(i);
}

bool GFileManager::Close(GFile* file)
{
    if (!file)
        return true;
    // The file is deleted even when closing fails. The returned flag is then the only sign to the
    // caller that its output is incomplete.
    DetachFile(file);
    bool ok = file->Close();
    delete file;
    return ok;
}

GFile* GFileManager::CreateFileReader(char const* name, char const* mode)
{
    char path[260];
    if (!name || !*name || !mode || !CopyPath(path, name))
        return nullptr;
    SlashPath(path);
    LowerPath(path);
    auto* disk = new GFile;
    // The disk is tried first, so a loose file hides a pack entry of the same path.
    if (disk->Open(path, mode))
        return Add(disk);
    delete disk;
    if (!m_index)
        return nullptr;
    // Index keys contain no up-levels that can be resolved here, while the disk was given the path
    // with them.
    ResolveUpLevels(path);
    FIdx** hit = m_index->files.Find(String(path));
    if (!hit || !*hit)
        return nullptr;
    GFile* file = (*hit)->pack->GetFile(*hit);
    return file ? Add(file) : nullptr;
}

GFile* GFileManager::CreateFileWriter(char const* name, char const* mode)
{
    char path[260];
    if (!name || !*name || !mode || !CopyPath(path, name))
        return nullptr;
    // The content of "wz" and "wp" files always goes to GFileMan's writers.
    bool zip = std::strstr(mode, "wz") != nullptr;
    bool pak = std::strstr(mode, "wp") != nullptr;
    // With no archive being written, the file becomes an ordinary one on disk under the same name.
    if ((zip && !GFileMan.m_zipFile) || (pak && !GFileMan.m_pakFile)) {
        mode = "wb";
        zip = pak = false;
    }
    SlashPath(path);
    if (zip || pak) {
        auto* mem = new GMemFile;
        // The block is not owned, so it cannot grow: content beyond PackSharedBufferSize makes the
        // write fail, and Close then reports that instead of delivering. The initial size of 0
        // discards what the buffer held before.
        mem->OpenBlock(PackPlainBuffer(), 0, PackSharedBufferSize, false);
        mem->SetMode(zip ? "wz" : "wp");
        mem->SetFileName(path);
        return Add(mem);
    }
    auto* disk = new GFile;
    if (!disk->Open(path, mode)) {
        delete disk;
        return nullptr;
    }
    return Add(disk);
}

bool GFileManager::DeliverMemFile(char const* mode, char const* name, void const* data, std::int32_t size)
{
    if (!mode || mode[0] != 'w' || !name || size < 0)
        return false;
    // Called from GMemFile::Close with the mode of the file. The second letter picks the
    // destination, 'p' for the pack and 'z' for the zip archive.
    if (mode[1] == 'p')
        return DeliverPackFile(name, data, size);
    if (mode[1] != 'z')
        return false;
    // Reached when a "wz" file is closed after CloseZIP, so such files must be closed before their
    // archive.
    if (!m_zipFile) {
        LogFileError("ERROR: %s was not stored: no zip archive is being written\n", name);
        return false;
    }
    if (!static_cast<ZipWriter*>(m_zipFile)->AddEntry(name, data, size)) {
        LogFileError("ERROR: %s was not stored in the zip archive\n", name);
        return false;
    }
    return true;
}

// ---------------------------------------------------------------- queries

FIdx* GFileManager::FindEntry(char const* path) const
{
    if (!m_index || !path)
        return nullptr;
    String key = NormalizePath(path);
    FIdx** hit = m_index->files.Find(key);
    return hit ? *hit : nullptr;
}

bool GFileManager::FileExist(char const* name)
{
    char path[260];
    if (!name || !*name || !CopyPath(path, name))
        return false;
    SlashPath(path);
    LowerPath(path);
    // Follows the order of CreateFileReader: a file counts as existing on disk when it can be
    // opened for reading, otherwise the index decides.
    if (std::FILE* f = PlatformOpenFile(path, "rb")) {
        std::fclose(f);
        return true;
    }
    if (!m_index)
        return false;
    ResolveUpLevels(path);
    FIdx** hit = m_index->files.Find(String(path));
    return hit && *hit;
}

std::uint32_t GFileManager::FileSize(char const* name)
{
    char path[260];
    if (!name || !*name || !CopyPath(path, name))
        return 0;
    SlashPath(path);
    LowerPath(path);
    std::uint64_t size = 0;
    // Sizes are cut to 32 bits. A result of 0 means either an empty file or none at all.
    if (PlatformFileStat(path, &size, nullptr))
        return std::uint32_t(size);
    if (!m_index)
        return 0;
    FIdx** hit = m_index->files.Find(String(path));
    return hit && *hit ? (*hit)->size : 0;
}

String GFileManager::FileTime(char const* name)
{
    std::time_t modified = 0;
    if (!name || !PlatformFileStat(name, nullptr, &modified))
        return String("");
    std::tm local{};
    localtime_r(&modified, &local);
    // Year first and zero-padded fields make the texts sort by time. tm_year counts from 1900 and
    // tm_mon from 0, hence the additions.
    return String::Sprintf("%04d%02d%02d%02d%02d%02d", local.tm_year + 1900, local.tm_mon + 1, local.tm_mday,
                           local.tm_hour, local.tm_min, local.tm_sec);
}

GPack* GFileManager::FindPackByPath(char const* path)
{
    char work[260];
    if (!path || !CopyPath(work, path))
        return nullptr;
    SlashPath(work);
    LowerPath(work);
    // The pack's path may occur anywhere in the text, not just at its start, and the first
    // registered pack that fits wins.
    for (int i = 0; i < m_packs.Size(); ++i)
        if (std::strstr(work, m_packs[i]->GetPath()))
            return m_packs[i];
    return nullptr;
}

bool GFileManager::TestDirectory(char const* path)
{
    return path && PlatformIsDirectory(path);
}

bool GFileManager::CreateDirectoryA(char const* path)
{
    return path && PlatformCreateDirectory(path);
}

// ---------------------------------------------------------------- packs

GPack* GFileManager::RegisterPack(GPack* pack, char const* packFile, char const* folder, bool showError)
{
    // Takes over the pack: on success it stays in m_packs, on failure it is deleted, so the caller
    // may only use the returned pointer.
    if (!pack)
        return nullptr;
    if (!folder)
        folder = "";
    char work[260];
    bool fits = CopyPath(work, folder);
    if (fits) {
        SlashPath(work);
        LowerPath(work);
        pack->SetOwner(this);
        if (pack->OpenPack(packFile ? packFile : "", work)) {
            m_packs.Add(pack);
            return pack;
        }
    }
    // Opening may have failed after some entries were registered. They point at the pack and must
    // be gone before it is deleted.
    RemoveEntriesOf(pack);
    std::string asPassed(folder);
    // Drops the last character without looking at it, which suits a folder given with its closing
    // slash, such as "data/".
    if (!asPassed.empty())
        asPassed.pop_back();
    if (!PlatformIsDirectory(asPassed.c_str()) && showError)
        ShowMessageBox("Pack or directory not found:", packFile ? packFile : "", MessageBoxOk | MessageBoxTopmost);
    delete pack;
    return nullptr;
}

void GFileManager::RegisterFile(char const* name, FIdx* entry)
{
    if (!name || !entry)
        return;
    if (!m_index)
        m_index = new GFileIndex;
    String key = EntryKey(entry, name);
    String folder = FolderOf(key);
    if (FIdx** slot = m_index->files.Find(key); slot && *slot) {
        // The later registration of a path takes the earlier one's place.
        FIdx* old = *slot;
        // The new entry takes over the old one's links, so the order within the folder does not
        // change. Where there is no neighbour, the folder's head or tail is redirected instead.
        entry->prev = old->prev;
        entry->next = old->next;
        if (old->prev)
            old->prev->next = entry;
        else if (FIdx** head = m_index->heads.Find(folder))
            *head = entry;
        if (old->next)
            old->next->prev = entry;
        else if (FIdx** tail = m_index->tails.Find(folder))
            *tail = entry;
        *slot = entry;
        // Copying the mark keeps a running search from reporting the same path twice. Searches
        // standing on the old entry are moved before it is deleted.
        entry->found = old->found;
        MoveSearchesOff(old, entry);
        delete old;
        return;
    }
    *m_index->files.Insert(key) = entry;
    // A new path goes to the end of its folder's list, so enumeration follows the order of
    // registration.
    FIdx** tail = m_index->tails.Find(folder);
    entry->next = nullptr;
    if (!tail) {
        entry->prev = nullptr;
        *m_index->heads.Insert(folder) = entry;
        *m_index->tails.Insert(folder) = entry;
    } else {
        entry->prev = *tail;
        (*tail)->next = entry;
        *tail = entry;
    }
}

void GFileManager::RemoveEntriesOf(GPack* pack)
{
    if (!m_index || !pack)
        return;
    // The keys are gathered first, because removing pairs while walking over them would disturb
    // the walk.
    std::vector<String> keys;
    for (int i = 0; i < m_index->files.pairs.Size(); ++i) {
        FIdx* e = m_index->files.pairs[i].value;
        if (e && e->pack == pack)
            keys.push_back(m_index->files.pairs[i].key);
    }
    for (String const& key : keys) {
        FIdx** slot = m_index->files.Find(key);
        if (!slot || !*slot)
            continue;
        FIdx* e = *slot;
        String folder = FolderOf(key);
        // A search standing here goes on from the entry before (or from
        // the folder's new head).
        MoveSearchesOff(e, e->prev);
        if (e->prev)
            e->prev->next = e->next;
        if (e->next)
            e->next->prev = e->prev;
        // Three cases keep the list ends right: the only entry takes its folder out of both maps,
        // the first one passes the head to its successor, the last one passes the tail to its
        // predecessor.
        if (!e->prev && !e->next) {
            m_index->heads.Remove(folder);
            m_index->tails.Remove(folder);
        } else if (!e->prev) {
            if (FIdx** head = m_index->heads.Find(folder))
                *head = e->next;
        } else if (!e->next) {
            if (FIdx** tail = m_index->tails.Find(folder))
                *tail = e->prev;
        }
        delete e;
        *slot = nullptr;
        m_index->files.Remove(key);
    }
}

void GFileManager::UnregisterPack(GPack* pack)
{
    if (!pack)
        return;
    // Entries go first, as they refer to the pack. The pack itself is deleted only if this manager
    // holds it.
    RemoveEntriesOf(pack);
    int i = m_packs.Find(pack);
    if (i < 0)
        return;
    m_packs.Remove(i);
    delete pack;
}

void GFileManager::ListEntries(DynamicArray<FIdx*>& out) const
{
    if (!m_index)
        return;
    // Appends to what the list already contains. The entries still belong to the index and die
    // with their pack's registration.
    for (int i = 0; i < m_index->files.pairs.Size(); ++i)
        if (FIdx* e = m_index->files.pairs[i].value)
            out.Add(e);
}

// ---------------------------------------------------------------- enumeration

void GFileManager::MoveSearchesOff(FIdx* entry, FIdx* to)
{
    // A null target sends the search back to the start of its folder, where the generation marks
    // keep it from repeating entries.
    for (int i = 0; i < m_searches.Size(); ++i)
        if (m_searches[i]->entry == entry)
            m_searches[i]->entry = to;
}

GFileSearch* GFileManager::Search(std::intptr_t handle) const
{
    // A closed or made-up handle finds nothing.
    for (int i = 0; i < m_searches.Size(); ++i)
        if (reinterpret_cast<std::intptr_t>(m_searches[i]) == handle)
            return m_searches[i];
    return nullptr;
}

std::intptr_t GFileManager::FF_Open(char const* mask)
{
    // A fresh number per search makes the marks left on entries by earlier searches meaningless
    // without having to clear them.
    ++m_searchGeneration;
    char pattern[260];
    if (!mask || !CopyPath(pattern, mask))
        return -1;
    SlashPath(pattern);
    LowerPath(pattern);
    auto* s = new GFileSearch;
    s->pattern = String(pattern);
    s->generation = m_searchGeneration;
    m_searches.Add(s);
    auto handle = reinterpret_cast<std::intptr_t>(s);
    // The disk gets the mask as it was passed; the index is searched with the normalized pattern.
    s->disk = PlatformFindFirst(mask, s->current);
    if (s->disk) {
        FF_MarkPackedFileAsFound(handle, s->current.name);
        return handle;
    }
    s->diskDone = true;
    // With nothing on disk, the first pack entry is fetched at once, so a returned handle already
    // stands on a result. Callers therefore read the name before calling FF_Next.
    if (FF_Next(handle) < 1) {
        FF_Close(handle);
        return -1;
    }
    return handle;
}

int GFileManager::FF_Next(std::intptr_t handle)
{
    GFileSearch* s = Search(handle);
    if (!s)
        return -1;
    if (!s->diskDone) {
        if (PlatformFindNext(s->disk, s->current)) {
            FF_MarkPackedFileAsFound(handle, s->current.name);
            return 1;
        }
        s->diskDone = true;
        PlatformFindClose(s->disk);
        s->disk = nullptr;
        // Null makes the pack part begin at the folder's head below.
        s->entry = nullptr;
    }
    if (!m_index)
        return -1;
    FIdx* e = s->entry ? s->entry->next : nullptr;
    if (!s->entry) {
        // Only entries directly in the pattern's folder are walked; subfolders are reported but
        // not entered.
        FIdx** head = m_index->heads.Find(String::GetPath(s->pattern));
        e = head ? *head : nullptr;
    }
    // Stays null when nothing more matches, and FF_GetName then returns null.
    s->entry = nullptr;
    for (; e; e = e->next) {
        // Skips what this search has reported and what a disk file of the same path shadows.
        if (e->found == s->generation)
            continue;
        String candidate = EntryKey(e, e->name);
        if (MatchFileMask(s->pattern.AsChar(), candidate.AsChar())) {
            s->entry = e;
            e->found = s->generation;
            return 1;
        }
    }
    return -1;
}

char const* GFileManager::FF_GetName(std::intptr_t handle)
{
    GFileSearch* s = Search(handle);
    if (!s)
        return nullptr;
    if (!s->diskDone) {
        std::snprintf(gSearchName, sizeof(gSearchName), "%s", s->current.name);
        return gSearchName;
    }
    if (!s->entry)
        return nullptr;
    char const* name = s->entry->name;
    std::size_t len = std::strlen(name);
    // Folder entries end in '/', which is left out of the name: "maps/a/" gives "a". If nothing
    // remains, the name becomes ".", which FindFiles passes over.
    if (len > 0 && name[len - 1] == '/')
        --len;
    std::size_t start = len;
    while (start > 0 && name[start - 1] != '/' && name[start - 1] != '\\')
        --start;
    if (start == len)
        std::snprintf(gSearchName, sizeof(gSearchName), ".");
    else
        std::snprintf(gSearchName, sizeof(gSearchName), "%.*s", int(len - start), name + start);
    return gSearchName;
}

bool GFileManager::FF_IsDirectory(std::intptr_t handle)
{
    GFileSearch* s = Search(handle);
    if (!s)
        return false;
    if (!s->diskDone)
        return s->current.isDirectory;
    if (!s->entry)
        return false;
    std::size_t len = std::strlen(s->entry->name);
    return len > 0 && s->entry->name[len - 1] == '/';
}

void GFileManager::FF_MarkPackedFileAsFound(std::intptr_t handle, char const* name)
{
    GFileSearch* s = Search(handle);
    if (!s || !m_index || !name)
        return;
    char const* pattern = s->pattern.AsChar();
    char const* slash = std::strrchr(pattern, '/');
    if (!slash)
        return;
    String path(std::string(pattern, std::size_t(slash - pattern + 1)).c_str());
    path += name;
    // Folder keys end in '/', so a disk folder needs one to find its counterpart.
    if (s->current.isDirectory && !s->diskDone)
        path += '/';
    path.ToLower();
    if (FIdx** hit = m_index->files.Find(path); hit && *hit)
        (*hit)->found = s->generation;
}

void GFileManager::FF_Close(std::intptr_t handle)
{
    GFileSearch* s = Search(handle);
    if (!s)
        return;
    // Off the list before deletion, so that Search no longer accepts the handle.
    m_searches.Remove(m_searches.Find(s));
    PlatformFindClose(s->disk);
    delete s;
}

void GFileManager::FindFiles(char const* mask, DynamicArray<String>& list, std::uint32_t flags)
{
    std::intptr_t h = FF_Open(mask);
    if (h == -1)
        return;
    do {
        char const* name = FF_GetName(h);
        // The continue goes to the loop's condition, so FF_Next still runs. Every name that starts
        // with ".#" or "CVS" is skipped.
        if (!name || !std::strcmp(name, ".") || !std::strcmp(name, "..") || !std::strncmp(name, ".#", 2) ||
            !std::strncmp(name, "CVS", 3))
            continue;
        bool folder = FF_IsDirectory(h);
        // Bit 2 asks for files and bit 4 for folders, so 6 lists both. Names are added without
        // their folder.
        if ((folder && (flags & 4)) || (!folder && (flags & 2)))
            list.Add(String(name));
    } while (FF_Next(h) >= 1);
    FF_Close(h);
}

void GFileManager::ClearFiles(DynamicArray<String>& list)
{
    list.Clear(0);
}

// ---------------------------------------------------------------- disk maintenance

void GFileManager::RemoveFilesInDirectory(char const* folder)
{
    if (!folder)
        return;
    std::string trimmed(folder);
    if (!trimmed.empty() && (trimmed.back() == '/' || trimmed.back() == '\\'))
        trimmed.pop_back();
    DynamicArray<String> names;
    // The names are collected in full before the first deletion, so the enumeration does not run
    // over a changing folder. Flag 2 leaves subfolders alone.
    FindFiles((trimmed + "\\*").c_str(), names, 2);
    for (int i = 0; i < names.Size(); ++i)
        PlatformDeleteFile((std::string(folder) + "\\" + names[i].AsChar()).c_str());
}

bool GFileManager::Copy(char const* source, char const* destination)
{
    // Going through the reader lets the source come from a pack as well as from disk.
    GFile* in = CreateFileReader(source, "rb");
    if (!in)
        return false;
    std::int32_t size = in->GetSize();
    std::vector<std::uint8_t> bytes(std::size_t(size > 0 ? size : 0));
    // An empty source is copied as an empty file; a short read fails before the destination is
    // touched.
    bool ok = size <= 0 || in->Read(bytes.data(), size) == size;
    Close(in);
    char target[260];
    if (!ok || !destination || !CopyPath(target, destination))
        return false;
    SlashPath(target);
    return PlatformWriteFileAtomically(target, bytes.data(), bytes.size());
}

// The pack writer (CreatePAK, ClosePAK and the delivery of "wp" files) lives
// in GPack.cpp beside the format it writes.

// ---------------------------------------------------------------- zip writer

bool GFileManager::CreateZIP(char const* zipFile)
{
    char path[260];
    // A writer still open is given up: its archive is not finished.
    delete static_cast<ZipWriter*>(m_zipFile);
    // Cleared before the name is checked, so after a refusal "wz" files go to disk instead of to a
    // deleted writer.
    m_zipFile = nullptr;
    if (!zipFile || !*zipFile || !CopyPath(path, zipFile))
        return false;
    SlashPath(path);
    m_zipFile = ZipWriter::Create(path);
    if (!m_zipFile)
        LogFileError("ERROR: cannot create the zip archive %s\n", path);
    return m_zipFile != nullptr;
}

bool GFileManager::CloseZIP()
{
    auto* writer = static_cast<ZipWriter*>(m_zipFile);
    if (!writer)
        return false;
    // The writer is detached before it finishes, and is deleted whether or not Close succeeds, so
    // a second CloseZIP returns false.
    m_zipFile = nullptr;
    bool ok = writer->Close();
    delete writer;
    if (!ok)
        LogFileError("ERROR: the zip archive could not be finished\n");
    return ok;
}
