/*
 * Lets container and block-UI code run in a test with no real world or connection behind it. A
 * test places a StandInEntity in StandInWorld and keeps the shared pointer; the UI finds the same
 * object through the BuiWorld interface, so a slot the UI changes can be read straight back. The
 * two senders append to vectors in call order, and nothing here empties them, so a count covers
 * everything since the sender was made unless the test clears the vector.
 */
#pragma once
// What the item-UI tests share: a small item table with armour and fuel, a stand-in block entity
// with legacy slots (block entities of the world come later), a stand-in world that places them,
// senders that record the containers' packets, and counts of every item a test can reach.
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "game/items/itemfixture.h"
#include "itemui/buicontainerclient.h"
#include "itemui/buicontainerserver.h"
#include "itemui/buiworld.h"
#include "itemui/cellforms.h"
#include "items/cellref.h"
#include "players/playerentity.h"

namespace UITest {

struct Items : KvTest::TestItems {
    // Further items: a helmet (tool type 9), coal (burns 200 ticks) and a book.
    enum : int { HELMET = GEM + 1, COAL, BOOK };
    // The base constructor has run by now, so these names and rows follow its own. Names, rows and
    // the enum must keep one order: the helmet is GEM + 1, coal GEM + 2, the book GEM + 3.
    Items()
    {
        const char* names[] = {"helmet", "coal", "book"};
        for (const char* n : names) RootRegistry(ModKind::ITEM).Register(n);
        ItemTypeData helmet;
        helmet.type = TOOLS;
        helmet.max = 1;
        helmet.durable = 30;
        helmet.toolType = 9;
        ItemTypeData coal;
        coal.type = MATERIALS;
        coal.max = 64;
        coal.fuelTime = 200;
        ItemTypeData book;
        book.type = MATERIALS;
        book.max = 16;
        registry.rows.push_back(helmet);
        registry.rows.push_back(coal);
        registry.rows.push_back(book);
        // Comes after the pushes so that the build sees the new rows.
        registry.Build();
    }
};

struct Packet {
    int32_t id = 0; // client-bound 53-57, 85
    GuiId gui = 0;
    // Filled for slots and values (55, 57) and empty for the other packets.
    std::vector<uint8_t> body;
};

class RecordingServerSender : public BuiServerSender {
public:
    void SendClose(GuiId id) override { sent.push_back({53, id, {}}); }
    void SendRefused(GuiId id) override { sent.push_back({54, id, {}}); }
    void SendSlots(GuiId id, const Kelvane::ByteStream& e) override { sent.push_back({55, id, Bytes(e)}); }
    void SendOpened(GuiId id) override { sent.push_back({56, id, {}}); }
    void SendValues(GuiId id, const Kelvane::ByteStream& e) override { sent.push_back({57, id, Bytes(e)}); }
    // The record itself is dropped; a test can see only that the packet was sent and for which
    // gui.
    void SendModUI(GuiId id, const ModUIRecord&) override { sent.push_back({85, id, {}}); }
    // Counts over all guis: with 55, 57, 55 sent, Count(55) is 2.
    int Count(int32_t id) const
    {
        int n = 0;
        for (const Packet& p : sent) n += p.id == id;
        return n;
    }
    // Copies the bytes, so a packet stays as it was sent even if the caller reuses the stream.
    static std::vector<uint8_t> Bytes(const Kelvane::ByteStream& s) { return std::vector<uint8_t>(s.Data(), s.Data() + s.Count()); }
    std::vector<Packet> sent;
};

// Records what the client sends, and can hand each packet to a server container.
class RecordingClientSender : public BuiClientSender {
public:
    // What a, b and c hold depends on id: slot, type and flags for 16, the total in a for 18, x
    // and y for 21. Fields a packet has no use for are 0, and list is filled only for 18.
    struct Op {
        int32_t id;
        GuiId gui;
        int32_t a, b, c;
        SplitList list;
    };
    void SendClick(GuiId id, int32_t slot, int32_t type, int32_t flags) override { ops.push_back({16, id, slot, type, flags, {}}); }
    void SendClose(GuiId id) override { ops.push_back({17, id, 0, 0, 0, {}}); }
    void SendSplit(GuiId id, int32_t total, const SplitList& list) override { ops.push_back({18, id, total, 0, 0, list}); }
    void SendRefusalSeen(GuiId id) override { ops.push_back({19, id, 0, 0, 0, {}}); }
    void SendBlockClick(int32_t x, int32_t y) override { ops.push_back({21, 0, x, y, 0, {}}); }
    void SendAction(GuiId id, int32_t a, int32_t b) override { ops.push_back({22, id, a, b, 0, {}}); }
    std::vector<Op> ops;
};

// A block entity of the world as the block UIs see it.
class StandInEntity : public BuiBlockEntity {
public:
    // The slot count must not be negative, as the cast would turn -1 into a huge size.
    StandInEntity(int32_t kind, int32_t slots) : m_kind(kind), slots(static_cast<size_t>(slots)) {}
    int32_t Kind() const override { return m_kind; }
    // The pointer holds only until the vector is resized.
    SPIE* Slots() override { return slots.data(); }
    int32_t SlotCount() const override { return static_cast<int32_t>(slots.size()); }
    bool IsAlive() const override { return alive; }
    void OnContentsChanged() override { ++notified; }
    void MarkChanged() override { ++marked; }
    int32_t CookCounter() const override { return cook; }
    int32_t RecipeIndex() const override { return recipe; }
    int32_t CookingTime() const override { return cookTime; }
    int32_t BurnRemaining() const override { return burn; }
    int32_t BurnFull() const override { return burnFull; }
    int32_t FuelCounter() const override { return fuel; }
    // Adds up stack counts, not slots: stacks of 64 and 10 of one item give 74.
    int64_t CountItems(int id) const
    {
        int64_t n = 0;
        for (const SPIE& s : slots) n += SPIE::ItemId(s) == id ? SPIE::Count(s) : 0;
        return n;
    }

