#pragma once

#include "Core/Text/String.h"

// The loading screen embedded in the KilnMenu.
class LoadingScreen
{
public:
    virtual ~LoadingScreen() = default;
    // Switching it on loads its textures and lets the scripts fill its icons
    // and tips.
    virtual void Activate(bool on, int kind, String text, bool flag);

    bool Active = false;
};
