// What applies to all sounds at once: the listener, rooms and their
// intensities, obstruction, the global low-pass, falloff, world speed with
// the speed spread, the master, effects, streaming and privileged volumes,
// and the per-frame tick.

#include "Audio/MilesEngine.h"

#include "Audio/Engine/AudioInternal.h"
#include "Platform/Audio/PlatformAudio.h"

#include <cmath>

// ---------------------------------------------------------------- listener

void MilesEngine::SetSpeakersFlip(bool flipped)
{
    AUDIO_RECORD(8, flipped);
    // Only stored. The driver keeps the orientation it has until the next SetPlayerOrientation,
    // which reads this flag.
    speakersFlipped = flipped;
}

void MilesEngine::SetDefaultObstruction(bool obstructed)
{
    AUDIO_RECORD(11, obstructed);
    // Only stored. Sounds that already exist keep their own Sound3DObstructed flag.
    defaultObstruction = obstructed;
}

void MilesEngine::SetPlayerPosition(Vector& p)
{
    AUDIO_RECORD(64, p);
    // The driver's z axis runs against the engine's, so z is negated on the way in and again on
    // the way out in GetPlayerPosition: (1, 2, 3) goes in as (1, 2, -3).
    if (driver)
        driver->SetListenerPosition(p.x, p.y, -p.z);
}

void MilesEngine::SetPlayerOrientation(Vector& f, Vector& u)
{
    AUDIO_RECORD(66, f, u);
    if (!driver)
        return;
    // Turning the front round while the up vector stays swaps left and right. A front of (0, 0, 1)
    // goes out with z = -1 normally and z = 1 when flipped. GetPlayerOrientation must undo the
    // same negation.
    if (speakersFlipped)
        driver->SetListenerOrientation(-f.x, -f.y, f.z, u.x, u.y, -u.z);
    else
        driver->SetListenerOrientation(f.x, f.y, -f.z, u.x, u.y, -u.z);
}

void MilesEngine::SetPlayerVelocity(Vector& v)
{
    AUDIO_RECORD(65, v);
    if (!driver)
        return;
    float length = v.Normalize();
    // Direction and speed go out separately: (0, 0, 5) becomes the direction (0, 0, -1) and the
    // magnitude 0.005. GetPlayerVelocity multiplies by 1000 to undo the scale.
    driver->SetListenerVelocity(v.x, v.y, -v.z, length * 0.001f);
}

Vector MilesEngine::GetPlayerPosition() const
{
    // The driver holds the listener and the engine keeps no copy here, so without a driver the
    // answer is the origin, whatever was set before.
    if (!driver)
        return Vector(0, 0, 0);
    float x, y, z;
    driver->GetListenerPosition(x, y, z);
    return Vector(x, y, -z);
}

void MilesEngine::GetPlayerOrientation(Vector& f, Vector& u) const
{
    if (!driver)
    {
        f = Vector(0, 0, 1);
        u = Vector(0, 1, 0);
        return;
    }
    float fx, fy, fz, ux, uy, uz;
    driver->GetListenerOrientation(fx, fy, fz, ux, uy, uz);
    // Undoes the flip while still in the driver's axes; the lines below then turn z back. A driver
    // z of 1 becomes -1 here and 1 again in the result.
    if (speakersFlipped)
        fx = -fx, fy = -fy, fz = -fz;
    f = Vector(fx, fy, -fz);
    u = Vector(ux, uy, -uz);
}

Vector MilesEngine::GetPlayerVelocity() const
{
    if (!driver)
        return Vector(0, 0, 0);
    float x, y, z;
    driver->GetListenerVelocity(x, y, z);
    return Vector(x * 1000, y * 1000, -z * 1000);
}

// ---------------------------------------------------------------- rooms

void MilesEngine::SetRoom(int roomType, bool flag)
{
    AUDIO_RECORD(13, roomType, flag);
    // Out-of-range types collapse to 0 before the comparison, so 26 followed by -3 counts as no
    // change and the driver is not called twice.
    if (roomType < 1 || roomType > 25)
        roomType = 0;
    if (roomType == currentRoomType)
        return;
    // Remembered even without a driver, so the comparison above works the same either way.
    currentRoomType = roomType;
    if (driver)
        driver->SetRoomType(roomType);
}

