#include <gtest/gtest.h>

#include <cmath>
#include <stdexcept>
#include <string>

#include "content/myarraylist.h"
#include "content/nametrie.h"
#include "items/sharedlookups.h"
#include "support/kvtestutil.h"

namespace {

// Counts live instances, so that leaks and double destruction show.
struct Counted {
    static int live;
    int value = 0;
    Counted() { ++live; }
    explicit Counted(int v) : value(v) { ++live; }
    Counted(const Counted& o) : value(o.value) { ++live; }
    Counted(Counted&& o) noexcept : value(o.value) { ++live; }
    ~Counted() { --live; }
};
int Counted::live = 0;

} // namespace

TEST(MyArrayList, GrowsToFourThenDoublesAndReserveTakesTheLargerNeed)
{
    MyArrayList<int> list;
    EXPECT_EQ(list.Add(10), 0);
    EXPECT_EQ(list.capacity, 4);
    for (int i = 1; i < 5; ++i) list.Add(10 + i);
    EXPECT_EQ(list.capacity, 8);
    EXPECT_EQ(list.count, 5);
    list.Reserve(100);
    EXPECT_EQ(list.capacity, 100);
    list.Reserve(3); // never shrinks
    EXPECT_EQ(list.capacity, 100);
    for (int i = 0; i < 5; ++i) EXPECT_EQ(list[i], 10 + i);
}

TEST(MyArrayList, AddingAnElementOfAFullListAppendsItsValue)
{
    MyArrayList<std::string> list;
    for (const char* s : {"a", "b", "c", "d"}) list.Add(s);
    ASSERT_EQ(list.count, list.capacity);
    list.Add(list[1]); // the storage moves while the value is being copied
    ASSERT_EQ(list.count, 5);
    EXPECT_EQ(list[4], "b");
}

TEST(MyArrayList, EmptyingFreesOnlyWhenAskedAndElementsAreDestroyed)
{
    {
        MyArrayList<Counted> list;
        for (int i = 0; i < 6; ++i) list.Add(Counted(i));
        EXPECT_EQ(Counted::live, 6);
        list.Resize(2);
        EXPECT_EQ(Counted::live, 2);
        list.Resize(0);
        EXPECT_EQ(Counted::live, 0);
        EXPECT_EQ(list.capacity, 8);
        EXPECT_NE(list.items, nullptr);
        list.Resize(0, true);
        EXPECT_EQ(list.capacity, 0);
        EXPECT_EQ(list.items, nullptr);
        list.Resize(3);
        EXPECT_EQ(Counted::live, 3);
    }
    EXPECT_EQ(Counted::live, 0);
}

TEST(MyArrayList, ListsOfListsFreeInnerListsAndMoveThemWhenGrowing)
{
    MyArrayList<MyArrayList<int>> outer;
    outer.Resize(2);
    outer[1].Add(7);
    const int* inner = outer[1].items;
    outer.Resize(20); // grows the outer storage: the inner list moves, its elements stay put
    EXPECT_EQ(outer[1].items, inner);
    EXPECT_EQ(outer[1][0], 7);
    EXPECT_EQ(outer[19].items, nullptr);
    outer.Resize(1);
    EXPECT_EQ(outer.count, 1);
}

TEST(MyArrayList, CheckedAccessAndNegativeSizesAreRefused)
{
    MyArrayList<int> list;
    list.Add(1);
    EXPECT_EQ(KvTest::ThrownText<std::out_of_range>([&] { list.At(1); }), "invalid vector<T> subscript");
    EXPECT_EQ(KvTest::ThrownText<std::out_of_range>([&] { list.At(-1); }), "invalid vector<T> subscript");
    EXPECT_EQ(KvTest::ThrownText<std::length_error>([&] { list.Resize(-1); }), "vector<T> too long");
}

TEST(BitSet, WordsAndBitOrder)
{
    BitSet bits;
    const struct {
        int bits, words;
    } sizes[] = {{33, 2}, {32, 1}, {1, 1}, {0, 0}, {-5, 0}};
    for (const auto& c : sizes) {
        bits.Resize(c.bits);
        EXPECT_EQ(bits.WordCount(), c.words) << c.bits;
    }
    bits.Resize(40);
    bits.Set(0);
    bits.Set(33);
    EXPECT_EQ(bits.words[0], 0x80000000u);
    EXPECT_EQ(bits.words[1], 0x40000000u);
    EXPECT_TRUE(bits.Test(33));
    bits.Reset(33);
    EXPECT_FALSE(bits.Test(33));
    bits.Resize(40); // resizing clears, also at the same size
    EXPECT_FALSE(bits.Test(0));
    EXPECT_EQ(KvTest::ThrownText<std::out_of_range>([&] { bits.Set(64); }), "invalid bitset<N> position");
}

TEST(NameTrie, SharesPrefixesAndCountsRepeatedNames)
{
    NameTrie trie;
    trie.Insert("abc");
    trie.Insert("abd");
    EXPECT_EQ(trie.Nodes().size(), 5u);
    trie.Insert("abc");
    EXPECT_EQ(trie.Nodes().size(), 5u);
    const int end = trie.Find("abc");
    ASSERT_GT(end, 0);
    EXPECT_EQ(trie.Nodes()[static_cast<size_t>(end)].endCount, 2);
    EXPECT_EQ(trie.Nodes()[static_cast<size_t>(trie.Find("ab"))].endCount, 0);
    EXPECT_EQ(trie.Find("abx"), -1);
}

TEST(SharedLookups, WaveSinAndCellRanges)
{
    EXPECT_NEAR(WaveSin(8, 32, 0), 1.0, 1e-12);
    EXPECT_NEAR(WaveSin(-8, 32, 0), -1.0, 1e-12);
    EXPECT_NEAR(WaveSin(16, 32, 0), 0.0, 1e-12);
    EXPECT_NEAR(WaveSin(40, 32, 0), 1.0, 1e-12); // the remainder, not the tick itself
    EXPECT_NEAR(WaveSin(5, 0, 0.5), std::sin(0.5), 1e-12);

    const CellRange r = RectToCellRange(-1, 0, 64, 64, 64);
    EXPECT_EQ(r.x0, -1);
    EXPECT_EQ(r.x1, 0);
    EXPECT_EQ(r.y0, 0);
    EXPECT_EQ(r.y1, 1);
    const CellRange n = RectToCellRange(-64, -65, 0, 0, 64);
    EXPECT_EQ(n.x0, -1);
    EXPECT_EQ(n.y0, -2);
    EXPECT_THROW(RectToCellRange(0, 0, 1, 1, 0), std::invalid_argument);
}
