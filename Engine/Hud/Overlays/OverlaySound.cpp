/*
 * Default implementation behind the two overlay sound hooks. Each play request creates a fresh 2D
 * sound and configures it, then either hands it to the engine to play and forget or starts it and
 * keeps its handle as the one looping sound. Stopping acts on that kept handle alone, so one-shot
 * sounds run to their end.
 */
#include "Hud/Overlays/OverlaySound.h"

#include "Audio/MilesEngine.h"
#include "Core/Text/String.h"
#include "Script/Script.h"
#include "System/VyxSystem.h"

namespace
{
int gLooping = -1;

MilesEngine* Sound() { return GEngine ? GEngine->sound : nullptr; }

void PlaySound(char const* name, bool loop)
{
    MilesEngine* m = Sound();
    if (!m || !name || !*name)
        return;
    const String file = String::Sprintf("../Data/Sounds/%s.wav", name);
    const int h = m->Sound2D_Create(file.AsChar(), 0);
    if (h == -1)
    {
        if (GScript.Initialized())
            GScript.DoString("Game:Print('Sound not created')");
        return;
    }
    m->Sound2D_SetVolume(h, 1.0f, 0);
    m->Sound2D_SetDontSave(h);
    m->Sound2D_NoSpeedRandomize(h);
    m->Sound2D_SetAlwaysSameSpeed(h, true);
    m->Sound2D_SetLowPass(h, 1.0f);
    if (loop)
    {
        m->Sound2D_SetLoopCount(h, 0);
        if (gLooping == -1)
        {
            m->Sound2D_Play(h);
            gLooping = h;
            return;
        }
    }
    m->Sound2D_PlayAndForget(h);
}

void StopSound()
{
    MilesEngine* m = Sound();
    if (gLooping == -1)
        return;
    if (m)
    {
        m->Sound2D_SetVolume(gLooping, 0, 0);
        m->Sound2D_Stop(gLooping);
        m->Sound2D_Delete(gLooping);
    }
    // Cleared even when the engine is already gone, since a stale handle here would keep the next
    // looping sound from being held.
    gLooping = -1;
}
} // namespace

void (*OverlaySound::Play)(char const*, bool) = PlaySound;
void (*OverlaySound::Stop)() = StopSound;
