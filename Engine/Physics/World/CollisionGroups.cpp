/*
 * Builds the collision matrix by letting every pair collide and then clearing the pairs named in a
 * table of text lists. Groups 0 and 11 to 18 are in no list, so they collide with every group.
 */
#include "Physics/World/CollisionGroups.h"

#include <cstdio>
#include <cstdlib>

namespace
{
// The pairs that do not collide, group by group ("a-b" is a range).
struct Row
{
    int group;
    const char* without;
};
const Row kForbidden[] = {
    {1, "1 2 6 7 19 22 24 25 27 28"},
    {2, "1 2 5 6 7 8 19 22 24 25 26 27 28 29 30 31"},
    {3, "6 7 8 9 19 22 25 27"},
    {4, "5 6 7 8 9 21 22 25 26 30"},
    {5, "2 4 5 7 8 9 19 22 23 25 27 30 31"},
    {6, "1 2 3 4 6 7 8 9 19 21 22 23 24 25 27 28 30 31"},
    {7, "1-10 19-27 29 30 31"},
    {8, "2-10 19 20 21 22 23 25 26 27 29 30 31"},
    {9, "3-10 19 20 21 22 23 25 26 29 30 31"},
    {10, "7 8 9 10 19 21 22 25 27"},
    {19, "1 2 3 5-10 19-22 24-30"},
    {20, "7 8 9 19 21 22 25 27"},
    {21, "4 6-10 19-23 25 27 31"},
    {22, "1-10 19 20 21 22 24-30"},
    {23, "5 6 7 8 9 21 25 27 30"},
    {24, "1 2 6 7 19 22 24 27 28"},
    {25, "1-10 19-23 25-31"},
    {26, "2 4 7 8 9 19 22 25 26 27"},
    {27, "1 2 3 5-8 10 19-28 30 31"},
    {28, "1 2 6 19 22 24 25 27 28"},
    {29, "2 7 8 9 19 22 25 29"},
    {30, "2 4-9 19 22 23 25 27 30 31"},
    {31, "2 5-9 21 25 27 30"},
};
} // namespace

void BuildCollisionMatrix(uint32_t rows[32])
{
    for (int i = 0; i < 32; ++i)
        rows[i] = 0xFFFFFFFFu;
    for (const Row& r : kForbidden)
    {
        const char* p = r.without;
        // Takes one number or range per turn: in "5-10" strtol stops at the dash, giving a = 5 and
        // b = 10. A list may hold only numbers, ranges and spaces, as strtol cannot get past
        // anything else and the loop would not end.
        while (*p)
        {
            char* end;
            long a = std::strtol(p, &end, 10);
            long b = a;
            if (*end == '-')
                b = std::strtol(end + 1, &end, 10);
            for (long g = a; g <= b; ++g)
            {
                // Both bits are cleared, so a pair needs listing under only one of its groups.
                rows[r.group] &= ~(1u << g);
                rows[g] &= ~(1u << r.group);
            }
            p = end;
            while (*p == ' ')
                ++p;
        }
    }
}
