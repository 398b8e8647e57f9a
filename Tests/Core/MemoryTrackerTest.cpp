// The tracking allocator. Every case that writes "memory.log" or stops the
// program runs in a child process (a death test), so that each child starts a
// fresh log with its header in the fixture's temporary folder.
#include <gtest/gtest.h>

#include <unistd.h>

#include <csignal>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "Core/Memory/Memory.h"
#include "Platform/Window/MessageBox.h"

namespace
{
namespace fs = std::filesystem;

// Gives each test an empty folder as its working directory, so a "memory.log" found there can only
// come from that test. Children inherit the directory, and the file they leave is how the parent
// sees what they did.
class MemoryTracker : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // The fast style forks and carries straight on with the statement. The threadsafe style
        // would run the test again from the start in the child, SetUp included, and the log would
        // land in another folder than the one read here.
        GTEST_FLAG_SET(death_test_style, "fast");
        SetMessageBoxServerProcess(true);
        previous_ = fs::current_path();
        std::string pattern = (fs::temp_directory_path() / "memtrackXXXXXX").string();
        // mkdtemp writes the chosen name over the six X characters in place, so it needs the
        // string's own writable buffer; dir_ is taken from the string afterwards.
        ASSERT_NE(mkdtemp(pattern.data()), nullptr);
        dir_ = pattern;
        fs::current_path(dir_);
    }
    void TearDown() override
    {
        // The working directory is restored before the folder is deleted, so the process does not
        // stay in a directory that no longer exists.
        fs::current_path(previous_);
        fs::remove_all(dir_);
    }

    std::string Log() const
    {
        // Binary mode keeps the CR LF pairs that the callers search for. If the file does not
        // exist, the result is an empty string.
        std::ifstream in(dir_ / "memory.log", std::ios::binary);
        std::stringstream s;
        s << in.rdbuf();
        return s.str();
    }

    // The log's lines after the header, CR LF removed.
    std::vector<std::string> Lines() const
    {
        std::vector<std::string> lines;
        const std::string log = Log();
        size_t start = 0;
        for (size_t end; (end = log.find("\r\n", start)) != std::string::npos; start = end + 2)
            lines.push_back(log.substr(start, end - start));
        // The header contains three rules of 80 dashes, and the result starts on the line after
        // the third. With fewer than three, first stays 0 and all lines come back, so a broken
        // header shows up in the comparisons. Text after the last CR LF is not returned.
        const std::string rule(80, '-');
        size_t rules = 0, first = 0;
        for (size_t i = 0; i < lines.size() && rules < 3; ++i)
            if (lines[i] == rule && ++rules == 3)
                first = i + 1;
        return std::vector<std::string>(lines.begin() + static_cast<long>(first), lines.end());
    }

    fs::path previous_, dir_;
};

// Runs the statement in a child in which the debugger trap is ignored, as if
// the program were continued under a debugger.
#define EXPECT_CONTINUED(statement)                                                                                    \
    EXPECT_EXIT(                                                                                                       \
        {                                                                                                              \
            std::signal(SIGTRAP, SIG_IGN);                                                                             \
            statement;                                                                                                 \
            std::_Exit(0);                                                                                             \
        },                                                                                                             \
        ::testing::ExitedWithCode(0), "Memory Assert Failed!")

// Copies raw memory into a vector so that a failed comparison prints the bytes. The caller must
// know that n bytes are readable; for the guards this means reading outside the block's own range.
std::vector<unsigned char> Bytes(void const* p, size_t n)
{
    auto b = static_cast<unsigned char const*>(p);
    return std::vector<unsigned char>(b, b + n);
}

// The bytes expected directly before a block and, in kPostfix, directly behind it: 16 on each
// side, so a block takes 32 bytes more than was asked for.
const std::vector<unsigned char> kPrefix = {0x0D, 0xF0, 0xAD, 0xBA, 0x0D, 0xF0, 0xAD, 0xBA,
                                            0x0D, 0xF0, 0xAD, 0xBA, 0x0D, 0xF0, 0xAD, 0xBA};
