/*
 * Checks the copy-on-write array against expected lists of ints, mostly with two element types: a
 * plain record and a class that counts its constructions, copies and destructions. Filled builds
 * an array by single appends, and Values reads it back through At, so looking at the contents does
 * not unshare anything. Capacity, reference count and element addresses then tell which path a
 * change took: in place, into new storage, or by sharing a block. The typed fixture compares the
 * number of live counted objects before and after a test. The last test makes storage allocation
 * fail and expects the array unchanged.
 */
#include "messages/xdr/shared_array.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <initializer_list>
#include <new>
#include <vector>

namespace {

// A plain record, as the link maintenance lists hold.
struct Record {
    uint32_t id;
    int16_t offset;
    uint8_t flags;
};

// A class element with a virtual destructor that keeps the books on its own
// lifetime, so leaks and double destruction show.
class Counted {
  public:
    // Storage is value-initialised, so a block of capacity 4 runs this four times, whatever its
    // size; the counts cover spare slots too.
    Counted() { ++s_constructed; }
    explicit Counted(int value) : m_value(value) { ++s_constructed; }
    Counted(const Counted& other) : m_value(other.m_value) {
        EXPECT_EQ(other.m_state, kAlive);
        ++s_constructed;
        ++s_copies;
    }
    // Both sides must be alive: the array assigns into slots that were constructed with their
    // storage, not into raw memory.
    Counted& operator=(const Counted& other) {
        EXPECT_EQ(m_state, kAlive);
        EXPECT_EQ(other.m_state, kAlive);
        m_value = other.m_value;
        ++s_copies;
        return *this;
    }
    virtual ~Counted() {
        EXPECT_EQ(m_state, kAlive) << "destroyed twice";
        m_state = kDead;
        ++s_destroyed;
    }

    int Value() const { return m_value; }
    static long Live() { return s_constructed - s_destroyed; }

    static inline long s_constructed = 0;
    static inline long s_destroyed = 0;
    static inline long s_copies = 0;  // copy constructions and assignments

  private:
    static constexpr uint32_t kAlive = 0xA11CE;
    static constexpr uint32_t kDead = 0xDEAD;

    int m_value = 0;
    uint32_t m_state = kAlive;
};

// Declared without a general body, so a new element type needs its own specialisation here and a
// ValueOf overload below.
template <typename T>
T Make(int value);
template <>
Record Make<Record>(int value) {
    return Record{static_cast<uint32_t>(value), static_cast<int16_t>(-value), 1};
}
template <>
Counted Make<Counted>(int value) {
    return Counted(value);
}

// Both element types are compared as ints. For a record that is the id alone; offset and flags are
// not looked at.
int ValueOf(const Record& r) { return static_cast<int>(r.id); }
int ValueOf(const Counted& c) { return c.Value(); }

template <typename T>
std::vector<int> Values(const SharedArray<T>& a) {
    std::vector<int> values;
    for (uint32_t i = 0; i < a.Size(); ++i) values.push_back(ValueOf(a.At(i)));
    return values;
}

// Appending one by one gives the capacities the tests rely on: three values end in a block of 4,
// five in a block of 8. EXPECT is used because the ASSERT macros return without a value, which
// does not compile in a function that returns one.
template <typename T>
SharedArray<T> Filled(std::initializer_list<int> values) {
    SharedArray<T> a;
    for (int v : values) EXPECT_TRUE(a.Append(Make<T>(v)));
    return a;
}

using Ints = std::vector<int>;

template <typename T>
class SharedArrayTest : public ::testing::Test {
  protected:
    void SetUp() override {
        // The shared default and scratch elements live for the whole program;
        // make them before taking the baseline.
        SharedArray<T> none;
        (void)none.At(0);
        (void)none.AtMutable(0);
        // The local handle is still alive here, but its block has size and capacity 0 and no
        // storage, so it adds no element to the baseline.
        m_live = Counted::Live();
    }
    // Every element made by a test is gone once its arrays are.
    void TearDown() override { EXPECT_EQ(Counted::Live(), m_live); }

