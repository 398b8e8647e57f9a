#include "Script/ScriptHeap.h"

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <cstdio>

#include <sched.h>
#include <sys/mman.h>
#include <unistd.h>

#if defined(__SANITIZE_ADDRESS__)
#define GH_SCRIPT_HEAP_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define GH_SCRIPT_HEAP_ASAN 1
#endif
#endif

#if defined(GH_SCRIPT_HEAP_ASAN)
#include <sanitizer/asan_interface.h>
#define HEAP_POISON(p, n) ASAN_POISON_MEMORY_REGION((p), (n))
#define HEAP_UNPOISON(p, n) ASAN_UNPOISON_MEMORY_REGION((p), (n))
#else
#define HEAP_POISON(p, n) ((void)(p), (void)(n))
#define HEAP_UNPOISON(p, n) ((void)(p), (void)(n))
#endif

namespace
{
constexpr std::size_t kHeaderSize = 16;
constexpr std::size_t kAlign = 16;
constexpr std::size_t kSmallLimit = 256; // block size (header included)
constexpr std::uint32_t kMagicLive = 0x58585858u;
constexpr std::uint32_t kMagicFree = 0x46524545u;
constexpr std::uint16_t kDirectClass = 0xFFFF;

// Small classes: block sizes 32, 48, ... 256 (index 0 is 16 bytes, unused
// since every block has a header). Medium classes: four steps to every power
// of two from 256 up to twice the direct threshold.
constexpr int kSmallClasses = static_cast<int>(kSmallLimit / kAlign); // 16
constexpr int kFirstPow = 8;                                           // 256
constexpr int kLastPow = 19;                                           // up to 512 KiB
constexpr int kMediumClasses = (kLastPow - kFirstPow) * 4;
constexpr int kClassCount = kSmallClasses + kMediumClasses;

struct BlockHeader
{
    std::uint64_t size;  // block bytes (header included); mapping size when direct
    std::uint32_t magic; // kMagicLive while in use, kMagicFree in a free list
    std::uint16_t sizeClass;
    std::uint16_t reserved;
};
static_assert(sizeof(BlockHeader) == kHeaderSize);

struct FreeBlock
{
    FreeBlock* next;
};

struct Heap
{
    FreeBlock* freeLists[kClassCount];
    char* segmentCursor;
    std::size_t segmentLeft;
    std::size_t footprint;
    std::size_t maxFootprint;
    std::size_t footprintLimit;
    std::size_t pageSize;
};

// Zero until first use, like every static of the engine library.
Heap gHeap;
std::atomic<std::uint32_t> gLock{0};
std::atomic<std::uint32_t> gInitLock{0};
std::atomic<bool> gInitialised{false};

void Spin(std::atomic<std::uint32_t>& word)
{
    for (;;)
    {
        std::uint32_t expected = 0;
        if (word.compare_exchange_weak(expected, 1, std::memory_order_acquire))
            return;
        sched_yield();
    }
}

void Unspin(std::atomic<std::uint32_t>& word) { word.store(0, std::memory_order_release); }

struct HeapLock
{
    HeapLock() { Spin(gLock); }
    ~HeapLock() { Unspin(gLock); }
    HeapLock(HeapLock const&) = delete;
    HeapLock& operator=(HeapLock const&) = delete;
};

bool IsPowerOfTwo(std::size_t v) { return v != 0 && (v & (v - 1)) == 0; }

void EnsureInitialised()
{
    if (gInitialised.load(std::memory_order_acquire))
        return;
    Spin(gInitLock);
    if (!gInitialised.load(std::memory_order_relaxed))
    {
        long page = sysconf(_SC_PAGESIZE);
        if (page <= 0 || !IsPowerOfTwo(static_cast<std::size_t>(page)) ||
            !IsPowerOfTwo(kScriptHeapSegmentSize))
            std::abort();
        gHeap.pageSize = static_cast<std::size_t>(page);
        gInitialised.store(true, std::memory_order_release);
    }
    Unspin(gInitLock);
}

[[noreturn]] void Corrupt(char const* what)
{
    std::fprintf(stderr, "script heap: %s\n", what);
    std::abort();
}

int ClassOf(std::size_t blockSize)
{
    if (blockSize <= kSmallLimit)
        return static_cast<int>((blockSize + kAlign - 1) / kAlign) - 1;
    // blockSize in (2^p, 2^(p+1)]: four classes of 2^(p-2) each.
    int p = 63 - __builtin_clzll(static_cast<unsigned long long>(blockSize - 1));
    std::size_t step = std::size_t{1} << (p - 2);
    std::size_t k = (blockSize - (std::size_t{1} << p) + step - 1) / step; // 1..4
    return kSmallClasses + (p - kFirstPow) * 4 + static_cast<int>(k) - 1;
}

std::size_t ClassSize(int cls)
{
    if (cls < kSmallClasses)
        return static_cast<std::size_t>(cls + 1) * kAlign;
    int rel = cls - kSmallClasses;
    int p = kFirstPow + rel / 4;
    std::size_t k = static_cast<std::size_t>(rel % 4) + 1;
    return (std::size_t{1} << p) + k * (std::size_t{1} << (p - 2));
}

std::size_t RoundUp(std::size_t v, std::size_t to) { return (v + to - 1) & ~(to - 1); }

void* MapSystem(std::size_t bytes)
{
    if (gHeap.footprintLimit != 0 && gHeap.footprint + bytes > gHeap.footprintLimit)
        return nullptr;
    void* p = mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (p == MAP_FAILED)
        return nullptr;
    gHeap.footprint += bytes;
    if (gHeap.footprint > gHeap.maxFootprint)
        gHeap.maxFootprint = gHeap.footprint;
    return p;
}

void UnmapSystem(void* p, std::size_t bytes)
{
    munmap(p, bytes);
    gHeap.footprint -= bytes;
}

BlockHeader* HeaderOf(void const* payload)
{
    return reinterpret_cast<BlockHeader*>(const_cast<char*>(static_cast<char const*>(payload)) - kHeaderSize);
}

void* PayloadOf(BlockHeader* h) { return reinterpret_cast<char*>(h) + kHeaderSize; }

void PushFree(int cls, BlockHeader* h)
{
    h->magic = kMagicFree;
    FreeBlock* fb = static_cast<FreeBlock*>(PayloadOf(h));
    fb->next = gHeap.freeLists[cls];
    gHeap.freeLists[cls] = fb;
    // Everything after the link stays poisoned while the block is free.
    std::size_t payload = ClassSize(cls) - kHeaderSize;
    if (payload > sizeof(FreeBlock))
        HEAP_POISON(reinterpret_cast<char*>(fb) + sizeof(FreeBlock), payload - sizeof(FreeBlock));
}

// Hands what is left of the current segment to the free lists before a new
// segment is taken, so that it is not lost.
void RetireSegmentTail()
{
    while (gHeap.segmentLeft >= 2 * kAlign)
    {
        int cls = ClassOf(gHeap.segmentLeft);
        while (ClassSize(cls) > gHeap.segmentLeft)
            --cls;
        std::size_t size = ClassSize(cls);
        BlockHeader* h = reinterpret_cast<BlockHeader*>(gHeap.segmentCursor);
        h->size = size;
        h->sizeClass = static_cast<std::uint16_t>(cls);
        h->reserved = 0;
        PushFree(cls, h);
        gHeap.segmentCursor += size;
        gHeap.segmentLeft -= size;
    }
}

void* AllocateLocked(std::size_t request)
{
    if (request == 0)
        request = 1;
    if (request >= kScriptHeapDirectThreshold)
    {
        if (request > (std::size_t{1} << 46))
            return nullptr;
        std::size_t bytes = RoundUp(request + kHeaderSize, gHeap.pageSize);
        void* p = MapSystem(bytes);
        if (!p)
            return nullptr;
        BlockHeader* h = static_cast<BlockHeader*>(p);
        h->size = bytes;
        h->magic = kMagicLive;
        h->sizeClass = kDirectClass;
        h->reserved = 0;
        return PayloadOf(h);
    }

    std::size_t blockSize = RoundUp(request + kHeaderSize, kAlign);
    int cls = ClassOf(blockSize);
    std::size_t size = ClassSize(cls);
    if (FreeBlock* fb = gHeap.freeLists[cls])
    {
        HEAP_UNPOISON(fb, size - kHeaderSize);
        gHeap.freeLists[cls] = fb->next;
        BlockHeader* h = HeaderOf(fb);
        if (h->magic != kMagicFree || h->sizeClass != cls)
            Corrupt("damaged free block");
        h->magic = kMagicLive;
        return fb;
    }
    if (gHeap.segmentLeft < size)
    {
        std::size_t bytes = RoundUp(size, kScriptHeapSegmentSize);
        void* seg = MapSystem(bytes);
        if (!seg)
            return nullptr;
        RetireSegmentTail();
        gHeap.segmentCursor = static_cast<char*>(seg);
        gHeap.segmentLeft = bytes;
    }
    BlockHeader* h = reinterpret_cast<BlockHeader*>(gHeap.segmentCursor);
    gHeap.segmentCursor += size;
    gHeap.segmentLeft -= size;
    h->size = size;
    h->magic = kMagicLive;
    h->sizeClass = static_cast<std::uint16_t>(cls);
    h->reserved = 0;
    return PayloadOf(h);
}

BlockHeader* CheckedHeader(void const* block)
{
    if ((reinterpret_cast<std::uintptr_t>(block) & (kAlign - 1)) != 0)
        Corrupt("misaligned block");
    BlockHeader* h = HeaderOf(block);
    if (h->magic == kMagicFree)
        Corrupt("block freed twice");
    if (h->magic != kMagicLive)
        Corrupt("foreign or damaged block");
    if (h->sizeClass != kDirectClass &&
        (h->sizeClass >= kClassCount || h->size != ClassSize(h->sizeClass)))
        Corrupt("damaged block header");
    return h;
}

void FreeLocked(void* block)
{
    BlockHeader* h = CheckedHeader(block);
    if (h->sizeClass == kDirectClass)
    {
        h->magic = 0;
        UnmapSystem(h, static_cast<std::size_t>(h->size));
        return;
    }
    PushFree(h->sizeClass, h);
}

std::size_t UsableLocked(BlockHeader const* h) { return static_cast<std::size_t>(h->size) - kHeaderSize; }
} // namespace

