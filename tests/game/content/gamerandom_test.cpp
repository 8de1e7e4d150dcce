/*
 * Compares the game's shared random generator with a local model of it, and world seeds with the
 * string hash they are built on. The generator has one global state, so each test seeds it before
 * drawing and then runs the model from the same seed. Both the draws and the end state are
 * compared, which also catches a call that takes too many or too few steps.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <thread>
#include <vector>

#include "content/gamerandom.h"
#include "world/worlddatautils.h"
#include "utils/kvstringutils.h"

namespace {

// The plain generator, step by step.
uint32_t Step(uint32_t& x)
{
    // Unsigned arithmetic wraps modulo 2^32, which the sequence relies on; the draw is the upper
    // 16 bits, so 0 to 65535.
    x = x * 1194211693u + 12345u;
    return x >> 16;
}

} // namespace

TEST(GameRandom, DrawsFollowTheGeneratorFromItsSeed)
{
    SeedGameRandom(0);
    // From seed 0 the state becomes 12345, which is below 65536, so its upper half gives a draw of
    // 0.
    EXPECT_EQ(GameRandomDraw(), 0u);
    EXPECT_EQ(GameRandomState(), 12345u);

    SeedGameRandom(20240607);
    uint32_t x = 20240607;
    for (int i = 0; i < 1000; ++i) ASSERT_EQ(GameRandomDraw(), Step(x)) << i;

    const struct {
        int32_t n;
        // A negative n counts by its size, so -5 gives 0 to 4, and 0 gives 0 without dividing.
        // With 65536 the draw comes back unchanged.
        uint32_t expected(uint32_t draw) const { return n == 0 ? 0 : draw % static_cast<uint32_t>(n < 0 ? -n : n); }
    } ranges[] = {{1}, {7}, {65536}, {-5}, {0}};
    for (const auto& r : ranges) {
        SeedGameRandom(99);
        uint32_t y = 99;
        for (int i = 0; i < 50; ++i) ASSERT_EQ(NextRandom(r.n), r.expected(Step(y))) << r.n;
        EXPECT_EQ(GameRandomState(), y) << "every call takes one draw, n " << r.n;
    }
}

TEST(GameRandom, ConcurrentDrawsNeitherLoseNorRepeatAStep)
{
    const int threads = 4;
    const int perThread = 200000;
    SeedGameRandom(7);
    std::vector<std::vector<uint32_t>> drawn(threads);
    std::vector<std::thread> workers;
    for (int t = 0; t < threads; ++t)
        workers.emplace_back([&drawn, t] {
            // Each worker touches only its own inner vector, and the outer one already has its
            // full size, so the test itself needs no lock.
            drawn[static_cast<size_t>(t)].reserve(perThread);
            for (int i = 0; i < perThread; ++i) drawn[static_cast<size_t>(t)].push_back(GameRandomDraw());
        });
    for (std::thread& w : workers) w.join();

    // The same number of steps taken one after another gives the same end state and, taken
    // together, the same draws.
    uint32_t x = 7;
    std::vector<uint32_t> sequential;
    for (int i = 0; i < threads * perThread; ++i) sequential.push_back(Step(x));
    EXPECT_EQ(GameRandomState(), x);
    std::vector<uint32_t> all;
    for (const auto& d : drawn) all.insert(all.end(), d.begin(), d.end());
    // Which thread gets which draw varies between runs, so both lists are sorted and compared as
    // collections with repeats.
    std::sort(all.begin(), all.end());
    std::sort(sequential.begin(), sequential.end());
    EXPECT_EQ(all, sequential);
}

TEST(WorldSeed, TheArchiveHashOfTheTextBlindToLetterCase)
{
    EXPECT_EQ(WorldDataUtils::GenerateSeed(""), 0x7FED7FEDu);
    for (const char* text : {"a", "World", "my new world 2", "0123456789_:"})
        EXPECT_EQ(WorldDataUtils::GenerateSeed(text), Kelvane::StringUtils::GetHashCode(text, 1)) << text;
    EXPECT_EQ(WorldDataUtils::GenerateSeed("Grovanthel"), WorldDataUtils::GenerateSeed("gROVANTHEL"));
    // Only the last character differs here, a letter l against the digit 1.
    EXPECT_NE(WorldDataUtils::GenerateSeed("Grovanthel"), WorldDataUtils::GenerateSeed("Grovanthe1"));
    // The text ends at its first zero byte.
    EXPECT_EQ(WorldDataUtils::GenerateSeed(Kelvane::IString(std::string("ab\0cd", 5))),
              WorldDataUtils::GenerateSeed("ab"));
    // Bytes above 127 count as negative: they pick other table entries than their unsigned value.
    EXPECT_NE(WorldDataUtils::GenerateSeed("\xE9t\xE9"), Kelvane::StringUtils::GetHashCode("\xE9t\xE9", 1));
}