const std::vector<unsigned char> kPostfix = {0xDE, 0xC0, 0xAD, 0xDE, 0xDE, 0xC0, 0xAD, 0xDE,
                                             0xDE, 0xC0, 0xAD, 0xDE, 0xDE, 0xC0, 0xAD, 0xDE};
} // namespace

TEST_F(MemoryTracker, BlockLayoutGuardsAndFill)
{
    unsigned char* p = static_cast<unsigned char*>(m_allocator("a.cpp", 1, "f", m_alloc_malloc, 10));
    ASSERT_NE(p, nullptr);
    // Guards touch the block without padding: for 10 bytes the rear one starts at p + 10,
    // unaligned. The four-byte fill pattern is simply cut off, leaving two bytes of its third
    // repetition.
    EXPECT_EQ(Bytes(p - 16, 16), kPrefix);
    EXPECT_EQ(Bytes(p, 10),
              (std::vector<unsigned char>{0xCE, 0xFA, 0xED, 0xFE, 0xCE, 0xFA, 0xED, 0xFE, 0xCE, 0xFA}));
    EXPECT_EQ(Bytes(p + 10, 16), kPostfix);
    m_deallocator("a.cpp", 2, "f", m_alloc_free, p);

    // Null file and function names are accepted. A calloc block is zeroed instead of patterned,
    // but has the same guards.
    unsigned char* z = static_cast<unsigned char*>(m_allocator(nullptr, 0, nullptr, m_alloc_calloc, 10));
    EXPECT_EQ(Bytes(z, 10), std::vector<unsigned char>(10, 0));
    EXPECT_EQ(Bytes(z + 10, 16), kPostfix);
    m_deallocator(nullptr, 0, nullptr, m_alloc_free, z);

    // Releases of the right kind for each allocation kind.
    const struct
    {
        uint32_t alloc, release;
    } fits[] = {{m_alloc_new, m_alloc_delete}, {m_alloc_new_array, m_alloc_delete_array},
                {m_alloc_malloc, m_alloc_free}, {m_alloc_calloc, m_alloc_free}, {m_alloc_realloc, m_alloc_free}};
    for (const auto& c : fits)
        m_deallocator("a.cpp", 3, "f", c.release, m_allocator("a.cpp", 3, "f", c.alloc, 4));
    // The log is created by the first fault, not by normal use, so matching pairs must leave no
    // file behind.
    EXPECT_FALSE(fs::exists(dir_ / "memory.log"));
}

TEST_F(MemoryTracker, ReallocationKeepsContentAndFillsGrowth)
{
    unsigned char* p = static_cast<unsigned char*>(m_allocator("a.cpp", 1, "f", m_alloc_malloc, 10));
    for (int i = 0; i < 10; ++i)
        p[i] = static_cast<unsigned char>(i + 1);
    unsigned char* q = static_cast<unsigned char*>(m_reallocator("a.cpp", 2, "f", m_alloc_realloc, 20, p));
    ASSERT_NE(q, nullptr);
    EXPECT_EQ(Bytes(q - 16, 16), kPrefix);
    EXPECT_EQ(Bytes(q, 10), (std::vector<unsigned char>{1, 2, 3, 4, 5, 6, 7, 8, 9, 10}));
    // The pattern starts anew at the first added byte: offset 10 holds 0xCE, where a pattern
    // counted from the start of the block would have 0xED.
    EXPECT_EQ(Bytes(q + 10, 10),
              (std::vector<unsigned char>{0xCE, 0xFA, 0xED, 0xFE, 0xCE, 0xFA, 0xED, 0xFE, 0xCE, 0xFA}));
    EXPECT_EQ(Bytes(q + 20, 16), kPostfix);

    // Shrinking must move the rear guard up to offset 3. Were it left at offset 20, overruns into
    // the bytes given up would go unnoticed.
    q = static_cast<unsigned char*>(m_reallocator("a.cpp", 3, "f", m_alloc_realloc, 3, q));
    EXPECT_EQ(Bytes(q, 3), (std::vector<unsigned char>{1, 2, 3}));
    EXPECT_EQ(Bytes(q + 3, 16), kPostfix);
    // Many moves through the table stay findable.
    for (unsigned size = 4; size < 5000; size += 97)
        q = static_cast<unsigned char*>(m_reallocator("a.cpp", 4, "f", m_alloc_realloc, size, q));
    m_deallocator("a.cpp", 5, "f", m_alloc_free, q);

    // A null address allocates.
    void* r = m_reallocator("a.cpp", 6, "f", m_alloc_realloc, 8, nullptr);
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(Bytes(static_cast<unsigned char*>(r) + 8, 16), kPostfix);
    m_deallocator("a.cpp", 7, "f", m_alloc_free, r);

    m_deallocator("a.cpp", 8, "f", m_alloc_free, nullptr);
    m_free_a16(nullptr);
    EXPECT_FALSE(fs::exists(dir_ / "memory.log"));
}

