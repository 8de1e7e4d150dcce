#pragma once
// What the character creation shows of one registered skin: its id, its gender, its name, the
// display name of the mod that defined it and its authors.
#include <cstdint>
#include <string>
#include <vector>

struct SkinChoice {
    int32_t id = 0;
    bool isFemale = false;
    std::string name;
    std::string modName;
    std::vector<std::string> authors;
};
