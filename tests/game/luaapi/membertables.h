#pragma once
// The member-table fixtures of the game's binding units (runtimemembers.txt, itemmembers.txt):
// a header line per table ("class <path>" or "module <name>") and its members indented by two
// spaces, in registration order.
#include <cstdio>
#include <fstream>
#include <sstream>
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

// A Lua chunk defining present(path, name): whether the table at the dotted path exists (name
// "-") and holds the member (a function or constant of its own, or a variable).
inline const char* PresentFunction()
{
    return R"(
        function present(path, name)
          local t = _G
          for part in path:gmatch('[^.]+') do
            if type(t) ~= 'table' then return false end
            t = t[part]
          end
          if type(t) ~= 'table' then return false end
          if name == '-' then return true end
          if rawget(t, name) ~= nil then return true end
          local get = rawget(t, '.get')
          return get ~= nil and rawget(get, name) ~= nil
        end)";
}

// A line of a presence list: "bound <table> <member>" for a member the machines have, "absent
// <table> <member>: <why>" for one they lack (<member> "-" for the table itself).
struct Presence {
    bool bound = false;
    std::string path, name, why;
};

// The presence lines of a fixture's blocks whose header starts with "bound " or "absent ".
inline std::vector<Presence> PresenceLines(const std::vector<Block>& blocks)
{
    std::vector<Presence> out;
    for (const Block& b : blocks) {
        std::istringstream words(b.header);
        std::string status;
        Presence p;
        words >> status >> p.path >> p.name;
        if (status != "bound" && status != "absent") continue;
        p.bound = status == "bound";
        if (!p.bound && !p.name.empty() && p.name.back() == ':') {
            p.name.pop_back();
            std::getline(words, p.why);
        }
        out.push_back(p);
    }
    return out;
}

} // namespace MemberTables