TEST_F(MemoryTracker, OneByteOverrunIsLoggedAndStopsTheProgram)
{
    // The statement runs in a forked child, so the parent's own blocks and tables stay untouched.
    // Index 10 is the first byte behind the block, and the damage is discovered only when the
    // block is released.
    EXPECT_EXIT(
        {
            char* p = static_cast<char*>(m_allocator("C:\\src\\Console\\Buffer.cpp", 42, "GrowLine", m_alloc_malloc, 10));
            p[10] = 'x';
            m_deallocator("Buffer.cpp", 50, "FreeLine", m_alloc_free, p);
        },
        ::testing::KilledBySignal(SIGTRAP), "Memory Assert Failed!: 12");

    const std::vector<std::string> lines = Lines();
    ASSERT_EQ(lines.size(), 8u) << Log();
    EXPECT_EQ(lines[0], "[!] A memory allocation unit was corrupt because of an overrun:");
    EXPECT_EQ(lines[1].rfind("[I]   Address (reported): ", 0), 0u) << lines[1];
    EXPECT_EQ(lines[2].rfind("[I]   Address (actual)  : ", 0), 0u) << lines[2];
    EXPECT_EQ(lines[3], "[I]   Size (reported)   : 0x0000000A (        10 bytes     )");
    // The actual size adds both guards: 10 + 16 + 16 = 42, or 0x2A.
    EXPECT_EQ(lines[4], "[I]   Size (actual)     : 0x0000002A (        42 bytes     )");
    EXPECT_EQ(lines[5], "[I]   Owner             : Buffer.cpp(42)::GrowLine");
    EXPECT_EQ(lines[6], "[I]   Allocation type   : malloc");
    EXPECT_EQ(lines[7].rfind("[I]   Allocation number : ", 0), 0u);

    // The two addresses are 16 bytes apart.
    const auto reported = std::stoull(lines[1].substr(26), nullptr, 16);
    // The label in front of the address is 26 characters long, in both lines, so the substring
    // begins at the hexadecimal number.
    const auto actual = std::stoull(lines[2].substr(26), nullptr, 16);
    EXPECT_EQ(reported - actual, 16u);
}

TEST_F(MemoryTracker, UnderrunIsLogged)
{
    // p[-1] is the last byte of the front guard. Here reallocation finds the damage, so the guards
    // are checked on that path too, under its own number, 5 instead of 12.
    EXPECT_EXIT(
        {
            char* p = static_cast<char*>(m_allocator("Con.cpp", 7, "Put", m_alloc_malloc, 4));
            p[-1] = 0;
            m_reallocator("Con.cpp", 8, "Put", m_alloc_realloc, 8, p);
        },
        ::testing::KilledBySignal(SIGTRAP), "Memory Assert Failed!: 5");
    const std::vector<std::string> lines = Lines();
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines[0], "[!] A memory allocation unit was corrupt because of an underrun:");
}

