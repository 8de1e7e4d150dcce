#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "content/nametable.h"

namespace {

std::string NameOf(int i) { return "mod" + std::to_string(i % 7) + ":item_" + std::to_string(i); }

} // namespace

// Enough names to grow the table many times, with room made beforehand or not (at the start, in
// the middle, less than it holds): every one is found with its own id afterwards, the bytes of
// names taken early stay in place, and the last name added is still the one taken back.
TEST(NameTable, ManyNamesAreFoundAfterGrowingAndEarlyNamesStayInPlace)
{
    const int count = 5000;
    const struct {
        int at;      // names added before the room is made; -1: never
        size_t room; // names to make room for
    } plans[] = {{-1, 0}, {0, count}, {1000, count}, {1000, 3000}, {2000, 10}, {0, 0}};
    for (const auto& plan : plans) {
        SCOPED_TRACE(::testing::Message() << plan.at << " " << plan.room);
        NameTable table;
        std::string_view first;
        for (int i = 0; i < count; ++i) {
            if (i == plan.at) table.Reserve(plan.room);
            std::string name = NameOf(i);
            const uint32_t hash = NameTable::Hash(name);
            const auto made = table.TryAdd(std::move(name), hash, i + 1);
            ASSERT_TRUE(made.second) << i;
            if (i == 0) first = made.first->name;
        }
        EXPECT_EQ(table.Size(), static_cast<size_t>(count));
        EXPECT_EQ(first, NameOf(0));
        // Loading the table ahead (its last chunk part-filled) changes no look-up.
        table.PrefetchAll();
        for (int i = 0; i < count; ++i) {
            const std::string name = NameOf(i);
            const NameTable::Entry* entry = table.Find(name, NameTable::Hash(name));
            ASSERT_NE(entry, nullptr) << name;
            EXPECT_EQ(entry->id, i + 1) << name;
        }
        // Absent names, among them a prefix of present ones and a present one with a byte added.
        for (const std::string& absent :
             {std::string(""), std::string("mod0:item_"), NameOf(count), std::string("mod0:item_0 ")})
            EXPECT_EQ(table.Find(absent, NameTable::Hash(absent)), nullptr) << absent;

        // A name already present is not added again.
        const auto repeated = table.TryAdd(NameOf(17), NameTable::Hash(NameOf(17)), -1);
        EXPECT_FALSE(repeated.second);
        EXPECT_EQ(repeated.first->id, 18);

        table.Reserve(2 * count); // rehashed once more: the order of placing is kept
        table.RemoveLast();
        EXPECT_EQ(table.Find(NameOf(count - 1), NameTable::Hash(NameOf(count - 1))), nullptr);
        const NameTable::Entry* before = table.Find(NameOf(count - 2), NameTable::Hash(NameOf(count - 2)));
        ASSERT_NE(before, nullptr);
        EXPECT_EQ(before->id, count - 1);
    }
}

// The hash takes every byte: whole eight-byte words and the tail alike.
TEST(NameTable, EveryByteOfANameChangesItsHash)
{
    for (size_t length = 1; length <= 19; ++length) {
        const std::string name(length, 'a');
        for (size_t at = 0; at < length; ++at) {
            std::string other = name;
            other[at] = 'b';
            EXPECT_NE(NameTable::Hash(other), NameTable::Hash(name)) << length << "/" << at;
        }
        EXPECT_NE(NameTable::Hash(name + '\0'), NameTable::Hash(name)) << length;
    }
}

// A name looked up where it lies (inside a longer text, as in a data file) hashes as the same name
// on its own: nothing before or after it is read, at any length and alignment of its tail.
TEST(NameTable, ANameInsideALongerTextHashesAsItself)
{
    const std::string text = "\x01\xff:mod_7:item_1234567890_abcdefghij\xfe\x02";
    for (size_t length = 0; length <= 20; ++length)
        for (size_t at = 0; at + length <= text.size(); ++at) {
            const std::string alone = text.substr(at, length);
            EXPECT_EQ(NameTable::Hash(std::string_view(text).substr(at, length)), NameTable::Hash(alone))
                << length << "/" << at;
        }
}

