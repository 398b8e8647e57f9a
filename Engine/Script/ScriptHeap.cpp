#include "Script/ScriptHeap.h"

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>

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

// Chunks with boundary tags. A chunk starts with two words: the size of the
// previous chunk (meaningful only while that one is free) and its own size
// with flag bits. The payload follows; an in-use chunk also uses the first
// word of the next chunk, so its overhead is one word. A free chunk keeps its
// size at its end (the next chunk's first word) so that a free of its
// successor can find and merge it.
//
// Free chunks under 256 bytes sit in exact-size lists (one per 8 bytes of
// size); larger ones in 32 bitwise tries keyed on their size, two tries per
// power of two, each node with a ring of same-sized chunks. The remainder
// of the last split for a small request is the designated victim, tried
// first for small requests no list fits; the top chunk, at the end of the
// newest segment, serves what nothing else does and grows the heap.
//
// Segments reserve address space with mmap (64 MiB, or what a request
// needs) and commit it a granule at a time as the top grows, so the top
// grows in place; the committed part ends with a fencepost chunk that holds
// the segment's record. A request of 256 KiB or more that nothing free can serve gets
// a mapping of its own, unmapped when it is freed. After a free that leaves
// a top of more than 2 MiB the top's tail goes back to the system, and
// segments that hold nothing but one free chunk are unmapped with it (and
// every 4095 frees of large chunks).

namespace
{
constexpr std::size_t kWord = sizeof(std::size_t);
constexpr std::size_t kAlign = 16;
constexpr std::size_t kPinuse = 1;  // the previous chunk is in use
constexpr std::size_t kCinuse = 2;  // this chunk is in use
constexpr std::size_t kMapped = 4;  // a direct mapping of its own
constexpr std::size_t kFence = 8;   // a segment's closing chunk
constexpr std::size_t kFlags = 15;
constexpr std::size_t kOverhead = kWord;
constexpr std::size_t kHeaderSize = 2 * kWord;
constexpr std::size_t kMinChunk = 32;
constexpr std::size_t kMinLarge = 256;
constexpr int kTreeShift = 8;
constexpr int kTreeBins = 32;
constexpr std::size_t kSegFoot = 64;
constexpr std::size_t kTrimThreshold = 0x200000;
// Address space a segment reserves, committed as the top grows into it.
constexpr std::size_t kReserve = std::size_t{64} << 20;
constexpr std::size_t kDirectOverhead = 2 * kHeaderSize;
constexpr std::uint32_t kMagic = 0x58585858u;
constexpr std::size_t kDirectMagic = 0x58585858u;
constexpr int kReleaseCheckRate = 4095;
// Free chunks keep their links in their first 64 bytes. For the address
// sanitizer a chunk handed out is made addressable whole, a chunk given back
// is poisoned past the first 64 bytes of the free chunk it joins, and a free
// chunk's first 64 bytes are made addressable wherever a split puts a new
// one; the rest of free memory may be either. Each of these costs what is
// handed out or given back, never the size of the free chunk it comes from
// or joins, so that freeing many neighbours one after another stays linear.
constexpr std::size_t kFreeFields = 64;

struct Chunk
{
    std::size_t prevFoot;
    std::size_t head;
    Chunk* fd;
    Chunk* bk;
};

struct TreeChunk
{
    std::size_t prevFoot;
    std::size_t head;
    TreeChunk* fd;
    TreeChunk* bk;
    TreeChunk* child[2];
    TreeChunk* parent;
    std::uint32_t index;
    std::uint32_t inTree; // a node of the trie, not only a member of a ring
};
static_assert(sizeof(TreeChunk) <= kFreeFields);

// Kept behind the fencepost at the end of a segment's committed memory.
struct Segment
{
    char* base;
    std::size_t size;     // committed
    std::size_t reserved; // address space held
    Segment* prev;
    Segment* next;
};
static_assert(kHeaderSize + sizeof(Segment) <= kSegFoot);

struct Params
{
    std::uint32_t magic;
    std::size_t pageSize;
    std::size_t granularity;
    std::size_t directThreshold;
    std::size_t trimThreshold;
    std::uint32_t flags;
};

struct Heap
{
    std::uint32_t smallMap;
    std::uint32_t treeMap;
    Chunk* smallBins[32];
    TreeChunk* treeBins[kTreeBins];
    Chunk* dv;
    std::size_t dvSize;
    Chunk* top;
    std::size_t topSize;
    Segment* segments; // newest first; the top lives in the first
    char* leastAddr;
    char* greatestAddr;
    int releaseChecks;
    std::size_t footprint;
    std::size_t maxFootprint;
    std::size_t footprintLimit;
};

// Zero until first use, like every static of the engine library.
Params gParams;
Heap gHeap;
std::atomic<std::uint32_t> gLock{0};
std::atomic<std::uint32_t> gInitLock{0};
std::atomic<bool> gInitialised{false};
std::atomic<bool> gLastRefusalTooBig{false};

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
        const std::size_t granularity = kScriptHeapSegmentSize;
        if (page <= 0 || !IsPowerOfTwo(static_cast<std::size_t>(page)) || !IsPowerOfTwo(granularity) ||
            granularity < static_cast<std::size_t>(page))
            std::abort();
        gParams.pageSize = static_cast<std::size_t>(page);
        gParams.granularity = granularity;
        gParams.directThreshold = kScriptHeapDirectThreshold;
        gParams.trimThreshold = kTrimThreshold;
        gParams.flags = 7;
        gParams.magic = kMagic;
        gInitialised.store(true, std::memory_order_release);
    }
    Unspin(gInitLock);
}

