#pragma once

// The sounds of one series by handle: an open-addressed table (linear
// probing, removal by shifting back, so no tombstones), at most half full.
// Every operation on a handle looks at one short run of adjacent slots; the
// table holds twice the slots of the sounds it names at most, whatever
// handles a save game gives.

#include <cstddef>
#include <cstdint>
#include <vector>

class MilesSound;

class SoundHandleTable
{
public:
    // The sound of handle h, or null.
    MilesSound* Find(int h) const
    {
        if (m_count == 0)
            return nullptr;
        for (std::size_t i = Home(h);; i = (i + 1) & m_mask)
        {
            Entry const& e = m_slots[i];
            if (!e.sound)
                return nullptr;
            if (e.handle == h)
                return e.sound;
        }
    }
    bool Contains(int h) const { return Find(h) != nullptr; }
    std::size_t Size() const { return m_count; }

    // Names sound (not null) by h, in place of what h named before.
    void Set(int h, MilesSound* sound)
    {
        if (2 * (m_count + 1) > m_slots.size())
            Grow();
        std::size_t i = Home(h);
        while (m_slots[i].sound && m_slots[i].handle != h)
            i = (i + 1) & m_mask;
        if (!m_slots[i].sound)
            ++m_count;
        m_slots[i] = Entry{h, sound};
    }

    // Forgets h when it names this sound (a handle another sound has taken
    // since stays).
    void Erase(int h, MilesSound const* sound)
    {
        if (m_count == 0)
            return;
        std::size_t i = Home(h);
        while (m_slots[i].sound && m_slots[i].handle != h)
            i = (i + 1) & m_mask;
        if (m_slots[i].sound != sound || !sound)
            return;
        // Close the hole: each entry of the run after it that may stand
        // there (its home is not between the hole and itself) moves up.
        for (std::size_t j = i;;)
        {
            j = (j + 1) & m_mask;
            if (!m_slots[j].sound)
                break;
            const std::size_t k = Home(m_slots[j].handle);
            const bool stays = i <= j ? (i < k && k <= j) : (i < k || k <= j);
            if (stays)
                continue;
            m_slots[i] = m_slots[j];
            i = j;
        }
        m_slots[i] = Entry{};
        --m_count;
    }

    void Clear()
    {
        m_slots.clear();
        m_mask = 0;
        m_shift = 64;
        m_count = 0;
    }

private:
    struct Entry
    {
        int handle = 0;
        MilesSound* sound = nullptr; // null: the slot is free
    };

    std::size_t Home(int h) const
    {
        // Consecutive handles (as the engine hands them out) take adjacent
        // slots, so a frame that moves its sounds in handle order reads
        // the table in order; the bits above the table's size are mixed in
        // (Fibonacci hashing), so handles a table size apart spread out.
        if (m_shift >= 64)
            return 0;
        const std::uint32_t u = std::uint32_t(h);
        const unsigned bits = 64 - m_shift;
        const std::uint32_t high = bits >= 32 ? 0 : u >> bits;
        return std::size_t(u + high * 0x9E3779B9u) & m_mask;
    }

    void Grow()
    {
        std::vector<Entry> old;
        old.swap(m_slots);
        const std::size_t size = old.empty() ? 16 : old.size() * 2;
        m_slots.assign(size, Entry{});
        m_mask = size - 1;
        int bits = 0;
        while ((std::size_t(1) << bits) < size)
            ++bits;
        m_shift = unsigned(64 - bits);
        m_count = 0;
        for (Entry const& e : old)
            if (e.sound)
            {
                std::size_t i = Home(e.handle);
                while (m_slots[i].sound)
                    i = (i + 1) & m_mask;
                m_slots[i] = e;
                ++m_count;
            }
    }

    std::vector<Entry> m_slots;
    std::size_t m_mask = 0;
    unsigned m_shift = 64;
    std::size_t m_count = 0;
};