// Names whose hashes are equal (forced here) share a probe path: each is still told apart by its
// text, and taking back the last one leaves the others on the path reachable.
TEST(NameTable, EqualHashesAndTakingBackTheLastEntry)
{
    NameTable table;
    const uint32_t hash = 12345;
    for (int i = 0; i < 40; ++i) ASSERT_TRUE(table.TryAdd("same" + std::to_string(i), hash, i).second);
    ASSERT_TRUE(table.TryAdd("other", NameTable::Hash("other"), 99).second);
    table.RemoveLast();
    EXPECT_EQ(table.Find("other", NameTable::Hash("other")), nullptr);
    table.RemoveLast();
    EXPECT_EQ(table.Find("same39", hash), nullptr);
    EXPECT_EQ(table.Size(), 39u);
    for (int i = 0; i < 39; ++i) {
        const NameTable::Entry* entry = table.Find("same" + std::to_string(i), hash);
        ASSERT_NE(entry, nullptr) << i;
        EXPECT_EQ(entry->id, i);
    }
    // The freed place is used again.
    EXPECT_TRUE(table.TryAdd("same39", hash, 7).second);
    EXPECT_EQ(table.Find("same39", hash)->id, 7);

    table.Clear();
    table.PrefetchAll();
    EXPECT_EQ(table.Size(), 0u);
    EXPECT_EQ(table.Find("same0", hash), nullptr);
    EXPECT_TRUE(table.TryAdd("same0", hash, 1).second);
}

// A table grown with names on one probe path (equal hashes, forced here), some of them wrapping
// past the end of the slots: after each growth, taking back the last entries one by one leaves
// every earlier one reachable with its own id.
// Names of one hash (forced) that differ in a single byte, at every place of names around a
// word's length, or only in their length, are told apart; each finds its own entry.
TEST(NameTable, NamesOfOneHashDifferingInOneByteAreToldApart)
{
    for (const size_t length : {size_t{1}, size_t{7}, size_t{8}, size_t{9}, size_t{15}, size_t{16}, size_t{17}, size_t{40}}) {
        SCOPED_TRACE(length);
        NameTable table;
        const std::string base(length, 'a');
        std::vector<std::string> names = {base, base + "a", base.substr(0, length - 1)};
        for (size_t at = 0; at < length; ++at) {
            std::string changed = base;
            changed[at] = 'b';
            names.push_back(changed);
        }
        for (size_t i = 0; i < names.size(); ++i)
            ASSERT_TRUE(table.TryAdd(names[i], 77, static_cast<int32_t>(i)).second) << names[i];
        for (size_t i = 0; i < names.size(); ++i) {
            const NameTable::Entry* entry = table.Find(names[i], 77);
            ASSERT_NE(entry, nullptr) << names[i];
            EXPECT_EQ(entry->id, static_cast<int32_t>(i)) << names[i];
            EXPECT_FALSE(table.TryAdd(names[i], 77, 999).second) << names[i];
        }
        std::string absent = base;
        absent[length - 1] = 'c';
        EXPECT_EQ(table.Find(absent, 77), nullptr);
    }
}

TEST(NameTable, TakingBackAfterGrowingKeepsEveryOtherNameOnItsPath)
{
    // Hashes whose home slot is at the end of a 16-slot table, so that their path wraps.
    uint32_t wrapping = 0;
    while (((wrapping * 2654435769u) >> 28) != 15u) ++wrapping;
    const struct {
        uint32_t hash;
        int names;
        size_t room; // made after adding them: one or more growths
    } cases[] = {{wrapping, 7, 64}, {wrapping, 7, 4096}, {777, 30, 100}, {777, 200, 1000}};
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.hash << " " << c.names << " " << c.room);
        NameTable table;
        for (int i = 0; i < c.names; ++i) ASSERT_TRUE(table.TryAdd("n" + std::to_string(i), c.hash, i).second);
        // Names of other hashes between them, so that the growth meets several paths.
        for (int i = 0; i < c.names; ++i) {
            const std::string other = "o" + std::to_string(i);
            ASSERT_TRUE(table.TryAdd(std::string(other), NameTable::Hash(other), 1000 + i).second);
        }
        table.Reserve(c.room);
        for (int left = c.names; left > 0; --left) {
            table.RemoveLast();
            for (int i = 0; i < left - 1; ++i) {
                const std::string other = "o" + std::to_string(i);
                const NameTable::Entry* entry = table.Find(other, NameTable::Hash(other));
                ASSERT_NE(entry, nullptr) << other << " with " << left << " left";
                EXPECT_EQ(entry->id, 1000 + i);
            }
            EXPECT_EQ(table.Find("o" + std::to_string(left - 1), NameTable::Hash("o" + std::to_string(left - 1))),
                      nullptr);
            for (int i = 0; i < c.names; ++i) {
                const NameTable::Entry* entry = table.Find("n" + std::to_string(i), c.hash);
                ASSERT_NE(entry, nullptr) << i << " with " << left << " left";
                EXPECT_EQ(entry->id, i);
            }
        }
        // Then the equal-hash names, from the last.
        table.Reserve(4 * c.room);
        for (int left = c.names; left > 0; --left) {
            table.RemoveLast();
            EXPECT_EQ(table.Find("n" + std::to_string(left - 1), c.hash), nullptr);
            for (int i = 0; i < left - 1; ++i) {
                const NameTable::Entry* entry = table.Find("n" + std::to_string(i), c.hash);
                ASSERT_NE(entry, nullptr) << i << " with " << left << " left";
                EXPECT_EQ(entry->id, i);
            }
        }
        EXPECT_EQ(table.Size(), 0u);
    }
}

