/*
 * Exercises HashMapPtr through its calls and through its internals: heads, the first pair index of
 * a bucket or -1; pairs, the array whose next fields link each chain; and freeSlots, the stack of
 * removed pair indices. A typed fixture runs the shared behaviour for int and String keys, and the
 * plain tests cover what depends on the key type, on String values or on ownership. Insert hands
 * back a pointer to the value, which the tests write through or compare. Index expectations rest
 * on the exact order of inserts and removes within a test.
 */
#include <gtest/gtest.h>

#include <type_traits>

#include "Core/Containers/HashMap.h"
#include "Core/Text/String.h"

namespace
{
using IntMap = HashMapPtr<int, int*, 16>;
using StringMap = HashMapPtr<String, int*, 16>;

// Only the addresses of these elements matter; the ints themselves are not read.
int g_values[8];

// Counts deletions, for the maps that own their values.
struct Owned
{
    // Shared by the whole process, so a test that checks it must reset it first.
    static int deleted;
    ~Owned() { ++deleted; }
};
int Owned::deleted = 0;

// Copying a map of plain pointers is harmless, but two owning maps with the same pointers would
// both delete them, so the owning form must refuse to copy.
static_assert(std::is_copy_constructible_v<IntMap>);
static_assert(!std::is_copy_constructible_v<HashMapPtr<int, Owned*, 16, true>>);
static_assert(!std::is_copy_assignable_v<HashMapPtr<String, Owned*, 16, true>>);
} // namespace

// The behaviour that must not depend on the key type, run for both.
template <class Map>
class HashMapBehaviour : public ::testing::Test
{
protected:
    using Key = std::remove_cvref_t<decltype(Map::HashPair::key)>;
    // Gives distinct keys for distinct i. The int keys 3, 19, 35 and so on all have low bits 3 and
    // share one chain; String buckets depend on the hash, so shared tests cannot assume a chain
    // order for them.
    static Key MakeKey(int i)
    {
        if constexpr (std::is_same_v<Key, String>)
            return String(String::Sprintf("key%d", i));
        else
            return i * 16 + 3;  // all in the same bucket of 16
    }
    Map map;
};
using MapTypes = ::testing::Types<IntMap, StringMap>;
TYPED_TEST_SUITE(HashMapBehaviour, MapTypes);

TYPED_TEST(HashMapBehaviour, FindOnNewMapIsNull)
{
    EXPECT_EQ(this->map.Find(this->MakeKey(1)), nullptr);
    for (int h : this->map.heads)
        EXPECT_EQ(h, -1);
}

TYPED_TEST(HashMapBehaviour, InsertFindRemove)
{
    // New pairs go to the front of a chain, so the int keys end up linked 4, 3, 2, 1, 0.
    for (int i = 0; i < 5; ++i)
        *this->map.Insert(this->MakeKey(i)) = &g_values[i];
    for (int i = 0; i < 5; ++i)
    {
        auto* v = this->map.Find(this->MakeKey(i));
        ASSERT_NE(v, nullptr);
        EXPECT_EQ(*v, &g_values[i]);
    }
    // For int keys this unlinks from the middle: pair 3 must now lead to pair 1.
    this->map.Remove(this->MakeKey(2));
    EXPECT_EQ(this->map.Find(this->MakeKey(2)), nullptr);
    for (int i : {0, 1, 3, 4})
        EXPECT_EQ(*this->map.Find(this->MakeKey(i)), &g_values[i]);
    this->map.Remove(this->MakeKey(4));  // head of its chain
    this->map.Remove(this->MakeKey(0));  // end of its chain
    EXPECT_EQ(*this->map.Find(this->MakeKey(1)), &g_values[1]);
    EXPECT_EQ(*this->map.Find(this->MakeKey(3)), &g_values[3]);
    EXPECT_EQ(this->map.Find(this->MakeKey(4)), nullptr);
    EXPECT_EQ(this->map.Find(this->MakeKey(0)), nullptr);
}

TYPED_TEST(HashMapBehaviour, DuplicateKeysStackUp)
{
    const auto key = this->MakeKey(7);
    *this->map.Insert(key) = &g_values[0];
    *this->map.Insert(key) = &g_values[1];
    // Insert does not look for an equal key; it adds a second pair that hides the first until
    // Remove takes the newer one out.
    EXPECT_EQ(this->map.pairs.Size(), 2);
    EXPECT_EQ(*this->map.Find(key), &g_values[1]);
    this->map.Remove(key);
    EXPECT_EQ(*this->map.Find(key), &g_values[0]);
    this->map.Remove(key);
    EXPECT_EQ(this->map.Find(key), nullptr);
}