TEST_F(MemoryTracker, LogHeader)
{
    EXPECT_EXIT(
        {
            char* p = static_cast<char*>(m_allocator("a.cpp", 1, "f", m_alloc_malloc, 1));
            p[1] = 0;
            m_deallocator("a.cpp", 1, "f", m_alloc_free, p);
        },
        ::testing::KilledBySignal(SIGTRAP), "");
    const std::string log = Log();
    const std::string rule(80, '-');
    // Finding the text at position 0 makes this a test for how the log begins; the creation time
    // that follows varies and is left out.
    ASSERT_EQ(log.rfind(rule + "\r\n\r\n      memory.log - Memory logging file created on ", 0), 0u) << log;
    // The time in asctime form keeps its own line feed.
    const size_t title = log.find("\n\r\n" + rule + "\r\n\r\n");
    ASSERT_NE(title, std::string::npos);
    const std::string legend[] = {
        "   [!] - Error\r\n",
        "   [+] - Allocation\r\n",
        "   [~] - Reallocation\r\n",
        "   [-] - Deallocation\r\n",
        "   [I] - Generic information\r\n",
        "   [F] - Failure induced for the purpose of stress-testing your application\r\n",
        "   [D] - Information used for debugging this memory manager\r\n\r\n"
        "...so, to find all errors in the file, search for \"[!]\"\r\n\r\n" +
            std::string(80, '-') + "\r\n[!] A memory",
    };
    // Each search starts at the previous hit, so the legend must appear in this order. The last
    // entry runs on into the first fault message, which proves that nothing stands between header
    // and messages.
    size_t at = title;
    for (const std::string& line : legend)
    {
        const size_t found = log.find(line, at);
        ASSERT_NE(found, std::string::npos) << line;
        at = found;
    }

    // A second child starts the log afresh.
    EXPECT_CONTINUED(m_deallocator("a.cpp", 1, "f", m_alloc_free, log.data()));
    // The parent itself has logged nothing, so the second child also begins as a process without a
    // log and replaces the file. The first child's overrun message must be gone.
    EXPECT_EQ(Log().find("corrupt"), std::string::npos);
    EXPECT_NE(Log().find("[!] Request to deallocate RAM that was never allocated"), std::string::npos);
}

TEST_F(MemoryTracker, ReleaseOfTheWrongKindIsAFault)
{
    // Besides mixed pairs such as new[] with delete, the table holds kinds that are no release at
    // all, such as malloc, realloc and unknown. These must be refused as well.
    const struct
    {
        uint32_t alloc, release;
    } cases[] = {
        {m_alloc_new_array, m_alloc_delete}, {m_alloc_new, m_alloc_delete_array}, {m_alloc_new, m_alloc_free},
        {m_alloc_malloc, m_alloc_delete},    {m_alloc_malloc, m_alloc_malloc},    {m_alloc_calloc, m_alloc_realloc},
        {m_alloc_malloc, m_alloc_unknown},
    };
    for (const auto& c : cases)
    {
        // The allocation is an argument of the release, so both run in the child. The pattern
        // accepts fault 13 or 14 without fixing which pair gives which.
        EXPECT_EXIT(m_deallocator("a.cpp", 1, "f", c.release, m_allocator("a.cpp", 1, "f", c.alloc, 8)),
                    ::testing::KilledBySignal(SIGTRAP), "Memory Assert Failed!: 1[34]")
            << c.alloc << " released as " << c.release;
    }
}

TEST_F(MemoryTracker, OtherFaultsStopTheProgram)
{
    // A stack variable has an address the allocator did not hand out, so the lookup must fail.
    // Release reports this as fault 11 and reallocation as fault 4.
    int local = 0;
    EXPECT_EXIT(m_deallocator("a.cpp", 1, "f", m_alloc_free, &local), ::testing::KilledBySignal(SIGTRAP),
                "Memory Assert Failed!: 11");
    EXPECT_EXIT(m_reallocator("a.cpp", 1, "f", m_alloc_realloc, 4, &local), ::testing::KilledBySignal(SIGTRAP),
                "Memory Assert Failed!: 4");
    EXPECT_EXIT(m_allocator("a.cpp", 1, "f", m_alloc_unknown, 4), ::testing::KilledBySignal(SIGTRAP),
                "Memory Assert Failed!: 3");
    // Only malloc, calloc and realloc blocks can be reallocated.
    EXPECT_EXIT(m_reallocator("a.cpp", 1, "f", m_alloc_realloc, 4, m_allocator("a.cpp", 1, "f", m_alloc_new, 4)),
                ::testing::KilledBySignal(SIGTRAP), "Memory Assert Failed!: 7");
    // Sizes whose guards do not fit in 32 bits fail as exhausted memory.
    EXPECT_EXIT(m_allocator("a.cpp", 1, "f", m_alloc_malloc, 0xFFFFFFF0u), ::testing::KilledBySignal(SIGTRAP),
                "Memory Assert Failed!: 2");
}

