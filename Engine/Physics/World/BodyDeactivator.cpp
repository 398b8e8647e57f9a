/*
 * Puts resting bodies to sleep by whole islands, using two timers in Tick that run separate tests.
 * The slow pass compares each centre of mass with the one stored earlier; the fast pass counts
 * successive samples of low speed. Either test only nominates an island, whose members are then
 * checked before it is put to sleep. The three vectors run in parallel, so Add and Remove must
 * change them together.
 */
#include "Physics/World/BodyDeactivator.h"

#include <algorithm>
#include <cmath>

namespace
{
float Sq(kit::Vec3 v) { return v.x * v.x + v.y * v.y + v.z * v.z; }

void AddOnce(std::vector<int>& islands, int island)
{
    if (island >= 0 && std::find(islands.begin(), islands.end(), island) == islands.end())
        islands.push_back(island);
}

// Advances a timer; true when it passed its period (the remainder stays).
bool Due(float& timer, float period, float dt)
{
    timer += dt;
    if (period <= 0.0f || timer < period)
        return false;
    // Drops all whole periods at once, so a long step causes one pass and no backlog: a timer of
    // 1.0 with a period of 0.3 keeps about 0.1.
    timer -= std::floor(timer / period) * period;
    return true;
}
} // namespace

void BodyDeactivator::Add(kit::Body* body)
{
    bodies.push_back(body);
    slowCounts.push_back(0);
    lastPositions.push_back(kit::GetCentreOfMassWorld(body));
}

void BodyDeactivator::Remove(kit::Body* body)
{
    auto it = std::find(bodies.begin(), bodies.end(), body);
    if (it == bodies.end())
        return;
    const size_t i = size_t(it - bodies.begin());
    // The last body fills the gap in all three vectors, so removal changes their order.
    bodies[i] = bodies.back();
    slowCounts[i] = slowCounts.back();
    lastPositions[i] = lastPositions.back();
    bodies.pop_back();
    slowCounts.pop_back();
    lastPositions.pop_back();
}

void BodyDeactivator::Tick(kit::World* world, float dt)
{
    std::vector<int> islands;
    std::vector<kit::Body*> candidates;
    if (Due(lowTimer, lowPeriod, dt))
    {
        for (size_t i = 0; i < bodies.size(); ++i)
        {
            kit::Body* b = bodies[i];
            if (!kit::GetWorld(b))
                continue;
            const kit::Vec3 p = kit::GetCentreOfMassWorld(b);
            const kit::Vec3 d{p.x - lastPositions[i].x, p.y - lastPositions[i].y, p.z - lastPositions[i].z};
            if (kit::IsActive(b) && Sq(d) < moveSqLimit)
            {
                candidates.push_back(b);
                AddOnce(islands, kit::GetIsland(b));
            }
            // Stored for sleeping and fast bodies too, so that the next pass measures only the way
            // gone since this one.
            lastPositions[i] = p;
        }
        for (int island : islands)
        {
            std::vector<kit::Body*> members;
            kit::GetIslandBodies(world, island, members);
            bool all = !members.empty();
            // One member that is no candidate keeps the island awake, and so does a body never
            // added here; only keyframed members are exempt.
            for (kit::Body* m : members)
                if (kit::GetMotion(m) != kit::Motion::Keyframed &&
                    std::find(candidates.begin(), candidates.end(), m) == candidates.end())
                    all = false;
            if (all)
                kit::SleepIsland(world, island);
        }
        islands.clear();
    }
    if (Due(highTimer, highPeriod, dt))
    {
        for (size_t i = 0; i < bodies.size(); ++i)
        {
            kit::Body* b = bodies[i];
            if (!kit::GetWorld(b))
                continue;
            if (!kit::IsActive(b))
                slowCounts[i] = 0;
            else if (Sq(kit::GetAngularVelocity(b)) < angularSpeedSqLimit &&
                     Sq(kit::GetLinearVelocity(b)) < linearSpeedSqLimit)
            {
                // Three slow samples bring the count to 3 and the fourth in a row nominates the
                // island. A fast or sleeping sample starts the count again.
                if (slowCounts[i] == 3)
                    AddOnce(islands, kit::GetIsland(b));
                else
                    ++slowCounts[i];
            }
            else
                slowCounts[i] = 0;
        }
        for (int island : islands)
        {
            std::vector<kit::Body*> members;
            kit::GetIslandBodies(world, island, members);
            bool moving = false;
            for (kit::Body* m : members)
            {
                const float v2 = Sq(kit::GetLinearVelocity(m));
                const float mass = kit::GetMass(m);
                // With the limit at 0.0025 the right side is 0.025, so a mass of 30 counts as
                // moving above v2 = 0.025 and a mass of 60 above 0.05. A mass of zero cannot be
                // divided by, so there any speed counts.
                if (mass == 0.0f ? v2 > 0.0f : 30.0f * v2 / mass > 10.0f * linearSpeedSqLimit)
                    moving = true;
            }
            if (!moving)
                kit::SleepIsland(world, island);
        }
    }
}
