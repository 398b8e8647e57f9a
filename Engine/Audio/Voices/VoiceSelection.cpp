// Voices: allocating them until the output refuses (which fixes the limit),
// handing a voice from a less important sound to a more important one, the
// best waiting virtual sound taking a freed voice, finished sounds, and the
// per-frame pass that takes voices from 3D sounds out of hearing range.

#include "Audio/MilesEngine.h"

#include "Audio/Engine/AudioInternal.h"
#include "Platform/Audio/PlatformAudio.h"

#include <algorithm>
#include <unordered_set>

namespace
{
float Distance(Vector const& a, Vector const& b) { return (a - b).Length(); }

// min / d without dividing by zero: a sound at the listener scores highest.
float Score(float minDistance, float d) { return d > 1e-6f ? minDistance / d : minDistance / 1e-6f; }

// Limits the deletions of one StopFinished call. Sounds beyond it stay in the list, still
// finished, and are collected by a later call.
constexpr std::size_t kMaxFinishedPerCall = 1024;
} // namespace

int MilesEngine::AddSound(MilesSound* sound)
{
    VoiceSet& set = Set(sound->Is3D());
    set.sounds.push_back(sound);
    // A sound with handle -1 is in the list only and cannot be found by handle.
    if (sound->handle != -1)
        set.handles.Set(sound->handle, sound);
    return sound->handle;
}

// The voices and owners arrays run in parallel, and each owner stores its own index, so the owners
// behind the gap are renumbered: after index 2 of 5 goes, those at 3 and 4 become 2 and 3. The
// owner of the removed voice must have been detached already, as its index is not reset here.
void MilesEngine::RemoveVoice(int index, bool is3D)
{
    VoiceSet& set = Set(is3D);
    if (index < 0 || std::size_t(index) >= set.voices.size())
        return;
    if (driver)
        driver->ReleaseSample(set.voices[std::size_t(index)]);
    set.voices.erase(set.voices.begin() + index);
    set.owners.erase(set.owners.begin() + index);
    for (std::size_t i = std::size_t(index); i < set.owners.size(); ++i)
        if (set.owners[i])
            set.owners[i]->voice = int(i);
}

// Index -1 asks for a new voice at the end; any other index reuses that voice, which must have no
// owner by now. When false comes back for a reused voice whose sound could not start, the voice
// has been removed, so indexes the caller holds may have shifted.
bool MilesEngine::StartSample(MilesSound* sound, int index)
{
    if (!driver || !sound->file || !sound->file->data)
        return false;
    VoiceSet& set = Set(sound->Is3D());
    if (index == -1)
    {
        // A limit of -1 means the output has not refused yet.
        if (set.limit != -1 && int(set.voices.size()) >= set.limit)
            return false;
        AudioSample* sample = driver->AllocateSample();
        if (!sample)
        {
            // The first refusal fixes the limit: if 32 voices exist when an allocation fails, the
            // limit becomes 32 and the driver is not asked again at that count.
            set.limit = int(set.voices.size());
            return false;
        }
        set.voices.push_back(sample);
        set.owners.push_back(nullptr);
        index = int(set.voices.size()) - 1;
    }
    else if (!set.voices[std::size_t(index)])
    {
        set.voices[std::size_t(index)] = driver->AllocateSample();
        if (!set.voices[std::size_t(index)])
        {
            set.voices.erase(set.voices.begin() + index);
            set.owners.erase(set.owners.begin() + index);
            for (std::size_t i = std::size_t(index); i < set.owners.size(); ++i)
                if (set.owners[i])
                    set.owners[i]->voice = int(i);
            return false;
        }
    }
    if (sound->StartOnVoice(index))
        return true;
    // Detached first, since RemoveVoice expects a voice that nobody owns.
    set.owners[std::size_t(index)] = nullptr;
    RemoveVoice(index, sound->Is3D());
    return false;
}

// Frees a voice and passes it on: to the given sound, else to the best waiting one. With keepFree,
// or with nobody waiting, the voice goes back to the driver.
void MilesEngine::ReleaseSample(int index, MilesSound* sound, bool keepFree, bool is3D)
{
    VoiceSet& set = Set(is3D);
    if (index < 0 || std::size_t(index) >= set.voices.size())
        return;
    // Comes before the search for a taker: it lowers the file's voicesPlaying, so another sound of
    // the same file may qualify for the voice.
    if (MilesSound* owner = set.owners[std::size_t(index)])
        owner->StopVoice();
    if (!keepFree)
    {
        MilesSound* taker = sound ? sound : (is3D ? Find3DSoundToStart(nullptr) : Find2DSoundToStart());
        if (taker)
        {
            StartSample(taker, index);
            return;
        }
    }
    RemoveVoice(index, is3D);
}

