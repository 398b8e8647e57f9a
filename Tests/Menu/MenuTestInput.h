// An input system whose mouse the test places, for the menu tests and the
// menu fuzz target.
#pragma once

#include "Input/InputSystem.h"

namespace menutest
{
struct TestInput : InputSystem
{
    void Release() override {}
    void Tick() override {}
    bool IsMouseLocked() override { return locked; }
    void LockMouse(bool on) override { locked = on; }
    bool IsMouseVisible() const override { return visible; }
    void ShowMouse(bool on) override { visible = on; }
    void CenterMouse() override { ++centred; }
    bool GetUseDInput() override { return false; }
    void SetUseDInput(bool) override {}
    void GetMousePosition(int& x, int& y) const override
    {
        x = mx;
        y = my;
    }
    int mx = 0, my = 0;
    bool locked = false, visible = true;
    int centred = 0;
};
} // namespace menutest