    int32_t m_kind;
    std::vector<SPIE> slots;
    // Setting this to false makes FindBlockEntity return null, though the world's map still holds
    // the entity and counts its items.
    bool alive = true;
    int notified = 0, marked = 0;
    // Nothing here advances these; a test sets the values the UI is to read.
    int32_t cook = 0, recipe = 0, cookTime = 0, burn = 0, burnFull = 0, fuel = 0;
};

class StandInWorld : public BuiWorld {
public:
    using Pos = std::pair<int32_t, int32_t>;
    // The front id is derived from the kind, so kind 3 gets front 103. Placing at a taken position
    // replaces the map's entity, while earlier holders keep the old one.
    std::shared_ptr<StandInEntity> Place(int32_t x, int32_t y, int32_t kind, int32_t slots, GuiId gui)
    {
        auto e = std::make_shared<StandInEntity>(kind, slots);
        entities[{x, y}] = e;
        fronts[{x, y}] = 100 + kind;
        guis[{x, y}] = gui;
        return e;
    }
    std::shared_ptr<BuiBlockEntity> FindBlockEntity(int32_t x, int32_t y, int32_t kind) override
    {
        auto it = entities.find({x, y});
        if (it == entities.end() || !it->second->alive || it->second->Kind() != kind) return nullptr;
        return it->second;
    }
    bool IsLoaded(int32_t, int32_t) override { return true; }
    // Leaves x and y alone: each placed block is its own front.
    bool ResolveFront(int32_t& x, int32_t& y) override { return fronts.count({x, y}) != 0; }
    int32_t FrontId(int32_t x, int32_t y) override
    {
        auto it = fronts.find({x, y});
        return it == fronts.end() ? 0 : it->second;
    }
    int32_t FrontSubGroup(int32_t x, int32_t y) override
    {
        auto it = subGroups.find({x, y});
        return it == subGroups.end() ? 0 : it->second;
    }
    int32_t EnchantCandidates(int32_t) override { return candidates; }
    // The draw picks among enchantments 1 .. candidates; the level is the offer's tenth.
    EnchantmentNS::Entity PickEnchantment(int32_t level, uint32_t draw) override
    {
        // Also keeps the modulo below from dividing by zero.
        if (candidates < 1) return EnchantmentNS::Entity{};
        // With 3 candidates, draw 7 and level 25 this gives enchantment 1 + 7 % 3 = 2 at level 1 +
        // 2 = 3.
        return EnchantmentNS::Entity{static_cast<int32_t>(1 + draw % static_cast<uint32_t>(candidates)),
                                     static_cast<uint8_t>(1 + level / 10)};
    }
    void PlaySoundGroup(const std::string& group, int32_t, int32_t) override { sounds.push_back(group); }
    void PlaySound(const std::string& name, int32_t, int32_t) override { sounds.push_back(name); }
    void PlayBlockAnimation(int32_t x, int32_t y) override { lidCloses.push_back({x, y}); }
    // Reading an unknown position adds it to the map with index 0.
    int32_t AnimationIndex(int32_t x, int32_t y) override { return animations[{x, y}]; }
    void SetAnimationIndex(int32_t x, int32_t y, int32_t index) override { animations[{x, y}] = index; }
    int32_t ClickBlock(int32_t x, int32_t y, PlayerNS::Entity&) override
    {
        auto it = guis.find({x, y});
        return it == guis.end() ? 0 : it->second;
    }
    int64_t CountItems(int id) const
    {
        int64_t n = 0;
        for (const auto& [pos, e] : entities) n += e->CountItems(id);
        return n;
    }

    std::map<Pos, std::shared_ptr<StandInEntity>> entities;
    std::map<Pos, int32_t> fronts;
    std::map<Pos, GuiId> guis;
    std::map<Pos, int32_t> animations;
    // Place does not fill this; a test enters sub-groups itself, and other positions read as 0.
    std::map<Pos, int32_t> subGroups;
    int32_t candidates = 0;
    std::vector<std::string> sounds;
    std::vector<Pos> lidCloses;
};

// Id 0 empties the cell whatever the count.
inline void Put(const CellRef& cell, int id, int count)
{
    if (id == 0) CellRef::Clear(cell);
    else {
        CellRef::Create(cell, id, 1);
        CellRef::SetCount(cell, count);
    }
}

inline std::pair<int, int> Of(const CellRef& cell) { return {cell.ItemId(), cell.Count()}; }

} // namespace UITest