void MilesEngine::SetRoomIntensity2D(float intensity, float fadeSeconds)
{
    AUDIO_RECORD(14, intensity, fadeSeconds);
    // -1 means "keep the present intensity"; with a stored value already between 0 and 1 the
    // equality test below then ends the call.
    if (intensity == -1.0f)
        intensity = roomIntensity2D;
    intensity = AudioClamp(intensity, 0.0f, 1.0f);
    if (intensity == roomIntensity2D)
        return;
    roomIntensity2D = intensity;
    // Each sound keeps its own unscaled intensity, so the product is always worked out afresh and
    // repeated changes do not pile up: 0.5 in a room of 0.8 gives 0.4. SetReverbLevel clamps the
    // product.
    for (MilesSound* s : set2D.sounds)
        s->SetReverbLevel(s->intensity * roomIntensity2D, fadeSeconds);
}

void MilesEngine::SetRoomIntensity3D(float intensity, float fadeSeconds)
{
    AUDIO_RECORD(15, intensity, fadeSeconds);
    if (intensity == -1.0f)
        intensity = roomIntensity3D;
    intensity = AudioClamp(intensity, 0.0f, 1.0f);
    if (intensity == roomIntensity3D)
        return;
    roomIntensity3D = intensity;
    // The same product as in 2D, but SetReverbLevel passes over a 3D sound whose reverb target
    // already equals the level.
    for (MilesSound* s : set3D.sounds)
        s->SetReverbLevel(s->intensity * roomIntensity3D, fadeSeconds);
}

// ---------------------------------------------------------------- obstruction

void MilesEngine::SetObstructionProperties(float fadeIn, float fadeOut, float third, float nearO, float farO,
                                           float nearD, float farD)
{
    AUDIO_RECORD(12, fadeIn, fadeOut, third, nearO, farO, nearD, farD);
    obstructionFadeIn = fadeIn;
    obstructionFadeOut = fadeOut;
    obstructionThird = AudioClamp(third, 0.0f, 1.0f);
    nearObstruction = AudioClamp(nearO, 0.0f, 1.0f);
    farObstruction = AudioClamp(farO, 0.0f, 1.0f);
    // The near distance is at least 0.01 and the far one lies beyond it, which gives
    // ObstructionAtDistance a span to divide by. Near 5 with far 3 becomes 5 and 5.01. The near
    // line must run first, as the far one builds on it.
    nearDistance = nearD > 0.01f ? nearD : 0.01f;
    farDistance = farD > nearDistance + 0.01f ? farD : nearDistance + 0.01f;
}

float MilesEngine::ObstructionAtDistance(float d) const
{
    if (d < nearDistance)
        return nearObstruction;
    if (d > farDistance)
        return farObstruction;
    // Straight line between the two ends: with 0.2 at distance 10 and 0.8 at 30, a distance of 15
    // gives 0.2 + 0.6 * 5 / 20 = 0.35.
    return nearObstruction + (farObstruction - nearObstruction) * (d - nearDistance) / (farDistance - nearDistance);
}

float MilesEngine::ObstructionFor(Vector const& soundPosition) const
{
    Vector listener = GetPlayerPosition();
    // A trace that returns true means the way is blocked. With no trace function set, nothing
    // counts as obstructed.
    if (!LineTrace || !LineTrace(listener, soundPosition))
        return 0.0f;
    return ObstructionAtDistance((soundPosition - listener).Length());
}

void MilesEngine::TraceObstruction()
{
    if (set3D.voices.empty())
        return;
    // One voice is looked at per call, in turn, which spreads the cost of the line traces: with 16
    // voices each is visited every 16th tick. The modulo follows the increment, so the cursor
    // stays in range even if the list has become shorter.
    obstructionCursor = (obstructionCursor + 1) % unsigned(set3D.voices.size());
    MilesSound* owner = set3D.owners[obstructionCursor];
    AudioSample* sample = set3D.voices[obstructionCursor];
    // A voice that does not qualify still uses up this call's turn; the next one waits for the
    // next tick.
    if (!owner || !sample || !(owner->flags & Sound3DObstructed) || sample->Status() != 4)
        return;
    float x, y, z;
    sample->Get3DPosition(x, y, z);
    // The sample reports its position in the driver's axes, so z is turned back before the trace.
    float o = ObstructionFor(Vector(x, y, -z));
    // Growing obstruction uses the fade-in time, shrinking obstruction the fade-out time, judged
    // from the value reached so far.
    float fade = o > owner->obstruction.value ? obstructionFadeIn : obstructionFadeOut;
    // SetObstruction of the record.
    if (owner->obstruction.target == o)
        return;
    std::uint32_t now = AudioNow();
    // Only the target and times are set; Tick moves the value there step by step.
    owner->obstruction.target = o;
    owner->obstruction.updateTime = now;
    owner->obstruction.endTime = now + FadeMs(fade);
    if (fade == 0)
    {
        owner->obstruction.value = o;
        sample->SetObstruction(o);
    }
}

