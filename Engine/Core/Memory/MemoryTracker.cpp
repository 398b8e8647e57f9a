// The tracking allocator.
//
// Every tracked block is one C-library block of reported size + 32 bytes:
//
//     [ 4 x 0xBAADF00D ][ reported bytes ... ][ 4 x 0xDEADC0DE ]
//     ^ actual address   ^ reported address (actual + 16)
//
// New and grown bytes are filled with 0xFEEDFACE, released ones with
// 0xDEADBEEF. Each live block has one allocation unit, found through a table
// of 2^24 buckets indexed by bits 4 to 27 of the reported address. Faults
// (unknown addresses, damaged guards, a release of the wrong kind, exhausted
// memory) are written to "memory.log" in the current folder and stop the
// program with a "Memory Assert Failed!" box and a debugger trap; when the
// trap is continued under a debugger the operation gives up without effect.
//
// The tracker keeps unguarded process-wide state: one thread only.
#include "Core/Memory/Memory.h"

#include <sys/mman.h>

#include <cinttypes>
#include <csignal>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>

#include "Platform/Window/MessageBox.h"

// The header's extern declarations give these constants external linkage. Their values also index
// kAllocationTypes, so a new kind needs a name at the same position there.
const uint32_t m_alloc_unknown = 0;
const uint32_t m_alloc_new = 1;
const uint32_t m_alloc_new_array = 2;
const uint32_t m_alloc_malloc = 3;
const uint32_t m_alloc_calloc = 4;
const uint32_t m_alloc_realloc = 5;
const uint32_t m_alloc_delete = 6;
const uint32_t m_alloc_delete_array = 7;
const uint32_t m_alloc_free = 8;

