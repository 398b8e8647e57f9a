#pragma once

#include "Core/Object/Object.h"

// An opening between two zones through which they see each other.
class Portal : public Object
{
public:
    Portal() = default;
    char const* GetClassNameA() const override { return "Portal"; }

    bool Enabled = true;
};

// A volume that hides what lies behind it.
class AntiPortal : public Object
{
public:
    AntiPortal() = default;
    char const* GetClassNameA() const override { return "AntiPortal"; }

    bool Enabled = true;
};
