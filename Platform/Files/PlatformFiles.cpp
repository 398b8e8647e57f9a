/*
 * Maps paths written with any letter case and either kind of slash onto a case-sensitive file
 * system, and runs file operations on the result. PlatformResolvePath cleans the text, tries it as
 * it stands, then matches each step against cached folder listings guarded by gListingMutex.
 * Operations that change a folder call ForgetFolderOf once they succeed; it takes the mutex
 * itself, so its callers must not hold it. Searches bypass the cache: PlatformFindFirst takes a
 * sorted snapshot of the matches, which is stepped through until PlatformFindClose frees it.
 */
#include "Platform/Files/PlatformFiles.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <dirent.h>
#include <mutex>
#include <stdio_ext.h>
#include <sys/stat.h>
#include <unistd.h>
#include <unordered_map>
#include <unordered_set>
#include <vector>

namespace {

// Folds ASCII letters only, whatever the locale, so the other bytes of UTF-8 names pass unchanged.
// Listing keys, lookups and wildcard matching must all use this same folding.
char LowerAscii(char c)
{
    return (c >= 'A' && c <= 'Z') ? char(c - 'A' + 'a') : c;
}

std::string LowerCopy(std::string const& s)
{
    std::string r(s);
    for (char& c : r)
        c = LowerAscii(c);
    return r;
}

// Backslashes become slashes, runs of separators one slash, "." steps go
// and "x/.." steps are taken by the text, as the data tree's platform does
// (so "maps/../textures" works whether or not "maps" exists). Leading ".."
// steps stay.
std::string CleanSeparators(char const* path)
{
    std::string r;
    if (!path || !*path)
        return r;
    bool absolute = path[0] == '/' || path[0] == '\\';
    std::vector<std::string> parts;
    std::string comp;
    // Ends one step of the path. Empty and "." steps vanish, ".." removes the step before it
    // unless that is also "..", and ".." at the root of an absolute path is dropped. So
    // "a\b/../c/" becomes "a/c/" and "/../x" becomes "/x".
    auto flush = [&]() {
        if (comp.empty() || comp == ".") {
        } else if (comp == ".." && !parts.empty() && parts.back() != "..") {
            parts.pop_back();
        } else if (!(comp == ".." && absolute && parts.empty())) {
            parts.push_back(comp);
        }
        comp.clear();
    };
    bool trailing = false;
    for (char const* p = path; *p; ++p) {
        if (*p == '/' || *p == '\\') {
            flush();
            trailing = true;
        } else {
            comp += *p;
            trailing = false;
        }
    }
    flush();
    if (absolute)
        r.push_back('/');
    for (std::size_t i = 0; i < parts.size(); ++i) {
        if (i)
            r += '/';
        r += parts[i];
    }
    // Steps that cancel out, as in "a/..", leave the current folder. An empty result is thus kept
    // for null or empty input.
    if (r.empty())
        r.push_back('.');
    if (trailing && r.back() != '/')
        r += '/';
    return r;
}

std::string Join(std::string const& base, std::string const& name)
{
    // An empty base is the current folder; adding a slash here would turn a relative path into an
    // absolute one.
    if (base.empty())
        return name;
    if (base.back() == '/')
        return base + name;
    return base + "/" + name;
}

char const* DiskFolder(std::string const& base)
{
    // The pointer may refer into base, so it is valid only while base lives unchanged.
    return base.empty() ? "." : base.c_str();
}

double Seconds(timespec const& t)
{
    return double(t.tv_sec) + double(t.tv_nsec) * 1e-9;
}

// One folder's names, kept while the folder is unchanged.
struct Listing
{
    dev_t device = 0;
    ino_t inode = 0;
    timespec modified{};
    timespec readAt{};
    std::unordered_set<std::string> exact;
    std::unordered_map<std::string, std::string> byLower; // lower-cased -> first name in byte order
};

std::mutex gListingMutex;
// Keyed by the folder path as PlatformResolvePath builds it: no trailing slash except for "/", and
// "" for the current folder.
std::unordered_map<std::string, Listing> gListings;

bool ReadListing(std::string const& base, struct stat const& st, Listing& out)
{
    DIR* dir = opendir(DiskFolder(base));
    if (!dir)
        return false;
    out.device = st.st_dev;
    out.inode = st.st_ino;
    // This stamp was taken before the folder is read. A change during the reading therefore shows
    // up as a newer stamp at the next lookup.
    out.modified = st.st_mtim;
    clock_gettime(CLOCK_REALTIME, &out.readAt);
    out.exact.clear();
    out.byLower.clear();
    while (dirent* e = readdir(dir)) {
        if (!std::strcmp(e->d_name, ".") || !std::strcmp(e->d_name, ".."))
            continue;
        std::string name(e->d_name);
        out.exact.insert(name);
        std::string lower = LowerCopy(name);
        // readdir gives no fixed order, so the smallest name is kept: of "Map.txt" and "map.txt",
        // the first wins because 'M' sorts before 'm'.
        auto it = out.byLower.find(lower);
        if (it == out.byLower.end())
            out.byLower.emplace(std::move(lower), name);
        else if (name < it->second)
            it->second = name;
    }
    closedir(dir);
    return true;
}

// Looks name up in the folder base without regard to case. Caller holds the
// mutex.
bool FindInFolder(std::string const& base, std::string const& name, std::string& actual)
{
    struct stat st;
    if (stat(DiskFolder(base), &st) != 0 || !S_ISDIR(st.st_mode))
        return false;
    auto it = gListings.find(base);
    bool fresh = false;
    // Device and inode are compared as well as the time, so a different folder that now answers to
    // the same path is noticed.
    if (it == gListings.end() || it->second.device != st.st_dev || it->second.inode != st.st_ino ||
        it->second.modified.tv_sec != st.st_mtim.tv_sec || it->second.modified.tv_nsec != st.st_mtim.tv_nsec) {
        Listing listing;
        if (!ReadListing(base, st, listing))
            return false;
        it = gListings.insert_or_assign(base, std::move(listing)).first;
        fresh = true;
    }
    // The first pass uses the listing as found; a second happens only after the listing has been
    // read again.
    for (int attempt = 0; attempt < 2; ++attempt) {
        Listing const& l = it->second;
        // An exact spelling wins, so names differing only in case can each be reached.
        if (l.exact.count(name)) {
            actual = name;
            return true;
        }
        auto hit = l.byLower.find(LowerCopy(name));
        if (hit != l.byLower.end()) {
            actual = hit->second;
            return true;
        }
        // The folder's time stamp comes from a coarse clock (one tick is at
        // most 10 ms): a change made within a tick of the listing may not
        // have moved it, so a listing read that soon after the folder's last
        // change is read again before a miss is believed.
        if (fresh || Seconds(l.readAt) - Seconds(l.modified) > 0.1)
            return false;
        if (!ReadListing(base, st, it->second))
            return false;
        fresh = true;
    }
    return false;
}

// Drops the cached listing of the parent folder: "maps/a.txt" drops "maps", "/x" drops "/" and "x"
// drops "". The time stamp alone may miss a change made within one clock tick, and a removed name
// would then still be found.
void ForgetFolderOf(std::string const& resolved)
{
    std::size_t slash = resolved.find_last_of('/');
    std::string parent;
    if (slash == std::string::npos)
        parent = "";
    else if (slash == 0)
        parent = "/";
    else
        parent = resolved.substr(0, slash);
    std::lock_guard<std::mutex> lock(gListingMutex);
    gListings.erase(parent);
}

bool Writes(char const* mode)
{
    // "r+" counts too although it creates nothing; the only cost is one more reading of the
    // folder.
    return mode && (std::strchr(mode, 'w') || std::strchr(mode, 'a') || std::strchr(mode, '+'));
}

bool MatchFrom(char const* p, char const* n)
{
    // Iterative wildcard match with one backtrack point (the last '*').
    char const* star = nullptr;
    char const* resume = nullptr;
    while (*n) {
        if (*p == '*') {
            star = p++;
            resume = n;
        } else if (*p == '?' || (*p && LowerAscii(*p) == LowerAscii(*n))) {
            ++p;
            ++n;
        } else if (star) {
            // Lets the last star take one more character and retries behind it. For "*.tga" and
            // "a.b.tga", the dot after "a" matches but 'b' is not 't', so the star grows until the
            // second dot fits.
            p = star + 1;
            n = ++resume;
        } else {
            return false;
        }
    }
    // Stars left over at the end match nothing at all, so "a*" accepts "a".
    while (*p == '*')
        ++p;
    return *p == 0;
}

} // namespace