namespace
{
constexpr uint32_t kPrefixPattern = 0xBAADF00D;
constexpr uint32_t kPostfixPattern = 0xDEADC0DE;
constexpr uint32_t kUnusedPattern = 0xFEEDFACE;
constexpr uint32_t kReleasedPattern = 0xDEADBEEF;
constexpr uint32_t kGuardWords = 4;
// 16 bytes in front of the block also keep the reported address on the 16-byte alignment that
// malloc gives on 64-bit systems.
constexpr uint32_t kGuardBytes = kGuardWords * 4;
constexpr uint32_t kHashBits = 24;
// A power of two, so that Bucket can mask with kHashSize - 1 instead of dividing.
constexpr uint32_t kHashSize = 1u << kHashBits;
constexpr int kUnitsPerReservoirBlock = 256;
constexpr char kLogFileName[] = "memory.log";

// The log is emptied before its first line of a run.
constexpr bool kCleanupLogOnFirstRun = true;

// Numbers shown in the assertion box, one per failed check.
enum FailedCheck : int
{
    CheckReservoir = 1,
    CheckAllocationFailed = 2,
    CheckAllocationType = 3,
    CheckReallocUnknown = 4,
    CheckReallocGuards = 5,
    CheckReallocType = 6,
    CheckReallocKind = 7,
    CheckReallocBreak = 8,
    CheckReallocFailed = 9,
    CheckReallocResult = 10,
    CheckDeallocUnknown = 11,
    CheckDeallocGuards = 12,
    CheckDeallocType = 13,
    CheckDeallocKind = 14,
    CheckDeallocBreak = 15,
    CheckLogFile = 16,
};

// The record of one live block, kept apart from the block itself so that stray writes around the
// block do not reach it through the guards. Units come from malloc and are cleared with memset, so
// the members must stay plain data without constructors.
struct AllocUnit
{
    uint32_t actualSize;
    uint32_t reportedSize;
    void* actualAddress;
    void* reportedAddress;
    char sourceFile[40];
    char sourceFunc[40];
    uint32_t sourceLine;
    uint32_t allocationType;
    bool breakOnDealloc;
    bool breakOnRealloc;
    uint32_t allocationNumber;
    // Serves two lists: the bucket's chain while the block is live, and the reservoir's free list
    // while the unit is unused. Only the bucket chain maintains prev.
    AllocUnit* next;
    AllocUnit* prev;
};

// Running totals in 64 bits, since sums of 32-bit sizes can pass 4 GB. The total fields fall again
// on release, the peak fields hold the highest totals seen, and the accumulated fields only grow.
struct Statistics
{
    uint64_t totalReportedMemory;
    uint64_t totalActualMemory;
    uint64_t peakReportedMemory;
    uint64_t peakActualMemory;
    uint64_t accumulatedReportedMemory;
    uint64_t accumulatedActualMemory;
    uint64_t accumulatedAllocUnitCount;
    uint64_t totalAllocUnitCount;
    uint64_t peakAllocUnitCount;
};

AllocUnit** g_hashTable = nullptr;  // mapped on first use, zero pages
// Head of the list of unused units; null means that the next TakeUnit must allocate another block
// of them.
AllocUnit* g_reservoir = nullptr;
// Addresses of the blocks the units were cut from, one entry for each growth of the reservoir.
AllocUnit** g_reservoirBuffer = nullptr;
uint32_t g_reservoirBufferSize = 0;
Statistics g_stats = {};
uint32_t g_currentAllocation = 0;
bool g_logStarted = false;

char const* g_ownerFile = "??";
uint32_t g_ownerLine = 0;
char const* g_ownerFunc = "??";

char const* const kAllocationTypes[] = {"Unknown", "new", "new[]", "malloc", "calloc",
                                        "realloc", "delete", "delete[]", "free"};

// A type outside the table gets the name "Unknown", so a damaged or wrong value can still be
// logged.
char const* TypeName(uint32_t type)
{
    return type < sizeof(kAllocationTypes) / sizeof(kAllocationTypes[0]) ? kAllocationTypes[type] : "Unknown";
}

void ResetOwner()
{
    g_ownerFile = "??";
    g_ownerLine = 0;
    g_ownerFunc = "??";
}

// Stops the program: the box, then a trap for the debugger. Returns only when
// the trap was continued.
void MemoryAssertFailed(int check)
{
    char text[16];
    std::snprintf(text, sizeof(text), "%d", check);
    ShowMessageBox(text, "Memory Assert Failed!", MessageBoxOk | MessageBoxTopmost);
    std::raise(SIGTRAP);
}

// Hands the condition back so that a caller can leave when it failed, as WriteLogLine does. The
// allocation, reallocation and release functions ignore the result and carry on once the trap has
// been continued.
bool Check(bool condition, int check)
{
    if (!condition)
        MemoryAssertFailed(check);
    return condition;
}

// Declared ahead because StartLog and Log call each other. The attribute makes the compiler check
// the arguments against the format string.
void Log(char const* format, ...) __attribute__((format(printf, 1, 2)));

void WriteLogLine(char const* line)
{
    // The file is opened and closed for each line, so lines already written survive when the
    // program stops right afterwards. Binary append mode writes the line ends exactly as given. A
    // failed open goes to the assertion box and not to Log, which would end up here again.
    std::FILE* fp = std::fopen(kLogFileName, "ab");
    if (!Check(fp != nullptr, CheckLogFile))
        return;
    std::fputs(line, fp);
    std::fputs("\r\n", fp);
    std::fclose(fp);
}

void StartLog()
{
    // Must be set before the first Log call below; otherwise Log would call StartLog again without
    // end.
    g_logStarted = true;
    if (kCleanupLogOnFirstRun)
        std::remove(kLogFileName);

    static const char kRule[] =
        "--------------------------------------------------------------------------------";
    std::time_t now = std::time(nullptr);
    std::tm local;
    localtime_r(&now, &local);
    char when[64];
    asctime_r(&local, when);  // ends with its own line feed

    Log("%s", kRule);
    Log("%s", "");
    Log("      %s - Memory logging file created on %s", kLogFileName, when);
    Log("%s", kRule);
    Log("%s", "");
    Log("This file lists what the memory tracker found while the program ran. Every");
    Log("tracked block is surrounded by guard words that are checked whenever it is");
    Log("reallocated or released; a damaged guard means the program wrote outside of");
    Log("the block. Releasing a block the tracker never handed out, or releasing it");
    Log("the wrong way, is reported too. The first fault stops the program, so the");
    Log("last lines below describe it. Each line starts with its kind:");
    Log("%s", "");
    Log("   [!] - Error");
    Log("   [+] - Allocation");
    Log("   [~] - Reallocation");
    Log("   [-] - Deallocation");
    Log("   [I] - Generic information");
    Log("   [F] - Failure induced for the purpose of stress-testing your application");
    Log("   [D] - Information used for debugging this memory manager");
    Log("%s", "");
    Log("...so, to find all errors in the file, search for \"[!]\"");
    Log("%s", "");
    Log("%s", kRule);
}

void Log(char const* format, ...)
{
    if (!g_logStarted)
        StartLog();
    // Longer lines are cut to 2047 characters by vsnprintf, which still terminates them.
    char buffer[2048];
    va_list args;
    va_start(args, format);
    std::vsnprintf(buffer, sizeof(buffer), format, args);
    va_end(args);
    WriteLogLine(buffer);
}

// The decimal size with commas between groups of three digits, then bytes,
// kilobytes or megabytes.
void MemorySizeString(uint32_t size, char* out, size_t outSize)
{
    char digits[16];
    std::snprintf(digits, sizeof(digits), "%u", size);
    char grouped[24];
    const size_t len = std::strlen(digits);
    size_t j = 0;
    for (size_t i = 0; i < len; ++i)
    {
        // A comma goes in wherever the number of digits left is a multiple of three. For 1234567
        // the length is 7, so commas precede i = 1 (6 left) and i = 4 (3 left), giving 1,234,567.
        // The largest size, 4,294,967,295, takes 13 characters and fits the buffer.
        if (i > 0 && (len - i) % 3 == 0)
            grouped[j++] = ',';
        grouped[j++] = digits[i];
    }
    grouped[j] = 0;

    // All three forms have the same width as long as the number fits its field, so logged sizes
    // line up. 1024 is still shown in bytes, 1025 as 1.00K, and 1234567 as 1.18M.
    if (size <= 1024)
        std::snprintf(out, outSize, "%10s bytes     ", grouped);
    else if (size <= 1048576)
        std::snprintf(out, outSize, "%10s (%7.2fK)", grouped, static_cast<double>(size) / 1024.0);
    else
        std::snprintf(out, outSize, "%10s (%7.2fM)", grouped, static_cast<double>(size) / 1048576.0);
}

// Logs one unit as a group of lines; the prefix indents them under the message that precedes them.
// It reads only the unit, never the block's content, so it also works for a block with damaged
// guards.
void DumpAllocUnit(AllocUnit const* unit, char const* prefix)
{
    char reportedSize[48], actualSize[48];
    MemorySizeString(unit->reportedSize, reportedSize, sizeof(reportedSize));
    MemorySizeString(unit->actualSize, actualSize, sizeof(actualSize));
    // Addresses at the full width of a pointer, in upper-case hexadecimal.
    Log("[I] %sAddress (reported): %016" PRIXPTR, prefix, reinterpret_cast<uintptr_t>(unit->reportedAddress));
    Log("[I] %sAddress (actual)  : %016" PRIXPTR, prefix, reinterpret_cast<uintptr_t>(unit->actualAddress));
    Log("[I] %sSize (reported)   : 0x%08X (%s)", prefix, unit->reportedSize, reportedSize);
    Log("[I] %sSize (actual)     : 0x%08X (%s)", prefix, unit->actualSize, actualSize);
    Log("[I] %sOwner             : %s(%d)::%s", prefix, unit->sourceFile, static_cast<int>(unit->sourceLine),
        unit->sourceFunc);
    Log("[I] %sAllocation type   : %s", prefix, TypeName(unit->allocationType));
    Log("[I] %sAllocation number : %d", prefix, static_cast<int>(unit->allocationNumber));
}

// The base name of the owner's file: after its last backslash, or after its
// last slash when it has none.
char const* SourceFileStripper(char const* sourceFile)
{
    if (!sourceFile)
        return nullptr;
    char const* p = std::strrchr(sourceFile, '\\');
    if (!p)
        p = std::strrchr(sourceFile, '/');
    return p ? p + 1 : sourceFile;
}

void CopyOwnerText(char* dst, char const* src)
{
    if (!src || !*src)
        src = "??";
    std::strncpy(dst, src, 39);
    dst[39] = 0;
}

// The low four bits are dropped because they are zero for 16-byte aligned addresses and would
// leave most buckets empty. Address 0x12345670 becomes 0x1234567 after the shift and bucket
// 0x234567 after the mask. Addresses 256 MB apart share a bucket.
uint32_t Bucket(void const* reportedAddress)
{
    return static_cast<uint32_t>((reinterpret_cast<uintptr_t>(reportedAddress) >> 4) & (kHashSize - 1));
}

bool EnsureHashTable()
{
    if (g_hashTable)
        return true;
    // With 8-byte pointers the table spans 128 MB of address space, but anonymous pages take up
    // memory only once they are written. They read as zero, so every bucket starts as an empty
    // chain. After a failure the pointer stays null and the next allocation tries again.
    void* p = mmap(nullptr, sizeof(AllocUnit*) * kHashSize, PROT_READ | PROT_WRITE,
                   MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
    if (p == MAP_FAILED)
        return false;
    g_hashTable = static_cast<AllocUnit**>(p);
    return true;
}

// Finds a unit by the exact address handed to the caller; a pointer into the middle of a block is
// not found. Without a table nothing has been tracked yet, so the answer is null.
AllocUnit* FindAllocUnit(void const* reportedAddress)
{
    if (!g_hashTable)
        return nullptr;
    // The full address is compared because different addresses can share a bucket.
    for (AllocUnit* unit = g_hashTable[Bucket(reportedAddress)]; unit; unit = unit->next)
        if (unit->reportedAddress == reportedAddress)
            return unit;
    return nullptr;
}

// Puts the unit at the front of its bucket's chain. The table must exist and reportedAddress must
// already be final, since it selects the bucket. head is a reference, so assigning to it changes
// the table itself.
void LinkUnit(AllocUnit* unit)
{
    AllocUnit*& head = g_hashTable[Bucket(unit->reportedAddress)];
    unit->prev = nullptr;
    unit->next = head;
    if (head)
        head->prev = unit;
    head = unit;
}

// Takes the address separately because a moved block's unit already holds its new address, while
// it still hangs in the bucket of the old one. Using the wrong bucket would leave the old head
// pointing at this unit.
void UnlinkUnit(AllocUnit* unit, void const* reportedAddress)
{
    AllocUnit*& head = g_hashTable[Bucket(reportedAddress)];
    if (head == unit)
        head = unit->next;
    if (unit->prev)
        unit->prev->next = unit->next;
    if (unit->next)
        unit->next->prev = unit->prev;
    unit->next = unit->prev = nullptr;
}

// Takes a unit from the reservoir, growing it by a block of 256 when empty.
AllocUnit* TakeUnit()
{
    if (!g_reservoir)
    {
        AllocUnit* block = static_cast<AllocUnit*>(std::malloc(sizeof(AllocUnit) * kUnitsPerReservoirBlock));
        // The list is enlarged only once the block exists. If that fails, the old list is still
        // valid and the globals are unchanged, so freeing the block undoes the attempt.
        AllocUnit** list = block ? static_cast<AllocUnit**>(std::realloc(
                                       g_reservoirBuffer, sizeof(AllocUnit*) * (g_reservoirBufferSize + 1)))
                                 : nullptr;
        if (!block || !list)
        {
            std::free(block);
            return nullptr;
        }
        // Clearing the block also sets the last unit's next to null, which ends the free list; the
        // loop links the other 255.
        std::memset(static_cast<void*>(block), 0, sizeof(AllocUnit) * kUnitsPerReservoirBlock);
        for (int i = 0; i < kUnitsPerReservoirBlock - 1; ++i)
            block[i].next = &block[i + 1];
        g_reservoir = block;
        g_reservoirBuffer = list;
        g_reservoirBuffer[g_reservoirBufferSize++] = block;
    }
    AllocUnit* unit = g_reservoir;
    // The head has to move on before the unit is cleared, because clearing wipes the next pointer
    // it is read from.
    g_reservoir = unit->next;
    std::memset(static_cast<void*>(unit), 0, sizeof(AllocUnit));
    return unit;
}

// Clears the unit and puts it at the front of the free list, so it is the first to be reused. The
// unit must be unlinked from its bucket beforehand, as its chain pointers are lost here.
void ReturnUnit(AllocUnit* unit)
{
    std::memset(static_cast<void*>(unit), 0, sizeof(AllocUnit));
    unit->next = g_reservoir;
    g_reservoir = unit;
}

// Fills bytes from..to of the reported block with the pattern: whole words,
// then the remaining bytes from the pattern's low byte up.
void WipeWithPattern(AllocUnit const* unit, uint32_t pattern, uint32_t from)
{
    unsigned char* p = static_cast<unsigned char*>(unit->reportedAddress) + from;
    // After a shrink from lies beyond the new size; the length is then 0 and nothing is written.
    uint32_t length = unit->reportedSize > from ? unit->reportedSize - from : 0;
    // memcpy is used because p need not be aligned to 4. With size 10, from 4 and pattern
    // 0xFEEDFACE, six bytes are filled: one whole word, then 0xCE and 0xFA.
    for (; length >= 4; length -= 4, p += 4)
        std::memcpy(p, &pattern, 4);
    for (uint32_t i = 0; i < length; ++i)
        p[i] = static_cast<unsigned char>(pattern >> (8 * i));
}

// Needs the unit's addresses and reported size to be up to date. For 10 reported bytes the front
// guard covers offsets 0 to 15 of the actual block, the data 16 to 25 and the rear guard 26 to 41.
// The rear guard may be unaligned, hence memcpy.
void WriteGuards(AllocUnit const* unit)
{
    unsigned char* pre = static_cast<unsigned char*>(unit->actualAddress);
    unsigned char* post = static_cast<unsigned char*>(unit->reportedAddress) + unit->reportedSize;
    for (uint32_t i = 0; i < kGuardWords; ++i)
    {
        std::memcpy(pre + 4 * i, &kPrefixPattern, 4);
        std::memcpy(post + 4 * i, &kPostfixPattern, 4);
    }
}

// Compares both guards with their patterns and logs each damaged side once, however many of its
// words are wrong. It repairs nothing and does not stop the program; the callers pass the result
// to Check.
bool ValidateAllocUnit(AllocUnit const* unit)
{
    unsigned char const* pre = static_cast<unsigned char const*>(unit->actualAddress);
    unsigned char const* post = static_cast<unsigned char const*>(unit->reportedAddress) + unit->reportedSize;
    bool underrun = false, overrun = false;
    for (uint32_t i = 0; i < kGuardWords; ++i)
    {
        uint32_t word;
        std::memcpy(&word, pre + 4 * i, 4);
        if (word != kPrefixPattern && !underrun)
        {
            underrun = true;
            Log("[!] A memory allocation unit was corrupt because of an underrun:");
            DumpAllocUnit(unit, "  ");
        }
        std::memcpy(&word, post + 4 * i, 4);
        if (word != kPostfixPattern && !overrun)
        {
            overrun = true;
            Log("[!] A memory allocation unit was corrupt because of an overrun:");
            DumpAllocUnit(unit, "  ");
        }
    }
    return !underrun && !overrun;
}

void FillOwner(AllocUnit* unit, char const* sourceFile, uint32_t sourceLine, char const* sourceFunc)
{
    CopyOwnerText(unit->sourceFile, SourceFileStripper(sourceFile));
    CopyOwnerText(unit->sourceFunc, sourceFunc);
    unit->sourceLine = sourceLine;
}

// Call this after the totals have reached their final values for the operation, so that no
// intermediate sum is recorded as a peak.
void NotePeaks()
{
    if (g_stats.totalReportedMemory > g_stats.peakReportedMemory)
        g_stats.peakReportedMemory = g_stats.totalReportedMemory;
    if (g_stats.totalActualMemory > g_stats.peakActualMemory)
        g_stats.peakActualMemory = g_stats.totalActualMemory;
    if (g_stats.totalAllocUnitCount > g_stats.peakAllocUnitCount)
        g_stats.peakAllocUnitCount = g_stats.totalAllocUnitCount;
}
} // namespace

void m_setOwner(char const* sourceFile, uint32_t sourceLine, char const* sourceFunc)
{
    g_ownerFile = sourceFile ? sourceFile : "??";
    g_ownerLine = sourceLine;
    g_ownerFunc = sourceFunc ? sourceFunc : "??";
}

void* m_allocator(char const* sourceFile, uint32_t sourceLine, char const* sourceFunc,
                  uint32_t allocationType, uint32_t reportedSize)
{
    // Numbers start at 1, and a request that fails later on still uses one up.
    ++g_currentAllocation;

    // The unit is taken before the block, so running out of units leaves no untracked block
    // behind.
    AllocUnit* unit = EnsureHashTable() ? TakeUnit() : nullptr;
    if (!unit)
    {
        MemoryAssertFailed(CheckReservoir);
        Log("[!] Unable to allocate RAM for internal memory tracking data");
        ResetOwner();
        return nullptr;
    }

    // A size so large that the guards do not fit in 32 bits cannot be
    // tracked; it fails like exhausted memory.
    const uint64_t actualSize = static_cast<uint64_t>(reportedSize) + 2 * kGuardBytes;
    // The sum is formed in 64 bits so that it cannot wrap to a small size; the largest reported
    // size that fits is 0xFFFFFFDF. Because of the guards malloc is never asked for 0 bytes, so
    // null always means failure, and a reported size of 0 still gets an address of its own.
    void* actual = actualSize <= UINT32_MAX ? std::malloc(actualSize) : nullptr;
    unit->actualSize = static_cast<uint32_t>(actualSize);
    unit->reportedSize = reportedSize;
    unit->actualAddress = actual;
    unit->reportedAddress = actual ? static_cast<unsigned char*>(actual) + kGuardBytes : nullptr;
    FillOwner(unit, sourceFile, sourceLine, sourceFunc);
    unit->allocationType = allocationType;
    unit->allocationNumber = g_currentAllocation;

    if (!actual)
    {
        MemoryAssertFailed(CheckAllocationFailed);
        Log("[!] Request for allocation failed. Out of memory.");
        // The unit was not linked or counted yet, so returning it to the reservoir is all there is
        // to undo.
        ReturnUnit(unit);
        ResetOwner();
        return nullptr;
    }
    Check(allocationType != m_alloc_unknown, CheckAllocationType);

    // From here on the block can be found by its address, and the statistics include it.
    LinkUnit(unit);
    g_stats.totalReportedMemory += unit->reportedSize;
    g_stats.totalActualMemory += unit->actualSize;
    g_stats.totalAllocUnitCount++;
    g_stats.accumulatedReportedMemory += unit->reportedSize;
    g_stats.accumulatedActualMemory += unit->actualSize;
    g_stats.accumulatedAllocUnitCount++;
    NotePeaks();

    WipeWithPattern(unit, kUnusedPattern, 0);
    WriteGuards(unit);
    // A calloc block is zeroed after the general fill. Only the reported bytes are cleared, so the
    // guards stay as written.
    if (allocationType == m_alloc_calloc)
        std::memset(unit->reportedAddress, 0, unit->reportedSize);

    ResetOwner();
    return unit->reportedAddress;
}

void* m_reallocator(char const* sourceFile, uint32_t sourceLine, char const* sourceFunc,
                    uint32_t reallocationType, uint32_t reportedSize, void* reportedAddress)
{
    // Returns before the counter below is raised, since m_allocator raises it itself. The new
    // block is recorded with the reallocation's kind.
    if (!reportedAddress)
        return m_allocator(sourceFile, sourceLine, sourceFunc, reallocationType, reportedSize);

    ++g_currentAllocation;

    AllocUnit* unit = FindAllocUnit(reportedAddress);
    if (!unit)
    {
        MemoryAssertFailed(CheckReallocUnknown);
        Log("[!] Request to reallocate RAM that was never allocated");
        ResetOwner();
        return nullptr;
    }
    // The guards are checked before realloc, while the block still has its old size and place;
    // afterwards the rear guard would no longer be at the end.
    Check(ValidateAllocUnit(unit), CheckReallocGuards);
    Check(reallocationType != m_alloc_unknown, CheckReallocType);
    // Blocks from new and new[] are refused; only the malloc family may be resized.
    Check(unit->allocationType == m_alloc_malloc || unit->allocationType == m_alloc_calloc ||
              unit->allocationType == m_alloc_realloc,
          CheckReallocKind);
    Check(!unit->breakOnRealloc, CheckReallocBreak);

    // The old values are kept because the unit is overwritten below, while the statistics, the
    // bucket change and the fill still need them.
    const uint32_t oldReportedSize = unit->reportedSize;
    const uint32_t oldActualSize = unit->actualSize;
    void* const oldReportedAddress = unit->reportedAddress;

    const uint64_t actualSize = static_cast<uint64_t>(reportedSize) + 2 * kGuardBytes;
    // The size is at least 32 here, so realloc never sees 0, and a reported size of 0 keeps the
    // block alive instead of releasing it.
    void* actual = actualSize <= UINT32_MAX ? std::realloc(unit->actualAddress, actualSize) : nullptr;
    if (!actual)
    {
        // The old block is still intact and still tracked.
        MemoryAssertFailed(CheckReallocFailed);
        Log("[!] Request for reallocation failed. Out of memory.");
        ResetOwner();
        return nullptr;
    }

    unit->actualSize = static_cast<uint32_t>(actualSize);
    unit->reportedSize = reportedSize;
    unit->actualAddress = actual;
    unit->reportedAddress = static_cast<unsigned char*>(actual) + kGuardBytes;
    // The block takes on the new kind, owner and number, so a later fault names the last
    // reallocation and not the first allocation.
    unit->allocationType = reallocationType;
    FillOwner(unit, sourceFile, sourceLine, sourceFunc);
    unit->allocationNumber = g_currentAllocation;

    // A block resized in place keeps its address and so its bucket. A moved one must change
    // chains, or later lookups by the new address would fail.
    if (unit->reportedAddress != oldReportedAddress)
    {
        UnlinkUnit(unit, oldReportedAddress);
        LinkUnit(unit);
    }

    // The new size is added and the old one removed before NotePeaks runs, so the two are never
    // counted together as a peak.
    g_stats.totalReportedMemory += reportedSize;
    g_stats.totalReportedMemory -= oldReportedSize;
    g_stats.totalActualMemory += unit->actualSize;
    g_stats.totalActualMemory -= oldActualSize;
    NotePeaks();
    // Only growth counts as newly allocated memory. Going from 100 to 160 bytes adds 60 to both
    // sums; shrinking to 40 afterwards adds nothing.
    if (reportedSize > oldReportedSize)
    {
        g_stats.accumulatedReportedMemory += reportedSize - oldReportedSize;
        g_stats.accumulatedActualMemory += unit->actualSize - oldActualSize;
    }

    // Covers just the bytes gained, so the caller's content is kept. When the block grows, the
    // fill and the new rear guard together overwrite the old guard: from 100 to 104 bytes, the
    // fill takes offsets 100 to 103 and the guard 104 to 119.
    WipeWithPattern(unit, kUnusedPattern, oldReportedSize);
    WriteGuards(unit);
    Check(ValidateAllocUnit(unit), CheckReallocResult);

    ResetOwner();
    return unit->reportedAddress;
}

// The releasing owner is only of interest to a per-operation log, which this
// build does not keep.
void m_deallocator(char const* /*sourceFile*/, uint32_t /*sourceLine*/, char const* /*sourceFunc*/,
                   uint32_t deallocationType, void const* reportedAddress)
{
    if (!reportedAddress)
        return;

    AllocUnit* unit = FindAllocUnit(reportedAddress);
    if (!unit)
    {
        MemoryAssertFailed(CheckDeallocUnknown);
        Log("[!] Request to deallocate RAM that was never allocated");
        ResetOwner();
        return;
    }
    // This has to come before the wipe below, as WriteGuards would cover up any damage.
    Check(ValidateAllocUnit(unit), CheckDeallocGuards);
    Check(deallocationType != m_alloc_unknown, CheckDeallocType);
    const uint32_t kind = unit->allocationType;
    // new pairs with delete, new[] with delete[], and the three malloc kinds with free. A block
    // that went through m_reallocator carries the kind given there.
    const bool fits = (deallocationType == m_alloc_delete && kind == m_alloc_new) ||
                      (deallocationType == m_alloc_delete_array && kind == m_alloc_new_array) ||
                      (deallocationType == m_alloc_free &&
                       (kind == m_alloc_malloc || kind == m_alloc_calloc || kind == m_alloc_realloc));
    Check(fits, CheckDeallocKind);
    Check(!unit->breakOnDealloc, CheckDeallocBreak);


    // Must happen while the block is still owned; after free its bytes may not be touched.
    WipeWithPattern(unit, kReleasedPattern, 0);
    WriteGuards(unit);
    std::free(unit->actualAddress);
    // The unit lives outside the freed block, so it can still be read, and the address is used
    // only as a number to find the bucket.
    UnlinkUnit(unit, reportedAddress);
    g_stats.totalReportedMemory -= unit->reportedSize;
    g_stats.totalActualMemory -= unit->actualSize;
    g_stats.totalAllocUnitCount--;
    // Comes last because it clears the unit, whose sizes the statistics above still need.
    ReturnUnit(unit);

    ResetOwner();
}
