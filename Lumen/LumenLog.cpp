/*
 * Defines the plug-in's log buffer and its GL state-call counter.
 */
#include "Lumen/LumenLog.h"

LogBuffer LumenLog;
unsigned GLumenStateCalls = 0;
