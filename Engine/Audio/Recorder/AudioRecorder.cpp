#include "Audio/Recorder/AudioRecorder.h"

#include "Audio/Engine/AudioInternal.h"
#include "Audio/MilesEngine.h"
#include "Core/Files/GFile.h"
#include "Core/System/LogBuffer.h"

#include <cctype>

namespace
{
// Reads the arguments of one command from a message; every read is bounded
// by the message's end, and a short read marks the reader failed.
struct CommandReader
{
    std::uint8_t const* at;
    std::uint8_t const* end;
    bool ok = true;

    bool Take(void* out, std::size_t n)
    {
        if (!ok || std::size_t(end - at) < n)
        {
            ok = false;
            return false;
        }
        std::memcpy(out, at, n);
        at += n;
        return true;
    }
    std::uint32_t U32()
    {
        std::uint32_t v = 0;
        Take(&v, 4);
        return v;
    }
    int I32() { return int(U32()); }
    float F32()
    {
        float v = 0;
        Take(&v, 4);
        return v;
    }
    std::uint8_t Byte()
    {
        std::uint8_t v = 0;
        Take(&v, 1);
        return v;
    }
    bool Bool() { return Byte() != 0; }
    Vector Vec()
    {
        const float x = F32(), y = F32(), z = F32();
        return Vector(x, y, z);
    }
    std::string Text()
    {
        std::uint8_t const* zero = static_cast<std::uint8_t const*>(std::memchr(at, 0, std::size_t(end - at)));
        if (!ok || !zero)
        {
            ok = false;
            return std::string();
        }
        std::string s(reinterpret_cast<char const*>(at), std::size_t(zero - at));
        at = zero + 1;
        return s;
    }
};

bool ReadAll(GFile* file, void* out, int n) { return n == 0 || file->Read(out, n) == n; }
} // namespace

AudioRecorder::AudioRecorder(MilesEngine* e) : engine(e)
{
    messages.emplace_back();
    messages.back().reserve(MessageCapacity);
    if (engine)
        engine->SetAudioRecorder(this);
}

AudioRecorder::~AudioRecorder() { Clear(); }

bool AudioRecorder::BeginRecording(GFile* file)
{
    playing = false;
    if (!engine)
    {
        // Without a sound engine the block of a silent engine keeps the
        // file's layout.
        MilesEngine silent(false);
        return silent.SaveAudio(file);
    }
    // The pause and resume around the block belong to the block, not to the
    // recorded session.
    suspended = true;
    engine->SaveGame_PauseSounds();
    const bool ok = engine->SaveAudio(file);
    engine->SaveGame_ResumeSounds();
    suspended = false;
    return ok;
}

bool AudioRecorder::BeginPlaying(GFile* file, bool reset)
{
    playing = true;
    if (!engine)
    {
        // Read (and checked) all the same, so that the steps follow.
        MilesEngine silent(false);
        const bool ok = silent.LoadAudio(file);
        // What the block made goes with the reset (a silent engine's
        // destructor has nothing to shut down and frees nothing).
        silent.LoadReset();
        return ok;
    }
    const bool ok = engine->LoadAudio(file);
    if (reset || !ok)
        engine->LoadReset();
    else
        engine->SaveGame_ResumeSounds();
    return ok;
}

void AudioRecorder::Append(std::vector<std::uint8_t> const& command)
{
    if (messages.empty())
        messages.emplace_back();
    if (!messages.back().empty() && messages.back().size() + command.size() >= MessageLimit)
    {
        messages.emplace_back();
        messages.back().reserve(MessageCapacity);
    }
    std::vector<std::uint8_t>& m = messages.back();
    m.insert(m.end(), command.begin(), command.end());
}

bool AudioRecorder::WriteCommands(GFile* file)
{
    if (messages.empty())
        messages.emplace_back();
    const std::size_t count = messages.size() < MaxMessages ? messages.size() : MaxMessages;
    const std::uint8_t n = std::uint8_t(count);
    bool ok = file->Write(&n, 1) > 0;
    for (std::size_t i = 0; i < count && ok; ++i)
    {
        const std::uint16_t length = std::uint16_t(messages[i].size());
        ok = file->Write(&length, 2) > 0 && (length == 0 || file->Write(messages[i].data(), length) > 0);
    }
    // What did not fit the count byte waits for the next step; the first
    // message stays and is reused, so a quiet step allocates nothing.
    if (count < messages.size())
    {
        messages.erase(messages.begin(), messages.begin() + std::ptrdiff_t(count));
    }
    else
    {
        messages.resize(1);
        messages[0].clear();
    }
    return ok;
}

