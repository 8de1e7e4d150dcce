// Stored block-entity records made live, under arbitrary records and cells. Nothing may crash or
// throw; a record becomes an entity only at a unit holding the origin of a block of its kind whose
// tag names it; every live entity is found at its unit and nowhere else; written back and made
// live again, the same entities come back (a fixed point after one round).
//
// The input: one byte of cell choices, then JSON text -- an array of records in their chunk-file
// form (with machine forms in "tagData"). For the k-th record (k < 8), bit k of the first byte
// places the block of the record's kind at its unit with a tag naming it; otherwise the unit keeps
// whatever earlier records left there, a block of kind (k mod 4) + 1 and the tag k + 1.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "blockentities/entityfactory.h"
#include "blocks/blockdatatable.h"
#include "content/modkind.h"
#include "content/nameidmapper.h"
#include "gamefuzz.h"
#include "items/itemregistry.h"
#include "utils/kvjson.h"
#include "world/chunk.h"

using namespace WorldNS;

namespace {

struct Setting {
    ItemRegistry items;
    BlockDataTable blocks;
    BlockNS::MachineRecipeTable recipes;
    BlockNS::EntityFactory factory{&recipes};
    Chunk chunk;
    Chunk copy;

    Setting()
    {
        ClearRootRegistries();
        for (const char* n : {"ore", "ingot", "coal", "chest"}) {
            RootRegistry(ModKind::ITEM).Register(n);
            ItemTypeData row;
            row.type = std::string(n) == "chest" ? CHESTS : MATERIALS;
            row.max = row.type == CHESTS ? 1 : 64;
            items.rows.push_back(row);
        }
        items.rows[3].fuelTime = 20;
        items.Build();
        RootRegistry(ModKind::BLOCK_ENTITY).Register("ai");
        recipes.smelt.push_back(BlockNS::SmeltRecipe{1, 1, 1, 2, 1, 5});
        // Block k has an entity of kind k (1 to 7; 7 of type 1).
        blocks.blocks.resize(9);
        for (int k = 1; k <= 7; ++k) {
            blocks.blocks[k].hasEntity = true;
            blocks.blocks[k].entityKind = k;
        }
        blocks.blocks[7].blockEntityId = 1;
        chunk.cx = copy.cx = 3;
        chunk.cy = copy.cy = -2;
    }
};

Setting& S()
{
    static Setting s;
    return s;
}

int SectionOfUnit(int x, int y) { return (x >> SECTION_SHIFT) * SECTIONS_PER_SIDE + (y >> SECTION_SHIFT); }

// Every live entity is its unit's, of its block's kind; returns how many.
int CheckLive(Chunk& c, const BlockDataTable& blocks)
{
    int n = 0;
    c.ForEachEntity([&](BlockNS::Entity& e) {
        ++n;
        if (!e.alive || c.EntityAt(e.xInChunk, e.yInChunk) != &e) __builtin_trap();
        const Unit& u = c.At(e.xInChunk, e.yInChunk);
        if (!u.HasFront() || blocks.Get(static_cast<int>(u.FrontID())).entityKind != e.kind) __builtin_trap();
        (void)e.RecordData();
    });
    if (n != c.LiveEntityCount()) __builtin_trap();
    return n;
}

void Clean(Chunk& c, const std::vector<std::pair<int, int>>& touched)
{
    c.ReleaseEntities();
    for (const auto& [x, y] : touched) {
        c.At(x, y) = Unit();
        c.GetSection(SectionOfUnit(x, y)).savedEntities.clear();
    }
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    GameFuzz::QuietScratchFolder("blocktags");
    S();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 1 || size > 64 * 1024) return 0;
    Setting& s = S();
    const uint8_t choices = data[0];
    const Kelvane::Json doc = Kelvane::Json::Load(reinterpret_cast<const char*>(data + 1), size - 1);
    const Kelvane::JsonArray* list = doc.TryGetArray();
    std::vector<std::pair<int, int>> touched;
    if (list) {
        const NameIdMapper& kinds = RootRegistry(ModKind::BLOCK_ENTITY);
        for (int k = 0; k < doc.Size() && k < 256; ++k) {
            BlockSaverEntity r;
            if (!r.FromJson(doc[k], kinds)) continue;
            std::vector<BlockSaverEntity>& records = s.chunk.GetSection(SectionOfUnit(r.xInChunk, r.yInChunk)).savedEntities;
            if (records.size() >= static_cast<size_t>(BlockSaverEntity::MAX_PER_SECTION)) continue;
            Unit& u = s.chunk.At(r.xInChunk, r.yInChunk);
            touched.emplace_back(r.xInChunk, r.yInChunk);
            if (k < 8 && (choices >> k) & 1) {
                const int block = r.kind >= 1 && r.kind <= 7 ? r.kind : 8;
                u.WriteTileFront(static_cast<uint32_t>(block), static_cast<uint32_t>(records.size() + 1));
            } else if (!u.HasFront()) {
                u.WriteTileFront(static_cast<uint32_t>(k % 4 + 1), static_cast<uint32_t>(k + 1));
            }
            records.push_back(std::move(r));
        }
    }
    s.chunk.AdoptSavedEntities(s.blocks, s.factory);
    const int live = CheckLive(s.chunk, s.blocks);

    // Written back and made live again: the same entities.
    for (const auto& [x, y] : touched) s.copy.At(x, y) = s.chunk.At(x, y);
    s.chunk.StoreLiveEntitiesInto(s.copy);
    s.copy.AdoptSavedEntities(s.blocks, s.factory);
    if (CheckLive(s.copy, s.blocks) != live) __builtin_trap();

    Clean(s.chunk, touched);
    Clean(s.copy, touched);
    return 0;
}
