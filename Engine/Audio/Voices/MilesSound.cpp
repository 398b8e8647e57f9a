// The 2D and 3D sound records: their timelines (start time, loop count,
// expected duration), playing, stopping and resuming them, and binding one
// to a voice at the place its timeline has reached.

#include "Audio/MilesEngine.h"

#include "Audio/Engine/AudioInternal.h"
#include "Core/Math/Random.h"
#include "Platform/Audio/PlatformAudio.h"

#include <cmath>
#include <cstdlib>

// A new sound has no voice yet. Its speed is drawn once and then shapes both the pitch and the
// length of its timeline: with a speedRandomizer of 0.1, r = 0 gives 0.9, r = 0.5 gives 1.0 and r
// = 1 gives 1.1.
MilesSound::MilesSound(MilesLoadedFile* f, MilesEngine* e, int h, bool kind3D)
    : is3D(kind3D), handle(h), engine(e), file(f)
{
    lowPass = e->defaultLowPass;
    // The process-wide 15-bit generator that stands for the runtime's rand().
    float r = float(GRand()) / float(GRAND_MAX);
    speed = 1.0f + (2.0f * r - 1.0f) * e->speedRandomizer;
}

Miles2DSound::~Miles2DSound() = default;

Miles3DSound::Miles3DSound(MilesLoadedFile* f, MilesEngine* e, int h) : MilesSound(f, e, h, true)
{
    if (e->defaultObstruction)
        flags |= Sound3DObstructed;
}

Miles3DSound::~Miles3DSound() = default;

bool MilesSound::OnlyMasterVolume() const
{
    return (flags & (is3D ? Sound3DOnlyMasterVolume : Sound2DOnlyMasterVolume)) != 0;
}

// Sounds flagged SoundAlwaysSameSpeed ignore slow motion. The playback rate, the loop length and
// the start offset all use this factor, so the timeline of a sound without a voice runs at the
// pace it would be heard at.
float MilesSound::WorldFactor() const
{
    return (flags & SoundAlwaysSameSpeed) ? 1.0f : engine->currentWorldSpeed;
}

int MilesSound::PlaybackRate() const
{
    if (!file)
        return 0;
    return Saturate<int>(double(file->rate) * speed * WorldFactor());
}

// Milliseconds one pass takes at the present speed: 44100 samples at a rate of 22050 last 2000 ms,
// and 4000 ms at half world speed. 0 means that no length can be told, so callers must not divide
// by it unchecked.
std::uint32_t MilesSound::LoopLength() const
{
    if (!file || file->rate == 0)
        return 0;
    double rate = double(file->rate) * double(speed) * double(WorldFactor());
    // Written as a negated test so that a NaN rate is refused along with zero and negative ones.
    if (!(rate > 0))
        return 0;
    return Saturate<std::uint32_t>(double(file->samples) * 1000.0 / rate);
}

float MilesSound::EffectiveLowPass() const
{
    if (flags & SoundAlwaysSameSpeed)
        return lowPass;
    return lowPass < engine->globalLowPassCap ? lowPass : engine->globalLowPassCap;
}

float MilesSound::SentVolume() const
{
    if (OnlyMasterVolume())
        return volume.value;
    return volume.value * engine->privilegedMultiplier * engine->effectsVolume;
}

void MilesSound::SendVolume()
{
    if (AudioSample* s = Sample())
        s->SetVolume(SentVolume());
}

// With a sample, its status decides. Without one the sound is virtual and only the clock can tell:
// it plays until expectedDuration has passed since startTime, or without end when the loop count
// is 0 or the duration is -1.
bool MilesSound::IsPlaying() const
{
    if (AudioSample* s = Sample())
    {
        int status = s->Status();
        return status == 4 || status == 16;
    }
    if (!(flags & SoundPlaying))
        return false;
    if (loopCount == 0 || expectedDuration == -1)
        return true;
    return AudioNow() - startTime < std::uint32_t(expectedDuration);
}

namespace
{
// Total milliseconds for the loops left, or -1 for endless. Three loops of 2000 ms give 6000. The
// product is made in 64 bits and capped, so a long sound cannot wrap to a negative value and be
// taken for endless.
std::int32_t ExpectedDuration(MilesSound const& s)
{
    if (s.loopCount <= 0)
        return -1;
    if (!s.file)
        return 0;
    std::uint64_t d = std::uint64_t(s.loopCount) * s.LoopLength();
    return d > 0x7FFFFFFF ? 0x7FFFFFFF : std::int32_t(d);
}
} // namespace

