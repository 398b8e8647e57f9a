#pragma once

#include <cstdint>

#include "Core/Text/String.h"
#include "Core/Math/Vector.h"

class GFile;

// The engine's sound system (absent on the dedicated server and whenever
// the sound driver does not start): 2D and 3D voices, streams, rooms and
// obstruction, chosen 3D provider.
class MilesEngine
{
public:
    // Opens the sound system; StartedOk tells whether it did.
    MilesEngine();
    virtual ~MilesEngine() = default;

    MilesEngine(const MilesEngine&) = delete;
    MilesEngine& operator=(const MilesEngine&) = delete;

    virtual bool StartedOk() const;

    // Obstruction presets chosen by the engine state.
    virtual void SetDefaultObstruction(bool obstructed);
    bool GetDefaultObstruction() const { return DefaultObstruction; }
    // Rise speed, fall speed, a stored level, near level, far level, near
    // distance, far distance.
    virtual void SetObstructionProperties(float rise, float fall, float level, float nearLevel, float farLevel,
                                          float nearDistance, float farDistance);

    // 3D provider by name; false when no provider has the name.
    virtual bool Set3DSoundProvider(String name);
    virtual bool SetMostSuitableProvider();
    // Index of the current 3D provider, -1 when none.
    virtual int GetCurrentSoundProvider() const { return CurrentProvider; }
    virtual void SetPlayerOrientation(Vector& forward, Vector& up);

    virtual void Tick(float dt);
    virtual void StopFinishedSounds();
    // Pauses what plays now; the handle gives it back to ResumeSounds.
    virtual int PauseCurrentlyPlayingSounds();
    virtual void ResumeSounds(int handle);

    // Around and inside a save game.
    virtual void SaveGame_PauseSounds();
    virtual void SaveGame_ResumeSounds();
    virtual bool SaveAudio(GFile* file);
    virtual bool LoadAudio(GFile* file);
    // Called instead of LoadAudio for a save with an empty audio section.
    virtual void LoadReset();

    bool DefaultObstruction = false;
    float ObstructionProperties[7] = {};
    int32_t CurrentProvider = -1;
    Vector ListenerForward{0, 0, 1};
    Vector ListenerUp{0, 1, 0};
};
