/*
 * Checks DynamicArray's growth, copying, removal and element lifetimes through its public
 * interface and its count and capacity fields. Plain ints serve for order and capacity, compared
 * through a helper that joins the elements with commas. Tracked counts its live instances in a
 * static, which its fixture sets to zero before a test and expects at zero again afterwards;
 * arrays in those tests must therefore be gone before TearDown runs. Compile-time assertions fix
 * which types are stored bitwise (0) and which element by element (1).
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>

#include "Core/Containers/DynamicArray.h"
#include "Core/Math/Matrix.h"
#include "Core/Math/Vector.h"
#include "Core/Text/String.h"

namespace
{
// An element-wise type that counts its live instances, so that leaks and
// double destructions of elements show up as a wrong balance.
struct Tracked
{
    static int live;
    int value;
    // −1 marks a default-constructed element, so tests can tell it from one copied in.
    Tracked() : value(-1) { ++live; }
    Tracked(int v) : value(v) { ++live; }
    // Declaring a copy constructor suppresses the implicit move constructor, so moves are counted
    // here too.
    Tracked(const Tracked& o) : value(o.value) { ++live; }
    Tracked& operator=(const Tracked& o) = default;
    ~Tracked() { --live; }
    bool operator==(const Tracked& o) const { return value == o.value; }
};
int Tracked::live = 0;

static_assert(DynamicArray<int>::ElementKind::value == 0);
static_assert(DynamicArray<char>::ElementKind::value == 0);
static_assert(DynamicArray<Tracked>::ElementKind::value == 1);
// One pointer and two 4-byte integers, with nothing else stored in the array.
static_assert(sizeof(DynamicArray<char>) == sizeof(void*) + 8);
// The stored forms of the system rely on these choices: matrices, vectors and
// pointers are bitwise, strings and arrays of arrays element-wise.
static_assert(DynamicArray<Matrix>::ElementKind::value == 0);
static_assert(DynamicArray<Vector>::ElementKind::value == 0);
static_assert(DynamicArray<void*>::ElementKind::value == 0);
static_assert(DynamicArray<String>::ElementKind::value == 1);
static_assert(DynamicArray<DynamicArray<int>>::ElementKind::value == 1);

class TrackedArray : public ::testing::Test
{
protected:
    void SetUp() override { Tracked::live = 0; }
    void TearDown() override { EXPECT_EQ(Tracked::live, 0); }
};

template <class T>
std::string Contents(const DynamicArray<T>& a)
{
    std::string s;
    for (int i = 0; i < a.Size(); ++i)
    {
        if (i)
            s += ',';
        // Tracked has no std::to_string overload; if constexpr keeps the other branch from being
        // compiled for it.
        if constexpr (std::is_same_v<T, Tracked>)
            s += std::to_string(a[i].value);
        else
            s += std::to_string(a[i]);
    }
    return s;
}
} // namespace

TEST(DynamicArray, FieldsInOrderDataCountCapacity)
{
    DynamicArray<char> a;
    a.Add('x');
    // Reads the object's raw bytes, so a change in the order or width of the fields is caught even
    // if the accessors still agree.
    unsigned char raw[sizeof(a)];
    std::memcpy(raw, &a, sizeof(a));
    char* p;
    int32_t count, capacity;
    std::memcpy(&p, raw, sizeof(p));
    std::memcpy(&count, raw + sizeof(p), 4);
    std::memcpy(&capacity, raw + sizeof(p) + 4, 4);
    EXPECT_EQ(p, a.Elements());
    EXPECT_EQ(count, 1);
    EXPECT_EQ(capacity, 16);
}

TEST(DynamicArray, GrowthRule)
{
    struct Case
    {
        int initial;    // constructor count, 0 for default construction
        int grow;       // one Grow call
        int capacity;   // expected capacity afterwards
    };
    // Capacity doubles until the new count fits, starting from at least 16. From 20, a count of 21
    // gives 40 and a count of 41 gives 80; from 5, a count of 16 gives 16 and 17 gives 32. Growing
    // by 0 leaves the capacity alone.
    const Case cases[] = {
        {0, 1, 16}, {0, 16, 16}, {0, 17, 32}, {0, 40, 64}, {0, 0, 0},
        {20, 1, 40}, {20, 21, 80}, {20, 0, 20}, {5, 11, 16}, {5, 12, 32},
    };
    for (const Case& c : cases)
    {
        DynamicArray<int> a(c.initial);
        // Grow returns the old count, which is the index of the first new element.
        const int old = a.Grow(c.grow);
        EXPECT_EQ(old, c.initial);
        EXPECT_EQ(a.Size(), c.initial + c.grow);
        EXPECT_EQ(a.capacity, c.capacity) << "initial " << c.initial << " grow " << c.grow;
        EXPECT_EQ(a.Elements() == nullptr, c.capacity == 0);
    }
}

TEST(DynamicArray, AddOneByOneDoublesFrom16)
{
    DynamicArray<int> a;
    for (int i = 0; i < 16; ++i)
        EXPECT_EQ(a.Add(i), i);
    EXPECT_EQ(a.capacity, 16);
    a.Add(16);
    EXPECT_EQ(a.capacity, 32);
    for (int i = 17; i < 33; ++i)
        a.Add(i);
    EXPECT_EQ(a.capacity, 64);
    for (int i = 0; i < 33; ++i)
        ASSERT_EQ(a[i], i);
}

TEST(DynamicArray, StorageIs16ByteAligned)
{
    DynamicArray<char> a;
    // Crosses every capacity step from 16 to 8192, checking the address after each addition.
    for (int i = 0; i < 5000; ++i)
    {
        a.Add(static_cast<char>(i));
        ASSERT_EQ(reinterpret_cast<uintptr_t>(a.Elements()) % 16, 0u);
    }
    for (int i = 0; i < 5000; ++i)
        ASSERT_EQ(a[i], static_cast<char>(i));
}

TEST(DynamicArray, ClearAndResizeSetCapacity)
{
    DynamicArray<int> a;
    // Leaves a capacity of 64, so the 10 below shows that Clear sets the capacity exactly instead
    // of rounding up.
    a.Grow(50);
    a.Clear(10);
    EXPECT_EQ(a.Size(), 0);
    EXPECT_EQ(a.capacity, 10);
    EXPECT_NE(a.Elements(), nullptr);

    a.Resize(7);
    EXPECT_EQ(a.Size(), 7);
    EXPECT_EQ(a.capacity, 7);

    a.Resize(0);
    EXPECT_EQ(a.Size(), 0);
    EXPECT_EQ(a.capacity, 0);
    EXPECT_EQ(a.Elements(), nullptr);

    a.Grow(3);
    a.Clear(-4);  // a negative capacity is taken as 0
    EXPECT_EQ(a.capacity, 0);
    EXPECT_EQ(a.Elements(), nullptr);
}

// A bitwise record whose members have starting values gets them from
// Resize and from the sized constructor, also over storage that held other
// bytes.
TEST(DynamicArray, ResizeGivesBitwiseRecordsTheirStartingValues)
{
    struct Record
    {
        int32_t flags = 0;
        float scale = 1.0f;
        void* owner = nullptr;
    };
    static_assert(DynamicArray<Record>::ElementKind::value == 0);
    DynamicArray<Record> a;
    a.Resize(40);
    // Fills the storage with values other than the defaults, so bytes left over would show.
    for (int i = 0; i < a.count; ++i)
        a[i] = Record{7, 2.0f, &a};
    a.Resize(40); // the same capacity: the storage stays, with its old bytes
    const DynamicArray<Record> sized(40);
    const DynamicArray<Record>* arrays[] = {&a, &sized};
    for (const DynamicArray<Record>* array : arrays)
        for (int i = 0; i < 40; ++i)
        {
            EXPECT_EQ(0, (*array)[i].flags) << i;
            EXPECT_EQ(1.0f, (*array)[i].scale) << i;
            EXPECT_EQ(nullptr, (*array)[i].owner) << i;
        }
}

TEST(DynamicArray, FastClearAndShrinkKeepStorage)
{
    DynamicArray<int> a;
    for (int i = 0; i < 20; ++i)
        a.Add(i);
    int* storage = a.Elements();
    // Twenty additions took the capacity to 32; neither Shrink nor FastClear gives any of it back.
    a.Shrink(5);
    EXPECT_EQ(a.Size(), 5);
    EXPECT_EQ(a.capacity, 32);
    a.FastClear();
    EXPECT_EQ(a.Size(), 0);
    EXPECT_EQ(a.capacity, 32);
    EXPECT_EQ(a.Elements(), storage);
}

TEST(DynamicArray, InsertRemoveAndSwap)
{
    DynamicArray<int> a;
    for (int i = 0; i < 5; ++i)
        a.Add(i);
    a.Insert(9, 0);
    EXPECT_EQ(Contents(a), "9,0,1,2,3,4");
    a.Insert(8, 3);
    EXPECT_EQ(Contents(a), "9,0,1,8,2,3,4");
    a.Insert(7, a.Size());  // at the count: appends
    EXPECT_EQ(Contents(a), "9,0,1,8,2,3,4,7");
    a.Remove(0);
    EXPECT_EQ(Contents(a), "0,1,8,2,3,4,7");
    a.Remove(6);
    EXPECT_EQ(Contents(a), "0,1,8,2,3,4");
    // Fills the gap with the last element, the 4, instead of shifting, so order is lost.
    a.FastRemove(1);
    EXPECT_EQ(Contents(a), "0,4,8,2,3");
    a.FastRemove(a.Size());  // outside: nothing
    a.FastRemove(-1);
    EXPECT_EQ(Contents(a), "0,4,8,2,3");
    a.FastRemove(4);  // the last one
    EXPECT_EQ(Contents(a), "0,4,8,2");
    a.Swap(0, 3);
    EXPECT_EQ(Contents(a), "2,4,8,0");
    a.RemoveLast();
    EXPECT_EQ(Contents(a), "2,4,8");
    DynamicArray<int> empty;
    // Removing from an empty array does nothing; the count must not become −1.
    empty.RemoveLast();
    EXPECT_EQ(empty.Size(), 0);
}

TEST(DynamicArray, FindAndAddUnique)
{
    DynamicArray<int> a;
    EXPECT_EQ(a.Find(3), -1);
    a.Add(3);
    a.Add(5);
    a.Add(3);
    EXPECT_EQ(a.Find(3), 0);
    EXPECT_EQ(a.Find(5), 1);
    // Returns the index of the equal element, or of the new one when none was found.
    EXPECT_EQ(a.AddUnique(5), 1);
    EXPECT_EQ(a.Size(), 3);
    EXPECT_EQ(a.AddUnique(6), 3);
    EXPECT_EQ(a.Size(), 4);
}

TEST(DynamicArray, CopyAndAssign)
{
    DynamicArray<int> a(20);
    for (int i = 0; i < 20; ++i)
        a[i] = i * 3;
    a.Grow(1);
    a[20] = 60;  // capacity 40 now

    DynamicArray<int> b(a);
    // The copy constructor takes over the capacity of 40, while assignment below allocates just
    // the 21 elements.
    EXPECT_EQ(b.capacity, 40);
    EXPECT_EQ(Contents(b), Contents(a));
    EXPECT_NE(b.Elements(), a.Elements());

    DynamicArray<int> c;
    c = a;
    EXPECT_EQ(c.Size(), 21);
    EXPECT_EQ(c.capacity, 21);
    EXPECT_EQ(Contents(c), Contents(a));

    const DynamicArray<int>& self = c;
    c = self;  // self-assignment keeps everything
    EXPECT_EQ(c.Size(), 21);
    EXPECT_EQ(Contents(c), Contents(a));

    DynamicArray<int> empty;
    c = empty;
    EXPECT_EQ(c.Size(), 0);
    EXPECT_EQ(c.Elements(), nullptr);
    DynamicArray<int> d(empty);
    EXPECT_EQ(d.Elements(), nullptr);
}

TEST(DynamicArray, AppendIncludingItself)
{
    DynamicArray<int> a, b;
    a.Add(1);
    a.Add(2);
    b.Append(a);
    b.Append(DynamicArray<int>());
    EXPECT_EQ(Contents(b), "1,2");
    for (int i = 3; i <= 16; ++i)
        b.Add(i);
    b.Append(b);  // forces a reallocation while copying from itself
    EXPECT_EQ(b.Size(), 32);
    for (int i = 0; i < 16; ++i)
    {
        EXPECT_EQ(b[i], i + 1);
        EXPECT_EQ(b[i + 16], i + 1);
    }
}

TEST(DynamicArray, AddAndInsertOfOwnElement)
{
    DynamicArray<int> a;
    for (int i = 0; i < 16; ++i)
        a.Add(i * 10);
    a.Add(a[3]);  // the array is full: the element must be copied before it moves
    EXPECT_EQ(a[16], 30);
    a.Insert(a[0], 1);
    EXPECT_EQ(Contents(a).substr(0, 8), "0,0,10,2");
    // a[2] is 10, but once the elements shift up, that slot holds the old a[1], 0. The value has
    // to be taken before the shift.
    a.Insert(a[2], 0);
    EXPECT_EQ(a[0], 10);
    EXPECT_EQ(a[3], 10);
}

TEST_F(TrackedArray, ElementsAreConstructedAndDestroyedOnce)
{
    {
        DynamicArray<Tracked> a(3);
        EXPECT_EQ(Tracked::live, 3);
        EXPECT_EQ(a[0].value, -1);
        // The temporary dies at the end of the statement, so just the copy in the array adds to
        // the count.
        a.Add(Tracked(7));
        EXPECT_EQ(Tracked::live, 4);
        Tracked* t = a.Create();
        EXPECT_EQ(t, &a[4]);
        EXPECT_EQ(t->value, -1);
        a.Insert(Tracked(1), 0);
        a.Remove(2);
        a.FastRemove(0);
        a.RemoveLast();
        // 3 constructed, 3 added, 3 removed: 3 remain.
        EXPECT_EQ(Tracked::live, a.Size());
        DynamicArray<Tracked> b(a);
        b.Append(a);
        b = a;
        b.Append(b);
        // b goes from 3 to 6, back to 3 by assignment and to 6 again, so 9 are live.
        EXPECT_EQ(Tracked::live, a.Size() + b.Size());
        b.Shrink(1);
        EXPECT_EQ(Tracked::live, a.Size() + 1);
        b.FastClear();
        b.Add(Tracked(2));
        b.Resize(5);
        EXPECT_EQ(Tracked::live, a.Size() + 5);
        b.Clear(8);
        EXPECT_EQ(Tracked::live, a.Size());
        for (int i = 0; i < 40; ++i)
            b.Add(Tracked(i));
        b.Swap(0, 39);
        EXPECT_EQ(b[0].value, 39);
        EXPECT_EQ(b[39].value, 0);
        // Cast to an rvalue reference, which picks the move constructor; b is left empty and its
        // 40 elements belong to moved.
        DynamicArray<Tracked> moved(static_cast<DynamicArray<Tracked>&&>(b));
        EXPECT_EQ(b.Size(), 0);
        EXPECT_EQ(moved.Size(), 40);
    }
}

TEST_F(TrackedArray, AddUniqueUsesElementEquality)
{
    DynamicArray<Tracked> a;
    a.Add(Tracked(4));
    a.Add(Tracked(5));
    EXPECT_EQ(a.AddUnique(Tracked(5)), 1);
    EXPECT_EQ(a.AddUnique(Tracked(6)), 2);
    EXPECT_EQ(a.Find(Tracked(9)), -1);
}

TEST(DynamicArray, ImpossibleSizesThrow)
{
    DynamicArray<int64_t> a;
    // Doubling from 16 reaches 2^30, still short of the request, and 2^31 no longer fits an
    // int32_t. The failed call must leave the array unchanged and usable.
    EXPECT_THROW(a.Grow(0x7fffffff), std::bad_alloc);
    EXPECT_EQ(a.Size(), 0);
    EXPECT_EQ(a.capacity, 0);
    a.Add(1);
    EXPECT_EQ(a[0], 1);
}