// ---------------------------------------------------------------- low-pass

void MilesEngine::SetLowPass(float cap)
{
    AUDIO_RECORD(2, cap);
    cap = AudioClamp(cap, 0.2f, 1.0f);
    globalLowPassCap = cap;
    for (std::size_t i = 0; i < set2D.voices.size(); ++i)
    {
        MilesSound* o = set2D.owners[i];
        // lowPass keeps the sound's own setting and appliedLowPass what was last sent, so an own
        // value of 0.9 under a cap of 0.6 sends 0.6 and stays 0.9.
        if (!o || (o->flags & SoundAlwaysSameSpeed) || o->lowPass <= cap || o->appliedLowPass == cap)
            continue;
        o->appliedLowPass = cap;
        set2D.voices[i]->SetLowPass(cap);
    }
    for (std::size_t i = 0; i < set3D.voices.size(); ++i)
    {
        MilesSound* o = set3D.owners[i];
        // For 3D sounds appliedLowPass holds the occlusion, one minus the cut-off: a cap of 0.75
        // is stored and sent as 0.25. The two kinds must not be compared with each other.
        if (!o || (o->flags & SoundAlwaysSameSpeed) || o->lowPass <= cap || o->appliedLowPass == 1.0f - cap)
            continue;
        o->appliedLowPass = 1.0f - cap;
        set3D.voices[i]->SetOcclusion(1.0f - cap);
    }
}

void MilesEngine::SetAllSoundsToLowPass(float x)
{
    AUDIO_RECORD(10, x);
    x = AudioClamp(x, 0.0f, 1.0f);
    defaultLowPass = x;
    // The lower of the two wins: 0.9 under a cap of 0.5 gives 0.5.
    float eff = x < globalLowPassCap ? x : globalLowPassCap;
    for (VoiceSet* set : {&set2D, &set3D})
        for (MilesSound* s : set->sounds)
        {
            if (s->flags & SoundAlwaysSameSpeed)
                continue;
            // Stored ahead of the voice test, so a sound without a voice takes the new value too.
            s->lowPass = x;
            AudioSample* sample = s->Sample();
            if (!sample)
                continue;
            if (!s->Is3D() && s->appliedLowPass != eff)
            {
                s->appliedLowPass = eff;
                sample->SetLowPass(eff);
            }
            else if (s->Is3D() && s->appliedLowPass != 1.0f - eff)
            {
                s->appliedLowPass = 1.0f - eff;
                sample->SetOcclusion(1.0f - eff);
            }
        }
    // A stream's lowPass holds the effective value itself, so it is compared with eff directly.
    for (MilesStreamingSound& st : streams)
        if (st.active && st.stream && st.lowPass != eff)
        {
            st.lowPass = eff;
            st.stream->Sample()->SetLowPass(eff);
        }
}

// ---------------------------------------------------------------- falloff, spread

void MilesEngine::SetFalloffSpeed(float factor)
{
    // Without a driver these do nothing, not even recording.
    if (!driver)
        return;
    AUDIO_RECORD(4, factor);
    driver->SetRolloffFactor(factor);
    falloffFactor = factor;
}

float MilesEngine::GetFalloffSpeed() const { return driver ? driver->RolloffFactor() : falloffFactor; }

void MilesEngine::SetDopplerFactor(float factor)
{
    if (driver)
        driver->SetDopplerFactor(factor);
}

