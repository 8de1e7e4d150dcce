/*
 * Sorts tip records into two displays, floating texts and floating numbers, choosing colours by
 * kind. Both Add...Record methods ignore kinds that are not theirs. The wording is not fixed when
 * an item, experience or level tip is added: TextOf, given to m_texts in the constructor, builds
 * it from the slot's values and the language store.
 */
#include "client/tipdisplay.h"

#include <algorithm>
#include <exception>

#include "content/gamerandom.h"
#include "content/langkeys.h"
#include "content/languagestore.h"
#include "items/item.h"
#include "items/itemregistry.h"
#include "tips/tiptext.h"

namespace TipNS {

namespace {

const Item* TipItem(int32_t id)
{
    if (g_itemRegistry == nullptr || id < 1 || id > g_itemRegistry->ItemCount()) return nullptr;
    try {
        // A lookup that throws counts as no item, so callers only test for null.
        return g_itemRegistry->GetItemByID(id);
    } catch (const std::exception&) {
        return nullptr;
    }
}

uint8_t TipChannel(int32_t v) { return static_cast<uint8_t>(std::clamp(v, 0, 255)); }

} // namespace

TipDisplay::TipDisplay() { m_texts.SetTextMaker(&TipDisplay::TextOf); }

std::string TipDisplay::TextOf(const FloatingTexts::Slot& slot)
{
    const LanguageStore& store = LanguageStore::GetInstance();
    if (slot.isExperience) return FormatTipText(store.Text(LANG_EXP_ADD_POINT).Str(), {TipArg::Number(slot.value)});
    if (slot.isLevel) return FormatTipText(store.Text(LANG_LEVEL_UP).Str(), {TipArg::Number(slot.value)});
    std::string name = store.Get(LangTable::ITEM_NAME, slot.itemId).Str();
    // Without a translated name the item's idName is shown.
    if (name.empty()) {
        if (const Item* item = TipItem(slot.itemId)) name = item->idName;
    }
    return FormatTipText(store.Text(LANG_COLLECT_ITEM).Str(), {TipArg::Text(name), TipArg::Number(slot.value)});
}

void TipDisplay::AddTextRecord(const TipRecord& r)
{
    switch (r.kind) {
    case TIP_ITEM: {
        const Item* item = TipItem(r.value);
        if (item == nullptr) return;
        int32_t g = 255, b = 255;
        // Types 1 and 4 weaken green and blue equally, towards red; type 2 drops blue alone,
        // towards yellow. Others stay near white.
        if (item->type == 1) g = b = 200;
        else if (item->type == 2) g = 255, b = 0;
        else if (item->type == 4) g = b = 100;
        // Reached only for a known item, so an unknown one takes no draws; the locals fix the
        // order of the three.
        const int32_t r1 = static_cast<int32_t>(GameRandomDraw() & 127);
        const int32_t r2 = static_cast<int32_t>(GameRandomDraw() & 127);
        const int32_t r3 = static_cast<int32_t>(GameRandomDraw() & 127);
        // Red runs from 191 and is full from r1 = 64 up. Green and blue move from 64 below their
        // base to 63 above, then are clamped: base 200 gives 136 to 255, base 0 gives 0 to 63.
        m_texts.AddTip(r.value, r.extra, TipChannel(std::min(r1 + 191, 255)), TipChannel(r2 - 64 + g), TipChannel(r3 - 64 + b),
                       std::string(), r.x, r.y);
        break;
    }
    case TIP_EXPERIENCE: m_texts.AddTip(FloatingTexts::KIND_EXPERIENCE, r.value, 255, 255, 0, std::string(), r.x, r.y); break;
    case TIP_LEVEL: m_texts.AddTip(FloatingTexts::KIND_LEVEL, r.value, 0, 255, 0, std::string(), r.x, r.y); break;
    default: break;
    }
}

void TipDisplay::AddNumberRecord(const TipRecord& r)
{
    switch (r.kind) {
    // Only the low byte of extra marks a critical hit, so 0x100 is a normal one.
    case TIP_DAMAGE: m_numbers.Add(r.value, (r.extra & 0xFF) != 0, 212, 124, 50, r.x, r.y); break;
    case TIP_HEAL: m_numbers.Add(r.value, false, 50, 212, 50, r.x, r.y); break;
    case TIP_MANA: m_numbers.Add(r.value, false, 50, 50, 212, r.x, r.y); break;
    default: break;
    }
}

void TipDisplay::AddTextTip(double x, double y, const std::string& text, uint8_t red, uint8_t green, uint8_t blue)
{
    // Text tips carry their own words, so an empty one would show nothing and is not added.
    if (!text.empty()) m_texts.AddTip(FloatingTexts::KIND_TEXT, 0, red, green, blue, text, x, y);
}

void TipDisplay::Update()
{
    m_texts.Update();
    m_numbers.Update();
}

void TipDisplay::Clear()
{
    m_texts.Clear();
    m_numbers.Clear();
}

void TipDisplay::DrawAll(double cameraX, double cameraY) const
{
    m_texts.DrawAll(cameraX, cameraY);
    m_numbers.DrawAll(cameraX, cameraY);
}

} // namespace TipNS
