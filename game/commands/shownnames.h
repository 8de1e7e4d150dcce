#pragma once
// Content found by what a player sees of it: the shown name of the current language, typed with
// "_" for its spaces and in any case, when the own name does not match; and, for items, when
// nothing matches, the names closest to what was typed.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "content/languagestore.h"

class NameIdMapper;

namespace CommandNS {

struct ShownNameMatch {
    int32_t id = 0;         // the one entry whose shown name it is; 0 when none or several
    bool ambiguous = false; // several entries show that name
};

// The entry of a registry whose shown name (in `table`, by the same ids) the token is. Ids 1 to
// names.Count() are looked at.
ShownNameMatch FindByShownName(std::string_view token, const NameIdMapper& names, LangTable table);

// At most `most` item names (their own names, which a command always takes) close to the token:
// those that hold it or its shown-name form, or differ from it by a few letters, closest first.
std::vector<std::string> CloseItemNames(std::string_view token, const NameIdMapper& names, size_t most);

} // namespace CommandNS
