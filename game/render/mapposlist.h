#pragma once
// The JSON form of a list of unit positions: an array of [x, y] pairs of integers, in list order
// (the blocks keep their electric publisher and subscriber lists in it).
#include <vector>

#include "utils/kvjson.h"
#include "world/unit.h"

namespace MapPosList {

Kelvane::Json ToJson(const std::vector<WorldNS::MapPos>& list);
// Appends the pairs of an array: x is element 0 and y element 1 of each, an integer as it is, a
// real truncated, anything missing or of another type 0. A value that is not an array appends
// nothing. The value is only read.
void FromJson(const Kelvane::Json& json, std::vector<WorldNS::MapPos>& list);

} // namespace MapPosList
