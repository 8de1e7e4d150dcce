#pragma once
// What the stored forms of a stack share (itemstack.cpp, itemstackflat.cpp); not for other users.
#include <cstdint>

#include "utils/kvjson.h"

struct Item;
class ItemScriptHost;

namespace ItemStackParts {

// The registry's item script host, null without a registry or host.
ItemScriptHost* ScriptHost();
// The item of an id (the registry's stand-in for unknown ids); throws without a registry.
const Item* ItemOf(int id);
// A count brought in by a stored form, kept within low and the item's maximum.
int32_t BoundCount(int64_t count, int32_t low, int32_t max);
// A stored "id": an old numeric id through the old item table, a name through the item names
// (unknown: 0 when saved, logged once per name, else the mapper's error); anything else 0.
int ItemIdOf(const Kelvane::Json& value, bool saved);

} // namespace ItemStackParts
