#pragma once
// The player actions of PlayerNS.Entity (hits, teleports, the backpack, thrown items, the dig and
// place requests), appended to the player's member rows.
#include <vector>

#include "script/bindings/luabind.h"

std::vector<Kelvane::LuaBind::Member> WithPlayerActions(std::vector<Kelvane::LuaBind::Member> rows);