[[noreturn]] void Corrupt(char const* what)
{
    std::fprintf(stderr, "script heap: %s\n", what);
    std::abort();
}

std::size_t RoundUp(std::size_t v, std::size_t to) { return (v + to - 1) & ~(to - 1); }

// ---------------------------------------------------------------- chunk words

std::size_t SizeOf(Chunk const* p) { return p->head & ~kFlags; }
Chunk* At(void* p, std::size_t offset) { return reinterpret_cast<Chunk*>(static_cast<char*>(p) + offset); }
Chunk* PrevOf(Chunk* p) { return reinterpret_cast<Chunk*>(reinterpret_cast<char*>(p) - p->prevFoot); }
void* Mem(Chunk* p) { return reinterpret_cast<char*>(p) + kHeaderSize; }
Chunk* ChunkOf(void const* mem)
{
    return reinterpret_cast<Chunk*>(const_cast<char*>(static_cast<char const*>(mem)) - kHeaderSize);
}
bool InUse(Chunk const* p) { return (p->head & kCinuse) != 0; }
bool PrevInUse(Chunk const* p) { return (p->head & kPinuse) != 0; }

// The chunk size for a request: its word of overhead, 16-byte steps.
std::size_t PadRequest(std::size_t bytes)
{
    return bytes + kOverhead < kMinChunk ? kMinChunk : RoundUp(bytes + kOverhead, kAlign);
}

// A free chunk of size s: its size with the previous-in-use bit, its foot,
// and the next chunk told that its predecessor is free.
void SetFree(Chunk* p, std::size_t s)
{
    p->head = s | kPinuse;
    Chunk* n = At(p, s);
    n->prevFoot = s;
    n->head &= ~kPinuse;
}

// Marks p (of size s) in use, keeping its previous-in-use bit.
void SetInUse(Chunk* p, std::size_t s)
{
    p->head = (p->head & kPinuse) | s | kCinuse;
    At(p, s)->head |= kPinuse;
}

// The bytes [at, at + n) given back, now inside the free chunk that starts
// at head: poisoned but for head's own fields.
void PoisonFreed(Chunk const* head, char const* at, std::size_t n)
{
    char const* from = reinterpret_cast<char const*>(head) + kFreeFields;
    if (from < at)
        from = at;
    if (from < at + n)
        HEAP_POISON(const_cast<char*>(from), static_cast<std::size_t>(at + n - from));
}

// A free chunk's fields made addressable where a split puts a new chunk
// (of s bytes) into free memory.
void OpenFields(Chunk* p, std::size_t s) { HEAP_UNPOISON(p, s < kFreeFields ? s : kFreeFields); }

// ---------------------------------------------------------------- small lists

unsigned SmallIndex(std::size_t s) { return static_cast<unsigned>(s >> 3); }

void InsertSmall(Chunk* p, std::size_t s)
{
    const unsigned i = SmallIndex(s);
    Chunk*& head = gHeap.smallBins[i];
    if (!head)
    {
        p->fd = p->bk = p;
        head = p;
        gHeap.smallMap |= 1u << i;
    }
    else
    {
        p->fd = head;
        p->bk = head->bk;
        head->bk->fd = p;
        head->bk = p;
        head = p;
    }
}

void UnlinkSmall(Chunk* p, std::size_t s)
{
    const unsigned i = SmallIndex(s);
    Chunk*& head = gHeap.smallBins[i];
    if (p->fd == p)
    {
        if (head != p)
            Corrupt("damaged free list");
        head = nullptr;
        gHeap.smallMap &= ~(1u << i);
        return;
    }
    if (p->fd->bk != p || p->bk->fd != p)
        Corrupt("damaged free list");
    p->fd->bk = p->bk;
    p->bk->fd = p->fd;
    if (head == p)
        head = p->fd;
}

// ---------------------------------------------------------------- tries

unsigned TreeIndex(std::size_t s)
{
    const std::size_t x = s >> kTreeShift;
    if (x == 0)
        return 0;
    if (x > 0xFFFF)
        return kTreeBins - 1;
    const unsigned k = 63u - static_cast<unsigned>(__builtin_clzll(static_cast<unsigned long long>(x)));
    return (k << 1) + static_cast<unsigned>((s >> (k + (kTreeShift - 1))) & 1);
}

