#pragma once

// The physics ragdoll of one model: rigid bodies joined by constraints.
class Ragdoll
{
public:
    virtual ~Ragdoll() = default;

    bool IsActive() const { return Active; }

    bool Active = false;
};