    long m_live = 0;
};

using ElementTypes = ::testing::Types<Record, Counted>;
TYPED_TEST_SUITE(SharedArrayTest, ElementTypes);

TYPED_TEST(SharedArrayTest, SingleInsertionsGrowByStep) {
    SharedArray<TypeParam> a;
    EXPECT_EQ(a.Size(), 0u);
    EXPECT_EQ(a.Capacity(), 0u);
    EXPECT_EQ(a.RefCount(), 0u);
    // The first append finds no block and makes 0 + 4 slots, the next three fill them, and the
    // fifth meets a full block and builds 4 + 4.
    const uint32_t capacities[] = {4, 4, 4, 4, 8};
    for (int i = 0; i < 5; ++i) {
        ASSERT_TRUE(a.Append(Make<TypeParam>(i + 1)));
        EXPECT_EQ(a.Capacity(), capacities[i]) << "after append " << i + 1;
    }
    EXPECT_EQ(Values(a), (Ints{1, 2, 3, 4, 5}));
    EXPECT_EQ(a.RefCount(), 1u);
}

TYPED_TEST(SharedArrayTest, WriteToCopyLeavesOriginal) {
    SharedArray<TypeParam> a = Filled<TypeParam>({1, 2, 3});
    SharedArray<TypeParam> b = a;
    EXPECT_EQ(a.RefCount(), 2u);
    EXPECT_EQ(&a.At(0), &b.At(0));

    // The shared block has a free fourth slot, but using it would touch storage that a still
    // holds. The append therefore builds size plus step, 3 + 4 = 7, and leaves a as the only
    // holder of the old block.
    ASSERT_TRUE(b.Append(Make<TypeParam>(4)));
    EXPECT_EQ(Values(a), (Ints{1, 2, 3}));
    EXPECT_EQ(a.RefCount(), 1u);
    EXPECT_EQ(a.Capacity(), 4u);
    EXPECT_EQ(Values(b), (Ints{1, 2, 3, 4}));
    EXPECT_EQ(b.RefCount(), 1u);
    EXPECT_EQ(b.Capacity(), 3u + 4u);

    // Writing through an element unshares into a block of exactly the size.
    SharedArray<TypeParam> c = a;
    c.AtMutable(1) = Make<TypeParam>(20);
    EXPECT_EQ(Values(a), (Ints{1, 2, 3}));
    EXPECT_EQ(Values(c), (Ints{1, 20, 3}));
    EXPECT_EQ(c.Capacity(), 3u);
    EXPECT_EQ(a.RefCount(), 1u);
    EXPECT_EQ(c.RefCount(), 1u);
}

// Runs the same four positions through the three paths of Insert. Index 3 equals the size and is
// valid as an append; index 4 is refused.
TYPED_TEST(SharedArrayTest, InsertAtEveryPosition) {
    struct Case {
        uint32_t index;
        bool ok;
        Ints expected;
    };
    const Case cases[] = {
        {0, true, {9, 1, 2, 3}},
        {1, true, {1, 9, 2, 3}},
        {3, true, {1, 2, 3, 9}},
        {4, false, {1, 2, 3}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.index);
        // In place (room left), full, and shared.
        SharedArray<TypeParam> room = Filled<TypeParam>({1, 2, 3});
        EXPECT_EQ(room.Insert(c.index, Make<TypeParam>(9)), c.ok);
        EXPECT_EQ(Values(room), c.expected);
        EXPECT_EQ(room.Capacity(), 4u);

        SharedArray<TypeParam> full;
        // Resize on the empty handle makes storage of exactly 3, so the block is full and a good
        // insertion has to grow to 3 + 4 = 7. Filled would leave a spare slot.
        ASSERT_TRUE(full.Resize(3));
        for (uint32_t i = 0; i < 3; ++i) full.AtMutable(i) = Make<TypeParam>(i + 1);
        EXPECT_EQ(full.Insert(c.index, Make<TypeParam>(9)), c.ok);
        EXPECT_EQ(Values(full), c.expected);
        EXPECT_EQ(full.Capacity(), c.ok ? 7u : 3u);

        SharedArray<TypeParam> original = Filled<TypeParam>({1, 2, 3});
        SharedArray<TypeParam> shared = original;
        EXPECT_EQ(shared.Insert(c.index, Make<TypeParam>(9)), c.ok);
        EXPECT_EQ(Values(shared), c.expected);
        EXPECT_EQ(Values(original), (Ints{1, 2, 3}));
        // A refused insertion returns before anything is built, so both handles still share the
        // block; a successful one moves the changed handle away.
        EXPECT_EQ(original.RefCount(), c.ok ? 1u : 2u);
    }

    SharedArray<TypeParam> none;
    // The index is checked before a block is made, so the handle stays null and its count stays 0.
    EXPECT_FALSE(none.Insert(1, Make<TypeParam>(9)));
    EXPECT_EQ(none.RefCount(), 0u);
    EXPECT_TRUE(none.Insert(0, Make<TypeParam>(9)));
    EXPECT_EQ(none.Capacity(), 4u);
}

TYPED_TEST(SharedArrayTest, InsertOwnElement) {
    // The element passed in may sit in the storage being shifted or replaced.
    SharedArray<TypeParam> room = Filled<TypeParam>({1, 2, 3});
    // In place: shifting right turns the storage into 1, 1, 2, 3, and slot 2, which the argument
    // refers to, then holds 2. The expected 3 comes out because Insert copies the element before
    // it shifts.
    ASSERT_TRUE(room.Insert(0, room.At(2)));
    EXPECT_EQ(Values(room), (Ints{3, 1, 2, 3}));
    // The block is now full at 4, so this takes the other path: the element is read from the old
    // storage before Commit frees it.
    ASSERT_TRUE(room.Insert(0, room.At(3)));
    EXPECT_EQ(Values(room), (Ints{3, 3, 1, 2, 3}));
    EXPECT_EQ(room.Capacity(), 8u);
}

TYPED_TEST(SharedArrayTest, Erase) {
    struct Case {
        uint32_t index;
        uint32_t count;
        bool ok;
        Ints expected;
    };
    // The huge count is compared with size - i, here 5 - 4 = 1, so nothing is added that could
    // wrap. An index equal to the size fails, while a count of 0 at a valid index succeeds.
    const Case cases[] = {
        {2, 10, true, {1, 2}}, {5, 1, false, {1, 2, 3, 4, 5}},      {1, 2, true, {1, 4, 5}},
        {0, 5, true, {}},      {4, UINT32_MAX, true, {1, 2, 3, 4}}, {0, 0, true, {1, 2, 3, 4, 5}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.index << "," << c.count);
        SharedArray<TypeParam> own = Filled<TypeParam>({1, 2, 3, 4, 5});
        EXPECT_EQ(own.Erase(c.index, c.count), c.ok);
        EXPECT_EQ(Values(own), c.expected);
        EXPECT_EQ(own.Capacity(), 8u) << "an owned, unshared block never shrinks";

        SharedArray<TypeParam> original = Filled<TypeParam>({1, 2, 3, 4, 5});
        SharedArray<TypeParam> shared = original;
        EXPECT_EQ(shared.Erase(c.index, c.count), c.ok);
        EXPECT_EQ(Values(shared), c.expected);
        EXPECT_EQ(Values(original), (Ints{1, 2, 3, 4, 5}));
        if (c.ok) {
            // Erasing from a shared block builds exactly what remains. The zero-count case thus
            // still separates the handles, with a capacity of 5, and erasing all five leaves a
            // block of capacity 0.
            EXPECT_EQ(shared.Capacity(), c.expected.size());
            EXPECT_EQ(original.RefCount(), 1u);
        } else {
            EXPECT_EQ(original.RefCount(), 2u);
        }
    }
    SharedArray<TypeParam> none;
    EXPECT_FALSE(none.Erase(0, 1));
}

TYPED_TEST(SharedArrayTest, InsertArrayIntoEmptySharesTheBlock) {
    SharedArray<TypeParam> b = Filled<TypeParam>({1, 2, 3});
    // Taken after b is filled, so the later comparison sees just the copies made by InsertArray.
    // The count moves for the class element alone; for the record the address check carries the
    // proof.
    const long copies = Counted::s_copies;
    SharedArray<TypeParam> a;
    ASSERT_TRUE(a.InsertArray(0, b));
    EXPECT_EQ(b.RefCount(), 2u);
    EXPECT_EQ(&a.At(0), &b.At(0));
    EXPECT_EQ(Counted::s_copies, copies);

    // Either side's change separates them.
    ASSERT_TRUE(a.Append(Make<TypeParam>(4)));
    EXPECT_EQ(Values(a), (Ints{1, 2, 3, 4}));
    EXPECT_EQ(Values(b), (Ints{1, 2, 3}));
    EXPECT_EQ(a.RefCount(), 1u);
    EXPECT_EQ(b.RefCount(), 1u);

    SharedArray<TypeParam> c;
    ASSERT_TRUE(c.AppendArray(b));
    // This time the source changes: b moves to a new block and c keeps the one they shared.
    ASSERT_TRUE(b.Append(Make<TypeParam>(5)));
    EXPECT_EQ(Values(c), (Ints{1, 2, 3}));
    EXPECT_EQ(Values(b), (Ints{1, 2, 3, 5}));

    SharedArray<TypeParam> d;
    EXPECT_FALSE(d.InsertArray(1, b));
    EXPECT_EQ(d.RefCount(), 0u);
}

TYPED_TEST(SharedArrayTest, InsertArrayIntoNonEmpty) {
    const SharedArray<TypeParam> other = Filled<TypeParam>({7, 8});

    // Room left: in place.
    SharedArray<TypeParam> room = Filled<TypeParam>({1, 2, 3, 4, 5});
    // 5 + 2 = 7 fits in the capacity of 8, so the tail is moved two slots up within the same
    // storage.
    ASSERT_TRUE(room.InsertArray(1, other));
    EXPECT_EQ(Values(room), (Ints{1, 7, 8, 2, 3, 4, 5}));
    EXPECT_EQ(room.Capacity(), 8u);

    // No room: storage of exactly the new size.
    SharedArray<TypeParam> full = Filled<TypeParam>({1, 2, 3});
    // 3 + 2 = 5 does not fit in 4 and gives exactly 5 slots; the next insertion then needs 7.
    // Joining arrays adds no spare step, unlike single insertions.
    ASSERT_TRUE(full.InsertArray(3, other));
    ASSERT_TRUE(full.InsertArray(0, other));
    EXPECT_EQ(Values(full), (Ints{7, 8, 1, 2, 3, 7, 8}));
    EXPECT_EQ(full.Capacity(), 7u);

    // Shared: a new block of exactly the new size.
    SharedArray<TypeParam> original = Filled<TypeParam>({1, 2});
    SharedArray<TypeParam> shared = original;
    // Four elements would fit the old capacity of 4, but the block is shared, so a new one is
    // built all the same.
    ASSERT_TRUE(shared.AppendArray(other));
    EXPECT_EQ(Values(shared), (Ints{1, 2, 7, 8}));
    EXPECT_EQ(shared.Capacity(), 4u);
    EXPECT_EQ(Values(original), (Ints{1, 2}));
    EXPECT_EQ(original.RefCount(), 1u);

    EXPECT_FALSE(shared.InsertArray(5, other));
    EXPECT_EQ(Values(shared), (Ints{1, 2, 7, 8}));
    EXPECT_EQ(Values(other), (Ints{7, 8}));
    // InsertArray holds a temporary reference to its source; it must be gone after each call, the
    // refused one included.
    EXPECT_EQ(other.RefCount(), 1u);
}

TYPED_TEST(SharedArrayTest, InsertArrayIntoItself) {
    SharedArray<TypeParam> a = Filled<TypeParam>({1, 2, 3});
    ASSERT_TRUE(a.Resize(2));  // room for the copy, so only aliasing could spoil it
    // The temporary reference raises the count to 2 and forces new storage. Done in place, the
    // shift would give 1, 2, 2, 2 at most and the copy would then read slots it had just
    // overwritten, ending in 1, 1, 1, 2.
    ASSERT_TRUE(a.InsertArray(1, a));
    EXPECT_EQ(Values(a), (Ints{1, 1, 2, 2}));
    EXPECT_EQ(a.RefCount(), 1u);
}

TYPED_TEST(SharedArrayTest, Resize) {
    SharedArray<TypeParam> none;
    ASSERT_TRUE(none.Resize(3));
    EXPECT_EQ(Values(none), (Ints{0, 0, 0}));
    EXPECT_EQ(none.Capacity(), 3u);

    // Within capacity only the size changes; slots coming back hold defaults.
    SharedArray<TypeParam> a = Filled<TypeParam>({1, 2, 3, 4, 5});
    // Shrinking in place resets the three slots that leave use, so growing back to 4 below shows
    // zeros and not the old 3 and 4.
    ASSERT_TRUE(a.Resize(2));
    EXPECT_EQ(a.Capacity(), 8u);
    ASSERT_TRUE(a.Resize(4));
    EXPECT_EQ(Values(a), (Ints{1, 2, 0, 0}));
    EXPECT_EQ(a.Capacity(), 8u);
    ASSERT_TRUE(a.Resize(10));
    EXPECT_EQ(Values(a), (Ints{1, 2, 0, 0, 0, 0, 0, 0, 0, 0}));
    EXPECT_EQ(a.Capacity(), 10u);

    // Shared: a new block of exactly n, keeping the growth step.
    SharedArray<TypeParam> original = Filled<TypeParam>({1, 2, 3});
    SharedArray<TypeParam> shared = original;
    ASSERT_TRUE(shared.Resize(2));
    EXPECT_EQ(Values(shared), (Ints{1, 2}));
    EXPECT_EQ(shared.Capacity(), 2u);
    EXPECT_EQ(Values(original), (Ints{1, 2, 3}));
    EXPECT_EQ(original.RefCount(), 1u);
    // The block of 2 is full, so this append adds the step carried over from the shared block: 2 +
    // 4 = 6.
    ASSERT_TRUE(shared.Append(Make<TypeParam>(3)));
    EXPECT_EQ(shared.Capacity(), 6u);

    ASSERT_TRUE(shared.Resize(0));
    EXPECT_EQ(shared.Size(), 0u);
    EXPECT_EQ(ValueOf(shared.At(0)), 0);
    EXPECT_EQ(shared.Capacity(), 6u);
}

TYPED_TEST(SharedArrayTest, OutOfRangeReadsDefaultAndWritesScratch) {
    SharedArray<TypeParam> a = Filled<TypeParam>({1, 2, 3});
    const TypeParam& fallback = a.At(7);
    EXPECT_EQ(ValueOf(fallback), 0);
    EXPECT_EQ(&a.At(3), &fallback);
    // The temporary handle is gone after this line, but the reference stays valid because the
    // fallback element is static, one per element type.
    EXPECT_EQ(&SharedArray<TypeParam>().At(0), &fallback);

    // The value lands in the scratch element and stays there. At must use a different object for
    // its fallback, or the next read past the end would return 99.
    a.AtMutable(7) = Make<TypeParam>(99);
    EXPECT_EQ(ValueOf(a.At(7)), 0);
    EXPECT_EQ(Values(a), (Ints{1, 2, 3}));
    EXPECT_NE(&a.AtMutable(3), &fallback);
}

TYPED_TEST(SharedArrayTest, UnshareAndHandles) {
    SharedArray<TypeParam> none;
    // The null handle gets a real block with a count of 1 but no storage, which is why capacity
    // and size remain 0.
    ASSERT_TRUE(none.Unshare());
    EXPECT_EQ(none.RefCount(), 1u);
    EXPECT_EQ(none.Capacity(), 0u);
    EXPECT_EQ(none.Size(), 0u);

    SharedArray<TypeParam> a = Filled<TypeParam>({1, 2, 3});
    const TypeParam* storage = &a.At(0);
    ASSERT_TRUE(a.Unshare());
    EXPECT_EQ(&a.At(0), storage) << "an unshared block stays where it is";

    SharedArray<TypeParam>& self = a;
    a = self;
    EXPECT_EQ(a.RefCount(), 1u);
    EXPECT_EQ(Values(a), (Ints{1, 2, 3}));

    SharedArray<TypeParam> b = Filled<TypeParam>({4});
    b = a;
    EXPECT_EQ(a.RefCount(), 2u);
    ASSERT_TRUE(b.Unshare());
    EXPECT_EQ(a.RefCount(), 1u);
    // A private copy is sized to the elements in use, 3, not to the capacity of 4 it was copied
    // from.
    EXPECT_EQ(b.Capacity(), 3u);
    EXPECT_EQ(Values(b), (Ints{1, 2, 3}));

    b.Release();
    EXPECT_EQ(b.Size(), 0u);
    EXPECT_EQ(b.RefCount(), 0u);
    // Releasing a null handle does nothing, so a second call is allowed.
    b.Release();
}

TYPED_TEST(SharedArrayTest, BorrowedStorageIsNeverWritten) {
    // Declared before the arrays, so it is destroyed after them and outlives the handles that
    // borrow it.
    const TypeParam outside[3] = {Make<TypeParam>(1), Make<TypeParam>(2), Make<TypeParam>(3)};
    SharedArray<TypeParam> a;
    ASSERT_TRUE(a.Borrow(outside, 3));
    EXPECT_EQ(&a.At(0), &outside[0]);
    EXPECT_EQ(a.Capacity(), 3u);

    // Even unshared, every change moves the elements into storage of its own.
    SharedArray<TypeParam> written = a;
    written.AtMutable(1) = Make<TypeParam>(20);
    EXPECT_EQ(Values(written), (Ints{1, 20, 3}));
    EXPECT_EQ(written.Capacity(), 3u);
    EXPECT_EQ(Values(a), (Ints{1, 2, 3}));

    SharedArray<TypeParam> unshared;
    ASSERT_TRUE(unshared.Borrow(outside, 3));
    // The count is 1 and 2 is within capacity, yet the in-place branch is skipped because the
    // block does not own its storage; resetting the dropped slot there would write to outside.
    ASSERT_TRUE(unshared.Resize(2));
    EXPECT_EQ(unshared.Capacity(), 2u);
    EXPECT_NE(&unshared.At(0), &outside[0]);

    ASSERT_TRUE(unshared.Borrow(outside, 3));
    ASSERT_TRUE(unshared.Erase(0, 1));
    EXPECT_EQ(Values(unshared), (Ints{2, 3}));
    EXPECT_EQ(unshared.Capacity(), 2u);

    ASSERT_TRUE(unshared.Borrow(outside, 2));
    // A full borrowed block of 2 grows like an owned one: 2 + 4 = 6.
    ASSERT_TRUE(unshared.Insert(0, Make<TypeParam>(9)));
    EXPECT_EQ(Values(unshared), (Ints{9, 1, 2}));
    EXPECT_EQ(unshared.Capacity(), 6u);

    ASSERT_TRUE(unshared.Borrow(outside, 3));
    ASSERT_TRUE(unshared.Unshare());
    EXPECT_NE(&unshared.At(0), &outside[0]);

    EXPECT_EQ(ValueOf(outside[0]), 1);
    EXPECT_EQ(ValueOf(outside[1]), 2);
    EXPECT_EQ(ValueOf(outside[2]), 3);

    // Refused before the current block is released, so the earlier contents survive.
    EXPECT_FALSE(unshared.Borrow(nullptr, 2));
    EXPECT_EQ(Values(unshared), (Ints{1, 2, 3}));
}

// An element whose storage allocation can be made to fail.
struct Fragile {
    uint32_t value;

