#pragma once

#include "Core/Text/String.h"

// Calls of the game scripts' Game methods with texts as arguments (map
// names from the network never become script text). Nothing happens when
// the script host, the Game table or the method is missing.
// Returns whether the method returned a true value.
bool CallGameMethod(const char* method, const char* a = nullptr, const char* b = nullptr, int argCount = -1);
// Reads a script global as a text ("" when it is no string or number).
String ScriptGlobalText(const char* name);
// Whether the scripts define a global function of that name.
bool ScriptHasFunction(const char* name);
// Game:method(value) with a number or a boolean.
void CallGameMethodInt(const char* method, int value);
void CallGameMethodBool(const char* method, bool value);
// Sets Hud._showPacketLoss when the Hud table exists.
void SetHudPacketLoss(bool on);
