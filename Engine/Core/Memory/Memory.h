// The engine's allocation functions.
//
// Engine allocator: thin wrappers over the C library used by all engine code,
// the containers and the plug-ins. A request the C library cannot satisfy
// throws std::bad_alloc instead of handing a null block to callers that never
// check for one. The "_a16" family returns blocks aligned to 16 bytes; blocks
// of the two families must not be mixed.
//
// Tracking allocator: used by the dedicated server's console buffers. Every
// block carries its owner (file, line, function), 16 bytes of guard words on
// each side and fill patterns; guards and the kind of release are checked on
// every reallocation and release, findings go to "memory.log" in the current
// folder and the first fault stops the program.
#pragma once

#include <cstdint>

// ---------------------------------------------------------------- engine allocator
void* m_malloc(unsigned size);
void* m_calloc(unsigned size);
void* m_realloc(void* ptr, unsigned size);
void m_free(void* ptr);

void* m_malloc_a16(unsigned size);
// A null pointer allocates, a size of 0 releases and returns null; otherwise
// the content (up to the smaller size) and the 16-byte alignment are kept.
void* m_realloc_a16(void* ptr, unsigned size);
void m_free_a16(void* ptr);

// ---------------------------------------------------------------- tracking allocator
// Allocation kinds; their log names are "Unknown", "new", "new[]", "malloc",
// "calloc", "realloc", "delete", "delete[]" and "free".
extern const uint32_t m_alloc_unknown;      // 0
extern const uint32_t m_alloc_new;          // 1
extern const uint32_t m_alloc_new_array;    // 2
extern const uint32_t m_alloc_malloc;       // 3
extern const uint32_t m_alloc_calloc;       // 4
extern const uint32_t m_alloc_realloc;      // 5
extern const uint32_t m_alloc_delete;       // 6
extern const uint32_t m_alloc_delete_array; // 7
extern const uint32_t m_alloc_free;         // 8

// Records the owner of the next tracking operation; each operation resets it
// to "??", 0, "??" when it finishes.
void m_setOwner(char const* sourceFile, uint32_t sourceLine, char const* sourceFunc);

// Returns the caller's address of a new block of reportedSize bytes, filled
// with the pattern 0xFEEDFACE (zero for m_alloc_calloc).
void* m_allocator(char const* sourceFile, uint32_t sourceLine, char const* sourceFunc,
                  uint32_t allocationType, uint32_t reportedSize);

// Reallocates a block of kind malloc, calloc or realloc; a null address
// allocates. Bytes beyond the old size are filled with 0xFEEDFACE.
void* m_reallocator(char const* sourceFile, uint32_t sourceLine, char const* sourceFunc,
                    uint32_t reallocationType, uint32_t reportedSize, void* reportedAddress);

// Releases a block; the kind must fit the allocation (delete for new,
// delete[] for new[], free for malloc/calloc/realloc). Null does nothing.
void m_deallocator(char const* sourceFile, uint32_t sourceLine, char const* sourceFunc,
                   uint32_t deallocationType, void const* reportedAddress);
