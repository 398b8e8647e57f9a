#pragma once

// Refusals told to the user. The engine log keeps nothing, so a file or a
// value the engine refuses (a damaged package, texture, model or save, a
// datagram, a setting) is reported here as well: one line, beginning
// "ERROR:" or "WARNING", naming what was refused. The line goes to the log
// and to standard error, or to the host's sink when one is set (the
// dedicated server shows it in its console).

// One refusal. A line without an "ERROR:" or "WARNING" prefix gets
// "ERROR: "; a trailing line feed is dropped (the sink and stderr get one
// line each). Inside a RefusalScope the scope's file is added when the line
// does not name it already.
void ReportRefusal(char const* format, ...) __attribute__((format(printf, 1, 2)));

// A refusal of something a peer sent: at most NetworkRefusalsPerSecond lines
// a second are let through; the rest are counted, and their number is
// reported before the next line let through, or by FlushNetworkRefusals
// once the second is over.
void ReportNetworkRefusal(char const* format, ...) __attribute__((format(printf, 1, 2)));
constexpr int NetworkRefusalsPerSecond = 5;
// Reports the number of network refusals held back, when their second is
// over (the engine calls it every frame; cheap when there is nothing).
void FlushNetworkRefusals();
// Starts the rate limit of network refusals afresh, forgetting the lines
// held back (for a process that starts a new, unrelated session of work:
// each test of a test program starts with it).
void ResetNetworkRefusals();

// Names the file being read for the refusals reported inside it (on this
// thread); scopes nest, the innermost wins.
class RefusalScope
{
public:
    explicit RefusalScope(char const* file);
    ~RefusalScope();
    RefusalScope(RefusalScope const&) = delete;
    RefusalScope& operator=(RefusalScope const&) = delete;

private:
    char const* previous;
};

// How many refusals were reported so far: a caller that sums up a failure
// says so only when nothing below it said why.
unsigned RefusalCount();

// The host's sink takes each line in place of standard error (null: back to
// standard error). Returns the sink it replaces.
using RefusalSink = void (*)(char const* line);
RefusalSink SetRefusalSink(RefusalSink sink);
// Keeps refusals off standard error and the sink (the log still has them).
void SetRefusalsQuiet(bool quiet);

// The rate limit of network refusals, apart from the clock.
class RefusalGate
{
public:
    explicit RefusalGate(int perSecond) : perSecond(perSecond) {}
    // True when a line at this time (seconds) may go out.
    bool Admit(double now);
    // The number held back since the last call, once their second is over
    // (0 before that).
    int TakeSuppressed(double now);

private:
    int perSecond;
    double windowStart = -1.0;
    int admitted = 0;
    int suppressed = 0;
};
