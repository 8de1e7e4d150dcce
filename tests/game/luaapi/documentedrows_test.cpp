// The documented rows beyond the units' member-table fixtures (documentedrows.txt): the server and
// client machines have every row listed bound and none listed absent, and an absent row says why;
// the generated Lua API reference (docs/lua-api.md) lists the bound rows and none of the absent.
#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "game/luaapi/membertables.h"
#include "game/scripting/scriptfixture.h"

namespace {

class DocumentedRows : public KvTest::ScriptFixture {};

} // namespace

TEST_F(DocumentedRows, TheMachinesHaveTheBoundRowsAndLackTheAbsentOnes)
{
    WriteBaseMod();
    LoadMods();
    for (GameVM::VMIndex index : {GameVM::SERVER, GameVM::CLIENT}) {
        StartVM(index);
        Run(index, MemberTables::PresentFunction());
    }
    const std::vector<MemberTables::Block> blocks = MemberTables::Read("documentedrows.txt");
    const std::vector<MemberTables::Presence> rows = MemberTables::PresenceLines(blocks);
    ASSERT_EQ(rows.size(), blocks.size()) << "every line is a bound or an absent row";
    int bound = 0, absent = 0;
    for (const MemberTables::Presence& row : rows) {
        const std::string where = row.path + " " + row.name;
        if (!row.bound) {
            EXPECT_GT(row.why.size(), 20u) << "an absent row says why: " << where;
        }
        for (GameVM::VMIndex index : {GameVM::SERVER, GameVM::CLIENT})
            EXPECT_EQ(Eval(index, "present('" + row.path + "', '" + row.name + "')"), row.bound ? "true" : "false")
                << where << " on " << index;
        ++(row.bound ? bound : absent);
    }
    EXPECT_GT(bound, 0);
    EXPECT_GT(absent, 0);
}

TEST(DocumentedRowsReference, TheGeneratedReferenceListsTheBoundRowsAndNoAbsentOne)
{
    // Section path -> its text, from "## `path`" to the next section.
    std::ifstream in(std::string(KV_SOURCE_ROOT) + "/docs/lua-api.md");
    ASSERT_TRUE(in);
    std::map<std::string, std::string> sections;
    std::string line, current;
    while (std::getline(in, line)) {
        if (line.compare(0, 4, "## `") == 0 && line.size() > 5) current = line.substr(4, line.size() - 5);
        else if (!current.empty()) sections[current] += line + "\n";
    }
    for (const MemberTables::Presence& row : MemberTables::PresenceLines(MemberTables::Read("documentedrows.txt"))) {
        const std::string where = row.path + " " + row.name;
        const auto section = sections.find(row.path);
        if (row.name == "-") {
            EXPECT_EQ(section != sections.end(), row.bound) << where;
            continue;
        }
        // The list protocol's readers and writers are the reference's "[i]" rows.
        const std::string name = row.name == ".geti" || row.name == ".seti" ? "[i]" : row.name;
        const bool listed = section != sections.end() && section->second.find("| `" + name + "` |") != std::string::npos;
        EXPECT_EQ(listed, row.bound) << where;
    }
}
