// Arbitrary bytes as the scoreboard's chunk of a demo step, read into a
// table that already lists players. A chunk that is refused must leave the
// table exactly as it was; one that is taken is drawn (no fonts: the cells
// are formatted and placed) and written and read back again.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "Core/Files/GFile.h"
#include "Hud/Overlays/MPStats.h"
#include "Render/Device/GraphicsDevice.h"
#include "Script/Script.h"
#include "System/VyxSystem.h"

namespace
{
double Zero() { return 0.0; }

void Setup()
{
    static bool done = [] {
        GScript.Init();
        GEngine = new VyxSystem;
        GEngine->graphics = new GraphicsDevice;
        MPStats::Clock = Zero;
        GScript.DoString("function IsTeamBlue(t) return t == 1 end function AreTeamsEqual(a, b) return a == b end");
        return true;
    }();
    (void)done;
}

// The table's demo chunk, in a memory file that grows as it is written (a
// fixed buffer of the largest chunk cost more to clear than the input).
std::vector<uint8_t> Save(MPStats const& s)
{
    GMemFile f;
    f.OpenBlock(std::malloc(256), 0, 256, true);
    s.SaveToDemo(&f);
    auto const* bytes = static_cast<uint8_t const*>(f.GetPtr());
    return std::vector<uint8_t>(bytes, bytes + f.GetSize());
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    Setup();
    MPStats table;
    MPStatsPlayer p;
    p.id = 1;
    p.name = "resident";
    p.frags = 3;
    table.Update(p);
    const std::vector<uint8_t> before = Save(table);

    void* block = std::malloc(size + 1);
    if (size)
        std::memcpy(block, data, size);
    GMemFile file;
    file.OpenBlock(block, int32_t(size), int32_t(size + 1), true);
    if (!table.LoadFromDemo(&file))
    {
        if (Save(table) != before || table.Active)
            std::abort();
        return 0;
    }
    table.Draw();
    const std::vector<uint8_t> again = Save(table);
    std::vector<uint8_t> copy = again;
    copy.push_back(0);
    GMemFile back;
    back.Open(copy.data(), int32_t(again.size()), false);
    MPStats second;
    if (!second.LoadFromDemo(&back) || second.PlayerCount() != table.PlayerCount())
        std::abort();
    return 0;
}
