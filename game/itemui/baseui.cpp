/*
 * Supplies the default behaviour of an item UI and keeps its own slots together with a record of
 * the form last sent for each. Cell checks a slot number and then asks the virtual GetSlot, so a
 * derived UI can map the number elsewhere. m_slots, m_lastSent and m_sentOnce share one index, so
 * a change of size must reach all three.
 */
#include "itemui/baseui.h"

#include <algorithm>
#include <cstring>

#include "itemui/buicontainer.h"

// m_lastSent and m_sentOnce read m_slots.size(), so m_slots must stay declared before them in the
// class.
BaseUI::BaseUI(BuiContainer* owner, int32_t slotCount, int32_t valueCount)
    : values(static_cast<size_t>(valueCount > 0 ? valueCount : 0)),
      m_owner(owner),
      m_slots(static_cast<size_t>(slotCount > 0 ? slotCount : 0)),
      m_lastSent(m_slots.size()),
      m_sentOnce(m_slots.size(), 0)
{
}

BaseUI::~BaseUI() = default;

CellRef BaseUI::Cell(int32_t index)
{
    if (index < 0 || index >= SlotCount()) return CellRef();
    return GetSlot(index);
}

CellRef BaseUI::GetSlot(int32_t index) { return CellRef(&m_slots[static_cast<size_t>(index)]); }
bool BaseUI::QuickInsert(CellRef) { return false; }
void BaseUI::OnSlotPut(int32_t, int32_t) {}
void BaseUI::OnSlotPick(int32_t, int32_t) {}
void BaseUI::OnAction(int32_t, int32_t) {}
bool BaseUI::IsStillValid() { return true; }
void BaseUI::UpdateValues() {}
bool BaseUI::IsResultSlot(int32_t) const { return false; }
bool BaseUI::TakeResult(int32_t, int32_t, int32_t, CellRef) { return false; }
bool BaseUI::OnOpen() { return true; }
void BaseUI::OnClose() {}
bool BaseUI::CanPut(int32_t, const CellRef&) { return true; }

PlayerNS::Entity* BaseUI::Player() const { return m_owner ? m_owner->Player() : nullptr; }

bool BaseUI::TakeSlotChange(int32_t index, const uint8_t* form, unsigned size, bool force)
{
    if (index < 0 || index >= SlotCount()) return false;
    std::string& last = m_lastSent[static_cast<size_t>(index)];
    uint8_t& once = m_sentOnce[static_cast<size_t>(index)];
    // The once flag tells a slot never sent from one whose last form was empty; without it a first
    // empty form would count as unchanged.
    const bool same = once && last.size() == size && (size == 0 || std::memcmp(last.data(), form, size) == 0);
    if (same && !force) return false;
    last.assign(reinterpret_cast<const char*>(form), size);
    once = 1;
    return true;
}

void BaseUI::ResetOwnSlots(int32_t count)
{
    const size_t n = static_cast<size_t>(count > 0 ? count : 0);
    m_slots.clear();
    m_slots.resize(n);
    m_lastSent.assign(n, std::string());
    m_sentOnce.assign(n, 0);
}

// Never shrinks. New slots start with a zero sent flag, so their first form is reported as a
// change.
void BaseUI::GrowOwnSlots(int32_t count)
{
    if (count <= SlotCount()) return;
    const size_t n = static_cast<size_t>(count);
    m_slots.resize(n);
    m_lastSent.resize(n);
    m_sentOnce.resize(n, 0);
}

void BaseUI::ForgetSent()
{
    for (std::string& s : m_lastSent) s.clear();
    std::fill(m_sentOnce.begin(), m_sentOnce.end(), uint8_t(0));
}
