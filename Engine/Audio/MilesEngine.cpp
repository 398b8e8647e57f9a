#include "Audio/MilesEngine.h"

// No sound driver is wired in yet: the engine finds the sound system not
// started and goes on without sound.
MilesEngine::MilesEngine() = default;

bool MilesEngine::StartedOk() const { return false; }

void MilesEngine::SetDefaultObstruction(bool obstructed) { DefaultObstruction = obstructed; }

void MilesEngine::SetObstructionProperties(float rise, float fall, float level, float nearLevel, float farLevel,
                                           float nearDistance, float farDistance)
{
    const float values[7] = {rise, fall, level, nearLevel, farLevel, nearDistance, farDistance};
    for (int i = 0; i < 7; ++i)
        ObstructionProperties[i] = values[i];
}

bool MilesEngine::Set3DSoundProvider(String) { return false; }

bool MilesEngine::SetMostSuitableProvider() { return false; }

void MilesEngine::SetPlayerOrientation(Vector& forward, Vector& up)
{
    ListenerForward = forward;
    ListenerUp = up;
}

void MilesEngine::Tick(float) {}

void MilesEngine::StopFinishedSounds() {}

int MilesEngine::PauseCurrentlyPlayingSounds() { return 0; }

void MilesEngine::ResumeSounds(int) {}

void MilesEngine::SaveGame_PauseSounds() {}

void MilesEngine::SaveGame_ResumeSounds() {}

// Save-game stand-in until the sound system writes its section: it never
// starts and plays nothing, so it holds no state and the empty section is
// honest.
bool MilesEngine::SaveAudio(GFile*) { return true; }

bool MilesEngine::LoadAudio(GFile*) { return true; }

void MilesEngine::LoadReset() {}
