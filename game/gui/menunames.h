#pragma once
// What the name boxes of the creation pages say about the typed name: the language key of the
// first rule the name breaks, or LANG_NOTHING when a world or character of that name can be made.
// The same rules decide whether the create buttons make anything.
#include <cstdint>
#include <string>

namespace MenuNames {

// Character and world names: at most this wide, each character counted as its code-page-936
// width (one below 0x80, two above).
constexpr size_t MAX_PLAYER_NAME = 20;
constexpr size_t MAX_WORLD_NAME = MAX_PLAYER_NAME;

// Empty, longer than MAX_WORLD_NAME (the character name's message), not a valid file name, not
// only letters, digits, '_' and ' ', or a world (base.dat, or any folder of that name: a new world
// never lands in an existing folder) already there.
int32_t WorldNameMessage(const std::string& name);
// Empty, longer than MAX_PLAYER_NAME, not a valid file name, not only letters, digits, '_' and
// ' ', or an account of that name (in any letter case) already there.
int32_t PlayerNameMessage(const std::string& name);

} // namespace MenuNames
