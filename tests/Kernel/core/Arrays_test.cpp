// The pointer array and the paged array: order, limits, removal and slot stability.
#include <gtest/gtest.h>

#include <utility>
#include <vector>

#include "Kernel/core/RV_PagedArray.h"
#include "Kernel/core/RV_PtrArray.h"

namespace {

// Copies the entries in iteration order, so one comparison checks values, order and count
// together.
std::vector<int> Contents(const CRV_PtrArray<int>& a) {
    return {a.begin(), a.end()};
}

} // namespace

TEST(PtrArray, GrowsPastItsFirstBlocksKeepingOrder) {
    CRV_PtrArray<int> a(10, 1);
    // The figures fit blocks of 16 less one entry: 10 * 16 - 1 = 159, and a step of 1 adds 16 to
    // make 175.
    EXPECT_EQ(a.GetCapacity(), 159);
    std::vector<int> expected;
    for (int i = 0; i < 400; ++i) {
        ASSERT_TRUE(a.Add(i * 7));
        expected.push_back(i * 7);
        if (i == 159) {
            EXPECT_EQ(a.GetCapacity(), 175); // the 160th addition grows by one step
        }
        ASSERT_GE(a.GetCapacity(), a.GetCount()); // a free slot for the next entry
    }
    EXPECT_EQ(Contents(a), expected);
}

TEST(PtrArray, HoldsAtMost65534EntriesWhateverItsStep) {
    // (10, 5) and (5, 4) step past 65535 on their last growth; the capacity must clamp there.
    struct Case {
        uint16_t initial, step;
    };
    // (10, 1) lands exactly on the limit: 159 + 4086 * 16 = 65535. (10, 5) reaches 65519 after 817
    // steps of 80, and one more would give 65599, which no longer fits 16 bits. (128, 16) also
    // lands exactly, with 2047 + 248 * 256.
    for (Case c : {Case{10, 1}, Case{10, 5}, Case{5, 4}, Case{128, 16}}) {
        SCOPED_TRACE(testing::Message() << c.initial << "," << c.step);
        CRV_PtrArray<uint32_t> a(c.initial, c.step);
        for (uint32_t i = 0; i < 65534; ++i)
            ASSERT_TRUE(a.Add(i));
        EXPECT_EQ(a.GetCount(), 65534);
        EXPECT_EQ(a.GetCapacity(), 65535);
        // Even at the limit one slot stays free, so this addition is refused; the count and the
        // first and last entries must come through unchanged.
        EXPECT_FALSE(a.Add(0xABCDu));
        EXPECT_EQ(a.GetCount(), 65534);
        EXPECT_EQ(a.GetAt(65533), 65533u);
        EXPECT_EQ(a.GetAt(0), 0u);
    }
}

TEST(PtrArray, RemoveAtKeepsOrder) {
    struct Case {
        std::vector<int> before;
        int index;
        std::vector<int> after;
    };
    // An index equal to the count, a negative one and any index into an empty array must change
    // nothing.
    const Case cases[] = {
        {{1, 2, 3}, 0, {2, 3}},    {{1, 2, 3}, 1, {1, 3}},     {{1, 2, 3}, 2, {1, 2}},
        {{1, 2, 3}, 3, {1, 2, 3}}, {{1, 2, 3}, -1, {1, 2, 3}}, {{}, 0, {}},
    };
    for (const Case& c : cases) {
        CRV_PtrArray<int> a;
        for (int v : c.before)
            a.Add(v);
        a.RemoveAt(c.index);
        EXPECT_EQ(Contents(a), c.after) << "index " << c.index;
    }
}

TEST(PtrArray, RemoveValueSwapsInTheLastEntry) {
    struct Case {
        std::vector<int> before;
        int value;
        int result;
        std::vector<int> after;
    };
    // The result is the index where the value was found, or the count when it is absent: 9 among
    // four entries gives 4. With 1, 2, 3, 2 the last 2 moves into the hole at index 1, so only the
    // result 1 shows which one went.
    const Case cases[] = {
        {{1, 2, 3, 4}, 2, 1, {1, 4, 3}},
        {{1, 2, 3, 4}, 4, 3, {1, 2, 3}},
        {{1, 2, 3, 4}, 1, 0, {4, 2, 3}},
        {{1, 2, 3, 2}, 2, 1, {1, 2, 3}}, // the first equal entry goes
        {{1, 2, 3, 4}, 9, 4, {1, 2, 3, 4}},
        {{}, 9, 0, {}},
    };
    for (const Case& c : cases) {
        CRV_PtrArray<int> a;
        for (int v : c.before)
            a.Add(v);
        EXPECT_EQ(a.RemoveValue(c.value), c.result) << "value " << c.value;
        EXPECT_EQ(Contents(a), c.after) << "value " << c.value;
    }
}

TEST(PagedArray, SlotsStayPutAcrossAddsUpToTheLimit) {
    CRV_PagedArray<uint32_t> a;
    std::vector<const uint32_t*> slots;
    int accepted = 0;
    // Runs past the limit on purpose. Additions are refused only after all the accepted ones, so i
    // is also the index of the entry just added.
    for (uint32_t i = 0; i < 70000; ++i) {
        if (a.Add(i + 1)) {
            ++accepted;
            slots.push_back(&a.GetAt(static_cast<int>(i)));
        }
    }
    EXPECT_EQ(accepted, 65534);
    ASSERT_EQ(a.GetCount(), 65534);
    // The addresses were noted while the array grew; a growth that moved older entries would show
    // here.
    for (int i = 0; i < 65534; ++i) {
        ASSERT_EQ(&a.GetAt(i), slots[i]) << i;
        ASSERT_EQ(*slots[i], static_cast<uint32_t>(i + 1)) << i;
    }
}

TEST(PagedArray, OutOfRangeSlotReadsZeroEvenAfterAWriteThroughIt) {
    CRV_PagedArray<int*> a;
    int x = 0, y = 0;
    a.Add(&x);
    // With one entry stored, 1 is the first index out of range; the others lie further out on both
    // sides.
    for (int index : {1, -1, 2, 65535, -100000}) {
        int*& slot = a.GetAt(index);
        EXPECT_EQ(slot, nullptr) << index;
        // The out-of-range reference can be written to, but the value must not reach later reads,
        // const or not.
        slot = &y; // a careless caller
        EXPECT_EQ(a.GetAt(index), nullptr) << index;
        EXPECT_EQ(std::as_const(a).GetAt(index), nullptr) << index;
    }
    EXPECT_EQ(a.GetAt(0), &x);
    EXPECT_EQ(a.Pop(), 0);
    EXPECT_EQ(a.GetAt(0), nullptr); // popped: out of range again
    // Popping an empty array gives 0 and leaves the count at 0 instead of going below it.
    EXPECT_EQ(a.Pop(), 0);
    EXPECT_EQ(a.GetCount(), 0);
}

TEST(PagedArray, EntriesCrossPageBoundaries) {
    CRV_PagedArray<uint32_t> a;
    for (uint32_t i = 0; i < 600; ++i)
        a.Add(i);
    // The indexes lie on both sides of 256 and 512, where a wrong split into page and offset would
    // show.
    for (int i : {253, 254, 255, 256, 257, 511, 512, 599})
        EXPECT_EQ(a.GetAt(i), static_cast<uint32_t>(i));
    // Entries 255 and 256 live in different pages.
    EXPECT_NE(&a.GetAt(255) + 1, &a.GetAt(256));
}