// Kept names never move, whatever the length of those kept after them (one longer than a block
// gets its own); only the last one kept can be taken back, and an empty name needs no bytes.
TEST(NameStore, KeptNamesStayInPlaceAndOnlyTheLastIsTakenBack)
{
    NameStore store;
    std::vector<std::pair<std::string_view, std::string>> kept;
    for (int i = 0; i < 3000; ++i) {
        // Now and then a name longer than any block, and one of two parts.
        const std::string name = i % 500 == 7 ? std::string(70000 + i, 'x') : "item_" + std::to_string(i);
        kept.emplace_back(i % 3 == 0 ? store.Keep("mod:", name) : store.Keep(name), i % 3 == 0 ? "mod:" + name : name);
    }
    for (const auto& k : kept) ASSERT_EQ(k.first, k.second);
    const size_t bytes = store.Bytes();

    // Not the last one: nothing is taken back.
    store.DropLast(kept[10].first);
    EXPECT_EQ(store.Bytes(), bytes);
    store.DropLast(kept.back().first);
    EXPECT_EQ(store.Bytes(), bytes - kept.back().second.size());
    // Its place is used again, and every earlier name is untouched.
    const std::string_view again = store.Keep("name_9999");
    EXPECT_EQ(again, "name_9999");
    EXPECT_EQ(again.data(), kept.back().first.data());
    for (size_t i = 0; i + 1 < kept.size(); ++i) ASSERT_EQ(kept[i].first, kept[i].second) << i;

    EXPECT_TRUE(store.Keep("", "").empty());
    EXPECT_EQ(store.Bytes(), bytes);
}

// A table may view names whose bytes another table keeps (a mod's registry views the root's
// "<mod>:<name>"): they stay valid while the viewing table lives, after the owner is cleared or
// gone; taking back the viewing table's last entry leaves the owner's bytes alone.
TEST(NameTable, ViewedNamesLiveAsLongAsTheViewingTable)
{
    NameTable viewer;
    {
        NameTable owner;
        const std::shared_ptr<NameStore>& store = owner.Store();
        for (int i = 0; i < 200; ++i) {
            const std::string_view full = store->Keep("Extra:", "item_" + std::to_string(i));
            ASSERT_TRUE(owner.TryAddKept(full, NameTable::Hash(full), i + 1, store).second);
            const std::string_view bare = full.substr(6);
            ASSERT_TRUE(viewer.TryAddKept(bare, NameTable::Hash(bare), i + 1, store).second);
        }
        // The viewer's own last entry goes; the owner's bytes under it stay.
        const size_t bytes = store->Bytes();
        viewer.RemoveLast();
        EXPECT_EQ(store->Bytes(), bytes);
        EXPECT_EQ(owner.Find("Extra:item_199", NameTable::Hash("Extra:item_199"))->id, 200);
        owner.Clear();
        // New names of the cleared owner go to a store of its own, not over the viewed bytes.
        for (int i = 0; i < 200; ++i) owner.TryAdd("Other:item_" + std::to_string(i), 1, i);
    }
    EXPECT_EQ(viewer.Size(), 199u);
    for (int i = 0; i < 199; ++i) {
        const std::string name = "item_" + std::to_string(i);
        const NameTable::Entry* entry = viewer.Find(name, NameTable::Hash(name));
        ASSERT_NE(entry, nullptr) << name;
        EXPECT_EQ(entry->name, name);
        EXPECT_EQ(entry->id, i + 1);
    }
    EXPECT_EQ(viewer.Find("item_199", NameTable::Hash("item_199")), nullptr);
}
