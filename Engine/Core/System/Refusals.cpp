/*
 * Turns refusal messages into single prefixed lines and delivers them to the log, then to the
 * host's sink or standard error. The report functions compose the line on the caller's stack
 * before they take the mutex, which guards the sink pointer and the network gate. A network line
 * held back by the gate goes to the log only and is summed up later in one warning. The scope's
 * file name is kept per thread, so it needs no lock.
 */
#include "Core/System/Refusals.h"

#include <atomic>
#include <chrono>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <mutex>

#include "Core/System/LogBuffer.h"

namespace
{
std::mutex gMutex;
RefusalSink gSink = nullptr;
std::atomic<bool> gQuiet{false};
std::atomic<unsigned> gCount{0};
RefusalGate gNetworkGate(NetworkRefusalsPerSecond);
// Only the pointer is kept: the name must stay valid until its scope ends.
thread_local char const* tScopeFile = nullptr;

double Seconds()
{
    // The steady clock keeps a change of the system time from stretching or shortening the
    // one-second window.
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

bool HasPrefix(char const* line)
{
    return std::strncmp(line, "ERROR:", 6) == 0 || std::strncmp(line, "WARNING", 7) == 0;
}

// The line as it is reported: prefixed, one line, naming the scope's file.
void Compose(char* out, size_t size, char const* format, va_list args)
{
    char text[1024];
    std::vsnprintf(text, sizeof text, format, args);
    size_t n = std::strlen(text);
    while (n > 0 && (text[n - 1] == '\n' || text[n - 1] == '\r'))
        text[--n] = 0;
    // Inner line breaks would make it several lines on a console.
    for (char* p = text; *p; ++p)
        if (*p == '\n' || *p == '\r')
            *p = ' ';
    char const* file = tScopeFile;
    // In a scope for "a.pak", "bad size" becomes "ERROR: bad size (in a.pak)", while "a.pak: bad
    // size" gets the prefix only.
    const bool addFile = file && *file && !std::strstr(text, file);
    std::snprintf(out, size, "%s%s%s%s%s", HasPrefix(text) ? "" : "ERROR: ", text, addFile ? " (in " : "",
                  addFile ? file : "", addFile ? ")" : "");
}

// Caller holds gMutex.
void Emit(char const* line)
{
    GLog.Print("%s\n", line);
    // Counted before the quiet test, so callers comparing RefusalCount still notice a refusal that
    // is not shown.
    gCount.fetch_add(1, std::memory_order_relaxed);
    if (gQuiet.load(std::memory_order_relaxed))
        return;
    if (gSink)
        gSink(line);
    else
    {
        std::fprintf(stderr, "%s\n", line);
        std::fflush(stderr);
    }
}

void EmitSuppressed(int n)
{
    char line[160];
    std::snprintf(line, sizeof line, "WARNING: %d more refusals of network data were not shown", n);
    Emit(line);
}
} // namespace

void ReportRefusal(char const* format, ...)
{
    char line[1400];
    va_list args;
    va_start(args, format);
    Compose(line, sizeof line, format, args);
    va_end(args);
    std::lock_guard<std::mutex> lock(gMutex);
    Emit(line);
}

void ReportNetworkRefusal(char const* format, ...)
{
    char line[1400];
    va_list args;
    va_start(args, format);
    Compose(line, sizeof line, format, args);
    va_end(args);
    const double now = Seconds();
    std::lock_guard<std::mutex> lock(gMutex);
    // The held count must be taken before Admit, which may open a new window at this very time;
    // TakeSuppressed would then return 0 until that window is over as well.
    if (const int held = gNetworkGate.TakeSuppressed(now))
        EmitSuppressed(held);
    if (gNetworkGate.Admit(now))
        Emit(line);
    else
        GLog.Print("%s\n", line);
}

void FlushNetworkRefusals()
{
    const double now = Seconds();
    std::lock_guard<std::mutex> lock(gMutex);
    if (const int held = gNetworkGate.TakeSuppressed(now))
        EmitSuppressed(held);
}

void ResetNetworkRefusals()
{
    std::lock_guard<std::mutex> lock(gMutex);
    gNetworkGate = RefusalGate(NetworkRefusalsPerSecond);
}

RefusalScope::RefusalScope(char const* file) : previous(tScopeFile) { tScopeFile = file; }
RefusalScope::~RefusalScope() { tScopeFile = previous; }

unsigned RefusalCount() { return gCount.load(std::memory_order_relaxed); }

RefusalSink SetRefusalSink(RefusalSink sink)
{
    std::lock_guard<std::mutex> lock(gMutex);
    RefusalSink old = gSink;
    gSink = sink;
    return old;
}

void SetRefusalsQuiet(bool quiet) { gQuiet.store(quiet, std::memory_order_relaxed); }

// ---------------------------------------------------------------- rate limit

bool RefusalGate::Admit(double now)
{
    // A negative start means that no window was opened yet. With 5 per second, seven lines between
    // 10.0 and 10.6 give five admitted and two held; a line at 11.0 opens a new window. The held
    // count is not reset here, only by TakeSuppressed.
    if (windowStart < 0.0 || now - windowStart >= 1.0 || now < windowStart)
    {
        windowStart = now;
        admitted = 0;
    }
    if (admitted < perSecond)
    {
        ++admitted;
        return true;
    }
    ++suppressed;
    return false;
}

int RefusalGate::TakeSuppressed(double now)
{
    if (suppressed == 0 || (now - windowStart < 1.0 && now >= windowStart))
        return 0;
    const int n = suppressed;
    suppressed = 0;
    return n;
}