TEST_F(MemoryTracker, ContinuedFaultsGiveUpWithoutEffect)
{
    // With the trap ignored, the calls return and the child goes on. Exit codes 3 and 4 tell which
    // call wrongly gave a block. The size 0xFFFFFFF0 plus 32 guard bytes would wrap round to 16 in
    // 32 bits, so it must be refused before the addition is used.
    EXPECT_CONTINUED({
        int local = 0;
        m_deallocator("a.cpp", 1, "f", m_alloc_free, &local);
        if (m_reallocator("a.cpp", 1, "f", m_alloc_realloc, 4, &local) != nullptr)
            std::_Exit(3);
        if (m_allocator("a.cpp", 1, "f", m_alloc_malloc, 0xFFFFFFF0u) != nullptr)
            std::_Exit(4);
        // A block whose guards were damaged is still released.
        char* p = static_cast<char*>(m_allocator("a.cpp", 1, "f", m_alloc_malloc, 4));
        p[4] = 0;
        m_deallocator("a.cpp", 1, "f", m_alloc_free, p);
    });
    const std::vector<std::string> lines = Lines();
    // Three faults write one line each and the overrun writes eight: 3 + 8 = 11. A further line
    // would mean that the damaged block was not found or was reported twice.
    ASSERT_EQ(lines.size(), 11u) << Log();
    EXPECT_EQ(lines[0], "[!] Request to deallocate RAM that was never allocated");
    EXPECT_EQ(lines[1], "[!] Request to reallocate RAM that was never allocated");
    EXPECT_EQ(lines[2], "[!] Request for allocation failed. Out of memory.");
    EXPECT_EQ(lines[3], "[!] A memory allocation unit was corrupt because of an overrun:");
}

TEST_F(MemoryTracker, SizeTexts)
{
    // A unit starts only above its limit: 1,024 is still shown in bytes and 1,048,576 as 1024.00K,
    // while one step more changes the unit. The actual size is 32 larger, so 1,024 becomes 1,056 /
    // 1,024 = 1.03K.
    const struct
    {
        uint32_t size;
        const char* reported;
        const char* actual;
    } cases[] = {
        {1024, "0x00000400 (     1,024 bytes     )", "0x00000420 (     1,056 (   1.03K))"},
        {1025, "0x00000401 (     1,025 (   1.00K))", "0x00000421 (     1,057 (   1.03K))"},
        {1048576, "0x00100000 ( 1,048,576 (1024.00K))", "0x00100020 ( 1,048,608 (   1.00M))"},
        {2097152, "0x00200000 ( 2,097,152 (   2.00M))", "0x00200020 ( 2,097,184 (   2.00M))"},
        {0, "0x00000000 (         0 bytes     )", "0x00000020 (        32 bytes     )"},
    };
    // Writing at index size damages the first byte of the rear guard. For size 0 that is the byte
    // at the block's own address.
    for (const auto& c : cases)
    {
        // Without the removal, a child that logged nothing would leave the previous case's file to
        // be read in its place.
        fs::remove(dir_ / "memory.log");
        EXPECT_CONTINUED({
            char* p = static_cast<char*>(m_allocator("a.cpp", 1, "f", m_alloc_malloc, c.size));
            p[c.size] = 1;
            m_deallocator("a.cpp", 1, "f", m_alloc_free, p);
        });
        const std::vector<std::string> lines = Lines();
        // The sizes follow the title and the two address lines, so they are at indices 3 and 4 and
        // at least five lines are needed.
        ASSERT_GE(lines.size(), 5u) << Log();
        EXPECT_EQ(lines[3], std::string("[I]   Size (reported)   : ") + c.reported);
        EXPECT_EQ(lines[4], std::string("[I]   Size (actual)     : ") + c.actual);
    }
}
