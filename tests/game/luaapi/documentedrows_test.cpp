// The documented rows beyond the units' member-table fixtures (documentedrows.txt): the server and
// client machines have every row listed bound and none listed absent, and an absent row says why.
#include <gtest/gtest.h>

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
