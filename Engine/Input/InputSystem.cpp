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

std::int32_t InputSystem::HandleMessages(WindowHandle, std::uint32_t, std::uintptr_t, std::intptr_t) { return 0; }

DIInputSystem::DIInputSystem(WindowHandle window) : InputSystem(window) {}

void DIInputSystem::Release() {}

// No device layer is wired in yet: keys stay as they are.
void DIInputSystem::Tick() {}