void* ScriptHeapRealloc(void* block, std::size_t newSize)
{
    EnsureInitialised();
    HeapLock lock;
    if (!block)
        return AllocateLocked(newSize);

    BlockHeader* h = CheckedHeader(block);
    std::size_t usable = UsableLocked(h);
    if (newSize <= usable)
    {
        // Shrinking must never fail: keep the block unless it would waste
        // most of a direct mapping and a smaller one can be had.
        bool wasteful = h->sizeClass == kDirectClass && newSize < usable / 2;
        if (!wasteful)
            return block;
        void* moved = AllocateLocked(newSize);
        if (!moved)
            return block;
        std::memcpy(moved, block, newSize);
        FreeLocked(block);
        return moved;
    }
    if (h->sizeClass == kDirectClass)
    {
        std::size_t bytes = RoundUp(newSize + kHeaderSize, gHeap.pageSize);
        std::size_t old = static_cast<std::size_t>(h->size);
        if (gHeap.footprintLimit != 0 && gHeap.footprint - old + bytes > gHeap.footprintLimit)
            return nullptr;
        void* p = mremap(h, old, bytes, MREMAP_MAYMOVE);
        if (p == MAP_FAILED)
            return nullptr;
        gHeap.footprint = gHeap.footprint - old + bytes;
        if (gHeap.footprint > gHeap.maxFootprint)
            gHeap.maxFootprint = gHeap.footprint;
        BlockHeader* nh = static_cast<BlockHeader*>(p);
        nh->size = bytes;
        return PayloadOf(nh);
    }
    void* moved = AllocateLocked(newSize);
    if (!moved)
        return nullptr;
    std::memcpy(moved, block, usable);
    FreeLocked(block);
    return moved;
}