// Each early return leaves the sound virtual, not stopped: its timeline runs on and
// Find2DSoundToStart may pick it later.
void MilesEngine::TryToPlayRealSound2D(MilesSound* sound)
{
    MilesLoadedFile* file = sound->file;
    if (!file || !file->data || !driver)
        return;
    std::uint32_t now = AudioNow();
    // Keeps starts of one file apart: with an interval of 50 ms, a second start 30 ms after the
    // first gets no voice. Restart mode skips the test.
    if (!restartMode && now - file->lastStartTime < file->minStartInterval)
        return;
    int candidate;
    // Below the file's own cap a new voice is tried first, and then any 2D sound may have to
    // yield. At the cap only a voice of the same file is considered, so the swap does not raise
    // the file's count.
    if (file->voicesPlaying < file->maxVoices)
    {
        if (StartSample(sound, -1))
            return;
        candidate = Find2DSoundToStop(nullptr);
    }
    else
        candidate = Find2DSoundToStop(file);
    if (candidate == -1)
        return;
    MilesSound* owner = set2D.owners[std::size_t(candidate)];
    // The newer sound wins; with equal start times the present owner keeps its voice.
    if (owner && owner->startTime < sound->startTime)
        ReleaseSample(candidate, sound, false, false);
}

// With a file: only the voices that play it (the longest playing of the
// lowest priority).
int MilesEngine::Find2DSoundToStop(MilesLoadedFile* file)
{
    int bestPriority = 250;
    std::uint32_t bestStart = AudioNow();
    int result = -1;
    for (std::size_t i = 0; i < set2D.voices.size(); ++i)
    {
        MilesSound* owner = set2D.owners[i];
        if (!owner || (file && owner->file != file))
            continue;
        int pv = owner->PriorityValue();
        // Lower values yield first, and the oldest start breaks a tie. Among priority 50 started
        // at 1000, 20 at 3000 and 20 at 2000, the last is chosen. Owners above 250 are never
        // chosen.
        if (pv > bestPriority)
            continue;
        if (pv < bestPriority || owner->startTime < bestStart)
        {
            bestPriority = pv;
            bestStart = owner->startTime;
            result = int(i);
        }
    }
    return result;
}

// Works like the 2D version, but nearness decides in place of age, and a sound beyond its
// maxDistance does not ask for a voice at all.
void MilesEngine::TryToPlayRealSound(MilesSound* sound)
{
    MilesLoadedFile* file = sound->file;
    if (!file || !file->data || !driver)
        return;
    float d = Distance(GetPlayerPosition(), sound->position);
    float score = Score(sound->minDistance, d);
    if (d > sound->maxDistance)
        return;
    std::uint32_t now = AudioNow();
    if (!restartMode && now - file->lastStartTime < file->minStartInterval)
        return;
    float scoreOut = 0;
    int candidate;
    if (file->voicesPlaying < file->maxVoices)
    {
        if (StartSample(sound, -1))
            return;
        candidate = Find3DSoundToStop(scoreOut, nullptr);
    }
    else
        candidate = Find3DSoundToStop(scoreOut, file);
    if (candidate == -1)
        return;
    // A score of 0 comes from an owner out of range, which yields at once. Otherwise the newcomer
    // must lead by more than 0.1, so near equals do not swap: a score of 0.5 takes the voice from
    // 0.3 but not from 0.45.
    if (scoreOut == 0 || scoreOut < score - 0.1f)
        ReleaseSample(candidate, sound, false, true);
}

