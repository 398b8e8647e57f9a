#pragma once

#include <cstdint>
#include <cstdio>
#include <ctime>
#include <string>

// Disk access for the file system. Paths of the data tree mix "../Data/" with
// "../data/", backslashes with slashes and any letter case, so every path that
// comes through here is resolved component by component without regard to
// case, accepting either separator. Each folder that had to be looked into is
// listed once and the listing kept (keyed by the folder's resolved path); a
// listing is read again when the folder has changed since.
//
// A path whose exact spelling exists is used as it is without any listing.
// When several entries of one folder differ only in case, the exact spelling
// wins, otherwise the first in byte order.

// The path as it exists on disk. The components that exist nowhere are kept
// as given (so that a file or folder can be created under that name), with
// every backslash turned into a slash and runs of separators made one.
std::string PlatformResolvePath(char const* path);

// fopen over the resolved path. A mode that writes (w, a or +) creates the
// file in the resolved folder under the name as given, unless a file of the
// same name in another case exists there, which is then used.
std::FILE* PlatformOpenFile(char const* path, char const* mode);

bool PlatformFileExists(char const* path);    // a file or a folder
bool PlatformIsDirectory(char const* path);
// Size and last-write time of a file (not a folder); false when it is none.
bool PlatformFileStat(char const* path, std::uint64_t* size, std::time_t* modified);

// The size of the regular file an open stream reads, in one call; false
// when the stream is not over a regular file or may hold bytes it has not
// yet written (its size is then to be learnt by seeking to its end).
bool PlatformStreamFileSize(std::FILE* stream, std::uint64_t* size);

// True when both paths name the same existing file (through links too).
bool PlatformSameFile(char const* a, char const* b);

// Creates one folder; false when it exists already or cannot be made.
bool PlatformCreateDirectory(char const* path);
// Creates the folder and every missing parent; true when it exists afterwards.
bool PlatformCreateDirectories(char const* path);
// Removes an empty folder.
bool PlatformRemoveDirectory(char const* path);
// Deletes a file (never a folder).
bool PlatformDeleteFile(char const* path);
// Moves a file over another one in one step (the target is replaced).
bool PlatformReplaceFile(char const* from, char const* to);

// Writes a whole file in one step: the bytes go to a temporary file beside
// the target, which replaces the target only when every byte was written and
// the file was closed cleanly. On failure the target is left as it was and
// the temporary file is removed.
bool PlatformWriteFileAtomically(char const* path, void const* data, std::size_t size);
// A temporary name beside path for a file that will replace it.
std::string PlatformTemporaryNameFor(char const* path);

// Folder search with a mask: the text after the last separator is the
// pattern, '*' matches any run and '?' any one character, letters without
// regard to case; a pattern ending in ".*" also matches names without a dot
// ("*.*" matches everything). The entries "." and ".." are never reported.
// Matches come in byte order of their lower-cased names.
struct PlatformFindData
{
    char name[256];
    bool isDirectory;
};
struct PlatformFind;
// Null when nothing matches; otherwise the first match is in data.
PlatformFind* PlatformFindFirst(char const* mask, PlatformFindData& data);
bool PlatformFindNext(PlatformFind* find, PlatformFindData& data);
void PlatformFindClose(PlatformFind* find);

// The pattern test of the folder search, exported for its tests.
bool PlatformMatchPattern(char const* pattern, char const* name);

// Forgets every kept folder listing (used by tests that change folders
// behind the cache's back within one clock tick).
void PlatformFlushListingCache();
