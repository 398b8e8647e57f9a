#include "Input/DIInputSystem.h"
#include "Input/InputSystem.h"

#include <cstring>

void InputSystem::Reset()
{
    std::memset(KeyStatus, 0, sizeof(KeyStatus));
    ActionStatus[0] = ActionStatus[1] = 0;
    UIActionStatus = 0;
    FireSwitched = false;
}

long InputSystem::HandleMessages(void*, unsigned, uintptr_t, intptr_t) { return 0; }

DIInputSystem::DIInputSystem(void* window) : Window(window) {}

void DIInputSystem::Release() {}

// No device layer is wired in yet: keys stay as they are.
void DIInputSystem::Tick() {}