int MilesEngine::Find3DSoundToStop(float& scoreOut, MilesLoadedFile* file)
{
    Vector listener = GetPlayerPosition();
    float score = 10.0f;
    float bestDistance = 0;
    int bestPriority = 250;
    int result = -1;
    for (std::size_t i = 0; i < set3D.voices.size(); ++i)
    {
        MilesSound* owner = set3D.owners[i];
        if (!owner || (file && owner->file != file))
            continue;
        float x, y, z;
        set3D.voices[i]->Get3DPosition(x, y, z);
        // The distance is measured from the position the voice itself has, with z negated back
        // into the engine's axes.
        float d = Distance(listener, Vector(x, y, -z));
        int pv = owner->PriorityValue();
        if (d > owner->maxDistance)
        {
            // The first owner found out of range displaces whatever was chosen before, whatever
            // its priority, and sets the score to 0. From then on owners within range are passed
            // over, and those out of range compete by lowest priority, then by greatest distance.
            if (score != 0)
            {
                score = 0;
                bestDistance = d;
                bestPriority = pv;
                result = int(i);
                continue;
            }
            if (pv > bestPriority)
                continue;
            if (pv < bestPriority || d > bestDistance)
            {
                bestPriority = pv;
                bestDistance = d;
                result = int(i);
            }
        }
        else if (score > 0)
        {
            if (pv > bestPriority)
                continue;
            if (pv < bestPriority)
            {
                bestPriority = pv;
                bestDistance = d;
                result = int(i);
            }
            else if (Score(owner->minDistance, d) < score)
            {
                score = Score(owner->minDistance, d);
                bestDistance = d;
                result = int(i);
            }
        }
    }
    scoreOut = score;
    return result;
}

// The best virtual 2D sound for a free voice: highest priority, then the latest start, the reverse
// of the order in which voices are taken away. Files at their voice cap are passed over. Null
// while restarts are blocked, so a freed voice is then removed.
MilesSound* MilesEngine::Find2DSoundToStart()
{
    if (restartsBlocked)
        return nullptr;
    int bestPriority = 0;
    std::uint32_t bestStart = 0;
    MilesSound* best = nullptr;
    for (MilesSound* s : set2D.sounds)
    {
        if (s->voice != -1 || !s->file || !s->file->data || s->file->voicesPlaying >= s->file->maxVoices ||
            !s->IsPlaying())
            continue;
        int pv = s->PriorityValue();
        if (pv > bestPriority || (pv == bestPriority && s->startTime > bestStart))
        {
            bestPriority = pv;
            bestStart = s->startTime;
            best = s;
        }
    }
    return best;
}

MilesSound* MilesEngine::Find3DSoundToStart(MilesLoadedFile* file)
{
    if (restartsBlocked)
        return nullptr;
    Vector listener = GetPlayerPosition();
    int bestPriority = 0;
    float bestScore = 0;
    MilesSound* best = nullptr;
    for (MilesSound* s : set3D.sounds)
    {
        if (s->voice != -1 || !s->file || !s->file->data)
            continue;
        // The given file is exempt from its cap because VoicePass asks while the voice it is about
        // to free is still counted. Sounds of other files compete as usual.
        if (s->file != file && s->file->voicesPlaying >= s->file->maxVoices)
            continue;
        if (!s->IsPlaying())
            continue;
        float d = Distance(listener, s->position);
        // At exactly maxDistance a waiting sound gets no voice, while Find3DSoundToStop does not
        // yet count a playing one as out of range.
        if (d >= s->maxDistance)
            continue;
        int pv = s->PriorityValue();
        float score = Score(s->minDistance, d);
        if (pv > bestPriority || (pv == bestPriority && score > bestScore))
        {
            bestPriority = pv;
            bestScore = score;
            best = s;
        }
    }
    return best;
}

// A sound with a voice is finished when its status is 2 or 8, one without when its timeline has
// run out. Those flagged SoundForget are collected and deleted after the walk; the others stay in
// the list and only give up their voice.
void MilesEngine::StopFinished(bool is3D)
{
    VoiceSet& set = Set(is3D);
    std::vector<MilesSound*> collected;
    // The list may change while voices are handed on: walk a copy, and
    // once a sound has left the list, pass over those no longer in it
    // (looked up in a set made again after each removal, not searched for
    // each sound, which made the walk quadratic in the sounds a save has).
    SoundList sounds = set.sounds;
    std::uint64_t seen = set.removals;
    std::unordered_set<MilesSound*> present;
    bool checking = false;
    for (MilesSound* s : sounds)
    {
        if (set.removals != seen)
        {
            present.clear();
            present.insert(set.sounds.begin(), set.sounds.end());
            seen = set.removals;
            checking = true;
        }
        if (checking && present.count(s) == 0)
            continue;
        if (AudioSample* sample = s->Sample())
        {
            int status = sample->Status();
            if (status != 2 && status != 8)
                continue;
            s->flags &= std::uint8_t(~SoundPlaying);
            if (s->flags & SoundForget)
            {
                // The voice is kept for now; DeleteSound releases it and passes it on.
                if (collected.size() < kMaxFinishedPerCall)
                    collected.push_back(s);
                continue;
            }
            // Saved first, because StopVoice sets the sound's voice to -1.
            int index = s->voice;
            s->StopVoice();
            MilesSound* taker = is3D ? Find3DSoundToStart(nullptr) : Find2DSoundToStart();
            if (taker)
                StartSample(taker, index);
            else
                RemoveVoice(index, is3D);
        }
        else if (!s->IsPlaying())
        {
            s->flags &= std::uint8_t(~SoundPlaying);
            if ((s->flags & SoundForget) && collected.size() < kMaxFinishedPerCall)
                collected.push_back(s);
        }
    }
    for (auto it = collected.rbegin(); it != collected.rend(); ++it)
        DeleteSound(*it);
}

