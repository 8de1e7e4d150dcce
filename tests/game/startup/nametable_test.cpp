#include <gtest/gtest.h>

#include <string>

#include "startup/nameidmapper.h"
#include "startup/nametable.h"

namespace {

std::string NameOf(int i) { return "mod" + std::to_string(i % 7) + ":item_" + std::to_string(i); }

} // namespace

// Enough names to grow the table many times; every one is found with its own id afterwards, and
// references to names taken early stay valid.
TEST(NameTable, ManyNamesAreFoundAfterGrowingAndEarlyNamesStayInPlace)
{
    NameTable table;
    const std::string* first = nullptr;
    const int count = 5000;
    for (int i = 0; i < count; ++i) {
        std::string name = NameOf(i);
        const uint32_t hash = HashFnv1a(name);
        const auto made = table.TryAdd(std::move(name), hash, i + 1);
        ASSERT_TRUE(made.second) << i;
        if (i == 0) first = &made.first->name;
    }
    EXPECT_EQ(table.Size(), static_cast<size_t>(count));
    EXPECT_EQ(*first, NameOf(0));
    for (int i = 0; i < count; ++i) {
        const std::string name = NameOf(i);
        const NameTable::Entry* entry = table.Find(name, HashFnv1a(name));
        ASSERT_NE(entry, nullptr) << name;
        EXPECT_EQ(entry->id, i + 1) << name;
    }
    // Absent names, among them a prefix of present ones and a present one with a byte added.
    for (const std::string& absent :
         {std::string(""), std::string("mod0:item_"), NameOf(count), std::string("mod0:item_0 ")})
        EXPECT_EQ(table.Find(absent, HashFnv1a(absent)), nullptr) << absent;

    // A name already present is not added again and is not moved from.
    std::string again = NameOf(17);
    const auto repeated = table.TryAdd(std::move(again), HashFnv1a(NameOf(17)), -1);
    EXPECT_FALSE(repeated.second);
    EXPECT_EQ(repeated.first->id, 18);
    EXPECT_EQ(again, NameOf(17));
}

// Names whose hashes are equal (forced here) share a probe path: each is still told apart by its
// text, and taking back the last one leaves the others on the path reachable.
TEST(NameTable, EqualHashesAndTakingBackTheLastEntry)
{
    NameTable table;
    const uint32_t hash = 12345;
    for (int i = 0; i < 40; ++i) ASSERT_TRUE(table.TryAdd("same" + std::to_string(i), hash, i).second);
    ASSERT_TRUE(table.TryAdd("other", HashFnv1a("other"), 99).second);
    table.RemoveLast();
    EXPECT_EQ(table.Find("other", HashFnv1a("other")), nullptr);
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
    EXPECT_EQ(table.Size(), 0u);
    EXPECT_EQ(table.Find("same0", hash), nullptr);
    EXPECT_TRUE(table.TryAdd("same0", hash, 1).second);
}
