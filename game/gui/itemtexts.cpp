#include "gui/itemtexts.h"

#include <cmath>

#include "content/langkeys.h"
#include "content/languagestore.h"
#include "content/textfill.h"
#include "items/item.h"
#include "items/itemregistry.h"
#include "items/itemstack.h"

namespace ItemTexts {

namespace {

// The grey of a tooltip's further lines, and the light blue of its enchantments.
constexpr const char* kDetailCode = "#G";
constexpr const char* kEnchantmentCode = "#H";

void AddLine(std::vector<std::string>& lines, const char* code, const std::string& text)
{
    if (!text.empty()) lines.push_back(code + text);
}

// The text of an interface key with the numbers filled in.
std::string NumbersOf(int key, const std::vector<long long>& numbers)
{
    return FillInNumbers(LanguageStore::GetInstance().Text(key).Str(), numbers);
}

} // namespace

std::string LevelNumeral(int32_t level)
{
    static const char* const numerals[] = {"I", "II", "III", "IV", "V", "VI", "VII", "VIII", "IX", "X"};
    if (level >= 1 && level <= 10) return numerals[level - 1];
    return std::to_string(level);
}

std::string Enchantment(int32_t id, int32_t level)
{
    const LanguageStore& texts = LanguageStore::GetInstance();
    return FillInText(texts.Text(LANG_ITEM_ENCHANT).Str(),
                      {texts.Get(LangTable::ENCHANTMENT_NAME, id).Str(), LevelNumeral(level)});
}

std::vector<std::string> TooltipLines(const SlotItemView& view)
{
    std::vector<std::string> lines;
    if (!g_itemRegistry || view.Empty()) return lines;
    const auto found = g_itemRegistry->items.find(view.itemId);
    if (found == g_itemRegistry->items.end() || !found->second) return lines;
    const Item* item = found->second.get();
    const LanguageStore& texts = LanguageStore::GetInstance();
    lines.push_back(texts.Get(LangTable::ITEM_NAME, view.itemId).Str());
    // A stack carries its own enchantments; an item shown without one, those it comes with.
    const Kelvane::ArrayList<EnchantmentNS::Entity>& enchantments =
        view.stack ? view.stack->GetEnchantments() : item->enchantments;
    for (int i = 0; i < enchantments.Count(); ++i)
        AddLine(lines, kEnchantmentCode, Enchantment(enchantments[i].id, enchantments[i].level));
    // The description may run over several lines; an item without one has none.
    const Kelvane::IString* description = texts.Find(LangTable::ITEM_INTRODUCTION, view.itemId);
    if (description && !description->Empty()) {
        const std::string text = texts.ItemDescription(view.itemId);
        size_t start = 0;
        while (start <= text.size()) {
            const size_t end = text.find('\n', start);
            AddLine(lines, kDetailCode, text.substr(start, end == std::string::npos ? std::string::npos : end - start));
            if (end == std::string::npos) break;
            start = end + 1;
        }
    }
    const Kelvane::IString* formula = texts.Find(LangTable::ITEM_CHEMICAL_FORMULA, view.itemId);
    if (formula && !formula->Empty())
        AddLine(lines, kDetailCode, FillInText(texts.Text(LANG_ITEM_CHEMICAL_FORMULA).Str(), formula->Str()));
    if (item->type == TOOLS && item->maxDurable > 0) {
        // A tool shown without a stack of its own is whole.
        const double left = view.stack || view.tool ? view.durable : item->maxDurable;
        AddLine(lines, kDetailCode,
                NumbersOf(LANG_ITEM_DURABLE, {static_cast<long long>(std::ceil(left)), item->maxDurable}));
    }
    if (item->damage > 0) AddLine(lines, kDetailCode, NumbersOf(LANG_ITEM_DAMAGE, {item->damage}));
    if (item->defense > 0) AddLine(lines, kDetailCode, NumbersOf(LANG_ITEM_DEFENSE, {item->defense}));
    if (item->consumeMana > 0) AddLine(lines, kDetailCode, NumbersOf(LANG_ITEM_MANA, {item->consumeMana}));
    return lines;
}

std::string TooltipText(const std::vector<std::string>& lines)
{
    std::string text;
    for (size_t i = 0; i < lines.size(); ++i) {
        if (i > 0) text += '\n';
        // The name in white: a name the language leaves to its registered name has no code of its own.
        if (i == 0) text += "#A";
        text += lines[i];
    }
    return text;
}

} // namespace ItemTexts
