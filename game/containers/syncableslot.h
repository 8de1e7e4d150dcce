#pragma once
// SyncableSlot: an item slot as a data-watcher value. It is changed while the slot was replaced
// or its stack holds changed fields; its full form is the slot's whole form, its changes the
// slot's change form, and both read back through the slot's reader. A peer's check report never
// sets it: slot contents are the server's.
#include <memory>

#include "items/slot.h"
#include "protocol/kvsyncable.h"

class SyncableSlot : public Kelvane::SyncableObject {
public:
    explicit SyncableSlot(std::shared_ptr<Slot> slot) : m_slot(std::move(slot)) {}

    bool IsChanged() const override { return m_slot->HasChanges(); }
    void ClearChanged() override { m_slot->ClearChanges(); }
    void WriteFull(Kelvane::ByteStream& stream) const override { m_slot->WriteFull(stream); }
    void ReadFull(Kelvane::ByteStream& stream) override { m_slot->ReadFromByteStream(stream); }
    void WriteChanges(Kelvane::ByteStream& stream) const override { m_slot->WriteChanges(stream); }
    void ReadChanges(Kelvane::ByteStream& stream) override { m_slot->ReadFromByteStream(stream); }
    bool AcceptsPeerValue() const override { return false; }

    const std::shared_ptr<Slot>& GetSlot() const { return m_slot; }

private:
    std::shared_ptr<Slot> m_slot;
};
