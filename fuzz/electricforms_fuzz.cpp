// The electric block entities' Json forms and chunk records under arbitrary input. The first byte
// picks the kind (8-19) and whether the rest is read as a public form (Json text) or as a record's
// stored binary form. Whatever it reads, the entity keeps a buffer within [0, capacity], finite
// port values, bounded partner lists and a side for the storage's output; what it then writes reads
// back to the same record; and one electric step against a grid that answers everything loaded
// keeps the buffer within its bounds.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <exception>
#include <memory>
#include <string>

#include "../tests/game/items/itemfixture.h"
#include "blockentities/electricentities.h"
#include "blockentities/entityfactory.h"
#include "gamefuzz.h"
#include "utils/kvbytestream.h"
#include "utils/kvflatjson.h"
#include "utils/kvjson.h"

namespace {

struct FuzzWorld {
    KvTest::TestItems items;
    BlockNS::MachineRecipeTable recipes;
    BlockNS::EntityFactory factory{&recipes};
};

FuzzWorld& World()
{
    static FuzzWorld* world = [] {
        GameFuzz::QuietScratchFolder("electricforms");
        return new FuzzWorld();
    }();
    return *world;
}

class LoadedGrid : public BlockNS::ElectricGrid {
public:
    bool IsUnitLoaded(int, int) override { return true; }
    void Rebuild(int, int) override {}
};

void CheckBuffer(const BlockNS::StorageValue& b)
{
    if (!(b.electricStorage >= 0.0) || b.electricStorage > static_cast<double>(b.maxElectricStorage < 0 ? 0 : b.maxElectricStorage))
        __builtin_trap();
}

void CheckEntity(BlockNS::Entity& e)
{
    if (BlockNS::PublisherPort* p = e.Publisher()) {
        if (!std::isfinite(p->generateVoltage) || !std::isfinite(p->currentOutputVoltage) ||
            !std::isfinite(p->currentOutputVoltageAbility) || p->subscribers.size() > BlockNS::MAX_ELECTRIC_PARTNERS)
            __builtin_trap();
    }
    if (BlockNS::SubscriberPort* s = e.Subscriber()) {
        if (!std::isfinite(s->useVoltage) || !std::isfinite(s->currentInputVoltage) ||
            !std::isfinite(s->currentNeedVoltage) || s->publishers.size() > BlockNS::MAX_ELECTRIC_PARTNERS)
            __builtin_trap();
    }
    if (e.kind == BlockNS::KIND_ELECTRIC_STORAGE && (e.OutputDirection() < 0 || e.OutputDirection() > 3)) __builtin_trap();
    if (auto* g = dynamic_cast<BlockNS::ElectricGeneratorEntity*>(&e)) CheckBuffer(g->storage);
    if (auto* a = dynamic_cast<BlockNS::ElectricApplianceEntity*>(&e)) CheckBuffer(a->storage);
    if (auto* s = dynamic_cast<BlockNS::ElectricStorageEntity*>(&e)) CheckBuffer(s->storage);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    FuzzWorld& w = World();
    if (size < 1) return 0;
    const int32_t kind = 8 + data[0] % 12;
    const bool record = (data[0] / 12) % 2 == 1;
    std::shared_ptr<BlockNS::Entity> e = w.factory.Create({kind, 0, true}, 1, 2, 3, 4);
    if (!e) __builtin_trap();
    try {
        if (record) {
            Kelvane::ByteStream in;
            in.Borrow(data + 1, static_cast<unsigned>(size - 1));
            Kelvane::FlatJson form;
            form.ReadStreams(in);
            e->ReadRecordForm(form);
        } else {
            const std::string text(reinterpret_cast<const char*>(data + 1), size - 1);
            e->FromJson(Kelvane::Json::Load(text, nullptr));
        }
    } catch (const std::exception&) {
        // A refused form: the entity stays as it was.
    }
    CheckEntity(*e);
    // What it holds now reads back to itself.
    Kelvane::FlatJson written;
    if (!e->WriteRecordForm(written)) __builtin_trap();
    // A public form's base may have moved the entity; a record keeps the place of its entity.
    std::shared_ptr<BlockNS::Entity> back =
        w.factory.Create({kind, 0, true}, e->xInChunk, e->yInChunk, e->chunkXi, e->chunkYi);
    back->ReadRecordForm(written);
    if (!(back->RecordData() == e->RecordData())) __builtin_trap();
    LoadedGrid grid;
    e->Update();
    e->ElectricUpdate(grid, 0, 0);
    CheckEntity(*e);
    return 0;
}
