/*
 * Turns a fatal signal into a short log, a detailed text dump and a line on stderr, then passes
 * the signal on. CrashInstallExceptionFilter has to run first, because it gathers what the handler
 * cannot fetch for itself: the product name, the UTC offset, a loaded unwinder and an alternate
 * stack. The reports read the code names through the pointers given to CrashSetNameStack. Text is
 * formatted in fixed stack buffers by Out and leaves through plain write calls.
 */
#include "Platform/Crash/PlatformCrash.h"

#include <execinfo.h>
#include <fcntl.h>
#include <sys/syscall.h>
#include <ucontext.h>
#include <unistd.h>

#include <atomic>
#include <cstdint>
#include <cstring>
#include <ctime>

namespace
{
// Borrowed pointers, followed only when a report is built. A null g_count counts as an empty
// stack.
char const* const* g_names = nullptr;
int const* g_count = nullptr;
int g_capacity = 0;

char g_product[64] = "Grimhold";
// Seconds east of UTC, taken when the filter is installed: the handler cannot
// call localtime, which takes locks.
long g_utcOffset = 0;

int const kSignals[] = {SIGSEGV, SIGBUS, SIGILL, SIGFPE, SIGABRT};
constexpr int kSignalCount = sizeof(kSignals) / sizeof(kSignals[0]);
// Runs parallel to kSignals: entry i holds the handling that was replaced for kSignals[i].
struct sigaction g_previous[kSignalCount];
// Keeps a repeated install from calling sigaction again. That would store the filter itself in
// g_previous, and handing the signal on would lead back into the filter.
bool g_installed = false;
// Set by the first fault and never cleared, so the reports are written at most once per process.
std::atomic<bool> g_inFilter{false};

// Large enough for the report writer and the unwinder.
constexpr std::size_t kAltStackSize = 256 * 1024;
// Static storage, so it is usable when the ordinary stack is exhausted and needs no allocation.
alignas(16) unsigned char g_altStack[kAltStackSize];

// --------------------------------------------------------- signal-safe output
struct Out
{
    char* buffer;
    // Must be at least 1, since Put always writes a terminator.
    std::size_t size;
    std::size_t length = 0;

