// DynamicArray: the engine's growable array (pointer, count, capacity).
//
// Storage always comes from the 16-byte-aligned allocator and is relocated by
// moving bytes (realloc, memmove), so element types must not point into
// themselves. An empty array has no storage; when an array is full its
// capacity becomes at least 16 and then doubles until the new count fits, and
// it only falls again through Clear or Resize.
//
// Every element type is either bitwise (Int2Type<0>: copied with one block
// copy, streamed with one block write) or element-wise (Int2Type<1>:
// constructed, copied, destroyed and streamed one element at a time). Types
// that are trivially copyable are bitwise unless their owner says otherwise by
// specialising DynamicArrayElementKind, e.g. for a record whose stored form
// must have no gaps between its members:
//
//     template <> struct DynamicArrayElementKind<MyRecord> { static constexpr int value = 1; };
//
// Stream layout (GFile): a little-endian signed 32-bit count, then the
// contents (bitwise: count * sizeof(T) bytes; element-wise: each element
// through its own GFile stream operators, in index order). Reading a count of
// 0 or less reads nothing more and leaves the array as it was.
//
// Indices are not checked; callers keep them between 0 and count - 1
// (position count is valid for Insert).
#pragma once

#include <cstdint>
#include <cstring>
#include <new>
#include <type_traits>

#include "Core/Containers/Int2Type.h"
#include "Core/Memory/Memory.h"

class GFile;

template <class T>
struct DynamicArrayElementKind
{
    static constexpr int value = std::is_trivially_copyable_v<T> ? 0 : 1;
};

template <class T>
class DynamicArray
{
public:
    typedef Int2Type<DynamicArrayElementKind<T>::value> ElementKind;

    T* data;
    int32_t count;
    int32_t capacity;

    DynamicArray() noexcept : data(nullptr), count(0), capacity(0) {}

    // count = capacity = n; elements are default-constructed as by Resize.
    explicit DynamicArray(int n) : data(nullptr), count(0), capacity(0)
    {
        if (n > 0)
        {
            SetCapacity(n);
            InitElements(0, n, ElementKind());
            count = n;
        }
    }

    // Takes the source's capacity and copies its elements.
    DynamicArray(const DynamicArray& other) : data(nullptr), count(0), capacity(0)
    {
        if (other.capacity > 0)
            SetCapacity(other.capacity);
        CopyElements(data, other.data, other.count, ElementKind());
        count = other.count;
    }

    DynamicArray(DynamicArray&& other) noexcept : data(other.data), count(other.count), capacity(other.capacity)
    {
        other.data = nullptr;
        other.count = 0;
        other.capacity = 0;
    }

    ~DynamicArray()
    {
        FreeElements(0, count, ElementKind());
        if (data)
            m_free_a16(data);
    }

    // Leaves count and capacity equal to the source's count.
    DynamicArray& operator=(const DynamicArray& other)
    {
        if (this != &other)
        {
            Clear(other.count);
            CopyElements(data, other.data, other.count, ElementKind());
            count = other.count;
        }
        return *this;
    }

    DynamicArray& operator=(DynamicArray&& other) noexcept
    {
        if (this != &other)
        {
            FreeElements(0, count, ElementKind());
            if (data)
                m_free_a16(data);
            data = other.data;
            count = other.count;
            capacity = other.capacity;
            other.data = nullptr;
            other.count = 0;
            other.capacity = 0;
        }
        return *this;
    }

    T& operator[](int i) { return data[i]; }
    const T& operator[](int i) const { return data[i]; }

    int Size() const { return count; }
    T* Elements() const { return data; }

    // Adds n elements that are not initialised; returns the old count.
    int Grow(int n)
    {
        const int old = count;
        const int64_t needed = static_cast<int64_t>(count) + n;
        if (needed > capacity) [[unlikely]]
        {
            int64_t newCapacity = capacity < 16 ? 16 : capacity;
            while (newCapacity < needed)
                newCapacity *= 2;
            // Doubling may overshoot the largest count; a count that still
            // fits gets the largest capacity instead.
            if (newCapacity > INT32_MAX && needed <= INT32_MAX)
                newCapacity = INT32_MAX;
            SetCapacity(newCapacity);
        }
        count = static_cast<int32_t>(needed);
        return old;
    }

    // Appends one default-constructed element and returns its address.
    T* Create()
    {
        const int i = Grow(1);
        return ::new (static_cast<void*>(data + i)) T();
    }