TYPED_TEST(HashMapBehaviour, RemovedPairsAreReusedLastFirst)
{
    for (int i = 0; i < 4; ++i)
        *this->map.Insert(this->MakeKey(i)) = &g_values[i];
    this->map.Remove(this->MakeKey(1));
    this->map.Remove(this->MakeKey(3));
    // The stack holds 1 and then 3, so slot 3 is handed out first.
    ASSERT_EQ(this->map.freeSlots.Size(), 2);
    // A removed pair keeps its key and value until it is reused.
    EXPECT_EQ(this->map.pairs[3].key, this->MakeKey(3));
    EXPECT_EQ(this->map.pairs[3].value, &g_values[3]);

    int** slot = this->map.Insert(this->MakeKey(5));
    EXPECT_EQ(slot, &this->map.pairs[3].value);
    EXPECT_EQ(*slot, &g_values[3]);  // the old value is still there
    *slot = &g_values[5];
    EXPECT_EQ(this->map.Insert(this->MakeKey(6)), &this->map.pairs[1].value);
    // Size counts removed pairs as well, and both inserts took free slots, so it stays at 4.
    EXPECT_EQ(this->map.pairs.Size(), 4);
    EXPECT_EQ(this->map.Insert(this->MakeKey(7)), &this->map.pairs[4].value);
}

TYPED_TEST(HashMapBehaviour, RemovingAbsentKeyChangesNothing)
{
    *this->map.Insert(this->MakeKey(1)) = &g_values[1];
    // With int keys, 35 falls in the bucket of 19, so the search walks a chain that is not empty
    // and reaches its end.
    this->map.Remove(this->MakeKey(2));
    EXPECT_EQ(this->map.freeSlots.Size(), 0);
    EXPECT_EQ(*this->map.Find(this->MakeKey(1)), &g_values[1]);
}

TYPED_TEST(HashMapBehaviour, ClearReleasesStorage)
{
    for (int i = 0; i < 20; ++i)
        *this->map.Insert(this->MakeKey(i)) = &g_values[0];
    // One removal gives freeSlots storage too, so the null check after Clear means something.
    this->map.Remove(this->MakeKey(3));
    this->map.Clear();
    EXPECT_EQ(this->map.pairs.Elements(), nullptr);
    EXPECT_EQ(this->map.freeSlots.Elements(), nullptr);
    // The heads must be reset along with the arrays, or this lookup would follow an old index into
    // released storage.
    EXPECT_EQ(this->map.Find(this->MakeKey(1)), nullptr);
    *this->map.Insert(this->MakeKey(1)) = &g_values[2];
    EXPECT_EQ(*this->map.Find(this->MakeKey(1)), &g_values[2]);
}

TYPED_TEST(HashMapBehaviour, CopiesAreIndependent)
{
    for (int i = 0; i < 3; ++i)
        *this->map.Insert(this->MakeKey(i)) = &g_values[i];
    this->map.Remove(this->MakeKey(0));
    TypeParam copy(this->map);
    TypeParam assigned;
    assigned = this->map;
    const TypeParam& self = assigned;
    // Self-assignment must keep the pairs; freeing the target before copying would lose them.
    assigned = self;
    // Changes only the source; both copies must still find key 1.
    this->map.Remove(this->MakeKey(1));
    for (TypeParam* m : {&copy, &assigned})
    {
        EXPECT_EQ(m->Find(this->MakeKey(0)), nullptr);
        ASSERT_NE(m->Find(this->MakeKey(1)), nullptr);
        EXPECT_EQ(*m->Find(this->MakeKey(1)), &g_values[1]);
        EXPECT_EQ(m->freeSlots.Size(), 1);
        // The free stack was copied: the removed pair is reused first.
        EXPECT_EQ(m->Insert(this->MakeKey(9)), &m->pairs[0].value);
    }
}