    void Put(char c)
    {
        // One byte is kept back for the terminator: a buffer of 4 holds 3 characters, and further
        // ones are dropped without moving length.
        if (length + 1 < size)
            buffer[length++] = c;
        buffer[length < size ? length : size - 1] = 0;
    }
    void Put(char const* s)
    {
        while (s && *s)
            Put(*s++);
    }
    // Digits are produced lowest first and written in reverse. width is a minimum, not a limit: 7
    // at width 2 gives "07", while 123 stays "123". The do loop makes zero print one digit, and 24
    // places are enough for the 20 digits of the largest 64-bit value.
    void Unsigned(std::uint64_t v, int width = 0, char pad = '0')
    {
        char digits[24];
        int n = 0;
        do
        {
            digits[n++] = char('0' + v % 10);
            v /= 10;
        } while (v);
        for (int i = n; i < width; ++i)
            Put(pad);
        while (n)
            Put(digits[--n]);
    }
    void Signed(long long v)
    {
        if (v < 0)
        {
            Put('-');
            // Adding 1 before negating avoids overflow on the most negative value: -5 becomes 4,
            // then 5.
            Unsigned(std::uint64_t(-(v + 1)) + 1);
        }
        else
            Unsigned(std::uint64_t(v));
    }
    void Hex(std::uint64_t v)
    {
        Put("0x");
        // Takes four bits at a time from the top, so there are always 16 digits with leading
        // zeros.
        for (int shift = 60; shift >= 0; shift -= 4)
            Put("0123456789abcdef"[(v >> shift) & 0xF]);
    }
};

void WriteAll(int fd, char const* data, std::size_t size)
{
    while (size)
    {
        // write may accept only part of the data, so the loop goes on from where it stopped. An
        // error drops the rest, as there is nobody to report it to here.
        ssize_t n = write(fd, data, size);
        if (n <= 0)
            return;
        data += n;
        size -= std::size_t(n);
    }
}

void WriteText(int fd, char const* text) { WriteAll(fd, text, std::strlen(text)); }

// Civil date from days since 1970-01-01 (proleptic Gregorian).
void CivilFromDays(long long z, int* year, int* month, int* day)
{
    // Moves day 0 to 1 March of year 0, so that a leap day is the last day of its year. The steps
    // then split off 400-year eras of 146097 days, years and months. For z = 0: 719468 gives era
    // 4, day 135080 of the era, year 1969, day 306 and mp 10, which is January; the January and
    // February correction makes the year 1970.
    z += 719468;
    // Division truncates toward zero, so negative values are shifted first to round down.
    long long era = (z >= 0 ? z : z - 146096) / 146097;
    long long doe = z - era * 146097;
    long long yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    long long y = yoe + era * 400;
    long long doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    long long mp = (5 * doy + 2) / 153;
    long long d = doy - (153 * mp + 2) / 5 + 1;
    long long m = mp < 10 ? mp + 3 : mp - 9;
    *year = int(y + (m <= 2));
    *month = int(m);
    *day = int(d);
}

struct LocalTime
{
    int year, month, day, hour, minute, second;
};

LocalTime NowLocal()
{
    timespec ts;
    clock_gettime(CLOCK_REALTIME, &ts);
    long long t = (long long)ts.tv_sec + g_utcOffset;
    // Rounds down for times before 1970, which keeps rem within 0..86399: t = -1 gives day -1 and
    // rem 86399, that is 23:59:59.
    long long days = t >= 0 ? t / 86400 : (t - 86399) / 86400;
    long long rem = t - days * 86400;
    LocalTime lt;
    CivilFromDays(days, &lt.year, &lt.month, &lt.day);
    lt.hour = int(rem / 3600);
    lt.minute = int(rem / 60 % 60);
    lt.second = int(rem % 60);
    return lt;
}

char const* SignalName(int sig)
{
    switch (sig)
    {
    case SIGSEGV: return "SIGSEGV";
    case SIGBUS: return "SIGBUS";
    case SIGILL: return "SIGILL";
    case SIGFPE: return "SIGFPE";
    case SIGABRT: return "SIGABRT";
    default: return "signal";
    }
}

void CopyFile(char const* path, int fd)
{
    int in = open(path, O_RDONLY | O_CLOEXEC);
    if (in < 0)
        return;
    char buffer[4096];
    // Reads until nothing comes back instead of asking for a size, because files under /proc
    // report none.
    for (;;)
    {
        ssize_t n = read(in, buffer, sizeof(buffer));
        if (n <= 0)
            break;
        WriteAll(fd, buffer, std::size_t(n));
    }
    close(in);
}

void CrashExceptionFilter(int sig, siginfo_t* info, void* context)
{
    // A second fault while reporting goes straight to the previous handling.
    if (!g_inFilter.exchange(true))
    {
        // The short log comes first, so it is already on disk if writing the longer dump faults.
        CrashWriteLog("crash.log");
        WriteCrashDump(sig, info, context);

        // Without a display there is no box to show: the crash text goes to
        // stderr, as every message box does then.
        char text[CrashNameTextCapacity];
        CrashBuildNameText(text, sizeof(text));
        WriteText(STDERR_FILENO, "SHIT HIT THE FAN: ");
        WriteText(STDERR_FILENO, text);
        WriteText(STDERR_FILENO, "\n");
    }

    // Hand the signal on: put the earlier handling back and raise again; the
    // signal is blocked in here and is delivered when this handler returns
    // (a hardware fault also repeats when its instruction runs again).
    for (int i = 0; i < kSignalCount; ++i)
        if (kSignals[i] == sig)
            sigaction(sig, &g_previous[i], nullptr);
    raise(sig);
}
} // namespace

void CrashSetNameStack(char const* const* names, int const* count, int capacity)
{
    g_names = names;
    g_count = count;
    g_capacity = capacity;
}

