// Replays arbitrary bytes as a "movement.bin" recording. Every state put in
// place lies inside the world, nothing is applied beyond what the bytes
// hold, and what was applied records and replays to the same sequence.
#include "Core/Files/GFile.h"
#include "Physics/Pawns/MovementRecording.h"

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

namespace
{
struct Seen : MovementReplayTarget
{
    void RunRecordedCommand(const MovementCommand& c) override { commands.push_back(c), order.push_back('c'); }
    MovementState GetMovementState() const override { return state; }
    void SetMovementState(const MovementState& s) override
    {
        for (int i = 0; i < 3; ++i)
            if (!std::isfinite(s.position[i]) || std::fabs(s.position[i]) > MovementRecord::WorldHalfSize)
                std::abort();
        if (!std::isfinite(s.position[3]))
            std::abort();
        state = s;
        states.push_back(s);
        order.push_back('s');
    }
    std::vector<MovementCommand> commands;
    std::vector<MovementState> states;
    std::string order;
    MovementState state;
};

int Play(const std::vector<std::uint8_t>& bytes, Seen& seen)
{
    std::vector<std::uint8_t> copy(bytes);
    GMemFile f;
    if (!f.Open(copy.empty() ? nullptr : copy.data(), std::int32_t(copy.size()), false))
        return 0;
    return MovementRecord::Play(f, seen);
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(std::uint8_t const* data, std::size_t size)
{
    if (size > (1u << 20))
        return 0;
    Seen seen;
    const int applied = Play(std::vector<std::uint8_t>(data, data + size), seen);
    if (applied < 0 || std::size_t(applied) * 10 > size || std::size_t(applied) != seen.order.size())
        std::abort();

    // What was applied, written again with the recording's writers and
    // replayed: the same commands and states in the same order.
    GMemFile out;
    out.OpenBlock(std::malloc(64), 0, 64, true);
    std::size_t c = 0, s = 0;
    for (char k : seen.order)
    {
        if (k == 'c')
            MovementRecord::Write(out, seen.commands[c++]);
        else
            MovementRecord::Write(out, seen.states[s++]);
    }
    const std::uint8_t end = MovementRecord::EndTag;
    out.Write(&end, 1);
    const auto* p = static_cast<const std::uint8_t*>(out.GetPtr());
    const std::vector<std::uint8_t> again(p, p + out.GetSize());
    Seen replay;
    if (Play(again, replay) != applied || replay.order != seen.order || replay.commands != seen.commands ||
        replay.states != seen.states)
        std::abort();
    return 0;
}
