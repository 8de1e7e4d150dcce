#pragma once
// BlockNS::Entity: what lives in one placed block beside its cell -- item slots, counters, a
// scripted type's data. Each kind is one subclass (machines.h, modentity.h); the factory
// (entityfactory.h) makes them, the chunk holds them in its sections' slots, and the world's
// block-entity pass drives them.
//
// An entity travels with its chunk as a record whose "tagData" is RecordData(): the kind's own
// record form (RecordJson) for the native kinds, the script data for scripted entities.
#include <cstdint>
#include <memory>

#include "blockentities/entitykinds.h"
#include "blockentities/entityscript.h"
#include "blockentities/slotview.h"
#include "utils/kvflatjson.h"
#include "utils/kvjson.h"

namespace BlockNS {

class ElectricGrid;
struct PublisherPort;
struct SubscriberPort;

class Entity : public BuiBlockEntity {
public:
    explicit Entity(int32_t kind);
    // Scripts' references to the entity are emptied: a script that kept one gets an error.
    ~Entity() override;

    virtual std::shared_ptr<Entity> Clone() const = 0;
    virtual void OnFirstUpdate() {}
    virtual void Update() {}
    // After the sessions were sent what changed: the slots' change marks go.
    virtual void ClearChanged() {}
    virtual void Reset() {}
    virtual void LoadScriptData(const Kelvane::Json& data) { (void)data; }
    virtual Kelvane::Json SaveScriptData() const { return Kelvane::Json(); }
    // The typed mod data's values by field name (null when it has none), and reading them back.
    virtual Kelvane::Json SaveModData() const { return Kelvane::Json(); }
    virtual void LoadModData(const Kelvane::Json& data) { (void)data; }
    // The block was placed with the entity, is being destroyed, was clicked (scripted kind only).
    virtual void OnPlaced() {}
    virtual void OnKilled() {}
    virtual void OnClicked(const ClickParameter& click) { (void)click; }
    // {"xInChunk", "yInChunk", "chunkXi", "chunkYi"}; the machines nest it under "base".
    virtual Kelvane::Json ToJson() const;
    virtual void FromJson(const Kelvane::Json& json);
    // What the chunk record carries of a kind with a form: ToJson's form, plus what no public
    // form holds for the kinds that keep more (electricentities.h).
    virtual Kelvane::Json RecordJson() const { return ToJson(); }
    virtual void ReadRecordJson(const Kelvane::Json& json) { FromJson(json); }

    // ---- electric kinds (electricentities.h); the others have no ports ----------------------
    // The electric step, right after Update, at the entity's world unit.
    virtual void ElectricUpdate(ElectricGrid& grid, int x, int y)
    {
        (void)grid;
        (void)x;
        (void)y;
    }
    virtual PublisherPort* Publisher() { return nullptr; }
    virtual SubscriberPort* Subscriber() { return nullptr; }
    // The side through which an electric storage gives power (-1: not a storage).
    virtual int32_t OutputDirection() const { return -1; }
    // The block type's input voltage, output voltage and buffer capacity, copied at placement.
    virtual void SetElectricValues(int32_t voltage, int32_t outputVoltage, int32_t capacity)
    {
        (void)voltage;
        (void)outputVoltage;
        (void)capacity;
    }

    // What a chunk record carries of the entity, and reading it back (the place stays the one
    // given at construction, whatever the data say).
    Kelvane::Json RecordData() const;
    void ReadRecordData(const Kelvane::Json& data);
    // The same in RecordData()'s stored binary form (a document of the one value). Writing gives
    // false, leaving form empty, for the scripted kinds, whose data come from their script as a
    // value; reading takes any kind's form.
    bool WriteRecordForm(Kelvane::FlatJson& form) const;
    void ReadRecordForm(const Kelvane::FlatJson& form);
    void SetPlace(int32_t xInChunk, int32_t yInChunk, int32_t chunkXi, int32_t chunkYi);
    // Truncated to a byte; a new value is to be written into the cell by the next pass.
    void SetAnimation(int32_t value);

    // ---- what the block windows see ------------------------------------------------------------
    int32_t Kind() const override { return kind; }
    SPIE* Slots() override { return nullptr; }
    int32_t SlotCount() const override { return 0; }
    bool IsAlive() const override { return alive; }
    void OnContentsChanged() override { unsaved = true; }
    void MarkChanged() override { unsaved = true; }

    int32_t kind = 0;
    // The scripted type id of kinds 6 and 7, 0 for the others.
    int32_t id = 0;
    int16_t xInChunk = 0;
    int16_t yInChunk = 0;
    int32_t chunkXi = 0;
    int32_t chunkYi = 0;
    int32_t locXi = 0;
    int32_t locYi = 0;
    uint8_t animation = 0;
    bool animationChanged = false;
    bool alwaysTicked = false;
    bool started = false;
    bool updating = false;
    // Stands in a chunk's slot: cleared when it is taken out, so that a window bound to it closes.
    bool alive = false;
    // Changed since its chunk was last written: the chunk is saved again.
    bool unsaved = false;

protected:
    Entity(const Entity&) = default;
    Entity& operator=(const Entity&) = default;
    // The base form read from a machine form's "base" member, when present.
    void ReadBase(const Kelvane::Json& form);
    // A machine's ToJson() and FromJson() on the stored binary form: out.Encode(ToJson()), and
    // FromJson of the value at in's read position (a document's root). A kind with many slots
    // does both without building the value.
    virtual void WriteForm(Kelvane::FlatJson& out) const { out.Encode(RecordJson()); }
    virtual void ReadForm(Kelvane::FlatJson& in) { ReadRecordJson(in.Decode()); }
    // The base form as ToJson() writes it.
    void WriteBaseForm(Kelvane::FlatJson& out) const;
};

} // namespace BlockNS
