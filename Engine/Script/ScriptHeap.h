#pragma once

// The script heap: the private heap that serves every allocation of the Lua
// state. Lua allocates and frees many small objects every frame; keeping them
// in a heap of their own keeps them apart from the engine's long-lived blocks
// and costs no engine bookkeeping per object.
//
// Layout: every block has a 16-byte header in front of its payload, so
// payloads are 16-byte aligned. Requests up to 256 bytes come from exact-size
// free lists (one list per 16 bytes of size); larger ones up to the direct
// threshold come from size classes four to a power of two. Both are carved
// from segments of system memory obtained with mmap. A request of 256 KiB or
// more gets its own mapping, which is returned to the system when the block
// is freed. Every operation takes the heap's spin lock.
//
// A block that fails the heap's checks when it is freed or reallocated (a
// foreign pointer, a double free, a damaged header) aborts the process.

#include <cstddef>
#include <cstdint>

// Size of the largest request served from the segments; anything at least
// this large is mapped directly.
constexpr std::size_t kScriptHeapDirectThreshold = 0x40000;
// Granularity of the segments the heap takes from the system.
constexpr std::size_t kScriptHeapSegmentSize = 0x100000;

// A null block allocates; otherwise the block is resized in place when its
// size class still fits, else moved. Returns null when memory is exhausted
// (the old block then stays valid). Shrinking never fails.
void* ScriptHeapRealloc(void* block, std::size_t newSize);
// Returns the block to the heap; null does nothing.
void ScriptHeapFree(void* block);
// count * size zeroed bytes; null when the product overflows or memory is
// exhausted.
void* ScriptHeapCalloc(std::size_t count, std::size_t size);
// The payload bytes the block can hold (at least what was asked for).
std::size_t ScriptHeapUsableSize(void const* block);

// System memory held by the heap now, and the most it ever held.
std::size_t ScriptHeapFootprint();
std::size_t ScriptHeapMaxFootprint();
// Caps the system memory the heap may hold (0: no cap). A request that would
// need more fails as if the system were out of memory.
void ScriptHeapSetFootprintLimit(std::size_t bytes);
std::size_t ScriptHeapFootprintLimit();

// Whether the block is a direct system mapping of its own.
bool ScriptHeapIsDirect(void const* block);

// Lua's memory function: a new size of 0 frees the block and yields null;
// otherwise the block is reallocated, and null (which Lua turns into its
// memory error) is returned on failure or for a size of 0xFFFFFFFD or more.
void* ScriptLuaAlloc(void* userData, void* block, std::size_t oldSize, std::size_t newSize);
