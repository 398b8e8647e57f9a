#pragma once

#include "Core/Text/String.h"

class Vector;
class Matrix;
class BoundingBox;

// The logging interface every part of the engine writes its diagnostic lines
// to ("ERROR: ...", "WARNING ...", "INFO ..."). This build keeps no log: every
// operation is accepted and does nothing, so no log file is written and no
// callback is ever called.
class LogBuffer
{
public:
    using Callback = void (*)(char const*);

    explicit LogBuffer(char const* name = nullptr);
    ~LogBuffer();
    LogBuffer(LogBuffer const&) = delete;
    LogBuffer& operator=(LogBuffer const&) { return *this; }

    void Open(char const* name);
    void Close();
    void Flush();

    void Print(char const* format, ...) __attribute__((format(printf, 2, 3)));
    void Print(Vector const& v);
    void Print(Matrix const& m);
    void Print(BoundingBox const& box);

    // The callback is not kept: nothing is ever passed to it.
    void SetCallbackFunc(Callback callback);
};

extern LogBuffer GLog; // the engine log, also used by the server and the editor
extern LogBuffer ILog;
extern LogBuffer MLog;
extern LogBuffer TLog; // written by the render devices

// The frame-profiler interface. No timing is gathered: the operations do
// nothing and the queries return fixed values.
class SimpleProfiler
{
public:
    SimpleProfiler(bool enabled = false, int frames = 0);
    ~SimpleProfiler();
    SimpleProfiler(SimpleProfiler const&) = delete;
    SimpleProfiler& operator=(SimpleProfiler const&) { return *this; }

    void SetState(int state);
    void AdvanceFrame();
    void ViewUpdate();

    int GetState() const { return 0; }
    int GiveNumberOfFrames() const { return 0; }
    int GiveNumberOfStates() const { return 100; }
    // The empty text for every index.
    char const* GetStateName(int state) const;

    double GiveAvgTimeForState(int) const { return 1.0; }
    double GiveLastFramesTimeForState(int) const { return 1.0; }
    double GiveMaxTimeForState(int) const { return 1.0; }
    double GiveLastFramesAverageForState(int) const { return 0.0; }
    double GiveSummarizedAverageOfLastFrames() const { return 1.0; }
    double GiveSummarizedTimeOfLastFrames() const { return 1.0; }
    double GiveTimeSinceViewUpdate() const { return 1.0; }
    // The empty text (count 1).
    String GetTextInfo() const;
};

extern SimpleProfiler GProfiler;
