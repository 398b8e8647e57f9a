#pragma once

#include "Core/System/LogBuffer.h"

// The plug-in's own log; texture warnings go to the engine's TLog.
extern LogBuffer LumenLog;

// State-changing GL calls the device has made, for tests of its caches
// (also exported from the plug-in as LumenStateCallCount).
extern unsigned GLumenStateCalls;
