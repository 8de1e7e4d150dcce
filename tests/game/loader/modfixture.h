#pragma once
// A working folder of mods for the loader's tests: "mods" below the test's own folder is the
// asset folder "mods" (served raw, as in development mode), the game data start and end empty,
// and a kinds table whose items row records what it registers and reads.
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <utility>
#include <vector>

#include "engine/utils/kvassetfixture.h"
#include "content/builtinnames.h"
#include "content/contentkinds.h"
#include "loader/gamedata.h"
#include "content/jsonids.h"
#include "content/loadingprogress.h"
#include "content/mod.h"
#include "content/modkind.h"
#include "utils/kvassetmanager.h"
#include "utils/kvdebugconfig.h"

namespace KvTest {

class ModFixture : public AssetFixture {
protected:
    void SetUp() override
    {
        AssetFixture::SetUp();
        Logged([] { ReleaseGameData(); });
        Kelvane::g_debugConfig.SetDevMode(true);
        Kelvane::AssetManager::AddSourceMapping("mods", Kelvane::ArrayList<Kelvane::IString>{Abs("mods")});
    }
    void TearDown() override
    {
        Logged([] { ReleaseGameData(); });
        AssetFixture::TearDown();
    }

    static std::string Package(const std::string& id, const std::string& extra = "")
    {
        return "{\"id\": \"" + id + "\", \"displayName\": \"" + id +
               " mod\", \"version\": \"1.0\", \"gameVersion\": \"Vorrelite Edition\"" +
               (extra.empty() ? "" : ", " + extra) + "}";
    }
    // Writes a mod folder: its package and further files (paths relative to the mod's folder).
    void WriteMod(const std::string& folder, const std::string& package,
                  const std::vector<std::pair<std::string, std::string>>& files = {})
    {
        Write("mods/" + folder + "/package.json", package);
        for (const auto& f : files) Write("mods/" + folder + "/" + f.first, f.second);
    }
    void WriteBaseMod(const std::vector<std::pair<std::string, std::string>>& files = {})
    {
        WriteMod("Grovanthel", Package("Grovanthel"), files);
    }

    // Loads on the loading thread, reporting into the record, and waits for it; returns what it
    // printed and logged.
    std::string Load(LoadingProgress& record)
    {
        return Logged([&] {
            GameData data(record, kinds, wellKnown);
            data.Start();
            data.Join();
            succeeded = data.Succeeded();
        });
    }
    std::string Load() { return Load(progress); }

    // What the last load refused: the failure's text when it failed (the base mod's content), else
    // the error the last mod it left out was left out with (another mod's content: the others
    // load); empty when it refused nothing.
    std::string RefusalText(const LoadingProgress& record) const
    {
        if (!succeeded) return record.FailureText();
        if (!g_modList || g_modList->leftOut.empty()) return std::string();
        return g_modList->leftOut.back().message;
    }
    std::string RefusalText() const { return RefusalText(progress); }

    // The game's kinds with an items row of the test's own: it registers the names of the item
    // objects (container 12) and of "data\\items.json" (an array of names), and reads each
    // object's "after" member as an item id while initialising.
    void UseItemsRow()
    {
        kinds = GameContentKinds();
        for (ContentKindRow& row : kinds) {
            if (std::string(row.kind) != "items") continue;
            row.registerIds = [this](Mod& mod) {
                NameIdMapper& items = mod.registries[ModKind::ITEM];
                for (const auto& element : mod.contents[12].ordered)
                    registered[mod.modId].push_back({element->id, items.Register(element->id)});
                const Kelvane::Json names = ReadModDataFile(mod, "data\\items.json");
                int done = 0;
                for (const Kelvane::Json& name : names.Elements()) {
                    registered[mod.modId].push_back({name.ToString(), items.Register(name.ToString())});
                    SetLoadingCounts(++done, names.Size());
                }
            };
            row.initialize = [this](Mod& mod) {
                for (const auto& element : mod.contents[12].ordered) {
                    if (!element->json.HasKey("after")) continue;
                    int id = 0;
                    try {
                        ReadIdFromJson(id, element->json.Get("after"), ModKind::ITEM, RootRegistry(ModKind::ITEM),
                                       IdReadMode::REQUIRED);
                    } catch (const std::exception& e) {
                        ThrowReaderError(element->path.Str(), "Initialize", e);
                    }
                    resolved[mod.modId + "/" + element->id] = id;
                }
            };
        }
    }

    LoadingProgress progress;
    ContentKindTable kinds = GameContentKinds();
    // The loader's tests make mods of their own, which define none of the base content's
    // well-known names; tests of that content bind them.
    std::vector<WellKnownStep> wellKnown;
    bool succeeded = false;
    // mod id -> (name, id) in registration order
    std::map<std::string, std::vector<std::pair<std::string, int>>> registered;
    // "mod id/object id" -> the id its "after" named
    std::map<std::string, int> resolved;
};

} // namespace KvTest