std::size_t CrashBuildNameText(char* out, std::size_t outSize)
{
    if (!out || !outSize)
        return 0;
    out[0] = 0;
    std::size_t limit = outSize < CrashNameTextCapacity ? outSize : CrashNameTextCapacity;
    std::size_t length = 0;
    int count = g_count ? *g_count : 0;
    // The counter may run past the array, so only the first g_capacity entries are read. A
    // negative count skips the loop.
    if (count > g_capacity)
        count = g_capacity;
    for (int i = count - 1; i >= 0; --i)
    {
        char const* name = g_names[i];
        if (!name)
            name = "";
        std::size_t n = std::strlen(name);
        // Two characters go to ": " and one to the terminator. Names "A" then "BB" give "BB: A: ",
        // length 7. A name that does not fit is skipped and the loop continues, so a shorter,
        // older name can still appear after it.
        if (length + n + 2 > limit - 1)
            continue;
        std::memcpy(out + length, name, n);
        length += n;
        out[length++] = ':';
        out[length++] = ' ';
        out[length] = 0;
    }
    return length;
}

bool CrashWriteLog(char const* path)
{
    int fd = open(path, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0)
        return false;
    char text[CrashNameTextCapacity];
    std::size_t n = CrashBuildNameText(text, sizeof(text));
    WriteText(fd, "SHIT HIT THE FAN\n\n");
    WriteAll(fd, text, n);
    WriteText(fd, "\n");
    close(fd);
    return true;
}

std::size_t CrashFormatDumpName(char* out, std::size_t outSize, char const* product, int year, int month, int day,
                                int hour, int minute, int second, long processId, long threadId)
{
    if (!out || !outSize)
        return 0;
    Out o{out, outSize};
    out[0] = 0;
    o.Put(product);
    o.Put('-');
    // Fixed widths pad with zeros (month 3 becomes "03"), so the names of one product sort by
    // time.
    o.Unsigned(std::uint64_t(year), 4);
    o.Unsigned(std::uint64_t(month), 2);
    o.Unsigned(std::uint64_t(day), 2);
    o.Put('-');
    o.Unsigned(std::uint64_t(hour), 2);
    o.Unsigned(std::uint64_t(minute), 2);
    o.Unsigned(std::uint64_t(second), 2);
    o.Put('-');
    o.Signed(processId);
    o.Put('-');
    o.Signed(threadId);
    o.Put(".dmp");
    return o.length;
}

