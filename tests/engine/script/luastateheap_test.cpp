// A state's own heap: blocks keep their contents as they move between size classes and the C
// heap, live blocks never overlap, freed blocks serve their class again, and a state running on it
// computes what it computes on LuaJIT's own allocator.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include <lua.hpp>

#include "script/luastateheap.h"

using Kelvane::LuaStateHeap;

namespace {

void* HeapAlloc(LuaStateHeap& heap, void* block, size_t oldSize, size_t size)
{
    return LuaStateHeap::Alloc(&heap, block, oldSize, size);
}

void FillPattern(void* block, size_t size, unsigned char seed)
{
    auto* bytes = static_cast<unsigned char*>(block);
    for (size_t i = 0; i < size; ++i) bytes[i] = static_cast<unsigned char>(seed + i * 7);
}

bool HoldsPattern(const void* block, size_t size, unsigned char seed)
{
    const auto* bytes = static_cast<const unsigned char*>(block);
    for (size_t i = 0; i < size; ++i)
        if (bytes[i] != static_cast<unsigned char>(seed + i * 7)) return false;
    return true;
}

TEST(LuaStateHeapTest, ResizingKeepsTheContentsAcrossClassesAndTheCHeap)
{
    const size_t small = LuaStateHeap::kMaxSmall;
    struct Case {
        size_t from, to;
    } const cases[] = {
        {1, 16},           {16, 17},          {17, 32},         {40, 24},        {small - 1, small},
        {small, small + 1}, {small + 1, small}, {small + 1, 4096}, {4096, 300},    {5000, 8},
        {8, 100000},       {100000, 200},
    };
    LuaStateHeap heap;
    for (const Case& c : cases) {
        void* block = HeapAlloc(heap, nullptr, 0, c.from);
        ASSERT_NE(block, nullptr);
        EXPECT_EQ(reinterpret_cast<uintptr_t>(block) % LuaStateHeap::kGrain, 0u) << c.from;
        FillPattern(block, c.from, static_cast<unsigned char>(c.from));
        void* moved = HeapAlloc(heap, block, c.from, c.to);
        ASSERT_NE(moved, nullptr) << c.from << " -> " << c.to;
        EXPECT_EQ(reinterpret_cast<uintptr_t>(moved) % LuaStateHeap::kGrain, 0u) << c.to;
        EXPECT_TRUE(HoldsPattern(moved, c.from < c.to ? c.from : c.to, static_cast<unsigned char>(c.from)))
            << c.from << " -> " << c.to;
        // The whole new size is usable.
        FillPattern(moved, c.to, 3);
        EXPECT_EQ(HeapAlloc(heap, moved, c.to, 0), nullptr);
    }
}

TEST(LuaStateHeapTest, LiveBlocksNeverOverlapAndFreedOnesServeTheirClassAgain)
{
    LuaStateHeap heap;
    struct Live {
        void* block;
        size_t size;
        unsigned char seed;
    };
    std::vector<Live> live;
    // Enough blocks of mixed sizes to fill several slabs, half of them freed and allocated again.
    for (int round = 0; round < 2; ++round) {
        for (size_t i = 0; i < 6000; ++i) {
            const size_t size = 1 + (i * 37) % 400;
            void* block = HeapAlloc(heap, nullptr, 0, size);
            ASSERT_NE(block, nullptr);
            FillPattern(block, size, static_cast<unsigned char>(i));
            live.push_back({block, size, static_cast<unsigned char>(i)});
        }
        for (size_t i = round; i < live.size(); i += 2) HeapAlloc(heap, live[i].block, live[i].size, 0);
        std::vector<Live> kept;
        for (size_t i = 0; i < live.size(); ++i)
            if ((i - round) % 2 != 0) kept.push_back(live[i]);
        live.swap(kept);
    }
    for (const Live& l : live) EXPECT_TRUE(HoldsPattern(l.block, l.size, l.seed)) << l.size;
    EXPECT_GT(heap.SlabBytes(), 0u);

    // A freed block comes back for a size of its class, not for another class.
    void* freed = HeapAlloc(heap, nullptr, 0, 40);
    HeapAlloc(heap, freed, 40, 0);
    void* other = HeapAlloc(heap, nullptr, 0, 100);
    EXPECT_NE(other, freed);
    EXPECT_EQ(HeapAlloc(heap, nullptr, 0, 33), freed);
    for (const Live& l : live) HeapAlloc(heap, l.block, l.size, 0);
}

// Strings and tables of every size around the classes, growing and shrinking, closures,
// coroutines and full collections; a digest of what was built.
const char* const kHeapWorkload = R"(
local parts, digest = {}, 0
for round = 1, 3 do
  local t = {}
  for i = 1, 700 do
    local s = string.rep(string.char(65 + i % 26), i % 300 + round)
    t[i] = s
    t["k" .. i] = {i, s, function() return #s + i end}
    digest = (digest + #s + t["k" .. i][3]()) % 1000000007
  end
  for i = 1, 700, 3 do t[i] = nil; t["k" .. i] = nil end
  collectgarbage()
  local co = coroutine.wrap(function()
    for i = 1, 200 do coroutine.yield(table.concat({tostring(i), string.rep("x", i)}, ":")) end
  end)
  for _ = 1, 200 do local v = co() digest = (digest + #v) % 1000000007 end
  local grown = {}
  for i = 1, 5000 do grown[i] = i end
  for i = 5000, 1, -1 do grown[i] = nil end
  parts[#parts + 1] = tostring(digest)
  collectgarbage()
end
return table.concat(parts, ",") .. "|" .. tostring(collectgarbage("count") > 0)
)";

std::string RunHeapWorkload(lua_State* L)
{
    luaL_openlibs(L);
    std::string out;
    if (luaL_loadstring(L, kHeapWorkload) != 0 || lua_pcall(L, 0, 1, 0) != 0) out = "error: ";
    const char* text = lua_tostring(L, -1);
    out += text ? text : "?";
    lua_close(L);
    return out;
}

TEST(LuaStateHeapTest, AStateOnItComputesAsOnLuaJITsOwnAllocator)
{
    const std::string expected = RunHeapWorkload(luaL_newstate());
    ASSERT_EQ(expected.find("error"), std::string::npos) << expected;
    LuaStateHeap heap;
    lua_State* L = lua_newstate(&LuaStateHeap::Alloc, &heap);
    // LuaJIT builds that refuse an allocator of our own leave nothing to compare.
    if (L == nullptr) GTEST_SKIP() << "this LuaJIT refuses an allocator of its caller";
    EXPECT_EQ(RunHeapWorkload(L), expected);
    EXPECT_GT(heap.SlabBytes(), 0u);
}

} // namespace
