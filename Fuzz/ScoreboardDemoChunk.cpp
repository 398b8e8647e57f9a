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

std::vector<uint8_t> Save(MPStats const& s)
{
    std::vector<uint8_t> out(1 << 20);
    GMemFile f;
    f.Open(out.data(), int32_t(out.size()), false);
    s.SaveToDemo(&f);
    out.resize(size_t(f.Tell()));
    return out;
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
