// Engine allocator: the C library's allocator, throwing on exhaustion.
#include "Core/Memory/Memory.h"

#include <malloc.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <new>

namespace
{
[[noreturn]] void OutOfMemory()
{
    throw std::bad_alloc();
}

void* AllocAligned16(unsigned size)
{
    void* p = nullptr;
    // posix_memalign gives a block that free() releases, so the aligned family
    // can share free() and realloc() with the plain one underneath.
    if (posix_memalign(&p, 16, size ? size : 1) != 0 || !p)
        OutOfMemory();
    return p;
}
} // namespace

void* m_malloc(unsigned size)
{
    void* p = std::malloc(size);
    if (!p && size)
        OutOfMemory();
    return p;
}

void* m_calloc(unsigned size)
{
    void* p = std::calloc(1, size);
    if (!p && size)
        OutOfMemory();
    return p;
}

void* m_realloc(void* ptr, unsigned size)
{
    void* p = std::realloc(ptr, size);
    // realloc(ptr, 0) may legitimately release the block and return null.
    if (!p && size)
        OutOfMemory();
    return p;
}

void m_free(void* ptr)
{
    std::free(ptr);
}

void* m_malloc_a16(unsigned size)
{
    return AllocAligned16(size);
}

void* m_realloc_a16(void* ptr, unsigned size)
{
    if (!ptr)
        return AllocAligned16(size);
    if (size == 0)
    {
        std::free(ptr);
        return nullptr;
    }
    if constexpr (alignof(std::max_align_t) >= 16)
    {
        // The C library aligns every block for max_align_t, 16 bytes here, so
        // realloc keeps the alignment and can grow the block in place.
        void* p = std::realloc(ptr, size);
        if (!p)
            OutOfMemory();  // the old block is untouched and still the caller's
        return p;
    }
    else
    {
        // Move into a fresh aligned block; the old one stays valid until the
        // new one exists.
        void* p = AllocAligned16(size);
        size_t old = malloc_usable_size(ptr);
        std::memcpy(p, ptr, old < size ? old : size);
        std::free(ptr);
        return p;
    }
}

void m_free_a16(void* ptr)
{
    if (ptr)
        std::free(ptr);
}
