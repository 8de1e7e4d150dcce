#pragma once
// A small advancement table for the tests of progress, triggers and the screen: names registered
// in the root registry (so the player file's names resolve) and records written straight into a
// registry of the test's own. Removed on destruction.
#include <string>

#include "advancements/advancementregistry.h"
#include "content/modkind.h"
#include "content/nameidmapper.h"

namespace AdvancementTest {

class TestAdvancements {
public:
    TestAdvancements() { RootRegistry(ModKind::ADVANCEMENT).Clear(); }
    ~TestAdvancements() { RootRegistry(ModKind::ADVANCEMENT).Clear(); }
    TestAdvancements(const TestAdvancements&) = delete;
    TestAdvancements& operator=(const TestAdvancements&) = delete;

    // Registers the name and answers its record (id in the record's place in the table).
    AdvanceNS::Data& Add(const std::string& name, int32_t trigger = AdvanceNS::NO_TRIGGER, int32_t condition = 0,
                         int32_t parent = 0)
    {
        const int id = RootRegistry(ModKind::ADVANCEMENT).Register(name);
        registry.Resize(id);
        AdvanceNS::Data& data = registry.At(id);
        data.triggerId = trigger;
        data.conditionId = condition;
        data.parentId = parent;
        return data;
    }
    static int32_t Id(const std::string& name) { return RootRegistry(ModKind::ADVANCEMENT).FindID(name); }

    AdvancementRegistry registry;
};

} // namespace AdvancementTest
