#pragma once

#include "Core/Containers/DynamicArray.h"

// A binary min-heap of record pointers keyed by g + h. Each record keeps its
// slot, so a record is found in the heap without a scan. Each slot holds the
// record's key beside its pointer, taken when the record is pushed: a search
// changes g or h only while the record is out of the heap or just before it
// calls Reposition. The sifts move records into a hole instead of swapping
// pairs, which leaves every record in the slot the swaps would give.
template <class Record>
class OpenListHeap
{
public:
    static float Key(const Record* r) { return r->g + r->h; }

    void Push(Record* r)
    {
        const float key = Key(r);
        int i = items.Grow(1);
        Entry* e = items.Elements();
        while (i > 0)
        {
            const int parent = (i - 1) / 2;
            if (!(e[parent].key > key))
                break;
            Place(e, i, e[parent]);
            i = parent;
        }
        Place(e, i, Entry{key, r});
    }

    // Removes and returns the record at slot i; the last record takes its
    // place and sinks from there.
    Record* RemoveAt(int i)
    {
        Entry* e = items.Elements();
        Record* result = e[i].record;
        result->slot = -1;
        const int count = items.Size() - 1;
        const Entry moved = e[count];
        items.RemoveLast();
        if (i == count)
            return result;
        while (2 * i + 1 < count)
        {
            int c = 2 * i + 1;
            if (c + 1 < count && e[c].key > e[c + 1].key)
                ++c;
            if (!(moved.key > e[c].key))
                break;
            Place(e, i, e[c]);
            i = c;
        }
        Place(e, i, moved);
        return result;
    }

    // Takes the open record out and pushes it again after its key changed.
    void Reposition(Record* r)
    {
        if (r->slot >= 0 && r->slot < items.Size() && items[r->slot].record == r)
            RemoveAt(r->slot);
        Push(r);
    }

    // Empties the heap, keeping its storage for the next search.
    void Clear() { items.FastClear(); }

    int Size() const { return items.Size(); }
    bool Empty() const { return items.Size() == 0; }
    Record* operator[](int i) const { return items[i].record; }

private:
    struct Entry
    {
        float key;
        Record* record;
    };

    static void Place(Entry* e, int i, const Entry& x)
    {
        e[i] = x;
        x.record->slot = i;
    }

    DynamicArray<Entry> items;
};
