#pragma once
// The member-table fixtures of the game's binding units (runtimemembers.txt, itemmembers.txt):
// a header line per table ("class <path>" or "module <name>") and its members indented by two
// spaces, in registration order.
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "script/bindings/luabind.h"
#include "support/kvtestpaths.h"

namespace MemberTables {

struct Block {
    std::string header; // "class <path>" or "module <name>"
    std::vector<std::string> rows;
};

// The blocks of a fixture file of tests/game/luaapi.
inline std::vector<Block> Read(const std::string& file)
{
    std::vector<Block> blocks;
    std::ifstream in(std::string(KV_SOURCE_ROOT) + "/tests/game/luaapi/" + file);
    EXPECT_TRUE(in) << file << " not found";
    std::string line;
    while (std::getline(in, line)) {
        if (line.empty() || line[0] == '#') continue;
        if (line.compare(0, 2, "  ") == 0) blocks.back().rows.push_back(line.substr(2));
        else blocks.push_back(Block{line, {}});
    }
    return blocks;
}

// A bound member as the fixture writes it.
inline std::string RowText(const Kelvane::LuaBind::Member& row)
{
    switch (row.kind) {
    case Kelvane::LuaBind::Member::Kind::Function:
    case Kelvane::LuaBind::Member::Kind::Raw: return std::string("fn ") + row.name;
    case Kelvane::LuaBind::Member::Kind::Constructor: return "new";
    case Kelvane::LuaBind::Member::Kind::Variable: return std::string("var ") + row.name + (row.write ? " rw" : " ro");
    case Kelvane::LuaBind::Member::Kind::Constant: {
        char text[32];
        std::snprintf(text, sizeof text, "%.15g", row.constant);
        return std::string("const ") + row.name + " " + text;
    }
    }
    return "?";
}

} // namespace MemberTables
