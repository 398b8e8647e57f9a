// The handle tables of the render devices: arrays of plain records indexed
// by handle, and lists of released ids handed out again last in, first out.
//
// A table grows as the engine's DynamicArray does: appending to a full table
// makes its capacity at least 16 and then doubles it until the new count
// fits. Storage comes from m_malloc_a16 / m_realloc_a16 / m_free_a16; a
// table whose capacity drops to 0 frees it. Records are moved bytewise, so
// they must be trivially copyable.
#pragma once

#include <cstdint>
#include <cstring>
#include <type_traits>

#include "Core/Memory/Memory.h"

template <class T>
class DeviceTable
{
    static_assert(std::is_trivially_copyable_v<T>, "device table records are moved bytewise");

public:
    DeviceTable() = default;
    DeviceTable(DeviceTable const&) = delete;
    DeviceTable& operator=(DeviceTable const&) = delete;
    ~DeviceTable() { Free(); }

    T& operator[](int i) { return data[i]; }
    T const& operator[](int i) const { return data[i]; }
    int Count() const { return count; }
    int Capacity() const { return capacity; }
    bool Contains(int i) const { return i >= 0 && i < count; }

    // Appends x and returns its index.
    int Add(T const& x)
    {
        const T copy = x; // x may live in the table
        if (count == capacity)
        {
            int next = capacity < 16 ? 16 : capacity;
            while (next < count + 1)
                next *= 2;
            SetCapacity(next);
        }
        data[count] = copy;
        return count++;
    }

    // Removes the last element.
    void RemoveLast()
    {
        if (count > 0)
            --count;
    }

    // Removes element i, keeping the order of the others.
    void RemoveAt(int i)
    {
        if (!Contains(i))
            return;
        std::memmove(static_cast<void*>(data + i), data + i + 1, size_t(count - i - 1) * sizeof(T));
        --count;
    }

    // Count 0; the storage stays.
    void Clear() { count = 0; }

    // Count and capacity 0; the storage is freed.
    void Free()
    {
        if (data)
            m_free_a16(data);
        data = nullptr;
        count = capacity = 0;
    }

    // Index of the first element equal to x (by ==), or -1.
    int Find(T const& x) const
    {
        for (int i = 0; i < count; ++i)
            if (data[i] == x)
                return i;
        return -1;
    }

private:
    void SetCapacity(int n)
    {
        if (n <= 0)
        {
            Free();
            return;
        }
        data = static_cast<T*>(m_realloc_a16(data, unsigned(size_t(n) * sizeof(T))));
        capacity = n;
        if (count > capacity)
            count = capacity;
    }

    T* data = nullptr;
    int32_t count = 0;
    int32_t capacity = 0;
};

// Released ids of a table; Take gives the most recently released one.
class FreeIdList
{
public:
    void Release(int32_t id) { ids.Add(id); }
    bool Empty() const { return ids.Count() == 0; }
    // The last released id, or -1 when the list is empty.
    int32_t Take()
    {
        if (ids.Count() == 0)
            return -1;
        const int32_t id = ids[ids.Count() - 1];
        ids.RemoveLast();
        return id;
    }
    int Count() const { return ids.Count(); }
    void Clear() { ids.Free(); }

private:
    DeviceTable<int32_t> ids;
};
