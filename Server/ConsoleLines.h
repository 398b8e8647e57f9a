#pragma once

// The console's lists of text lines (its message lines and its command
// history). Every block, the table of entries and each line's characters,
// comes from the tracking allocator under this list's name as owner: the
// blocks carry guard words, a write past one is caught when the block is
// next reallocated or released, and what was found goes to "memory.log".
//
// The list is kept small (the console caps it at a few hundred lines), so
// removing the oldest line moves the rest down.

#include <cstdint>
#include <cstring>

#include "Core/Memory/Memory.h"
#include "Core/Text/String.h"

class ConsoleLines
{
public:
    ConsoleLines() = default;
    ~ConsoleLines() { Clear(); }
    ConsoleLines(ConsoleLines const&) = delete;
    ConsoleLines& operator=(ConsoleLines const&) = delete;

    int Size() const { return count; }
    // A copy of line i.
    String operator[](int i) const { return String(entries[i].text); }
    char const* Text(int i) const { return entries[i].text; }
    int Len(int i) const { return entries[i].len; }

    void Add(String const& text)
    {
        if (count == capacity && !Grow())
            return;
        char* block = NewText(text, "ConsoleLines::Add", __LINE__);
        if (!block)
            return;
        entries[count].text = block;
        entries[count].len = text.Len();
        ++count;
    }

    // Line i takes the text in place of its own.
    void Set(int i, String const& text)
    {
        const int len = text.Len();
        m_setOwner(__FILE__, __LINE__, "ConsoleLines::Set");
        void* block = m_reallocator(__FILE__, __LINE__, "ConsoleLines::Set", m_alloc_realloc,
                                    static_cast<uint32_t>(len) + 1, entries[i].text);
        if (!block)
            return;
        entries[i].text = static_cast<char*>(block);
        if (len)
            std::memcpy(entries[i].text, text.AsChar(), static_cast<size_t>(len));
        entries[i].text[len] = '\0';
        entries[i].len = len;
    }

    // A block leaves the list before it is released: a fault found in it (a
    // damaged guard) shows a message box, whose line goes into the console's
    // lists, and must not meet the same block again.
    void Remove(int i)
    {
        char* text = entries[i].text;
        std::memmove(entries + i, entries + i + 1, static_cast<size_t>(count - i - 1) * sizeof(Entry));
        --count;
        m_setOwner(__FILE__, __LINE__, "ConsoleLines::Remove");
        m_deallocator(__FILE__, __LINE__, "ConsoleLines::Remove", m_alloc_free, text);
    }

    void Clear()
    {
        while (count > 0)
            Remove(count - 1);
        Entry* table = entries;
        entries = nullptr;
        capacity = 0;
        if (table)
        {
            m_setOwner(__FILE__, __LINE__, "ConsoleLines::Clear");
            m_deallocator(__FILE__, __LINE__, "ConsoleLines::Clear", m_alloc_free, table);
        }
    }

private:
    struct Entry
    {
        char* text;
        int len;
    };

    bool Grow()
    {
        const int wanted = capacity ? capacity * 2 : 16;
        m_setOwner(__FILE__, __LINE__, "ConsoleLines::Grow");
        void* table = m_reallocator(__FILE__, __LINE__, "ConsoleLines::Grow", m_alloc_realloc,
                                    static_cast<uint32_t>(wanted * sizeof(Entry)), entries);
        if (!table)
            return false;
        entries = static_cast<Entry*>(table);
        capacity = wanted;
        return true;
    }

    static char* NewText(String const& text, char const* func, uint32_t line)
    {
        const int len = text.Len();
        m_setOwner(__FILE__, line, func);
        char* block = static_cast<char*>(
            m_allocator(__FILE__, line, func, m_alloc_malloc, static_cast<uint32_t>(len) + 1));
        if (!block)
            return nullptr;
        if (len)
            std::memcpy(block, text.AsChar(), static_cast<size_t>(len));
        block[len] = '\0';
        return block;
    }

    Entry* entries = nullptr;
    int count = 0;
    int capacity = 0;
};