    // Appends a copy of x and returns its index. x may be an element of this
    // array.
    int Add(const T& x)
    {
        if (count < capacity) [[likely]]
        {
            ::new (static_cast<void*>(data + count)) T(x);
            return count++;
        }
        if constexpr (std::is_trivially_copyable_v<T>)
        {
            // Passed on by value: the copy is made before the storage moves,
            // and x itself never has to live in memory on the fast path.
            return AddGrowing(T(x));
        }
        else
        {
            if (Holds(&x))
            {
                T copy(x);
                return AppendOne(copy);
            }
            return AppendOne(x);
        }
    }

    // Index of the first element equal to x, or of a newly added copy of x.
    int AddUnique(const T& x)
    {
        const int i = Find(x);
        return i >= 0 ? i : Add(x);
    }

    // Index of the first element equal to x, or -1.
    int Find(const T& x) const
    {
        for (int i = 0; i < count; ++i)
            if (data[i] == x)
                return i;
        return -1;
    }

    // Stores x at pos, moving the elements from pos on up by one; pos equal to
    // the count appends.
    void Insert(const T& x, int pos)
    {
        if (pos == count)
        {
            Add(x);
            return;
        }
        if (Holds(&x))
        {
            // The move below would shift x itself.
            T copy(x);
            Insert(copy, pos);
            return;
        }
        Grow(1);
        std::memmove(static_cast<void*>(data + pos + 1), static_cast<const void*>(data + pos),
                     static_cast<size_t>(count - 1 - pos) * sizeof(T));
        ::new (static_cast<void*>(data + pos)) T(x);
    }

    // Removes element pos keeping the order of the others.
    void Remove(int pos)
    {
        RemoveElement(pos, ElementKind());
        std::memmove(static_cast<void*>(data + pos), static_cast<const void*>(data + pos + 1),
                     static_cast<size_t>(count - 1 - pos) * sizeof(T));
        --count;
    }

    // Removes element pos by moving the last element into its place; a
    // position outside the array does nothing.
    void FastRemove(int pos)
    {
        if (static_cast<uint32_t>(pos) >= static_cast<uint32_t>(count))
            return;
        RemoveElement(pos, ElementKind());
        if (pos != count - 1)
            std::memcpy(static_cast<void*>(data + pos), static_cast<const void*>(data + count - 1), sizeof(T));
        --count;
    }

    void RemoveLast()
    {
        if (count != 0)
        {
            RemoveElement(count - 1, ElementKind());
            --count;
        }
    }

    void Swap(int i, int j)
    {
        if (i == j)
            return;
        alignas(T) unsigned char tmp[sizeof(T)];
        std::memcpy(tmp, static_cast<const void*>(data + i), sizeof(T));
        std::memcpy(static_cast<void*>(data + i), static_cast<const void*>(data + j), sizeof(T));
        std::memcpy(static_cast<void*>(data + j), tmp, sizeof(T));
    }

    // Appends copies of the other array's elements (the other may be this one).
    void Append(const DynamicArray& other)
    {
        const int n = other.count;
        if (n <= 0)
            return;
        const int old = Grow(n);
        CopyElements(data + old, other.data, n, ElementKind());
    }

    // Destroys the elements and sets the capacity to n (no storage for 0).
    void Clear(int n = 0)
    {
        FreeElements(0, count, ElementKind());
        count = 0;
        SetCapacity(n > 0 ? n : 0);
    }

    // Clear(n), then count = n with element-wise elements default-constructed,
    // and bitwise elements too when their type has starting values.
    void Resize(int n)
    {
        Clear(n);
        if (n > 0)
        {
            InitElements(0, n, ElementKind());
            count = n;
        }
    }

    // Empties the array, keeping its storage.
    void FastClear()
    {
        FreeElements(0, count, ElementKind());
        count = 0;
    }

    // Sets the count, keeping the storage; element-wise elements past n are
    // destroyed.
    void Shrink(int n)
    {
        if (n < count)
            FreeElements(n, count - n, ElementKind());
        count = n;
    }

    // Writes the stream layout: count, then the contents.
    template <class File>
    void Save(File& f) const
    {
        const int32_t n = count;
        f.Write(&n, 4);
        if (n > 0)
            SaveContents(f, ElementKind());
    }

    // Reads the stream layout; a stored count of 0 or less (or a missing
    // count) leaves the array as it was. So does a count that cannot fit in
    // what remains of a file of known size (at least count * sizeof(T) bytes
    // for bitwise elements, a byte per element otherwise): such a count comes
    // from damaged data and would only ask for an absurd allocation.
    template <class File>
    void Load(File& f)
    {
        int32_t n = 0;
        if (f.Read(&n, 4) != 4 || n <= 0)
            return;
        const int64_t size = f.GetSize();
        if (size > 0)
        {
            const int64_t needed = ElementKind::value == 0 ? static_cast<int64_t>(n) * static_cast<int64_t>(sizeof(T))
                                                           : static_cast<int64_t>(n);
            if (needed > size - static_cast<int64_t>(f.Tell()))
                return;
        }
        Resize(n);
        LoadContents(f, ElementKind());
    }

protected:
    // Brings the storage to the current capacity.
    void ResizeBuffer() { SetCapacity(capacity); }

private:
    bool Holds(const T* p) const
    {
        return count > 0 && reinterpret_cast<uintptr_t>(p) - reinterpret_cast<uintptr_t>(data) <
                                static_cast<uintptr_t>(count) * sizeof(T);
    }

