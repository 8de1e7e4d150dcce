#pragma once
// Buff names registered in the root buff registry for tests that need ids without loading mods:
// "b1" to "bN" get ids 1 to N, and "health_cold" (id N + 1) is bound as the well-known one.
#include <gtest/gtest.h>

#include <string>

#include "buffs/buffregistry.h"
#include "content/modkind.h"
#include "content/nameidmapper.h"

namespace KvTest {

class BuffNamesFixture : public testing::Test {
protected:
    static constexpr int NAMED = 40;
    void SetUp() override
    {
        RootRegistry(ModKind::BUFF).Clear();
        for (int i = 1; i <= NAMED; ++i) RootRegistry(ModKind::BUFF).Register("b" + std::to_string(i));
        healthCold = RootRegistry(ModKind::BUFF).Register("health_cold");
        g_buffs = WellKnownBuffs();
        g_buffs.healthCold = healthCold;
    }
    void TearDown() override
    {
        g_buffs = WellKnownBuffs();
        RootRegistry(ModKind::BUFF).Clear();
    }
    int32_t healthCold = 0;
};

} // namespace KvTest