std::string PlatformResolvePath(char const* path)
{
    std::string clean = CleanSeparators(path);
    if (clean.empty())
        return clean;
    struct stat st;
    // A path that exists as spelled needs neither the mutex nor a listing.
    if (stat(clean.c_str(), &st) == 0)
        return clean;

    bool absolute = clean[0] == '/';
    bool trailing = clean.size() > 1 && clean.back() == '/';
    std::string result = absolute ? "/" : "";
    // After the first step that is not found, the rest is kept as written. With a folder "maps",
    // "MAPS/New.txt" becomes "maps/New.txt", so new files land in the existing folder.
    bool existing = true;
    // Held for the whole walk, as FindInFolder requires.
    std::lock_guard<std::mutex> lock(gListingMutex);
    std::size_t pos = absolute ? 1 : 0;
    while (pos < clean.size()) {
        std::size_t end = clean.find('/', pos);
        if (end == std::string::npos)
            end = clean.size();
        std::string comp = clean.substr(pos, end - pos);
        pos = end + 1;
        if (comp.empty())
            continue;
        if (existing && comp != "." && comp != "..") {
            std::string actual;
            if (FindInFolder(result, comp, actual))
                comp = actual;
            else
                existing = false;
        }
        result = Join(result, comp);
    }
    if (trailing && result.back() != '/')
        result += '/';
    return result;
}

