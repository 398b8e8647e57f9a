/*
 * Defines the engine's global logs and profiler as objects that hold no data and do nothing. Their
 * constructors are empty, so the order in which globals are constructed does not matter to code
 * that logs during startup.
 */
#include "Core/System/LogBuffer.h"

LogBuffer GLog("GLog");
LogBuffer ILog("ILog");
LogBuffer MLog("MLog");
LogBuffer TLog("TLog");

SimpleProfiler GProfiler;

LogBuffer::LogBuffer(char const*) {}
LogBuffer::~LogBuffer() {}

void LogBuffer::Open(char const*) {}
void LogBuffer::Close() {}
void LogBuffer::Flush() {}

void LogBuffer::Print(char const*, ...) {}
void LogBuffer::Print(Vector const&) {}
void LogBuffer::Print(Matrix const&) {}
void LogBuffer::Print(BoundingBox const&) {}

void LogBuffer::SetCallbackFunc(Callback) {}

SimpleProfiler::SimpleProfiler(bool, int) {}
SimpleProfiler::~SimpleProfiler() {}

void SimpleProfiler::SetState(int) {}
void SimpleProfiler::AdvanceFrame() {}
void SimpleProfiler::ViewUpdate() {}

char const* SimpleProfiler::GetStateName(int) const
{
    // Static, so the returned pointer stays valid after the call.
    static char const kEmpty[1] = {0};
    return kEmpty;
}

String SimpleProfiler::GetTextInfo() const
{
    return String("");
}
