#pragma once
// The loader's fixture with the repository's base mod (its data, languages and textures) copied
// into the test's mods folder, and the well-known names of the base content bound, so test-made
// mods load beside the real base content.
#include <filesystem>

#include "blocks/blockdatatable.h"
#include "game/loader/modfixture.h"
#include "items/itemregistry.h"
#include "support/kvtestpaths.h"

namespace KvTest {

class BaseModFixture : public ModFixture {
protected:
    void SetUp() override
    {
        ModFixture::SetUp();
        std::filesystem::create_directories(Abs("mods"));
        std::filesystem::copy(std::filesystem::path(KV_SOURCE_ROOT) / "mods/Grovanthel", Abs("mods/Grovanthel"),
                              std::filesystem::copy_options::recursive);
        wellKnown = GameWellKnownSteps();
    }

    // Loads and expects success; the registries afterwards.
    void LoadOk()
    {
        Load();
        ASSERT_TRUE(succeeded) << progress.FailureText();
        ASSERT_NE(g_blockDataTable, nullptr);
        ASSERT_NE(g_itemRegistry, nullptr);
    }
    // Loads and expects failure; the failure's text.
    // The refusal of a load that fails (the base mod) or leaves a mod out (any other).
    std::string LoadFails()
    {
        Load();
        const std::string refusal = RefusalText();
        EXPECT_FALSE(refusal.empty()) << "the load neither failed nor left a mod out";
        return refusal;
    }

    static int BlockId(const std::string& name) { return RootRegistry(ModKind::BLOCK).FindID(name); }
    static int ItemId(const std::string& name) { return RootRegistry(ModKind::ITEM).FindID(name); }
    static const BlockData& Block(const std::string& name) { return g_blockDataTable->Get(BlockId(name)); }
};

} // namespace KvTest
