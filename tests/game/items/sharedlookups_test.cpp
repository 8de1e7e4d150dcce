/*
 * These tests check a growing array, a bit set, a name trie with shared prefixes, and two small
 * arithmetic helpers. The array tests look at its storage pointer, capacity and live elements
 * directly, so the growth and freeing rules are part of what callers may rely on. The trie tests
 * go from hand-written names to random names compared with a sorted list, and end with the memory
 * cost of very long names. Each test builds its own objects; only the live counter is static, and
 * its test brings it back to zero.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <stdexcept>
#include <string>

#include "content/myarraylist.h"
#include "content/nametrie.h"
#include "items/sharedlookups.h"
#include "support/kvallocationcount.h"
#include "support/kvtestutil.h"

namespace {

// Counts live instances, so that leaks and double destruction show.
struct Counted {
    static int live;
    int value = 0;
    Counted() { ++live; }
    explicit Counted(int v) : value(v) { ++live; }
    Counted(const Counted& o) : value(o.value) { ++live; }
    // A move counts as a new instance too, because the moved-from object is still destroyed later
    // and takes one off.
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
    // The fifth element no longer fits in four places, so the capacity doubles to 8.
    for (int i = 1; i < 5; ++i) list.Add(10 + i);
    EXPECT_EQ(list.capacity, 8);
    EXPECT_EQ(list.count, 5);
    // Doubling 8 would give only 16, so the requested 100 is taken instead.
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
    // Four elements must fill the capacity of four exactly, or the next Add would not move the
    // storage.
    ASSERT_EQ(list.count, list.capacity);
    list.Add(list[1]); // the storage moves while the value is being copied
    ASSERT_EQ(list.count, 5);
    EXPECT_EQ(list[4], "b");
}

TEST(MyArrayList, EmptyingFreesOnlyWhenAskedAndElementsAreDestroyed)
{
    {
        MyArrayList<Counted> list;
        // Each temporary dies at the end of its statement, and growing from 4 to 8 must destroy
        // the old copies, so six remain.
        for (int i = 0; i < 6; ++i) list.Add(Counted(i));
        EXPECT_EQ(Counted::live, 6);
        list.Resize(2);
        EXPECT_EQ(Counted::live, 2);
        list.Resize(0);
        EXPECT_EQ(Counted::live, 0);
        EXPECT_EQ(list.capacity, 8);
        EXPECT_NE(list.items, nullptr);
        // The second argument releases the storage as well; without it the capacity of 8 stayed
        // above.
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
    // An unchanged address after the outer list grows shows that the inner list was moved, not
    // copied into new storage.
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
    // With one element, index 1 is past the count although the capacity is already 4.
    list.Add(1);
    EXPECT_EQ(KvTest::ThrownText<std::out_of_range>([&] { list.At(1); }), "invalid vector<T> subscript");
    EXPECT_EQ(KvTest::ThrownText<std::out_of_range>([&] { list.At(-1); }), "invalid vector<T> subscript");
    EXPECT_EQ(KvTest::ThrownText<std::length_error>([&] { list.Resize(-1); }), "vector<T> too long");
}

TEST(BitSet, WordsAndBitOrder)
{
    BitSet bits;
    // Bits round up to 32-bit words, so 33 bits need two. A negative size counts as empty.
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
    // Position 0 is the highest bit of a word. Position 33 is the second highest of word 1, giving
    // 0x40000000.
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
    // With no names, not even the empty prefix matches, yet the root is still counted as one
    // prefix.
    EXPECT_FALSE(trie.HasPrefix(""));
    EXPECT_EQ(trie.PrefixCount(), 1u);
    trie.Insert("abc");
    trie.Insert("abd");
    EXPECT_EQ(trie.PrefixCount(), 5u) << "the root, a, ab, abc and abd";
    trie.Insert("abc");
    EXPECT_EQ(trie.PrefixCount(), 5u);
    EXPECT_EQ(trie.Count("abc"), 2);
    EXPECT_EQ(trie.Count("abd"), 1);
    EXPECT_EQ(trie.Count("ab"), 0);
    EXPECT_EQ(trie.Count("abcd"), 0);
    EXPECT_TRUE(trie.HasPrefix("ab"));
    EXPECT_FALSE(trie.HasPrefix("abx"));
    // A name that ends inside another's bytes, and the empty name.
    trie.Insert("a");
    EXPECT_EQ(trie.Count("a"), 1);
    // The path to "abc" already passed through "a", so ending a name there adds no prefix.
    EXPECT_EQ(trie.PrefixCount(), 5u);
    trie.Insert("");
    EXPECT_EQ(trie.Count(""), 1);
    // A name inserted twice, such as "abc", is listed once.
    EXPECT_EQ(trie.NamesStartingWith(""), (std::vector<std::string>{"", "a", "abc", "abd"}));
    trie.Clear();
    EXPECT_EQ(trie.Count("abc"), 0);
    EXPECT_EQ(trie.PrefixCount(), 1u);
    EXPECT_TRUE(trie.NamesStartingWith("").empty());
}

TEST(NameTrie, CompletesPrefixesInByteOrder)
{
    NameTrie trie;
    // The byte 0xC3 sorts after the ASCII letters only if bytes compare as unsigned; as signed
    // values it would come before "stairs".
    for (const char* name : {"wildlands:oak_door", "stone", "wildlands:oak", "Stone", "wildlands:ash", "st\xC3\xA9", "stairs"})
        trie.Insert(name);
    const struct {
        const char* prefix;
        std::vector<std::string> names;
    } cases[] = {
        {"", {"Stone", "stairs", "stone", "st\xC3\xA9", "wildlands:ash", "wildlands:oak", "wildlands:oak_door"}},
        {"wild", {"wildlands:ash", "wildlands:oak", "wildlands:oak_door"}},
        {"wildlands:oak", {"wildlands:oak", "wildlands:oak_door"}},
        {"wildlands:oak_", {"wildlands:oak_door"}},
        {"st", {"stairs", "stone", "st\xC3\xA9"}},
        {"s", {"stairs", "stone", "st\xC3\xA9"}},
        {"stones", {}},
        {"x", {}},
    };
    for (const auto& c : cases) EXPECT_EQ(trie.NamesStartingWith(c.prefix), c.names) << c.prefix;
}

// Against a sorted list of the same names: every count, every prefix's completions and the number
// of prefixes.
TEST(NameTrie, AgreesWithASortedListOfTheSameNames)
{
    NameTrie trie;
    std::vector<std::string> inserted;
    uint32_t state = 12345;
    // The shift keeps the upper half of the state, since the low bits of such a generator repeat
    // after very few steps.
    auto next = [&state] { return (state = state * 1103515245u + 12345u) >> 16; };
    for (int i = 0; i < 3000; ++i) {
        // Few letters and short names: many shared prefixes, names inside names, repeats.
        std::string name;
        const unsigned length = next() % 9;
        for (unsigned k = 0; k < length; ++k) name += "ab:_"[next() % 4];
        trie.Insert(name);
        inserted.push_back(name);
    }
    std::sort(inserted.begin(), inserted.end());
    std::vector<std::string> names = inserted;
    // The list called inserted keeps its repeats for the counts, while names holds each name once.
    names.erase(std::unique(names.begin(), names.end()), names.end());
    // Running k from 0 to the full length includes the empty prefix and the whole name, which
    // matches the root and the ends counted by the trie.
    std::vector<std::string> prefixes;
    for (const std::string& n : names)
        for (size_t k = 0; k <= n.size(); ++k) prefixes.push_back(n.substr(0, k));
    std::sort(prefixes.begin(), prefixes.end());
    prefixes.erase(std::unique(prefixes.begin(), prefixes.end()), prefixes.end());
    EXPECT_EQ(trie.PrefixCount(), prefixes.size());
    for (const std::string& n : names) {
        const auto range = std::equal_range(inserted.begin(), inserted.end(), n);
        EXPECT_EQ(trie.Count(n), range.second - range.first) << n;
    }
    for (const std::string& prefix : prefixes) {
        std::vector<std::string> expected;
        // In sorted order the names sharing a prefix stand together, so the walk starts at the
        // lower bound and stops at the first mismatch.
        for (auto it = std::lower_bound(names.begin(), names.end(), prefix);
             it != names.end() && it->compare(0, prefix.size(), prefix) == 0; ++it)
            expected.push_back(*it);
        ASSERT_EQ(trie.NamesStartingWith(prefix), expected) << prefix;
        // The suffix has nine bytes and names have at most eight, so this name was never inserted.
        EXPECT_EQ(trie.Count(prefix + "b:b:b:b:b"), 0);
    }
}

// A long name costs about its own bytes, not a node and a map per byte.
TEST(NameTrie, ALongNameCostsAboutItsBytes)
{
    const std::string longName(1u << 20, 'q');
    const std::string branch = longName.substr(0, longName.size() / 2) + "r";
    NameTrie trie;
    trie.Insert("q");
    // Read after both strings are built, so the difference covers the two inserts and not the
    // test's own data.
    const unsigned long long before = KvTest::NewBytes();
    trie.Insert(longName);
    trie.Insert(branch);
    // Growing storage included.
    EXPECT_LT(KvTest::NewBytes() - before, 3ull * (longName.size() + branch.size()));
    EXPECT_EQ(trie.Count(longName), 1);
    EXPECT_EQ(trie.Count(branch), 1);
    EXPECT_EQ(trie.Count(longName.substr(1)), 0);
    // The root, one prefix for each byte of the long name, and one more for the branch ending in
    // "r".
    EXPECT_EQ(trie.PrefixCount(), longName.size() + 2);
    EXPECT_EQ(trie.NamesStartingWith(longName.substr(0, 100000)), (std::vector<std::string>{longName, branch}));
}

TEST(SharedLookups, WaveSinAndCellRanges)
{
    // Tick 8 is a quarter of a period of 32, where the sine peaks.
    EXPECT_NEAR(WaveSin(8, 32, 0), 1.0, 1e-12);
    EXPECT_NEAR(WaveSin(-8, 32, 0), -1.0, 1e-12);
    EXPECT_NEAR(WaveSin(16, 32, 0), 0.0, 1e-12);
    EXPECT_NEAR(WaveSin(40, 32, 0), 1.0, 1e-12); // the remainder, not the tick itself
    // A period of zero leaves just the phase, with no division.
    EXPECT_NEAR(WaveSin(5, 0, 0.5), std::sin(0.5), 1e-12);

    // The far edge counts: x runs from -1 to 63, cells -1 and 0, while y runs from 0 to 64 and
    // reaches cell 1.
    const CellRange r = RectToCellRange(-1, 0, 64, 64, 64);
    EXPECT_EQ(r.x0, -1);
    EXPECT_EQ(r.x1, 0);
    EXPECT_EQ(r.y0, 0);
    EXPECT_EQ(r.y1, 1);
    // Negative positions round down: -65 / 64 gives -2, where truncation would give -1.
    const CellRange n = RectToCellRange(-64, -65, 0, 0, 64);
    EXPECT_EQ(n.x0, -1);
    EXPECT_EQ(n.y0, -2);
    EXPECT_THROW(RectToCellRange(0, 0, 1, 1, 0), std::invalid_argument);
}
