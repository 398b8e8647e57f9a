// The sounds-by-handle table against a plain map: sets, replacements and
// removals in long mixed runs (removal shifts later entries of a run back,
// which is where such a table goes wrong), handles of any value.

#include <gtest/gtest.h>

#include <climits>
#include <cstdint>
#include <random>
#include <unordered_map>
#include <vector>

#include "Audio/Voices/SoundHandleTable.h"

namespace
{
MilesSound* Fake(std::uintptr_t n) { return reinterpret_cast<MilesSound*>((n + 1) * 16); }
} // namespace

TEST(SoundHandleTable, MixedRunsAgreeWithAPlainMap)
{
    struct Case
    {
        const char* name;
        std::vector<int> handles; // the handles the run draws from
    };
    std::vector<int> dense, spread;
    for (int h = 0; h < 300; ++h)
        dense.push_back(h);
    for (int h = 0; h < 64; ++h)
        spread.push_back(h * 16); // many share their low bits
    std::vector<int> apart, runs;
    for (int h = 0; h < 64; ++h)
        apart.push_back(h * 1024); // a table size apart: only the high bits differ
    for (int r = 0; r < 4; ++r)
        for (int h = 0; h < 40; ++h)
            runs.push_back(100000 * (r + 1) + h + r * 7); // consecutive runs far apart
    const Case cases[] = {
        {"consecutive", dense},
        {"strided", spread},
        {"a table size apart", apart},
        {"runs", runs},
        {"extremes", {INT_MIN, -1, 0, 1, INT_MAX, INT_MAX - 1, 1 << 30, 12345}},
    };
    for (const Case& c : cases)
    {
        std::mt19937 random(7);
        SoundHandleTable table;
        std::unordered_map<int, MilesSound*> reference;
        for (int step = 0; step < 20000; ++step)
        {
            const int h = c.handles[random() % c.handles.size()];
            const unsigned op = random() % 8;
            if (op < 4)
            {
                MilesSound* s = Fake(random() % 1000);
                table.Set(h, s);
                reference[h] = s;
            }
            else if (op < 7)
            {
                // Removal only when the handle names that sound.
                auto it = reference.find(h);
                MilesSound* named = it == reference.end() ? nullptr : it->second;
                MilesSound* s = op == 6 ? Fake(999 + 1) : named;
                table.Erase(h, s);
                if (named && s == named)
                    reference.erase(it);
            }
            else if (random() % 500 == 0)
            {
                table.Clear();
                reference.clear();
            }
            ASSERT_EQ(reference.size(), table.Size()) << c.name << " step " << step;
            for (int k : c.handles)
            {
                auto it = reference.find(k);
                ASSERT_EQ(it == reference.end() ? nullptr : it->second, table.Find(k))
                    << c.name << " step " << step << " handle " << k;
            }
        }
    }
}