void MilesSound::Play()
{
    if (flags & SoundPlaying)
        Stop();
    flags |= SoundPlaying;
    keptPosition = 0;
    // Set before a voice is sought, because StartOnVoice works out its offset from startTime and
    // the 2D search compares start times. If no voice is won, the sound stays flagged as playing
    // and may be given a freed voice later.
    startTime = AudioNow();
    if (is3D)
        engine->TryToPlayRealSound(this);
    else
        engine->TryToPlayRealSound2D(this);
    expectedDuration = ExpectedDuration(*this);
}

void MilesSound::Stop()
{
    // Cleared before the voice is released: ReleaseSample looks for a waiting sound to take it,
    // and this one must no longer count as playing or it could win its own voice back.
    flags &= std::uint8_t(~SoundPlaying);
    expectedDuration = 0;
    if (AudioSample* s = Sample())
    {
        // Position and remaining loops are read while the sample is still bound; Resume needs
        // both.
        keptPosition = s->Position();
        loopCount = s->LoopCount();
        engine->ReleaseSample(voice, nullptr, false, is3D);
    }
    else
        keptPosition = 0;
    startTime = 0;
}

void MilesSound::Resume()
{
    flags |= SoundPlaying;
    std::uint32_t keptMs = 0;
    if (file && file->rate && file->bits)
    {
        // Bytes to frames (a frame holds every channel), frames to time.
        std::uint32_t frameBytes = file->bits / 8 * (file->data ? file->data->channels : 1);
        double rate = double(file->rate) * double(speed) * double(WorldFactor());
        if (frameBytes && rate > 0)
            keptMs = Saturate<std::uint32_t>(double(keptPosition / std::int32_t(frameBytes)) * 1000.0 / rate);
    }
    // Moves the start into the past by the time already played, so StartOnVoice lands on the kept
    // place: 1500 ms played and resumed at 10000 gives a startTime of 8500.
    startTime = AudioNow() - keptMs;
    if (is3D)
        engine->TryToPlayRealSound(this);
    else
        engine->TryToPlayRealSound2D(this);
    expectedDuration = ExpectedDuration(*this);
}

// Without a voice the number is simply stored. With one, the sound is stopped and resumed at the
// same place so that the sample gets the new count.
void MilesSound::SetLoopCount(int count)
{
    if (voice < 0)
    {
        loopCount = count;
        return;
    }
    Stop();
    // Must follow Stop, which overwrites loopCount with the sample's own count.
    loopCount = count;
    bool mode = engine->restartMode;
    // Restart mode lets Resume pass the file's minimum start interval and leaves lastStartTime
    // alone, so a change of loop count is not treated as a new start. The former mode is put back
    // afterwards.
    engine->restartMode = true;
    Resume();
    engine->restartMode = mode;
}

