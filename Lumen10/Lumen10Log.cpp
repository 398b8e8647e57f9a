/*
 * Defines the one log object that the plug-in's sources share.
 */
#include "Lumen10/Lumen10Log.h"

LogBuffer Lumen10Log;
