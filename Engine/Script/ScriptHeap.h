#pragma once

// The script heap: the private heap that serves every allocation of the Lua
// state. Lua allocates and frees many small objects every frame; keeping them
// in a heap of their own keeps them apart from the engine's long-lived blocks
// and costs no engine bookkeeping per object.
//
// Layout: boundary-tagged chunks, 16-byte aligned, one word of overhead in
// use. Freed chunks merge with free neighbours and larger ones are split, so
// a block serves any request it is large enough for. Free chunks under 256
// bytes sit in exact-size lists, larger ones in size-ordered tries; the
// remainder of the last small split and the top chunk serve what no list
// fits. Memory comes in segments from mmap; a request of 256 KiB or more that
// nothing free serves gets its own mapping, returned when it is freed. After
// a free that leaves more than 2 MiB at the top the tail goes back to the
// system, with every segment that holds nothing in use. Every operation
// takes the heap's spin lock.
//
// A block that fails the heap's checks when it is freed or reallocated (a
// foreign pointer, a double free, a damaged header) aborts the process.

#include <cstddef>
#include <cstdint>

// Requests at least this large that nothing free serves are mapped directly.
constexpr std::size_t kScriptHeapDirectThreshold = 0x40000;
// The granularity of what the heap takes from the system (segments and
// direct mappings are multiples of it).
constexpr std::size_t kScriptHeapSegmentSize = 0x10000;

// A null block allocates; otherwise the block is resized in place when it or
// its free neighbour holds the new size, else moved. Returns null when memory is exhausted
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

// The free bytes of the top chunk.
std::size_t ScriptHeapTopSize();
// Walks every segment, list and trie and checks that they agree (for tests).
bool ScriptHeapValidate();

// Lua's memory function: a new size of 0 frees the block and yields null;
// otherwise the block is reallocated, and null (which Lua turns into its
// memory error) is returned on failure or for a size of 0xFFFFFFFD or more.
void* ScriptLuaAlloc(void* userData, void* block, std::size_t oldSize, std::size_t newSize);
// Whether Lua's last refused request was one of 0xFFFFFFFD bytes or more
// (then its memory error reads "memory allocation error: block too big");
// the answer is given once.
bool ScriptHeapLastRefusalWasTooBig();