    // The array's nothrow storage allocation picks this class-level operator, while its small
    // block header still comes from the global one. The switch therefore fails element storage
    // alone.
    static void* operator new[](std::size_t size, const std::nothrow_t& tag) noexcept {
        return s_fail ? nullptr : ::operator new[](size, tag);
    }
    static void operator delete[](void* p) noexcept { ::operator delete[](p); }

    static inline bool s_fail = false;
};

TEST(SharedArrayFailureTest, FailedAllocationLeavesArrayUnchanged) {
    SharedArray<Fragile> a;
    // Four elements fill the block exactly, so once the array is unshared a further append still
    // has to allocate.
    for (uint32_t v = 1; v <= 4; ++v) ASSERT_TRUE(a.Append(Fragile{v}));
    SharedArray<Fragile> b = a;

    struct Case {
        const char* name;
        bool (*change)(SharedArray<Fragile>& array);
    };
    // Each change leaves at least one slot to allocate. Emptying the array would not do here,
    // since a capacity of 0 needs no storage and would succeed.
    const Case cases[] = {
        {"append", [](SharedArray<Fragile>& x) { return x.Append(Fragile{9}); }},
        {"insert", [](SharedArray<Fragile>& x) { return x.Insert(0, Fragile{9}); }},
        {"resize", [](SharedArray<Fragile>& x) { return x.Resize(2); }},
        {"erase", [](SharedArray<Fragile>& x) { return x.Erase(0, 1); }},
        {"unshare", [](SharedArray<Fragile>& x) { return x.Unshare(); }},
        {"append array", [](SharedArray<Fragile>& x) { return x.AppendArray(x); }},
    };
    Fragile::s_fail = true;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_FALSE(c.change(b));
        EXPECT_EQ(b.Size(), 4u);
        EXPECT_EQ(b.RefCount(), 2u);
        EXPECT_EQ(&b.At(0), &a.At(0));
    }
    // A write that cannot unshare goes to the scratch element, not to a.
    b.AtMutable(0).value = 77;
    EXPECT_EQ(a.At(0).value, 1u);

    // A full unshared block cannot grow either.
    b.Release();
    ASSERT_EQ(a.RefCount(), 1u);
    EXPECT_FALSE(a.Append(Fragile{5}));
    EXPECT_FALSE(a.Resize(5));
    EXPECT_EQ(a.Size(), 4u);
    EXPECT_EQ(a.Capacity(), 4u);
    EXPECT_EQ(a.At(3).value, 4u);
    Fragile::s_fail = false;

    // With allocation working again the same append succeeds, which shows that the failed attempts
    // left the block usable.
    ASSERT_TRUE(a.Append(Fragile{5}));
    EXPECT_EQ(a.Capacity(), 8u);
    EXPECT_EQ(a.At(4).value, 5u);
}

}  // namespace