// The shift that puts the first size bit that tells a bin's chunks apart at
// the top of the word.
unsigned LeftShiftFor(unsigned index)
{
    return index == kTreeBins - 1 ? 0 : (kWord * 8 - 1) - ((index >> 1) + kTreeShift - 2);
}

TreeChunk* Leftmost(TreeChunk* t) { return t->child[0] ? t->child[0] : t->child[1]; }

void InsertLarge(TreeChunk* x, std::size_t s)
{
    const unsigned i = TreeIndex(s);
    x->index = i;
    x->child[0] = x->child[1] = nullptr;
    TreeChunk*& root = gHeap.treeBins[i];
    if (!root)
    {
        gHeap.treeMap |= 1u << i;
        root = x;
        x->parent = nullptr;
        x->inTree = 1;
        x->fd = x->bk = x;
        return;
    }
    TreeChunk* t = root;
    std::size_t k = s << LeftShiftFor(i);
    for (;;)
    {
        if (SizeOf(reinterpret_cast<Chunk*>(t)) != s)
        {
            TreeChunk** c = &t->child[(k >> (kWord * 8 - 1)) & 1];
            k <<= 1;
            if (*c)
                t = *c;
            else
            {
                *c = x;
                x->parent = t;
                x->inTree = 1;
                x->fd = x->bk = x;
                return;
            }
        }
        else
        {
            // Same size: into the node's ring.
            TreeChunk* f = t->fd;
            t->fd = f->bk = x;
            x->fd = f;
            x->bk = t;
            x->parent = nullptr;
            x->inTree = 0;
            return;
        }
    }
}

void UnlinkLarge(TreeChunk* x)
{
    TreeChunk* xp = x->parent;
    TreeChunk* r;
    if (x->bk != x)
    {
        TreeChunk* f = x->fd;
        r = x->bk;
        if (f->bk != x || r->fd != x)
            Corrupt("damaged free tree");
        f->bk = r;
        r->fd = f;
    }
    else
    {
        TreeChunk** rp = &x->child[1];
        if (!(r = *rp))
        {
            rp = &x->child[0];
            r = *rp;
        }
        if (r)
        {
            TreeChunk** cp;
            while (*(cp = &r->child[1]) || *(cp = &r->child[0]))
                r = *(rp = cp);
            *rp = nullptr;
        }
    }
    if (!x->inTree)
        return;
    TreeChunk*& root = gHeap.treeBins[x->index];
    const bool wasRoot = x == root;
    if (wasRoot)
    {
        root = r;
        if (!r)
            gHeap.treeMap &= ~(1u << x->index);
    }
    else if (xp->child[0] == x)
        xp->child[0] = r;
    else
        xp->child[1] = r;
    if (!r)
        return;
    r->parent = wasRoot ? nullptr : xp;
    r->inTree = 1;
    r->index = x->index;
    if (TreeChunk* c0 = x->child[0])
    {
        r->child[0] = c0;
        c0->parent = r;
    }
    if (TreeChunk* c1 = x->child[1])
    {
        r->child[1] = c1;
        c1->parent = r;
    }
}

void InsertChunk(Chunk* p, std::size_t s)
{
    if (s < kMinLarge)
        InsertSmall(p, s);
    else
        InsertLarge(reinterpret_cast<TreeChunk*>(p), s);
}

void UnlinkChunk(Chunk* p, std::size_t s)
{
    if (s < kMinLarge)
        UnlinkSmall(p, s);
    else
        UnlinkLarge(reinterpret_cast<TreeChunk*>(p));
}

// The remainder r of a split becomes the designated victim; the old one
// goes to its list.
void ReplaceDv(Chunk* r, std::size_t s)
{
    if (gHeap.dv)
        InsertChunk(gHeap.dv, gHeap.dvSize);
    gHeap.dv = r;
    gHeap.dvSize = s;
}

// ---------------------------------------------------------------- system memory

bool WithinLimit(std::size_t bytes)
{
    return gHeap.footprintLimit == 0 || gHeap.footprint + bytes <= gHeap.footprintLimit;
}

void Count(std::size_t bytes)
{
    gHeap.footprint += bytes;
    if (gHeap.footprint > gHeap.maxFootprint)
        gHeap.maxFootprint = gHeap.footprint;
}

void* MapSystem(std::size_t bytes)
{
    if (!WithinLimit(bytes))
        return nullptr;
    void* p = mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (p == MAP_FAILED)
        return nullptr;
    Count(bytes);
    return p;
}

void UnmapSystem(void* p, std::size_t bytes)
{
    HEAP_UNPOISON(p, bytes);
    munmap(p, bytes);
    gHeap.footprint -= bytes;
}

