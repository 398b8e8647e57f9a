#include "Hud/Console.h"

// No line can be typed until the console's input arrives.
void Console::ExecuteLine() {}

void Console::Activate(bool active, int) { Active = active; }