TEST(HashMap, IntegerKeysUseLowBitsAsBucket)
{
    HashMapPtr<int, int*, 256> map;
    *map.Insert(5) = &g_values[0];
    *map.Insert(5 + 256) = &g_values[1];
    *map.Insert(-1) = &g_values[2];
    // 5 and 261 share bucket 5, and the later pair 1 becomes the head with pair 0 behind it. For
    // -1, the low eight bits give 255.
    EXPECT_EQ(map.heads[5], 1);
    EXPECT_EQ(map.pairs[1].next, 0);
    EXPECT_EQ(map.pairs[0].next, -1);
    EXPECT_EQ(map.heads[255], 2);
    EXPECT_EQ(*map.Find(5), &g_values[0]);
    EXPECT_EQ(*map.Find(261), &g_values[1]);
    EXPECT_EQ(*map.Find(-1), &g_values[2]);
    // 517 also has low bits 5, so Find compares both keys in the chain before giving up.
    EXPECT_EQ(map.Find(517), nullptr);
}

TEST(HashMap, StringKeysHashWithHashString)
{
    HashMapPtr<String, int*, 64> map;
    const String key("textures/wall.dds");
    *map.Insert(key) = &g_values[3];
    const int bucket = static_cast<int>(HashString("textures/wall.dds") & 63);
    EXPECT_EQ(map.heads[bucket], 0);
    // A different String object with the same text finds the pair.
    String same("textures/");
    same += "wall.dds";
    ASSERT_NE(map.Find(same), nullptr);
    EXPECT_EQ(*map.Find(same), &g_values[3]);
    EXPECT_EQ(map.Find(String("textures/wall.DDS")), nullptr);
}

TEST(HashMap, CountZeroStringKeyMatchesOnlyCountZero)
{
    HashMapPtr<String, int*, 16> map;
    *map.Insert(String()) = &g_values[0];
    EXPECT_EQ(map.Find(String("")), nullptr);  // the empty text has count 1
    ASSERT_NE(map.Find(String()), nullptr);
    EXPECT_EQ(*map.Find(String()), &g_values[0]);
    *map.Insert(String("")) = &g_values[1];
    EXPECT_EQ(*map.Find(String()), &g_values[0]);
    EXPECT_EQ(*map.Find(String("")), &g_values[1]);
}

TEST(HashMap, StringValues)
{
    HashMapPtr<String, String, 16> map;
    *map.Insert(String("name")) = String("value");
    *map.Insert(String("other")) = String("x");
    map.Remove(String("name"));
    *map.Insert(String("third")) = String("y");  // reuses the removed pair
    // Pair 0 has held "name" and then "third"; the copy must carry only the present key and value.
    HashMapPtr<String, String, 16> copy(map);
    EXPECT_EQ(*copy.Find(String("third")), String("y"));
    EXPECT_EQ(*copy.Find(String("other")), String("x"));
    EXPECT_EQ(copy.Find(String("name")), nullptr);
}

TEST(HashMap, InsertWithAPairsOwnKey)
{
    HashMapPtr<String, int*, 16> map;
    for (int i = 0; i < 16; ++i)
        *map.Insert(String(String::Sprintf("k%d", i))) = &g_values[0];
    // The pairs array is full: inserting one of its own keys must survive the
    // reallocation that creating the new pair causes.
    *map.Insert(map.pairs[3].key) = &g_values[1];
    EXPECT_EQ(map.pairs[16].key, String("k3"));
    EXPECT_EQ(*map.Find(String("k3")), &g_values[1]);

    // A reused pair given its own old key keeps it.
    map.Remove(String("k5"));
    *map.Insert(map.pairs[5].key) = &g_values[2];
    // Slot 5 is on top of the free stack, so the key passed in is the very field Insert writes to.
    EXPECT_EQ(*map.Find(String("k5")), &g_values[2]);
}

TEST(HashMap, OwningMapDeletesLiveValuesOnly)
{
    Owned::deleted = 0;
    Owned* removed = new Owned;
    {
        HashMapPtr<int, Owned*, 16, true> map;
        *map.Insert(1) = new Owned;
        *map.Insert(2) = removed;
        *map.Insert(17) = new Owned;
        map.Remove(2);  // the caller now owns it again
    }
    // Keys 1 and 17 share a bucket and both values are deleted. A removed pair keeps its pointer,
    // so a destructor that ignored freeSlots would delete the third one as well.
    EXPECT_EQ(Owned::deleted, 2);
    delete removed;
    EXPECT_EQ(Owned::deleted, 3);
}