// Address space without memory behind it yet.
char* Reserve(std::size_t bytes)
{
    void* p = mmap(nullptr, bytes, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
    return p == MAP_FAILED ? nullptr : static_cast<char*>(p);
}

bool Commit(char* at, std::size_t bytes)
{
    if (!WithinLimit(bytes) || mprotect(at, bytes, PROT_READ | PROT_WRITE) != 0)
        return false;
    Count(bytes);
    return true;
}

// The pages go back to the system; the address space stays reserved.
void Decommit(char* at, std::size_t bytes)
{
    HEAP_UNPOISON(at, bytes);
    mmap(at, bytes, PROT_NONE, MAP_FIXED | MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
    gHeap.footprint -= bytes;
}

Chunk* FenceOf(Segment const* s) { return At(s->base, s->size - kSegFoot); }

// Writes the fencepost and the record at the end of the committed memory.
Segment* WriteFoot(char* base, std::size_t size, std::size_t reserved, bool prevInUse)
{
    Chunk* fence = At(base, size - kSegFoot);
    HEAP_UNPOISON(fence, kSegFoot);
    fence->head = kSegFoot | kCinuse | kFence | (prevInUse ? kPinuse : 0);
    Segment* s = reinterpret_cast<Segment*>(reinterpret_cast<char*>(fence) + kHeaderSize);
    s->base = base;
    s->size = size;
    s->reserved = reserved;
    return s;
}

void LinkSegmentFirst(Segment* s)
{
    s->prev = nullptr;
    s->next = gHeap.segments;
    if (s->next)
        s->next->prev = s;
    gHeap.segments = s;
}

void UnlinkSegment(Segment* s)
{
    if (s->prev)
        s->prev->next = s->next;
    else
        gHeap.segments = s->next;
    if (s->next)
        s->next->prev = s->prev;
}

// The record moved (the segment grew or shrank): its neighbours follow.
void Relink(Segment* s, Segment* prev, Segment* next)
{
    s->prev = prev;
    s->next = next;
    if (prev)
        prev->next = s;
    else
        gHeap.segments = s;
    if (next)
        next->prev = s;
}

void NoteRange(char* base, std::size_t size)
{
    if (!gHeap.leastAddr || base < gHeap.leastAddr)
        gHeap.leastAddr = base;
    if (base + size > gHeap.greatestAddr)
        gHeap.greatestAddr = base + size;
}

// The top of the given size is no longer the top: a free chunk of the lists
// (or, too small for one, a piece kept in use).
void RetireTop()
{
    Chunk* t = gHeap.top;
    if (!t)
        return;
    const std::size_t s = gHeap.topSize;
    gHeap.top = nullptr;
    gHeap.topSize = 0;
    if (s >= kMinChunk)
    {
        SetFree(t, s);
        InsertChunk(t, s);
    }
    else
        SetInUse(t, s);
}

void* DirectAllocate(std::size_t nb)
{
    const std::size_t bytes = RoundUp(nb + kDirectOverhead, gParams.granularity);
    if (bytes < nb)
        return nullptr;
    void* m = MapSystem(bytes);
    if (!m)
        return nullptr;
    Chunk* p = static_cast<Chunk*>(m);
    p->prevFoot = kDirectMagic;
    p->head = bytes | kMapped | kCinuse | kPinuse;
    return Mem(p);
}

// Grows the heap so that the top holds more than nb bytes: the top's
// segment commits more of its reservation, or a new segment is reserved.
bool GrowTop(std::size_t nb)
{
    const std::size_t unit = gParams.granularity;
    Segment* s = gHeap.segments;
    if (s && gHeap.top && At(gHeap.top, gHeap.topSize) == FenceOf(s))
    {
        const std::size_t bytes = RoundUp(nb + kMinChunk, unit);
        if (bytes > nb && bytes <= s->reserved - s->size)
        {
            if (!Commit(s->base + s->size, bytes))
                return false;
            // The top grows over the old fencepost into the new memory.
            Segment* prev = s->prev;
            Segment* next = s->next;
            gHeap.topSize += bytes;
            gHeap.top->head = gHeap.topSize | kPinuse;
            Segment* moved = WriteFoot(s->base, s->size + bytes, s->reserved, false);
            Relink(moved, prev, next);
            return true;
        }
    }
    const std::size_t need = nb + kSegFoot + kMinChunk;
    const std::size_t bytes = RoundUp(need, unit);
    if (bytes < need)
        return false;
    const std::size_t reserved = bytes > kReserve ? bytes : kReserve;
    char* got = Reserve(reserved);
    if (!got)
        return false;
    if (!Commit(got, bytes))
    {
        munmap(got, reserved);
        return false;
    }
    NoteRange(got, reserved);
    RetireTop();
    Segment* fresh = WriteFoot(got, bytes, reserved, false);
    LinkSegmentFirst(fresh);
    gHeap.top = reinterpret_cast<Chunk*>(got);
    gHeap.topSize = bytes - kSegFoot;
    gHeap.top->prevFoot = 0;
    gHeap.top->head = gHeap.topSize | kPinuse;
    return true;
}

// Unmaps every segment but the top's that holds nothing but one free
// chunk.
void ReleaseUnusedSegments()
{
    for (Segment* s = gHeap.segments; s;)
    {
        Segment* next = s->next;
        Chunk* p = reinterpret_cast<Chunk*>(s->base);
        const std::size_t inside = s->size - kSegFoot;
        if (p != gHeap.top && !InUse(p) && SizeOf(p) == inside)
        {
            if (p == gHeap.dv)
            {
                gHeap.dv = nullptr;
                gHeap.dvSize = 0;
            }
            else
                UnlinkChunk(p, inside);
            UnlinkSegment(s);
            char* base = s->base;
            const std::size_t size = s->size, reserved = s->reserved;
            HEAP_UNPOISON(base, size);
            munmap(base, reserved);
            gHeap.footprint -= size;
        }
        s = next;
    }
}

// Gives back the top's tail beyond pad bytes, whole granules, and the idle
// segments.
void Trim(std::size_t pad)
{
    Segment* s = gHeap.segments;
    if (gHeap.top && s && At(gHeap.top, gHeap.topSize) == FenceOf(s))
    {
        const std::size_t unit = gParams.granularity;
        const std::size_t keep = pad + kMinChunk;
        if (gHeap.topSize > keep + unit)
        {
            const std::size_t extra = ((gHeap.topSize - keep) / unit - 1) * unit;
            // The top must stay inside its segment's first granule at least.
            if (extra > 0 && extra < s->size)
            {
                Segment* prev = s->prev;
                Segment* next = s->next;
                char* base = s->base;
                const std::size_t size = s->size - extra;
                gHeap.topSize -= extra;
                gHeap.top->head = gHeap.topSize | kPinuse;
                Segment* moved = WriteFoot(base, size, s->reserved, false);
                Relink(moved, prev, next);
                Decommit(base + size, extra);
            }
        }
    }
    ReleaseUnusedSegments();
    gHeap.releaseChecks = 0;
}

// ---------------------------------------------------------------- allocate

// A free chunk v of size vs taken for nb bytes: the rest, when a chunk fits
// into it, becomes free (as the designated victim when asked).
void* Carve(Chunk* v, std::size_t vs, std::size_t nb, bool remainderToDv)
{
    const std::size_t rest = vs - nb;
    if (rest < kMinChunk)
    {
        SetInUse(v, vs);
        return Mem(v);
    }
    v->head = (v->head & kPinuse) | nb | kCinuse;
    Chunk* r = At(v, nb);
    OpenFields(r, rest);
    r->head = rest | kPinuse;
    At(r, rest)->prevFoot = rest;
    if (remainderToDv)
        ReplaceDv(r, rest);
    else
        InsertChunk(r, rest);
    return Mem(v);
}

// The smallest chunk of the tries for a small request.
void* TreeAllocateSmall(std::size_t nb)
{
    const unsigned i = static_cast<unsigned>(__builtin_ctz(gHeap.treeMap));
    TreeChunk* t = gHeap.treeBins[i];
    TreeChunk* v = t;
    std::size_t rsize = SizeOf(reinterpret_cast<Chunk*>(t)) - nb;
    while ((t = Leftmost(t)) != nullptr)
    {
        const std::size_t trem = SizeOf(reinterpret_cast<Chunk*>(t)) - nb;
        if (trem < rsize)
        {
            rsize = trem;
            v = t;
        }
    }
    Chunk* c = reinterpret_cast<Chunk*>(v);
    UnlinkChunk(c, rsize + nb);
    return Carve(c, rsize + nb, nb, true);
}

// The best fit among the tries for a large request; null when the
// designated victim fits better or nothing fits.
void* TreeAllocateLarge(std::size_t nb)
{
    TreeChunk* v = nullptr;
    std::size_t rsize = ~nb + 1; // as large as can be, less nb
    const unsigned idx = TreeIndex(nb);
    TreeChunk* t = gHeap.treeBins[idx];
    if (t)
    {
        std::size_t sizebits = nb << LeftShiftFor(idx);
        TreeChunk* rst = nullptr;
        for (;;)
        {
            const std::size_t size = SizeOf(reinterpret_cast<Chunk*>(t));
            if (size >= nb && size - nb < rsize)
            {
                v = t;
                rsize = size - nb;
                if (rsize == 0)
                    break;
            }
            TreeChunk* rt = t->child[1];
            t = t->child[(sizebits >> (kWord * 8 - 1)) & 1];
            if (rt && rt != t)
                rst = rt;
            if (!t)
            {
                t = rst;
                break;
            }
            sizebits <<= 1;
        }
    }
    if (!t && !v)
    {
        // The smallest of the next non-empty bin above.
        const std::uint32_t above = idx + 1 < 32 ? (gHeap.treeMap & ~((2u << idx) - 1u)) : 0u;
        if (above)
            t = gHeap.treeBins[__builtin_ctz(above)];
    }
    while (t)
    {
        const std::size_t size = SizeOf(reinterpret_cast<Chunk*>(t));
        if (size >= nb && size - nb < rsize)
        {
            rsize = size - nb;
            v = t;
        }
        t = Leftmost(t);
    }
    if (!v || (gHeap.dv && gHeap.dvSize >= nb && rsize >= gHeap.dvSize - nb))
        return nullptr;
    Chunk* c = reinterpret_cast<Chunk*>(v);
    UnlinkChunk(c, rsize + nb);
    return Carve(c, rsize + nb, nb, false);
}

void* FromDv(std::size_t nb)
{
    Chunk* p = gHeap.dv;
    const std::size_t s = gHeap.dvSize;
    const std::size_t rest = s - nb;
    if (rest >= kMinChunk)
    {
        Chunk* r = At(p, nb);
        gHeap.dv = r;
        gHeap.dvSize = rest;
        OpenFields(r, rest);
        r->head = rest | kPinuse;
        At(r, rest)->prevFoot = rest;
        p->head = (p->head & kPinuse) | nb | kCinuse;
    }
    else
    {
        gHeap.dv = nullptr;
        gHeap.dvSize = 0;
        SetInUse(p, s);
    }
    return Mem(p);
}

void* FromTop(std::size_t nb)
{
    Chunk* p = gHeap.top;
    const std::size_t rest = gHeap.topSize - nb;
    Chunk* r = At(p, nb);
    gHeap.top = r;
    gHeap.topSize = rest;
    OpenFields(r, rest);
    r->head = rest | kPinuse;
    p->head = (p->head & kPinuse) | nb | kCinuse;
    return Mem(p);
}

void* AllocateChunk(std::size_t bytes)
{
    if (bytes > (std::size_t{1} << 46))
        return nullptr;
    const std::size_t nb = PadRequest(bytes);
    if (nb < kMinLarge)
    {
        unsigned idx = SmallIndex(nb);
        if (Chunk* p = gHeap.smallBins[idx])
        {
            UnlinkChunk(p, nb);
            SetInUse(p, nb);
            return Mem(p);
        }
        if (gHeap.dv && nb <= gHeap.dvSize)
            return FromDv(nb);
        const std::uint32_t above = gHeap.smallMap & ~((2u << idx) - 1u);
        if (above)
        {
            const unsigned j = static_cast<unsigned>(__builtin_ctz(above));
            Chunk* p = gHeap.smallBins[j];
            const std::size_t s = std::size_t{j} << 3;
            UnlinkChunk(p, s);
            return Carve(p, s, nb, true);
        }
        if (gHeap.treeMap)
            return TreeAllocateSmall(nb);
    }
    else if (gHeap.treeMap)
    {
        if (void* m = TreeAllocateLarge(nb))
            return m;
    }
    if (gHeap.dv && nb <= gHeap.dvSize)
        return FromDv(nb);
    if (gHeap.top && nb < gHeap.topSize)
        return FromTop(nb);
    if (nb >= gParams.directThreshold)
        return DirectAllocate(nb);
    if (!GrowTop(nb))
        return nullptr;
    return FromTop(nb);
}

// A chunk handed out is addressable whole (a mapped one always is).
void* Opened(void* mem)
{
    if (mem)
    {
        Chunk* c = ChunkOf(mem);
        if (!(c->head & kMapped))
            HEAP_UNPOISON(c, SizeOf(c));
    }
    return mem;
}

void* AllocateLocked(std::size_t bytes) { return Opened(AllocateChunk(bytes)); }

// ---------------------------------------------------------------- free

Chunk* CheckedChunk(void const* mem)
{
    if ((reinterpret_cast<std::uintptr_t>(mem) & (kAlign - 1)) != 0)
        Corrupt("misaligned block");
    Chunk* p = ChunkOf(mem);
    if (p->head & kMapped)
    {
        if (p->prevFoot != kDirectMagic || !InUse(p))
            Corrupt("foreign or damaged block");
        return p;
    }
    char* c = reinterpret_cast<char*>(p);
    if (!gHeap.leastAddr || c < gHeap.leastAddr || c >= gHeap.greatestAddr)
        Corrupt("foreign or damaged block");
    if (!InUse(p))
        Corrupt("block freed twice");
    const std::size_t s = SizeOf(p);
    if (s < kMinChunk || c + s >= gHeap.greatestAddr || !PrevInUse(At(p, s)))
        Corrupt("damaged block header");
    return p;
}

void FreeChunk(Chunk* p)
{
    std::size_t psize = SizeOf(p);
    if (p->head & kMapped)
    {
        UnmapSystem(p, psize);
        return;
    }
    char const* const freedAt = reinterpret_cast<char const*>(p);
    const std::size_t freedSize = psize;
    Chunk* next = At(p, psize);
    p->head &= ~kCinuse;
    if (!PrevInUse(p))
    {
        const std::size_t prevsize = p->prevFoot;
        Chunk* prev = PrevOf(p);
        if (InUse(prev) || SizeOf(prev) != prevsize)
            Corrupt("damaged block header");
        psize += prevsize;
        p = prev;
        if (p != gHeap.dv)
            UnlinkChunk(p, prevsize);
    }
    if (!InUse(next))
    {
        if (next == gHeap.top)
        {
            if (p == gHeap.dv)
            {
                gHeap.dv = nullptr;
                gHeap.dvSize = 0;
            }
            gHeap.topSize += psize;
            gHeap.top = p;
            p->head = gHeap.topSize | kPinuse;
            PoisonFreed(p, freedAt, freedSize);
            if (gHeap.topSize > gParams.trimThreshold)
                Trim(0);
            return;
        }
        const std::size_t nsize = SizeOf(next);
        if (next == gHeap.dv)
        {
            gHeap.dv = p;
            gHeap.dvSize = psize + nsize;
            SetFree(p, gHeap.dvSize);
            PoisonFreed(p, freedAt, freedSize);
            return;
        }
        UnlinkChunk(next, nsize);
        psize += nsize;
    }
    SetFree(p, psize);
    PoisonFreed(p, freedAt, freedSize);
    if (p == gHeap.dv)
    {
        gHeap.dvSize = psize;
        return;
    }
    InsertChunk(p, psize);
    if (psize >= kMinLarge && ++gHeap.releaseChecks >= kReleaseCheckRate)
    {
        ReleaseUnusedSegments();
        gHeap.releaseChecks = 0;
    }
}

std::size_t UsableOf(Chunk const* p)
{
    return (p->head & kMapped) ? SizeOf(p) - kHeaderSize : SizeOf(p) - kOverhead;
}

// Grows or shrinks the chunk where it lies; null when it cannot.
void* ResizeInPlace(Chunk* p, std::size_t nb)
{
    const std::size_t old = SizeOf(p);
    if (p->head & kMapped)
    {
        if (nb < gParams.directThreshold)
            return nullptr;
        const std::size_t bytes = RoundUp(nb + kDirectOverhead, gParams.granularity);
        if (bytes == old || (bytes < old && bytes >= old / 2))
            return Mem(p);
        if (gHeap.footprintLimit != 0 && gHeap.footprint - old + bytes > gHeap.footprintLimit)
            return nullptr;
        void* moved = mremap(p, old, bytes, MREMAP_MAYMOVE);
        if (moved == MAP_FAILED)
            return nullptr;
        gHeap.footprint = gHeap.footprint - old + bytes;
        if (gHeap.footprint > gHeap.maxFootprint)
            gHeap.maxFootprint = gHeap.footprint;
        Chunk* q = static_cast<Chunk*>(moved);
        q->head = bytes | kMapped | kCinuse | kPinuse;
        return Mem(q);
    }
    if (old >= nb)
    {
        const std::size_t rest = old - nb;
        if (rest >= kMinChunk)
        {
            p->head = (p->head & kPinuse) | nb | kCinuse;
            Chunk* r = At(p, nb);
            r->head = rest | kPinuse | kCinuse;
            FreeChunk(r);
        }
        return Mem(p);
    }
    Chunk* next = At(p, old);
    if (next == gHeap.top)
    {
        if (old + gHeap.topSize <= nb)
            return nullptr;
        const std::size_t rest = old + gHeap.topSize - nb;
        p->head = (p->head & kPinuse) | nb | kCinuse;
        gHeap.top = At(p, nb);
        gHeap.topSize = rest;
        OpenFields(gHeap.top, rest);
        gHeap.top->head = rest | kPinuse;
        return Mem(p);
    }
    if (InUse(next))
        return nullptr;
    const std::size_t nsize = SizeOf(next);
    if (old + nsize < nb)
        return nullptr;
    if (next == gHeap.dv)
    {
        gHeap.dv = nullptr;
        gHeap.dvSize = 0;
    }
    else
        UnlinkChunk(next, nsize);
    const std::size_t total = old + nsize;
    const std::size_t rest = total - nb;
    if (rest < kMinChunk)
    {
        SetInUse(p, total);
        return Mem(p);
    }
    // The rest of the free neighbour stays free: it lies between p and a
    // chunk in use (free chunks never touch), and its memory is free
    // memory already.
    p->head = (p->head & kPinuse) | nb | kCinuse;
    Chunk* r = At(p, nb);
    OpenFields(r, rest);
    SetFree(r, rest);
    InsertChunk(r, rest);
    return Mem(p);
}
} // namespace

void* ScriptHeapRealloc(void* block, std::size_t newSize)
{
    EnsureInitialised();
    HeapLock lock;
    if (!block)
        return AllocateLocked(newSize);
    Chunk* p = CheckedChunk(block);
    if (newSize > (std::size_t{1} << 46))
        return nullptr;
    if (void* same = ResizeInPlace(p, PadRequest(newSize)))
        return Opened(same);
    const std::size_t usable = UsableOf(p);
    if (newSize <= usable && !(p->head & kMapped))
        return block;
    void* moved = AllocateLocked(newSize);
    if (!moved)
    {
        // Shrinking never fails: the block stays as it is.
        return newSize <= usable ? block : nullptr;
    }
    std::memcpy(moved, block, newSize < usable ? newSize : usable);
    FreeChunk(p);
    return moved;
}

void ScriptHeapFree(void* block)
{
    if (!block)
        return;
    EnsureInitialised();
    HeapLock lock;
    FreeChunk(CheckedChunk(block));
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
    return UsableOf(CheckedChunk(block));
}

bool ScriptHeapIsDirect(void const* block)
{
    if (!block)
        return false;
    EnsureInitialised();
    HeapLock lock;
    return (CheckedChunk(block)->head & kMapped) != 0;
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

std::size_t ScriptHeapTopSize()
{
    HeapLock lock;
    return gHeap.topSize;
}

bool ScriptHeapValidate()
{
    EnsureInitialised();
    HeapLock lock;
    std::size_t freeInBins = 0, freeSeen = 0;
    for (unsigned i = 0; i < 32; ++i)
        if (Chunk* h = gHeap.smallBins[i])
        {
            if (!(gHeap.smallMap & (1u << i)))
                return false;
            Chunk* c = h;
            do
            {
                if (InUse(c) || SizeOf(c) != (std::size_t{i} << 3) || c->fd->bk != c)
                    return false;
                freeInBins += SizeOf(c);
                c = c->fd;
            } while (c != h);
        }
        else if (gHeap.smallMap & (1u << i))
            return false;
    // Tries: every node's size in its bin's range, rings of one size.
    struct Walk
    {
        static bool Tree(TreeChunk* t, unsigned index, std::size_t& sum, int depth)
        {
            if (!t)
                return true;
            if (depth > 80 || !t->inTree || t->index != index || TreeIndex(SizeOf(reinterpret_cast<Chunk*>(t))) != index)
                return false;
            TreeChunk* u = t;
            do
            {
                if (InUse(reinterpret_cast<Chunk*>(u)) ||
                    SizeOf(reinterpret_cast<Chunk*>(u)) != SizeOf(reinterpret_cast<Chunk*>(t)) || u->fd->bk != u)
                    return false;
                sum += SizeOf(reinterpret_cast<Chunk*>(u));
                u = u->fd;
            } while (u != t);
            for (TreeChunk* c : t->child)
                if (c && c->parent != t)
                    return false;
            return Tree(t->child[0], index, sum, depth + 1) && Tree(t->child[1], index, sum, depth + 1);
        }
    };
    for (unsigned i = 0; i < kTreeBins; ++i)
    {
        if (!gHeap.treeBins[i] != !(gHeap.treeMap & (1u << i)))
            return false;
        if (gHeap.treeBins[i] && gHeap.treeBins[i]->parent)
            return false;
        if (!Walk::Tree(gHeap.treeBins[i], i, freeInBins, 0))
            return false;
    }
    // Segments: chunks end to end up to the fencepost, the flags agree, no
    // two free chunks side by side.
    bool topSeen = gHeap.top == nullptr, dvSeen = gHeap.dv == nullptr;
    for (Segment* s = gHeap.segments; s; s = s->next)
    {
        if (s->next && s->next->prev != s)
            return false;
        Chunk* fence = FenceOf(s);
        if (!(fence->head & kFence) || reinterpret_cast<Segment*>(reinterpret_cast<char*>(fence) + kHeaderSize) != s)
            return false;
        Chunk* c = reinterpret_cast<Chunk*>(s->base);
        bool prevUsed = true;
        while (c != fence)
        {
            if (reinterpret_cast<char*>(c) > reinterpret_cast<char*>(fence))
                return false;
            if (PrevInUse(c) != prevUsed)
                return false;
            if (c == gHeap.top)
            {
                topSeen = true;
                if (At(c, gHeap.topSize) != fence)
                    return false;
                c = fence;
                prevUsed = false;
                break;
            }
            const std::size_t size = SizeOf(c);
            if (size < kMinChunk && !(InUse(c) && At(c, size) == fence))
                return false;
            const bool used = InUse(c);
            if (!used)
            {
                if (!prevUsed)
                    return false;
                if (At(c, size)->prevFoot != size)
                    return false;
                if (c == gHeap.dv)
                {
                    dvSeen = true;
                    if (size != gHeap.dvSize)
                        return false;
                }
                else
                    freeSeen += size;
            }
            prevUsed = used;
            c = At(c, size);
        }
        if (PrevInUse(fence) != prevUsed)
            return false;
    }
    return topSeen && dvSeen && freeSeen == freeInBins;
}

bool ScriptHeapLastRefusalWasTooBig() { return gLastRefusalTooBig.exchange(false); }

void* ScriptLuaAlloc(void*, void* block, std::size_t, std::size_t newSize)
{
    if (newSize == 0)
    {
        ScriptHeapFree(block);
        return nullptr;
    }
    if (newSize >= 0xFFFFFFFDu)
    {
        // Lua raises its memory error; the host reports it as a block too
        // big rather than as exhausted memory.
        gLastRefusalTooBig.store(true);
        return nullptr;
    }
    void* p = ScriptHeapRealloc(block, newSize);
    if (!p)
        gLastRefusalTooBig.store(false);
    return p;
}