bool AudioRecorder::PlayCommands(GFile* file, bool skip)
{
    std::uint8_t count = 0;
    if (!ReadAll(file, &count, 1))
        return false;
    std::vector<std::uint8_t>& bytes = playBytes;
    bytes.reserve(MessageCapacity);
    for (int i = 0; i < count; ++i)
    {
        std::uint16_t length = 0;
        if (!ReadAll(file, &length, 2))
            return false;
        if (length > MessageLimit)
        {
            GLog.Print("ERROR: demo sound block: a message of %u bytes is longer than any recorded one\n",
                       unsigned(length));
            return false;
        }
        bytes.resize(length);
        if (!ReadAll(file, bytes.data(), length))
            return false;
        if (!skip)
            PlayMessage(bytes.data(), bytes.size());
    }
    return true;
}

bool AudioRecorder::IsSoundFolderName(char const* name) { return ::IsSoundFolderName(name); }

void AudioRecorder::PlayMessage(std::uint8_t const* bytes, std::size_t length)
{
    MilesEngine* m = engine;
    CommandReader r{bytes, bytes + length};
    while (r.ok && r.at < r.end)
    {
        const int op = *r.at++;
        if (op > MaxOpcode)
            continue; // passed over without arguments
        // Every argument is read before the call, so a command cut short by
        // the message's end is dropped whole, with the rest of the message.
        switch (op)
        {
        case 0:
        case 56:
        {
            const std::string name = r.Text();
            if (!r.ok || !m || !IsSoundFolderName(name.c_str()))
                break;
            if (op == 0)
                m->PreloadFile(name.c_str());
            else
                m->StreamingSound_Create(name.c_str());
            break;
        }
        case 1:
        case 14:
        case 15:
        {
            const float a = r.F32(), b = r.F32();
            if (!r.ok || !m)
                break;
            if (op == 1)
                m->SetSpeed(a, b);
            else if (op == 14)
                m->SetRoomIntensity2D(a, b);
            else
                m->SetRoomIntensity3D(a, b);
            break;
        }
        case 2:
        case 3:
        case 4:
        case 5:
        case 6:
        case 9:
        case 10:
        {
            const float a = r.F32();
            if (!r.ok || !m)
                break;
            switch (op)
            {
            case 2: m->SetLowPass(a); break;
            case 3: m->SetMasterVolumeLevel(a); break;
            case 4: m->SetFalloffSpeed(a); break;
            case 5: m->SetStreamingVolume(a); break;
            case 6: m->Set3DDigitalEffectsVolume(a); break;
            case 9: m->SetSoundSpeedRandomizer(a); break;
            default: m->SetAllSoundsToLowPass(a); break;
            }
            break;
        }
        case 7:
        {
            const int a = r.I32();
            if (r.ok && m)
                m->SetSpeakerType(a);
            break;
        }
        case 8:
        case 11:
        {
            const bool a = r.Bool();
            if (!r.ok || !m)
                break;
            if (op == 8)
                m->SetSpeakersFlip(a);
            else
                m->SetDefaultObstruction(a);
            break;
        }
        case 12:
        {
            float v[7];
            for (float& x : v)
                x = r.F32();
            if (r.ok && m)
                m->SetObstructionProperties(v[0], v[1], v[2], v[3], v[4], v[5], v[6]);
            break;
        }
        case 13:
        case 34:
        case 50:
        {
            const int a = r.I32();
            const bool b = r.Bool();
            if (!r.ok || !m)
                break;
            if (op == 13)
                m->SetRoom(a, b);
            else if (op == 34)
                m->Sound2D_SetAlwaysSameSpeed(a, b);
            else
                m->Sound3D_SetObstructed(a, b);
            break;
        }
        case 16:
            if (m)
                m->PauseCurrentlyPlayingSounds();
            break;
        case 18:
            if (m)
                m->StopAllSounds();
            break;
        case 19:
            if (m)
                m->LoadFilesOffMemory();
            break;
        case 20:
        {
            const std::string name = r.Text();
            const int a = r.I32(), b = r.I32();
            // "default" names the engine's defaults, not a file.
            if (r.ok && m && (name == "default" || IsSoundFolderName(name.c_str())))
                m->SetSoundProperties(String(name.c_str()), a, b);
            break;
        }
        case 21:
        case 36:
        {
            const std::string name = r.Text();
            const std::uint8_t priority = r.Byte();
            if (!r.ok || !m || !IsSoundFolderName(name.c_str()))
                break;
            if (op == 21)
                m->Sound2D_Create(name.c_str(), priority);
            else
                m->Sound3D_Create(name.c_str(), priority);
            break;
        }
        case 22:
        {
            const std::string name = r.Text();
            const std::uint8_t priority = r.Byte();
            const float volume = r.F32();
            const bool same = r.Bool(), noRandom = r.Bool(), forget = r.Bool();
            const float intensity = r.F32();
            const bool dontSave = r.Bool();
            if (r.ok && m && IsSoundFolderName(name.c_str()))
                m->Sound2D_CreateEx(name.c_str(), priority, volume, same, noRandom, forget, intensity, dontSave);
            break;
        }
        case 37:
        {
            const std::uint8_t priority = r.Byte();
            const bool play = r.Bool();
            const float loops = r.F32();
            const Vector position = r.Vec();
            const float minD = r.F32(), maxD = r.F32(), volume = r.F32();
            const bool noRandom = r.Bool(), dontSave = r.Bool(), obstructed = r.Bool();
            const float intensity = r.F32();
            const std::string name = r.Text();
            if (r.ok && m && IsSoundFolderName(name.c_str()))
                m->Sound3D_CreateEx(name.c_str(), priority, play, loops, position, minD, maxD, volume, noRandom,
                                    dontSave, obstructed, intensity);
            break;
        }
        case 17:
        case 23:
        case 24:
        case 25:
        case 26:
        case 27:
        case 28:
        case 29:
        case 32:
        case 38:
        case 39:
        case 40:
        case 41:
        case 42:
        case 43:
        case 44:
        case 51:
        case 57:
        case 58:
        case 59:
        case 60:
        {
            const int h = r.I32();
            if (!r.ok || !m)
                break;
            switch (op)
            {
            case 17: m->ResumeSounds(h); break;
            case 23: m->Sound2D_Play(h); break;
            case 24: m->Sound2D_PlayAndForget(h); break;
            case 25: m->Sound2D_Resume(h); break;
            case 26: m->Sound2D_Stop(h); break;
            case 27: m->Sound2D_Forget(h); break;
            case 28: m->Sound2D_Delete(h); break;
            case 29: m->Sound2D_SetDontSave(h); break;
            case 32: m->Sound2D_NoSpeedRandomize(h); break;
            case 38: m->Sound3D_Play(h); break;
            case 39: m->Sound3D_PlayAndForget(h); break;
            case 40: m->Sound3D_Resume(h); break;
            case 41: m->Sound3D_Stop(h); break;
            case 42: m->Sound3D_Forget(h); break;
            case 43: m->Sound3D_Delete(h); break;
            case 44: m->Sound3D_SetDontSave(h); break;
            case 51: m->Sound3D_SetNoSpeedRandomize(h); break;
            case 57: m->StreamingSound_Play(h); break;
            case 58: m->StreamingSound_Resume(h); break;
            case 59: m->StreamingSound_Stop(h); break;
            default: m->StreamingSound_Delete(h); break;
            }
            break;
        }
        case 30:
        case 46:
        case 61:
        {
            const int h = r.I32(), n = r.I32();
            if (!r.ok || !m)
                break;
            if (op == 30)
                m->Sound2D_SetLoopCount(h, n);
            else if (op == 46)
                m->Sound3D_SetLoopCount(h, n);
            else
                m->StreamingSound_SetLoopCount(h, n);
            break;
        }
        case 31:
        case 47:
        case 48:
        case 49:
        {
            const int h = r.I32();
            const float a = r.F32(), b = r.F32();
            if (!r.ok || !m)
                break;
            if (op == 31)
                m->Sound2D_SetVolume(h, a, b);
            else if (op == 47)
                m->Sound3D_SetVolume(h, a, b);
            else if (op == 48)
                m->Sound3D_SetIntensity(h, a, b);
            else
                m->Sound3D_SetHearingDistance(h, a, b);
            break;
        }
        case 33:
        case 35:
        case 52:
        case 54:
        case 62:
        case 63:
        {
            const int h = r.I32();
            const float a = r.F32();
            if (!r.ok || !m)
                break;
            switch (op)
            {
            case 33: m->Sound2D_SetSoundSpeed(h, a); break;
            case 35: m->Sound2D_SetLowPass(h, a); break;
            case 52: m->Sound3D_SetSoundSpeed(h, a); break;
            case 54: m->Sound3D_SetLowPass(h, a); break;
            case 62: m->StreamingSound_SetVolume(h, a); break;
            default: m->StreamingSound_SetLowPass(h, a); break;
            }
            break;
        }
        case 45:
        case 53:
        {
            const int h = r.I32();
            Vector v = r.Vec();
            if (!r.ok || !m)
                break;
            if (op == 45)
                m->Sound3D_SetPosition(h, v);
            else
                m->Sound3D_SetVelocity(h, v);
            break;
        }
        case 55:
        {
            const int h = r.I32();
            Vector front = r.Vec(), up = r.Vec();
            if (r.ok && m)
                m->Sound3D_SetOrientation(h, front, up);
            break;
        }
        case 64:
        case 65:
        {
            Vector v = r.Vec();
            if (!r.ok || !m)
                break;
            if (op == 64)
                m->SetPlayerPosition(v);
            else
                m->SetPlayerVelocity(v);
            break;
        }
        case 66:
        {
            Vector f = r.Vec(), u = r.Vec();
            if (r.ok && m)
                m->SetPlayerOrientation(f, u);
            break;
        }
        default:
            break;
        }
    }
}

void AudioRecorder::Clear()
{
    messages.clear();
    if (engine)
        engine->SetAudioRecorder(nullptr);
    engine = nullptr;
}
