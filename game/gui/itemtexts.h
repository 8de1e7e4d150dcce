#pragma once
// What the item windows say of items, in the current language: an enchantment with its level
// ("Sharpness III"), and the lines of a hovered item's tooltip -- its name first, then its
// enchantments, its description and formula, and what it does (durability, damage, defence,
// mana). Main thread only (the language store is read).
#include <cstdint>
#include <string>
#include <vector>

#include "render/itemslotrenderer.h"

namespace ItemTexts {

// A level as enchantments show it: Roman numerals from I to X, decimal digits beyond (and for 0
// or less).
std::string LevelNumeral(int32_t level);
// The enchantment's name and level as LANG_ITEM_ENCHANT puts them; an id without a name shows
// the store's fallback.
std::string Enchantment(int32_t id, int32_t level);
// The tooltip of the item a cell shows, one entry a line, the name first; empty for an empty
// view or an id without a record. Each line but the name starts with a grey colour code.
std::vector<std::string> TooltipLines(const SlotItemView& item);
// The lines joined for the text renderer: the name in white, the rest as they come.
std::string TooltipText(const std::vector<std::string>& lines);

} // namespace ItemTexts
