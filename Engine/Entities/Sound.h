#pragma once

#include <cstdint>

#include "Core/Text/String.h"
#include "Entities/Entity.h"

class MilesEngine;

// A sound source placed in a level or attached to an entity (entity kind
// 11). It owns at most one voice of the audio engine, 2D or positioned 3D,
// and starts it again as its settings say: continuously, after a random
// interval, or once (then removing itself). Its resource name is a list of
// sound names separated by ";", of which each start picks one at random
// ("../Data/Sounds/<name>.wav"). It draws nothing.
//
// Records: the save record (magic 0x5E56) carries the settings, the chosen
// sound and the flags, then a sized section with the voice's own record.
// The reader refuses numbers that are not finite and a sound name that
// could leave the sounds' folder; without an audio engine the voice's
// section is skipped and the entity stays silent.
class Sound : public Entity
{
public:
    static constexpr uint16_t EntityMagic = 0x5E56;
    enum : uint8_t
    {
        FlagIs3D = 0x01,
        FlagEngineOption = 0x02,
        FlagStopped = 0x08,
        FlagDeleteWhenDone = 0x10,
    };

    Sound();
    ~Sound() override;

    void Setup2D(char const* names, float volume, float value);
    void Setup3D(char const* names, float minDistance, float maxDistance, float repeatInterval, float repeatRandom,
                 bool keep);
    void Play(float fadeIn);
    // Stops the voice, 2D or 3D, and keeps it from starting again when it
    // ends.
    void Stop();
    int GetSound3DIndex() const { return (flags & FlagIs3D) ? soundHandle : -1; }
    void SetVelocityScaleFactor(float f) { velocityScale = f; }
    // The voice volume of the fade-in: volume x 0.01 x the part of the fade
    // gone by.
    float FadeVolume() const;

    void Tick(float dt) override;
    void EnableDraw(bool) override {}
    void SetPosition(const Vector& p) override;
    void UpdateTransform(bool notifyWorld) override;
    bool LoadEntity(GFile* file) override;
    bool SaveEntity(GFile* file) override;

    int32_t soundHandle = -1;
    float volume = 100.0f;
    float value2D = 0.0f;
    float repeatInterval = 0.0f;
    float repeatRandom = 0.0f;
    float minDistance = 5.0f;
    float maxDistance = 10.0f;
    float repeatTimer = 0.0f;
    float fadeInTime = -1.0f;
    float velocityScale = 1.0f;
    float fadeRemaining = -1.0f;
    uint8_t flags = FlagIs3D | FlagStopped | FlagDeleteWhenDone;
    String currentSound;

protected:
    void Release(bool force);

private:
    static MilesEngine* Audio();
    bool Is3D() const { return (flags & FlagIs3D) != 0; }
};
