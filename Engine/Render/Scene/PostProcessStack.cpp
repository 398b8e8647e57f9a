/*
 * Runs timed fades and keeps an ordered list of indexed entries, each with a fade of its own. Add
 * fills an entry and starts its envelope; Update advances the envelopes and deletes the entries
 * that have ended. The positions table is the inverse of the entry array, so a change of order has
 * to be followed by Reindex. Entries are allocated singly, so growth and reordering leave pointers
 * to them valid until the entry is removed.
 */
#include "Render/Scene/PostProcessStack.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "System/VyxSystem.h"

namespace
{
double TickClock() { return GEngine ? GEngine->driver.GetTickCount() : 0.0; }

// NaN and infinity become 0 as well, so they cannot spread into the sums of the phase times.
float NonNegative(float v) { return std::isfinite(v) && v > 0.0f ? v : 0.0f; }
} // namespace

void PostProcessEnvelope::Start(float a, float b, float c, float d, float e, float f)
{
    Start(a, b, c, d, e, f, TickClock());
}

void PostProcessEnvelope::Start(float a, float b, float c, float d, float e, float f, double now)
{
    a = NonNegative(a);
    b = NonNegative(b);
    c = NonNegative(c);
    fadeIn = a;
    hold = b;
    fadeOut = c;
    total = a + b + c;
    // With a = 1, b = 2, c = 1 and now = 10 the phases end at 11, 13 and 14; e = 0.5 then puts the
    // time at 12.
    fadeInEnd = a > 0.0f ? now + a : 0.0;
    holdEnd = b > 0.0f ? now + a + b : 0.0;
    fadeOutEnd = c > 0.0f ? now + a + b + c : 0.0;
    weight = a > 0.0f ? 0.0f : 1.0f;
    // Tested from the last phase back, so when several fractions are given the latest phase wins.
    if (f > 0.0f)
        time = now + a + b + double(c) * f;
    else if (e > 0.0f)
        time = now + a + double(b) * e;
    else if (d > 0.0f)
        time = now + double(a) * d;
    else
        time = now;
}

bool PostProcessEnvelope::Update(float dt)
{
    if (total == 0.0f)
        return true;
    // The tick clock only sets the starting point; from then on the time moves by dt alone. In a
    // fade-in from 10 to 11, time 10.25 gives weight 0.25.
    time += dt;
    if (fadeInEnd != 0.0 && fadeInEnd > time)
        weight = float(1.0 - (fadeInEnd - time) / fadeIn);
    else if (holdEnd == 0.0 || time < holdEnd)
    {
        // Without a hold phase the envelope stays here at full weight once the fade-in is over,
        // and does not end.
        weight = 1.0f;
        return true;
    }
    else if (fadeOutEnd != 0.0 && time < fadeOutEnd)
        weight = float((fadeOutEnd - time) / fadeOut);
    else
    {
        weight = 0.0f;
        return false;
    }
    weight = std::clamp(weight, 0.0f, 1.0f);
    return true;
}

PostProcessStack::PostProcessStack()
{
    capacity = 5;
    entries = new PostProcessEntry*[capacity];
    std::fill(positions, positions + MaxIndex + 1, -1);
}

PostProcessStack::~PostProcessStack()
{
    Clear();
    delete[] entries;
}

int PostProcessStack::PositionOf(int index) const
{
    return index >= 0 && index <= MaxIndex ? positions[index] : -1;
}

PostProcessEntry* PostProcessStack::GetAt(int position) const
{
    return position >= 0 && position < count ? entries[position] : nullptr;
}

void PostProcessStack::Reindex()
{
    std::fill(positions, positions + MaxIndex + 1, -1);
    for (int i = 0; i < count; ++i)
        positions[entries[i]->index] = i;
}

int PostProcessStack::Add(int index, float p1, float p2, float p3, float p4, float p6, float p5, float fadeIn,
                          float hold, float fadeOut, float d, float e, float f)
{
    // The checks come before the first change, so a refused call leaves the stack as it was. The
    // start fractions d, e and f may be negative; the envelope then ignores them.
    for (float v : {p1, p2, p3, p4, p5, p6, fadeIn, hold, fadeOut, d, e, f})
        if (!std::isfinite(v))
            return -1;
    for (float v : {p1, p2, p3, p4, p5, p6, fadeIn, hold, fadeOut})
        if (v < 0.0f)
            return -1;
    if (index < 0 || index > MaxIndex)
        return -1;
    int at = positions[index];
    if (at < 0)
    {
        if (count == capacity)
        {
            PostProcessEntry** grown = new PostProcessEntry*[capacity + 5];
            std::copy(entries, entries + count, grown);
            delete[] entries;
            entries = grown;
            capacity += 5;
        }
        at = count++;
        entries[at] = new PostProcessEntry;
        entries[at]->index = index;
        positions[index] = at;
    }
    // An index already present keeps its place in the order; its parameters are replaced and its
    // timing starts again.
    PostProcessEntry* entry = entries[at];
    const float p[6] = {p1, p2, p3, p4, p5, p6};
    std::copy(p, p + 6, entry->p);
    entry->envelope.Start(fadeIn, hold, fadeOut, d, e, f);
    return at;
}

void PostProcessStack::Remove(int index)
{
    const int at = PositionOf(index);
    if (at < 0)
        return;
    delete entries[at];
    // Closes the gap and keeps the order: taking 11 out of 5, 11, 20 moves 20 to position 1.
    std::copy(entries + at + 1, entries + count, entries + at);
    --count;
    Reindex();
}

void PostProcessStack::MoveToTop(int index)
{
    const int at = PositionOf(index);
    if (at < 0)
        return;
    PostProcessEntry* e = entries[at];
    std::copy(entries + at + 1, entries + count, entries + at);
    entries[count - 1] = e;
    Reindex();
}

void PostProcessStack::MoveToBottom(int index)
{
    const int at = PositionOf(index);
    if (at < 0)
        return;
    PostProcessEntry* e = entries[at];
    // Shifts right within the same array, so the copy runs from the back; a forward copy would
    // overwrite entries before they had moved.
    std::copy_backward(entries, entries + at, entries + at + 1);
    entries[0] = e;
    Reindex();
}

void PostProcessStack::Swap(int a, int b)
{
    const int pa = PositionOf(a), pb = PositionOf(b);
    if (pa < 0 || pb < 0)
        return;
    std::swap(entries[pa], entries[pb]);
    Reindex();
}

void PostProcessStack::Clear()
{
    for (int i = 0; i < count; ++i)
        delete entries[i];
    count = 0;
    std::fill(positions, positions + MaxIndex + 1, -1);
}

void PostProcessStack::Update(float dt)
{
    // An entry that moves into a removed one's place waits for the next
    // frame.
    for (int i = 0; i < count; ++i)
        if (!entries[i]->envelope.Update(dt))
            Remove(entries[i]->index);
}
