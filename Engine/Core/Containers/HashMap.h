// HashMapPtr: the engine's chained hash table with a fixed number of buckets
// N (a power of two) and no rehashing.
//
// Keys are Strings (bucket = HashString(text) & (N - 1)) or 32-bit integers
// (bucket = key & (N - 1)). All storage lives in two DynamicArrays: the pairs,
// which are never moved once created (removal only relinks, so pair indices
// stay valid; value addresses stay valid until the pairs array grows), and a
// stack of free pair indices, reused last-removed-first. A pair on the free
// stack keeps its old key and value until it is reused.
//
// Insert does not look for an existing pair of the same key; new pairs go to
// the head of their bucket's chain, so Find returns the most recently
// inserted pair of a key, and Remove removes that one.
//
// With OwnsValues the map owns its pointer values and deletes those still in
// it when it is destroyed; such a map cannot be copied.
#pragma once

#include <cstdint>
#include <type_traits>

#include "Core/Containers/DynamicArray.h"
#include "Core/Text/String.h"

// How a key type is hashed and compared.
template <class K, class Enable = void>
struct HashMapKey;

template <class K>
struct HashMapKey<K, std::enable_if_t<std::is_integral_v<K>>>
{
    static uint32_t Hash(K key) { return static_cast<uint32_t>(key); }
    static bool Equal(K a, K b) { return a == b; }
};

template <>
struct HashMapKey<String>
{
    // A count-0 String has no characters; it hashes as the empty text but,
    // through String's equality, only matches another count-0 String.
    static uint32_t Hash(const String& key) { return HashString(key.Size() ? key.AsChar() : ""); }
    static bool Equal(const String& a, const String& b) { return a == b; }
};

template <class K, class V, int N, bool OwnsValues = false>
class HashMapPtr
{
    static_assert(N > 0 && (N & (N - 1)) == 0, "the bucket count must be a power of two");
    static_assert(!OwnsValues || std::is_pointer_v<V>, "only pointer values can be owned");

public:
    struct HashPair
    {
        K key;
        V value;
        int32_t next;  // next pair of the same bucket, -1 at the end of the chain
    };

    int32_t heads[N];                // first pair of each bucket, -1 when empty
    DynamicArray<HashPair> pairs;
    DynamicArray<int> freeSlots;     // indices of unused pairs, used as a stack

    HashMapPtr()
    {
        for (int i = 0; i < N; ++i)
            heads[i] = -1;
    }

    HashMapPtr(const HashMapPtr&) requires(!OwnsValues) = default;
    HashMapPtr& operator=(const HashMapPtr&) requires(!OwnsValues) = default;

    ~HashMapPtr()
    {
        if constexpr (OwnsValues)
        {
            for (int i = 0; i < freeSlots.Size(); ++i)
                pairs[freeSlots[i]].next = -2;
            for (int i = 0; i < pairs.Size(); ++i)
                if (pairs[i].next != -2)
                    delete pairs[i].value;
        }
    }

    static uint32_t Bucket(const K& key) { return HashMapKey<K>::Hash(key) & (N - 1); }

    // Adds a pair for the key and returns the address of its value slot. The
    // slot is not initialised (a reused pair still holds its old value); the
    // caller stores the value through the address at once.
    V* Insert(const K& key)
    {
        const uint32_t bucket = Bucket(key);
        int index;
        if (freeSlots.Size() > 0)
        {
            index = freeSlots[freeSlots.Size() - 1];
            freeSlots.RemoveLast();
        }
        else
        {
            if (IsPairKey(&key))
            {
                // Creating a pair may move the pairs, key among them.
                K copy(key);
                return Insert(copy);
            }
            pairs.Create();
            index = pairs.Size() - 1;
        }
        HashPair& pair = pairs[index];
        if (&pair.key != &key)
            pair.key = key;
        pair.next = heads[bucket];
        heads[bucket] = index;
        return &pair.value;
    }

    // The value of the most recently inserted pair of the key, or null.
    V* Find(const K& key)
    {
        for (int i = heads[Bucket(key)]; i != -1; i = pairs[i].next)
            if (HashMapKey<K>::Equal(pairs[i].key, key))
                return &pairs[i].value;
        return nullptr;
    }

    const V* Find(const K& key) const { return const_cast<HashMapPtr*>(this)->Find(key); }

    // Unlinks the most recently inserted pair of the key and puts it on the
    // free stack; nothing happens when the key is not present.
    void Remove(const K& key)
    {
        const uint32_t bucket = Bucket(key);
        int prev = -1;
        for (int i = heads[bucket]; i != -1; prev = i, i = pairs[i].next)
        {
            if (!HashMapKey<K>::Equal(pairs[i].key, key))
                continue;
            if (prev == -1)
                heads[bucket] = pairs[i].next;
            else
                pairs[prev].next = pairs[i].next;
            freeSlots.Add(i);
            return;
        }
    }

    // Empties the map and releases its storage. Owned values are not deleted.
    void Clear()
    {
        for (int i = 0; i < N; ++i)
            heads[i] = -1;
        pairs.Clear(0);
        freeSlots.Clear(0);
    }

private:
    bool IsPairKey(const K* key) const
    {
        const uintptr_t p = reinterpret_cast<uintptr_t>(key);
        const uintptr_t begin = reinterpret_cast<uintptr_t>(pairs.Elements());
        return pairs.Size() > 0 && p - begin < static_cast<uintptr_t>(pairs.Size()) * sizeof(HashPair);
    }
};
