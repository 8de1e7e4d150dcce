#pragma once
// Items found by what a player sees of them: the shown name of the current language, typed with
// "_" for its spaces and in any case, when the item's own name does not match; and, when nothing
// matches, the names closest to what was typed.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

class NameIdMapper;

namespace CommandNS {

struct ShownNameMatch {
    int32_t id = 0;         // the one item whose shown name it is; 0 when none or several
    bool ambiguous = false; // several items show that name
};

// The item whose shown name the token is. Ids 1 to names.Count() are looked at.
ShownNameMatch FindItemByShownName(std::string_view token, const NameIdMapper& names);

// At most `most` item names (their own names, which a command always takes) close to the token:
// those that hold it or its shown-name form, or differ from it by a few letters, closest first.
std::vector<std::string> CloseItemNames(std::string_view token, const NameIdMapper& names, size_t most);

} // namespace CommandNS