void MilesEngine::SetSoundSpeedRandomizer(float amplitude)
{
    AUDIO_RECORD(9, amplitude);
    // The sign is dropped and the size held to 0.99: -0.3 becomes 0.3 and 1.5 becomes 0.99.
    amplitude = std::fabs(amplitude);
    speedRandomizer = amplitude > 0.99f ? 0.99f : amplitude;
}

// ---------------------------------------------------------------- world speed

void MilesEngine::SetSpeed(float speed, float fadeSeconds)
{
    AUDIO_RECORD(1, speed, fadeSeconds);
    std::uint32_t now = AudioNow();
    targetWorldSpeed = speed;
    // The fade is measured from here, starting at whatever speed the world has reached.
    speedUpdateTime = now;
    if (fadeSeconds == 0)
    {
        // An end that is already past makes UpdateSpeed jump straight to the target.
        speedFadeEndTime = now - 1;
        UpdateSpeed();
    }
    else
        speedFadeEndTime = now + FadeMs(fadeSeconds);
}

void MilesEngine::UpdateSpeed()
{
    std::uint32_t now = AudioNow();
    float next;
    // The signed difference keeps the order right when the 32-bit clock wraps round, and the
    // second test guards the division. Each step covers its share of the time left, which yields a
    // straight line: from 1 to 2 over 1000 ms, the step at 250 gives 1.25, and the one at 500 adds
    // 250/750 of the remaining 0.75 for 1.5.
    if (std::int32_t(now - speedFadeEndTime) < 0 && speedFadeEndTime != speedUpdateTime)
        next = currentWorldSpeed + float(now - speedUpdateTime) / float(speedFadeEndTime - speedUpdateTime) *
                                       (targetWorldSpeed - currentWorldSpeed);
    else
    {
        next = targetWorldSpeed;
        speedFadeEndTime = now;
    }
    // Must follow the calculation above, which needs the previous time; the next step starts from
    // here.
    speedUpdateTime = now;
    // A speed of 0 (or less) would stop the timelines for ever and divide by
    // zero below: the slowest world runs at a thousandth.
    if (next < 0.001f)
        next = 0.001f;
    float ratio = next / currentWorldSpeed;
    // With a target below the floor, Tick goes on calling, since current and target never meet;
    // the ratio is then 1 and the call ends here.
    if (ratio == 1.0f)
        return;
    currentWorldSpeed = next;
    for (VoiceSet* set : {&set2D, &set3D})
    {
        for (MilesSound* s : set->sounds)
        {
            if (s->flags & SoundAlwaysSameSpeed)
                continue;
            if (s->startTime != 0)
            {
                // The start moves so that the played share stays the same at the new speed. At
                // ratio 2, 1000 ms elapsed of 4000 become 500 of 2000, still a quarter. A start of
                // 0 and a duration of -1 are markers and are not scaled.
                std::uint32_t moved = now - Saturate<std::uint32_t>(double(now - s->startTime) / ratio);
                // A very large elapsed time can wrap and put the start after now; it is then held
                // at now.
                s->startTime = std::int32_t(moved - now) > 0 ? now : moved;
            }
            if (s->expectedDuration != -1)
                s->expectedDuration = Saturate<std::int32_t>(double(s->expectedDuration) / ratio);
        }
        // The rate is rebuilt from the file's own, not scaled from the last one, so no rounding
        // builds up: 22050 at sound speed 1 and world speed 0.5 gives 11025.
        for (std::size_t i = 0; i < set->voices.size(); ++i)
        {
            MilesSound* o = set->owners[i];
            if (o && !(o->flags & SoundAlwaysSameSpeed) && o->file)
                set->voices[i]->SetPlaybackRate(Saturate<int>(double(o->file->rate) * o->speed * currentWorldSpeed));
        }
    }
}

// ---------------------------------------------------------------- volumes

void MilesEngine::SetMasterVolumeLevel(float v)
{
    AUDIO_RECORD(3, v);
    if (v < 0.0001f)
        v = 0.0001f;
    if (!driver)
        return;
    float old = driver->MasterVolume();
    if (old < 0.0001f)
        old = 0.0001f;
    if (old == v)
        return;
    // effectsVolume already contains the master volume, so the relative part must be taken out
    // with the old master before the new one is set. Effects 0.4 under master 0.5 is 0.8, and at
    // master 1 the call below stores 0.8.
    float relative = effectsVolume / old;
    driver->SetMasterVolume(v);
    Set3DDigitalEffectsVolume(relative);
}