void ScriptHeapFree(void* block)
{
    if (!block)
        return;
    EnsureInitialised();
    HeapLock lock;
    FreeLocked(block);
}

void* ScriptHeapCalloc(std::size_t count, std::size_t size)
{
    std::size_t total = 0;
    if (__builtin_mul_overflow(count, size, &total) || total > 0xFFFFFFFFu)
        return nullptr;
    void* p = ScriptHeapRealloc(nullptr, total);
    if (p)
        std::memset(p, 0, total);
    return p;
}

std::size_t ScriptHeapUsableSize(void const* block)
{
    if (!block)
        return 0;
    EnsureInitialised();
    HeapLock lock;
    return UsableLocked(CheckedHeader(block));
}

bool ScriptHeapIsDirect(void const* block)
{
    if (!block)
        return false;
    EnsureInitialised();
    HeapLock lock;
    return CheckedHeader(block)->sizeClass == kDirectClass;
}

std::size_t ScriptHeapFootprint()
{
    HeapLock lock;
    return gHeap.footprint;
}

std::size_t ScriptHeapMaxFootprint()
{
    HeapLock lock;
    return gHeap.maxFootprint;
}

void ScriptHeapSetFootprintLimit(std::size_t bytes)
{
    HeapLock lock;
    gHeap.footprintLimit = bytes;
}

std::size_t ScriptHeapFootprintLimit()
{
    HeapLock lock;
    return gHeap.footprintLimit;
}

void* ScriptLuaAlloc(void*, void* block, std::size_t, std::size_t newSize)
{
    if (newSize == 0)
    {
        ScriptHeapFree(block);
        return nullptr;
    }
    if (newSize >= 0xFFFFFFFDu)
        return nullptr;
    return ScriptHeapRealloc(block, newSize);
}
