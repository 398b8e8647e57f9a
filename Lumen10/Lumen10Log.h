#pragma once

#include "Core/System/LogBuffer.h"

// The plug-in's own log; every message of the device goes here, except the
// texture warnings, which go to the engine's TLog.
extern LogBuffer Lumen10Log;
