#pragma once
// An item script host for the weapon tests: every item has a script on the server, and the script
// defines the hooks the test names (the weapon checks ask only whether it does).
#include <memory>
#include <set>
#include <string>

#include "items/itemscripthost.h"
#include "utils/kvjson.h"

namespace KvTest {

class HookScriptHost : public ItemScriptHost {
public:
    bool HasScript(const Item&) override { return true; }
    std::shared_ptr<ItemScriptState> CreateScript(ItemStack&) override { return nullptr; }
    Kelvane::Json Save(ItemStack&) override { return Kelvane::Json(); }
    void Load(ItemStack&, const Kelvane::Json&) override {}
    bool DefinesHook(const Item&, const char* hook) override { return hooks.count(std::string(hook)) != 0; }
    std::set<std::string> hooks;
};

} // namespace KvTest