// Binds the sound to a voice at the point its timeline has reached. It returns false if the image
// cannot be set, and StartSample then removes the voice. The voice must have no other owner, as
// the owner entry is overwritten without stopping anyone.
bool MilesSound::StartOnVoice(int index)
{
    MilesEngine::VoiceSet& set = engine->Set(is3D);
    // A sound holds one voice at most: resumed while it still had one, it
    // gives the old one up first (else the old voice kept it as its owner
    // after the sound was gone).
    if (voice >= 0 && voice != index)
        StopVoice();
    AudioSample* sample = set.voices[std::size_t(index)];
    if (!file || !file->data || !sample->SetImage(file->data, is3D))
        return false;
    sample->SetPlaybackRate(PlaybackRate());
    float eff = EffectiveLowPass();
    if (!is3D)
    {
        appliedLowPass = sample->LowPass();
        if (appliedLowPass != eff)
        {
            appliedLowPass = eff;
            sample->SetLowPass(eff);
        }
    }
    else
    {
        // The 3D sample takes occlusion, the reverse of low pass: an effective low pass of 0.7 is
        // sent as an occlusion of about 0.3.
        appliedLowPass = sample->Occlusion();
        if (appliedLowPass != 1.0f - eff)
        {
            appliedLowPass = 1.0f - eff;
            sample->SetOcclusion(appliedLowPass);
        }
    }
    std::uint32_t now = AudioNow();
    file->lastUseTime = now;
    set.owners[std::size_t(index)] = this;
    voice = index;

    // Where the timeline stands.
    std::uint32_t elapsed = now - startTime;
    std::uint32_t loop = LoopLength();
    if (loop == 0)
        loop = 1;
    if (loopCount > 0)
    {
        // Whole loops already gone by are taken off. With 3 loops of 2000 ms and 5000 ms elapsed,
        // 3 - 2 leaves 1 loop and the offset is 1000 ms. At least 1 is kept, since 0 would mean
        // endless.
        std::int64_t left = std::int64_t(loopCount) - std::int64_t(elapsed / loop);
        loopCount = left < 1 ? 1 : int(left);
    }
    std::uint32_t offset = elapsed % loop;
    double frames = double(WorldFactor()) * double(file->rate) * double(speed) * double(offset) * 0.001;
    std::uint32_t frame = Saturate<std::uint32_t>(frames);
    // Rounding or a changed speed may put the offset past the end; the last frame is the furthest
    // allowed.
    if (file->samples > 0 && frame > file->samples - 1)
        frame = file->samples - 1;
    // Frames to bytes over all channels: frame 100 of 16-bit stereo is byte 400.
    std::int32_t bytes = Saturate<std::int32_t>(double(frame) * (file->bits / 8) * file->data->channels);
    sample->SetPosition(bytes);
    sample->SetLoopCount(loopCount);
    if (is3D)
    {
        sample->Set3DDistances(maxDistance, minDistance);
        Vector p = ToOutput(position);
        sample->Set3DPosition(p.x, p.y, p.z);
        Vector f = ToOutput(front), u = ToOutput(up);
        sample->Set3DOrientation(f.x, f.y, f.z, u.x, u.y, u.z);
        Vector v = ToOutput(velocity);
        float length = v.Length();
        if (length > 0)
            v /= length;
        // Velocity goes out as a unit direction and a length scaled by 0.001; StopVoice multiplies
        // by 1000 when it reads it back.
        sample->Set3DVelocity(v.x, v.y, v.z, length * 0.001f);
    }
    SendVolume();
    if (is3D)
    {
        if (flags & Sound3DObstructed)
        {
            float o = engine->ObstructionFor(position);
            // Value and target are set together, so the sound begins at its present obstruction
            // with nothing left to fade.
            obstruction.value = obstruction.target = o;
            sample->SetObstruction(o);
        }
        else
            sample->SetObstruction(0);
    }
    if (!engine->restartMode)
        file->lastStartTime = now;
    // Paired with the decrement in StopVoice. TryToPlayRealSound and its 2D twin hold this count
    // against maxVoices.
    ++file->voicesPlaying;
    if (!is3D || engine->reverbAvailable)
        sample->SetReverbLevels(1.0f, reverb.value);
    if (bytes != 0)
        sample->Resume();
    else
        sample->Start();
    return true;
}

// Takes the voice away but leaves the playing flag, start time and duration alone, so the sound
// goes on as a virtual one and can win a voice again. A 3D sound first copies its placement back
// from the sample, with z negated.
void MilesSound::StopVoice()
{
    AudioSample* sample = Sample();
    if (file)
        --file->voicesPlaying;
    if (sample)
    {
        sample->Stop();
        if (is3D)
        {
            float x, y, z;
            sample->Get3DVelocity(x, y, z);
            velocity = Vector(x * 1000, y * 1000, -z * 1000);
            float fx, fy, fz, ux, uy, uz;
            sample->Get3DOrientation(fx, fy, fz, ux, uy, uz);
            front = Vector(fx, fy, -fz);
            up = Vector(ux, uy, -uz);
            sample->Get3DPosition(x, y, z);
            position = Vector(x, y, -z);
            sample->Get3DDistances(maxDistance, minDistance);
        }
    }
    // The voice is given up even when it has no sample any more (a voice
    // whose sample was unbound): an owner left behind would point at this
    // sound after it is gone.
    std::vector<MilesSound*>& owners = engine->Set(is3D).owners;
    if (voice >= 0 && std::size_t(voice) < owners.size() && owners[std::size_t(voice)] == this)
        owners[std::size_t(voice)] = nullptr;
    voice = -1;
}