std::FILE* PlatformOpenFile(char const* path, char const* mode)
{
    if (!path || !*path || !mode)
        return nullptr;
    std::string resolved = PlatformResolvePath(path);
    std::FILE* f = std::fopen(resolved.c_str(), mode);
    struct stat st;
    // On Linux, fopen can open a folder for reading, so the opened stream itself has to be
    // checked.
    if (f && fstat(fileno(f), &st) == 0 && S_ISDIR(st.st_mode)) {
        // A folder is no file, as on the system the data tree comes from.
        std::fclose(f);
        errno = EISDIR;
        return nullptr;
    }
    // Opening for writing may have created the file, which a cached listing would not show.
    if (f && Writes(mode))
        ForgetFolderOf(resolved);
    return f;
}

bool PlatformFileExists(char const* path)
{
    if (!path || !*path)
        return false;
    struct stat st;
    // Folders count as existing too; PlatformFileStat accepts regular files only.
    return stat(PlatformResolvePath(path).c_str(), &st) == 0;
}

bool PlatformIsDirectory(char const* path)
{
    if (!path || !*path)
        return false;
    struct stat st;
    return stat(PlatformResolvePath(path).c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool PlatformFileStat(char const* path, std::uint64_t* size, std::time_t* modified)
{
    if (!path || !*path)
        return false;
    struct stat st;
    if (stat(PlatformResolvePath(path).c_str(), &st) != 0 || !S_ISREG(st.st_mode))
        return false;
    if (size)
        *size = std::uint64_t(st.st_size);
    if (modified)
        *modified = st.st_mtim.tv_sec;
    return true;
}

bool PlatformStreamFileSize(std::FILE* stream, std::uint64_t* size)
{
    // A stream whose last operation was a write may keep bytes in its
    // buffer that the file does not have yet.
    if (!stream || __fwriting(stream))
        return false;
    struct stat st;
    // Asks the descriptor for the size, which leaves the stream's position alone.
    if (fstat(fileno(stream), &st) != 0 || !S_ISREG(st.st_mode))
        return false;
    if (size)
        *size = std::uint64_t(st.st_size);
    return true;
}

bool PlatformSameFile(char const* a, char const* b)
{
    if (!a || !b || !*a || !*b)
        return false;
    struct stat sa, sb;
    // Device and inode identify a file however it is spelled, so two hard links to it compare
    // equal. If either path is missing the answer is false.
    return stat(PlatformResolvePath(a).c_str(), &sa) == 0 && stat(PlatformResolvePath(b).c_str(), &sb) == 0 &&
           sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
}

bool PlatformCreateDirectory(char const* path)
{
    if (!path || !*path)
        return false;
    std::string resolved = PlatformResolvePath(path);
    // With the slash left on, ForgetFolderOf would take "maps/new/" as having the parent
    // "maps/new" and leave the listing of "maps" in place.
    while (resolved.size() > 1 && resolved.back() == '/')
        resolved.pop_back();
    if (mkdir(resolved.c_str(), 0777) != 0)
        return false;
    ForgetFolderOf(resolved);
    return true;
}

bool PlatformCreateDirectories(char const* path)
{
    std::string clean = CleanSeparators(path);
    if (clean.empty())
        return false;
    // Creates each prefix in turn, "a" and then "a/b". Starting at 1 steps over a leading slash.
    // Single failures are ignored and the final check decides, so a folder created meanwhile by
    // another process is no error.
    for (std::size_t i = 1; i <= clean.size(); ++i) {
        if (i == clean.size() || clean[i] == '/') {
            std::string prefix = clean.substr(0, i);
            if (!PlatformIsDirectory(prefix.c_str()))
                PlatformCreateDirectory(prefix.c_str());
        }
    }
    return PlatformIsDirectory(clean.c_str());
}

bool PlatformRemoveDirectory(char const* path)
{
    if (!path || !*path)
        return false;
    std::string resolved = PlatformResolvePath(path);
    while (resolved.size() > 1 && resolved.back() == '/')
        resolved.pop_back();
    if (rmdir(resolved.c_str()) != 0)
        return false;
    ForgetFolderOf(resolved);
    // Taken only after ForgetFolderOf has released it, since the mutex is not recursive. The
    // removed folder's own listing goes as well.
    std::lock_guard<std::mutex> lock(gListingMutex);
    gListings.erase(resolved);
    return true;
}

bool PlatformDeleteFile(char const* path)
{
    if (!path || !*path)
        return false;
    std::string resolved = PlatformResolvePath(path);
    struct stat st;
    // lstat does not follow links, so a link to a folder is deleted as a link and the folder
    // stays.
    if (lstat(resolved.c_str(), &st) != 0 || S_ISDIR(st.st_mode))
        return false;
    if (unlink(resolved.c_str()) != 0)
        return false;
    ForgetFolderOf(resolved);
    return true;
}

bool PlatformReplaceFile(char const* from, char const* to)
{
    if (!from || !*from || !to || !*to)
        return false;
    std::string source = PlatformResolvePath(from);
    std::string target = PlatformResolvePath(to);
    // rename replaces an existing target in one step, but fails when the two paths are on
    // different file systems.
    if (std::rename(source.c_str(), target.c_str()) != 0)
        return false;
    ForgetFolderOf(source);
    ForgetFolderOf(target);
    return true;
}

std::string PlatformTemporaryNameFor(char const* path)
{
    static std::atomic<unsigned> counter{0};
    std::string resolved = PlatformResolvePath(path);
    // The name lies beside the target, so a later rename stays on one file system. The process id
    // separates processes and the counter separates calls: "a.txt.123.0.tmp".
    return resolved + "." + std::to_string(getpid()) + "." + std::to_string(counter++) + ".tmp";
}

bool PlatformWriteFileAtomically(char const* path, void const* data, std::size_t size)
{
    if (!path || !*path || (!data && size))
        return false;
    std::string temp = PlatformTemporaryNameFor(path);
    std::FILE* f = std::fopen(temp.c_str(), "wb");
    if (!f)
        return false;
    // The data is written as one item, so 1 means all of it. fwrite returns 0 for an empty item,
    // hence the separate case.
    bool ok = size == 0 || std::fwrite(data, size, 1, f) == 1;
    // fclose stands first so that it runs even after a failed write. It can also report errors of
    // its own, as buffered bytes may reach the disk only now.
    ok = (std::fclose(f) == 0) && ok;
    // Until this rename the target keeps its old contents, so a failed write does not damage it.
    if (ok)
        ok = PlatformReplaceFile(temp.c_str(), path);
    if (!ok)
        unlink(temp.c_str());
    return ok;
}

bool PlatformMatchPattern(char const* pattern, char const* name)
{
    if (!pattern || !name)
        return false;
    if (MatchFrom(pattern, name))
        return true;
    std::size_t len = std::strlen(pattern);
    // A pattern ending in ".*" also accepts names without a dot: "readme.*" finds "readme", and
    // "*.*" finds everything.
    if (len >= 2 && pattern[len - 2] == '.' && pattern[len - 1] == '*' && !std::strchr(name, '.')) {
        std::string shorter(pattern, len - 2);
        return MatchFrom(shorter.c_str(), name);
    }
    return false;
}

struct PlatformFind
{
    std::vector<PlatformFindData> matches;
    std::size_t next = 0;
};

PlatformFind* PlatformFindFirst(char const* mask, PlatformFindData& data)
{
    std::string clean = CleanSeparators(mask);
    std::size_t slash = clean.find_last_of('/');
    std::string folder = slash == std::string::npos ? std::string() : clean.substr(0, slash + 1);
    std::string pattern = slash == std::string::npos ? clean : clean.substr(slash + 1);
    if (pattern.empty())
        return nullptr;
    std::string resolved = folder.empty() ? std::string(".") : PlatformResolvePath(folder.c_str());
    DIR* dir = opendir(resolved.c_str());
    if (!dir)
        return nullptr;
    std::vector<std::pair<std::string, PlatformFindData>> found;
    while (dirent* e = readdir(dir)) {
        if (!std::strcmp(e->d_name, ".") || !std::strcmp(e->d_name, ".."))
            continue;
        std::size_t len = std::strlen(e->d_name);
        // A name too long for the fixed field is left out, not cut, since a cut name could not be
        // opened.
        if (len >= sizeof(PlatformFindData::name) || !PlatformMatchPattern(pattern.c_str(), e->d_name))
            continue;
        PlatformFindData d{};
        std::memcpy(d.name, e->d_name, len + 1);
        // The entry type usually saves a stat call. Links and unknown types need one; it follows
        // the link, so a link to a folder counts as a folder.
        if (e->d_type == DT_DIR)
            d.isDirectory = true;
        else if (e->d_type == DT_UNKNOWN || e->d_type == DT_LNK) {
            struct stat st;
            d.isDirectory = stat(Join(resolved, e->d_name).c_str(), &st) == 0 && S_ISDIR(st.st_mode);
        }
        found.emplace_back(LowerCopy(e->d_name), d);
    }
    closedir(dir);
    if (found.empty())
        return nullptr;
    // Sorting without regard to case, with byte order breaking ties, makes the result independent
    // of the order in which the file system lists names.
    std::sort(found.begin(), found.end(), [](auto const& a, auto const& b) {
        if (a.first != b.first)
            return a.first < b.first;
        return std::strcmp(a.second.name, b.second.name) < 0;
    });
    auto* find = new PlatformFind;
    find->matches.reserve(found.size());
    for (auto& f : found)
        find->matches.push_back(f.second);
    data = find->matches[0];
    // The first match has already gone out through data, so PlatformFindNext continues with the
    // second.
    find->next = 1;
    return find;
}

bool PlatformFindNext(PlatformFind* find, PlatformFindData& data)
{
    if (!find || find->next >= find->matches.size())
        return false;
    data = find->matches[find->next++];
    return true;
}

void PlatformFindClose(PlatformFind* find)
{
    delete find;
}

void PlatformFlushListingCache()
{
    std::lock_guard<std::mutex> lock(gListingMutex);
    gListings.clear();
}