    [[gnu::noinline]] int AddGrowing(T x) { return AppendOne(x); }

    int AppendOne(const T& x)
    {
        const int i = Grow(1);
        ::new (static_cast<void*>(data + i)) T(x);
        return i;
    }

    // Reallocates the storage to n elements (none for 0). The capacity only
    // changes once the storage exists, so a failed allocation leaves the array
    // intact.
    void SetCapacity(int64_t n)
    {
        if (n <= 0)
        {
            if (data)
                m_free_a16(data);
            data = nullptr;
            capacity = 0;
            return;
        }
        const uint64_t bytes = static_cast<uint64_t>(n) * sizeof(T);
        if (n > INT32_MAX || bytes > UINT32_MAX)
            throw std::bad_alloc();
        void* p = data ? m_realloc_a16(data, static_cast<unsigned>(bytes)) : m_malloc_a16(static_cast<unsigned>(bytes));
        data = static_cast<T*>(p);
        capacity = static_cast<int32_t>(n);
    }

    // Copy-constructs n elements from src into the raw slots at dst.
    static void CopyElements(T* dst, const T* src, int n, Int2Type<0>)
    {
        if (n > 0)
            std::memcpy(static_cast<void*>(dst), static_cast<const void*>(src), static_cast<size_t>(n) * sizeof(T));
    }
    static void CopyElements(T* dst, const T* src, int n, Int2Type<1>)
    {
        for (int i = 0; i < n; ++i)
            ::new (static_cast<void*>(dst + i)) T(src[i]);
    }

    // Bitwise elements whose type gives its members starting values (a
    // default constructor that does something) get them; plain bitwise
    // types (numbers, pointers, matrices, vectors) are left as they are.
    void InitElements(int first, int n, Int2Type<0>)
    {
        if constexpr (!std::is_trivially_default_constructible_v<T>)
            for (int i = first; i < first + n; ++i)
                ::new (static_cast<void*>(data + i)) T();
    }
    void InitElements(int first, int n, Int2Type<1>)
    {
        for (int i = first; i < first + n; ++i)
            ::new (static_cast<void*>(data + i)) T();
    }

    void FreeElements(int, int, Int2Type<0>) {}
    void FreeElements(int first, int n, Int2Type<1>)
    {
        for (int i = first; i < first + n; ++i)
            data[i].~T();
    }

    void RemoveElement(int, Int2Type<0>) {}
    void RemoveElement(int pos, Int2Type<1>) { data[pos].~T(); }

    template <class File>
    void SaveContents(File& f, Int2Type<0>) const
    {
        f.Write(data, static_cast<int>(static_cast<size_t>(count) * sizeof(T)));
    }
    template <class File>
    void SaveContents(File& f, Int2Type<1>) const
    {
        for (int i = 0; i < count; ++i)
            f << data[i];
    }

    template <class File>
    void LoadContents(File& f, Int2Type<0>)
    {
        const int bytes = static_cast<int>(static_cast<size_t>(capacity) * sizeof(T));
        int got = f.Read(data, bytes);
        if (got < 0)
            got = 0;
        // A short file leaves the rest zero rather than uninitialised.
        if (got < bytes)
            std::memset(reinterpret_cast<char*>(data) + got, 0, static_cast<size_t>(bytes - got));
    }
    template <class File>
    void LoadContents(File& f, Int2Type<1>)
    {
        for (int i = 0; i < count; ++i)
            f >> data[i];
    }
};

// Stream operators of the array layout; GFile only has to be complete where
// they are used.
template <class T>
GFile& operator<<(GFile& f, const DynamicArray<T>& a)
{
    a.Save(f);
    return f;
}

template <class T>
GFile& operator>>(GFile& f, DynamicArray<T>& a)
{
    a.Load(f);
    return f;
}

// A bool is stored as one byte (0 or 1). Only a real bool takes this form:
// nothing else converts to it on the way.
template <class File, class B>
    requires(std::is_same_v<B, bool> && std::is_base_of_v<GFile, File>)
File& operator<<(File& f, B value)
{
    const unsigned char byte = value ? 1 : 0;
    f.Write(&byte, 1);
    return f;
}

// The char instance (the engine string's storage) is compiled once, in the
// engine library, and exported from it.
extern template class DynamicArray<char>;