bool WriteCrashDump(int sig, siginfo_t const* info, void const* context)
{
    LocalTime lt = NowLocal();
    long pid = long(getpid());
    // Asks the kernel directly for the thread id. In the main thread it equals the process id.
    long tid = long(syscall(SYS_gettid));
    char name[256];
    CrashFormatDumpName(name, sizeof(name), g_product, lt.year, lt.month, lt.day, lt.hour, lt.minute, lt.second, pid,
                        tid);
    int fd = open(name, O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0)
        return false;

    char line[512];
    // Writes out the line buffer and empties it for reuse. Text gathered between two flushes must
    // fit in 511 characters, or Out drops the excess.
    auto flush = [&](Out& o) {
        WriteAll(fd, o.buffer, o.length);
        o.length = 0;
        o.buffer[0] = 0;
    };
    Out o{line, sizeof(line)};
    o.Put("crash dump of ");
    o.Put(g_product);
    o.Put("\nsignal ");
    o.Signed(sig);
    o.Put(' ');
    o.Put(SignalName(sig));
    o.Put(" code ");
    o.Signed(info ? info->si_code : 0);
    o.Put("\naddress ");
    o.Hex(info ? std::uint64_t(reinterpret_cast<std::uintptr_t>(info->si_addr)) : 0);
    o.Put("\nprocess ");
    o.Signed(pid);
    o.Put(" thread ");
    o.Signed(tid);
    o.Put("\ntime ");
    o.Unsigned(std::uint64_t(lt.year), 4);
    o.Put('-');
    o.Unsigned(std::uint64_t(lt.month), 2);
    o.Put('-');
    o.Unsigned(std::uint64_t(lt.day), 2);
    o.Put(' ');
    o.Unsigned(std::uint64_t(lt.hour), 2);
    o.Put(':');
    o.Unsigned(std::uint64_t(lt.minute), 2);
    o.Put(':');
    o.Unsigned(std::uint64_t(lt.second), 2);
    o.Put('\n');
    flush(o);

#if defined(__x86_64__)
    if (context)
    {
        // The order has to match the indices of gregs on x86-64 Linux, because entry i labels
        // gregs[i].
        static char const* const regNames[] = {"r8",  "r9",  "r10", "r11", "r12", "r13", "r14", "r15", "rdi",
                                               "rsi", "rbp", "rbx", "rdx", "rax", "rcx", "rsp", "rip"};
        auto const* uc = static_cast<ucontext_t const*>(context);
        WriteText(fd, "registers\n");
        for (int i = 0; i < int(sizeof(regNames) / sizeof(regNames[0])); ++i)
        {
            o.Put("  ");
            o.Put(regNames[i]);
            o.Put(' ');
            o.Hex(std::uint64_t(uc->uc_mcontext.gregs[i]));
            o.Put('\n');
            flush(o);
        }
    }
#else
    (void)context;
#endif

    WriteText(fd, "names\n");
    int count = g_count ? *g_count : 0;
    if (count > g_capacity)
        count = g_capacity;
    // Names go straight to the file, not through the line buffer, so long ones are not cut.
    for (int i = count - 1; i >= 0; --i)
    {
        WriteText(fd, "  ");
        WriteText(fd, g_names[i] ? g_names[i] : "");
        WriteText(fd, "\n");
    }

    WriteText(fd, "backtrace\n");
    void* frames[64];
    int frameCount = backtrace(frames, 64);
    // Writes the symbols directly to the descriptor; backtrace_symbols would allocate its result.
    backtrace_symbols_fd(frames, frameCount, fd);

    WriteText(fd, "maps\n");
    // The load addresses in the map are needed to relate the raw addresses above to their modules,
    // which may load elsewhere in each run.
    CopyFile("/proc/self/maps", fd);
    close(fd);
    return true;
}

bool CrashInstallExceptionFilter(char const* product)
{
    // A name longer than 63 characters is cut, and null gives an empty name instead of the
    // default.
    std::size_t n = product ? std::strlen(product) : 0;
    if (n >= sizeof(g_product))
        n = sizeof(g_product) - 1;
    std::memcpy(g_product, product ? product : "", n);
    g_product[n] = 0;

    tzset();
    time_t now = time(nullptr);
    tm local;
    // The offset stays fixed until the next install call, so a daylight-saving change in between
    // is not seen in the reports.
    if (localtime_r(&now, &local))
        g_utcOffset = local.tm_gmtoff;

    if (g_installed)
        return true;

    // The unwinder loads its helper library on first use, which allocates:
    // do that now, outside any handler.
    void* warm[4];
    backtrace(warm, 4);

    stack_t stack{};
    stack.ss_sp = g_altStack;
    stack.ss_size = kAltStackSize;
    stack.ss_flags = 0;
    if (sigaltstack(&stack, nullptr) != 0)
        return false;

    struct sigaction action;
    std::memset(&action, 0, sizeof(action));
    action.sa_sigaction = CrashExceptionFilter;
    // SA_ONSTACK is what moves the handler to the alternate stack, and SA_SIGINFO is what passes
    // it the fault address and registers.
    action.sa_flags = SA_SIGINFO | SA_ONSTACK;
    // With an empty mask only the signal being handled is blocked. A different fatal signal raised
    // while reporting still enters the filter, finds g_inFilter set and is handed on at once.
    sigemptyset(&action.sa_mask);
    for (int i = 0; i < kSignalCount; ++i)
        if (sigaction(kSignals[i], &action, &g_previous[i]) != 0)
            return false;
    g_installed = true;
    return true;
}