float MilesEngine::GetMasterVolumeLevel() const { return driver ? driver->MasterVolume() : 1.0f; }

void MilesEngine::Set3DDigitalEffectsVolume(float v)
{
    // Without a driver these do nothing, not even recording.
    if (!driver)
        return;
    AUDIO_RECORD(6, v);
    v = AudioClamp(v, 0.0f, 1.0f);
    // Stored as the product with the master; Get3DDigitalEffectsVolume divides it out again.
    float next = driver->MasterVolume() * v;
    if (next == effectsVolume)
        return;
    effectsVolume = next;
    for (std::size_t i = 0; i < set3D.voices.size(); ++i)
        if (MilesSound* o = set3D.owners[i])
            o->SendVolume();
}

float MilesEngine::Get3DDigitalEffectsVolume() const
{
    float master = GetMasterVolumeLevel();
    return effectsVolume / (master < 0.0001f ? 0.0001f : master);
}

void MilesEngine::SetStreamingVolume(float v)
{
    // Without a driver these do nothing, not even recording.
    if (!driver)
        return;
    AUDIO_RECORD(5, v);
    v = AudioClamp(v, 0.0f, 1.0f);
    if (v == streamingVolume)
        return;
    streamingVolume = v;
    // st.volume stays unscaled: a stream at 0.5 with a streaming volume of 0.6 is sent as 0.3.
    for (MilesStreamingSound& st : streams)
        if (st.active && st.stream)
            st.stream->Sample()->SetVolume(st.volume * v);
}

void MilesEngine::UpdateAllSoundsToPrivileged()
{
    MilesSound* privileged = nullptr;
    // Only the front entry counts as privileged. If its handle no longer resolves, no voice owner
    // is exempt below.
    if (!privilegedSounds.empty())
        privileged = Find(privilegedSounds.front().handle, privilegedSounds.front().is3D);
    std::uint32_t now = AudioNow();
    for (VoiceSet* set : {&set2D, &set3D})
        for (MilesSound* o : set->owners)
        {
            if (!o || o == privileged)
                continue;
            // Freezes a running fade where it stands: one at 0.6 on its way to 1 stays at 0.6,
            // because Tick steps only while value and target differ.
            o->volume.endTime = now;
            o->volume.target = o->volume.value;
            o->SendVolume();
        }
}

// ---------------------------------------------------------------- tick

void MilesEngine::Tick(float dt)
{
    // A mix written to a file moves on by the game's time (nothing on a
    // device or the tests' loopback, which render on their own).
    if (driver)
        driver->AdvanceMix(dt);
    if (currentWorldSpeed != targetWorldSpeed)
        UpdateSpeed();
    for (MilesSound* s : set3D.sounds)
    {
        // A sound at rest costs one comparison and sends nothing to the driver.
        if (s->volume.value != s->volume.target)
        {
            s->StepFade(s->volume);
            s->SendVolume();
        }
        if (s->reverb.value != s->reverb.target)
        {
            s->StepFade(s->reverb);
            // The fade moves on even without a voice; only the sending is left out.
            if (AudioSample* sample = s->Sample())
                sample->SetReverbLevels(1.0f, s->reverb.value);
        }
        if ((s->flags & Sound3DObstructed) && s->obstruction.value != s->obstruction.target)
        {
            s->StepFade(s->obstruction);
            if (AudioSample* sample = s->Sample())
                sample->SetObstruction(s->obstruction.value);
        }
    }
    for (MilesSound* s : set2D.sounds)
    {
        if (s->volume.value != s->volume.target)
        {
            s->StepFade(s->volume);
            s->SendVolume();
        }
        if (s->reverb.value != s->reverb.target)
        {
            s->StepFade(s->reverb);
            if (AudioSample* sample = s->Sample())
                sample->SetReverbLevels(1.0f, s->reverb.value);
        }
    }
    VoicePass();
    // Runs after the fades were stepped, so a target found here starts to move on the next tick.
    if (driver)
        TraceObstruction();
    // Cleared last, so restartMode still holds during VoicePass above.
    restartMode = false;
}
