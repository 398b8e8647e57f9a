#pragma once

#include "Menu/LoadingScreen.h"

// The script-driven front-end menus.
class KilnMenu
{
public:
    virtual ~KilnMenu() = default;
    virtual void Activate(bool active) { Active = active; }

    bool Active = false;
    LoadingScreen loadingScreen;
};
