#pragma once

#include <cstdint>

#include "Core/Text/String.h"

// The spectator relay: in role 0 the relay of a hosted game, in role 1 the
// watcher side.
class IWTVRelay
{
public:
    enum : int32_t
    {
        RoleHostedGame = 0,
        RoleWatcher = 1,
    };

    IWTVRelay(int role, int frameRate, int delay) : Role(role), FrameRate(frameRate), Delay(delay) {}
    virtual ~IWTVRelay() = default;

    IWTVRelay(const IWTVRelay&) = delete;
    IWTVRelay& operator=(const IWTVRelay&) = delete;

    // Replaces the password with a copy of the argument.
    void SetPassword(String password) { Password = password; }
    // Per-frame work of the relay.
    virtual void Tick();

    int32_t Role;
    int32_t FrameRate;
    int32_t Delay;
    String Password;
};