void MilesEngine::StopFinishedSounds()
{
    StopFinished(true);
    StopFinished(false);
}

// First each voice whose sound is out of range is handed to a waiting sound or removed. Then,
// while the output may still have room, waiting sounds are started, best first.
void MilesEngine::VoicePass()
{
    float score = 0;
    for (;;)
    {
        int index = Find3DSoundToStop(score, nullptr);
        if (index == -1 || score != 0)
            break;
        MilesSound* owner = set3D.owners[std::size_t(index)];
        // Asked while the owner still has its voice, so the owner itself cannot be the answer.
        MilesSound* taker = Find3DSoundToStart(owner->file);
        owner->StopVoice();
        // The second search cannot pick the old owner either, although it is virtual now: it lies
        // beyond its maxDistance.
        if (!taker)
            taker = Find3DSoundToStart(nullptr);
        if (taker)
            StartSample(taker, index);
        else
            RemoveVoice(index, true);
    }
    // While every voice the output allows is taken there is nothing to
    // start, and no need to look for the best waiting sound.
    MilesSound* previous = nullptr;
    for (;;)
    {
        if (set3D.limit != -1 && int(set3D.voices.size()) >= set3D.limit)
            break;
        MilesSound* s = Find3DSoundToStart(nullptr);
        // Finding the same sound again means the last try gave it no voice, for instance because
        // of the file's start interval. Without this test the loop would never end.
        if (!s || s == previous)
            break;
        TryToPlayRealSound(s);
        previous = s;
    }
}

// Clears the sound out of the pause stack, the list, its voice and the handle table before freeing
// it. Pointers to it are dead on return.
void MilesEngine::DeleteSound(MilesSound* sound)
{
    bool is3D = sound->Is3D();
    VoiceSet& set = Set(is3D);
    for (MilesPauseEntry* e : pauseStack)
    {
        if (!e)
            continue;
        if (is3D)
        {
            for (std::size_t i = 0; i < e->sounds3D.size();)
                if (e->sounds3D[i] == sound)
                {
                    // The last entry fills the gap in both parallel arrays, and i stays put so
                    // that the entry moved in is checked too.
                    e->sounds3D[i] = e->sounds3D.back();
                    e->kept3D[i] = e->kept3D.back();
                    e->sounds3D.pop_back();
                    e->kept3D.pop_back();
                }
                else
                    ++i;
        }
        else
        {
            for (std::size_t i = 0; i < e->sounds2D.size();)
                if (e->sounds2D[i] == sound)
                {
                    e->sounds2D[i] = e->sounds2D.back();
                    e->kept2D[i] = e->kept2D.back();
                    e->sounds2D.pop_back();
                    e->kept2D.pop_back();
                }
                else
                    ++i;
        }
    }
    // Must come before the voice is released: ReleaseSample searches this list for a taker and
    // could otherwise hand the voice back to the sound being deleted.
    set.sounds.erase(std::remove(set.sounds.begin(), set.sounds.end(), sound), set.sounds.end());
    // Tells a StopFinished walk in progress that its copy of the list is out of date.
    ++set.removals;
    if (sound->voice != -1)
    {
        ReleaseSample(sound->voice, nullptr, false, is3D);
        sound->voice = -1;
    }
    if (sound->file)
        --sound->file->users;
    set.handles.Erase(sound->handle, sound);
    delete sound;
}

void MilesEngine::DeleteAllSounds()
{
    // The front is read afresh each round because DeleteSound shortens the list. A freed voice may
    // pass to a sound still waiting, which is deleted in its turn.
    while (!set3D.sounds.empty())
        DeleteSound(set3D.sounds.front());
    while (!set2D.sounds.empty())
        DeleteSound(set2D.sounds.front());
}
