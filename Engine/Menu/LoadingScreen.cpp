#include "Menu/LoadingScreen.h"

void LoadingScreen::Activate(bool on, int, String, bool) { Active = on; }
