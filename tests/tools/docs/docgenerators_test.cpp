// The documentation generators on small fixtures: the walk of a machine finds a bound class in a
// module with its methods, properties and constants and the types its rows carry, overloads in
// order, enum tables, Lua functions with their parameters and what a script added to a standard
// library (nothing else of the standard libraries); the reference names the machines of each
// member; the commands list gives each command's syntax, ranges, defaults and who may use it.
#include <gtest/gtest.h>

#include <lua.hpp>
#include <tolua++.h>

#include "apimarkdown.h"
#include "apiwalk.h"
#include "commands/commanddefinition.h"
#include "commandsdoc.h"
#include "script/bindings/luabind.h"
#include "script/luavirtualmachine.h"

namespace DocsFixture {
// Bound to Lua below as a class that scripts reach as DocsNS.Gadget.
struct Gadget {
    int32_t size = 0;
};
} // namespace DocsFixture

namespace Kelvane {
namespace LuaBind {
// SetUp uses this same type name to declare the type and to register the class. The walk reads the
// name back as the table's typeName, so the strings must stay equal.
KV_LUA_REFERENCE_CLASS(DocsFixture::Gadget, "Docs::Gadget");
} // namespace LuaBind
} // namespace Kelvane

namespace {

using namespace Kelvane::LuaBind;
using DocsFixture::Gadget;

// The object is the first parameter. A method's form leaves it out, so the reference shows
// "(number) -> boolean" and not two arguments.
bool GadgetGrow(Gadget& g, int32_t by)
{
    g.size += by;
    return g.size > 0;
}
std::string GadgetLabel(const Gadget&) { return "gadget"; }
double ToolsHalf(double x) { return x / 2; }
// Bound under the same Lua name as ToolsHalf, which gives that name a second overload. The null
// check is needed because a std::string must not be built from a null pointer.
std::string ToolsHalfText(const char* text) { return text ? text : ""; }
std::tuple<int32_t, bool> ToolsPair() { return {1, true}; }

// The rows are static because registration takes their address and the walk later reads types back
// from the bound rows; they must outlive the machine.
const MemberList& GadgetRows()
{
    // Var binds a getter and a setter, so size reads as read/write. Property gets a getter alone
    // here, so label is read-only.
    static const MemberList rows{
        Method<&GadgetGrow>("Grow", "Grow"),
        Var<&Gadget::size>("size"),
        Property<&GadgetLabel>("label"),
        Constant("MAX", 64),
    };
    return rows;
}
const MemberList& ToolRows()
{
    // The order of the two "Half" rows matters: the test expects the number form first, then the
    // string form.
    static const MemberList rows{Static<&ToolsHalf>("Half"), Static<&ToolsHalfText>("Half"), Static<&ToolsPair>("Pair")};
    return rows;
}
// Registered the same way as ToolRows; the walk calls it an enum table only because each of its
// members is a constant.
const MemberList& LevelRows()
{
    static const MemberList rows{Constant("LOW", 1), Constant("HIGH", 2)};
    return rows;
}

class DocsWalk : public ::testing::Test {
protected:
    // The machine must be started before its state is used, and the type declared before the class
    // is registered. Each tolua_beginmodule needs its tolua_endmodule. DocsTools and DocsLevels
    // are registered after DocsNS is closed, so they become globals and not members of DocsNS.
    void SetUp() override
    {
        vm.Start();
        L = vm.GetState();
        const char* types[] = {"Docs::Gadget"};
        DeclareUserTypes(L, types, 1);
        tolua_module(L, nullptr, 0);
        tolua_beginmodule(L, nullptr);
        tolua_module(L, "DocsNS", 0);
        tolua_beginmodule(L, "DocsNS");
        // The empty base leaves Gadget with no base of its own, which the walk reports as "".
        RegisterClass(L, "Gadget", "Docs::Gadget", "", nullptr, &GadgetRows());
        tolua_endmodule(L);
        RegisterModule(L, "DocsTools", false, &ToolRows());
        RegisterModule(L, "DocsLevels", false, &LevelRows());
        tolua_endmodule(L);
        // A script error is fatal here, so the test body does not run on a half-filled machine;
        // the message is then at the top of the stack.
        ASSERT_EQ(luaL_dostring(L, R"(
            DocsScript = {}
            function DocsScript:Run(a, b) end
            function DocsScript.Plain(x) end
            DocsScript.name = "script"
            string.docsExtra = function(text) return text end)"),
                  0)
            << lua_tostring(L, -1);
    }

    // Null when either the table or the member is missing. The pointer leads into tables and is
    // valid only as long as they are.
    const ApiDoc::Member* Find(const ApiDoc::Tables& tables, const std::string& path, const std::string& name)
    {
        const auto table = tables.find(path);
        if (table == tables.end()) return nullptr;
        for (const ApiDoc::Member& m : table->second.members)
            if (m.name == name) return &m;
        return nullptr;
    }

    Kelvane::LuaVirtualMachine vm;
    // Belongs to vm; the fixture does not close it.
    lua_State* L = nullptr;
};

TEST_F(DocsWalk, FindsTheBoundTablesWithTheTypesTheirRowsCarry)
{
    const int top = lua_gettop(L);
    const ApiDoc::Tables tables = ApiDoc::WalkState(L);
    // The walk pushes many values, and must leave the caller's stack at the height it had.
    EXPECT_EQ(lua_gettop(L), top);

    // Checked first because at() throws on a missing key.
    ASSERT_TRUE(tables.count("DocsNS.Gadget"));
    const ApiDoc::Table& gadget = tables.at("DocsNS.Gadget");
    EXPECT_EQ(gadget.kind, ApiDoc::Table::Kind::Class);
    EXPECT_EQ(gadget.typeName, "Docs::Gadget");
    EXPECT_EQ(gadget.base, "");
    struct Row {
        std::string path, name;
        ApiDoc::Member::Kind kind;
        std::vector<std::string> forms;
    };
    // Forms are compared whole, in order. For DocsScript:Run the debug library gives "(self, a,
    // b)"; the walk drops the seven characters "(self, " and writes "Lua (a, b)". Plain has no
    // self, so it stays a function.
    const Row rows[] = {
        // A type that is a bound class reads as its Lua path.
        {"DocsNS.Gadget", "Grow", ApiDoc::Member::Kind::Method, {"(number) -> boolean"}},
        {"DocsNS.Gadget", "size", ApiDoc::Member::Kind::Property, {"number", "read/write"}},
        {"DocsNS.Gadget", "label", ApiDoc::Member::Kind::Property, {"string", "read-only"}},
        {"DocsNS.Gadget", "MAX", ApiDoc::Member::Kind::Constant, {"64"}},
        {"DocsNS", "Gadget", ApiDoc::Member::Kind::Table, {"class"}},
        // Overloads in registration order; a tuple gives several results.
        {"DocsTools", "Half", ApiDoc::Member::Kind::Function, {"(number) -> number", "(string) -> string"}},
        {"DocsTools", "Pair", ApiDoc::Member::Kind::Function, {"() -> number, boolean"}},
        {"DocsLevels", "HIGH", ApiDoc::Member::Kind::Constant, {"2"}},
        // Lua functions: parameters by name; self makes a method.
        {"DocsScript", "Run", ApiDoc::Member::Kind::Method, {"Lua (a, b)"}},
        {"DocsScript", "Plain", ApiDoc::Member::Kind::Function, {"Lua (x)"}},
        {"DocsScript", "name", ApiDoc::Member::Kind::Constant, {"\"script\""}},
        {"string", "docsExtra", ApiDoc::Member::Kind::Function, {"Lua (text)"}},
        {"_G", "DocsTools", ApiDoc::Member::Kind::Table, {"module"}},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.path + " " + r.name);
        const ApiDoc::Member* m = Find(tables, r.path, r.name);
        // Ends the test at the first missing member, since the lines below dereference m.
        ASSERT_NE(m, nullptr);
        EXPECT_EQ(m->kind, r.kind);
        EXPECT_EQ(m->forms, r.forms);
    }
    EXPECT_EQ(tables.at("DocsLevels").kind, ApiDoc::Table::Kind::EnumTable);
    EXPECT_EQ(tables.at("DocsTools").kind, ApiDoc::Table::Kind::Module);
    // Of the standard libraries only what was added; the binding runtime's entries stay out.
    EXPECT_EQ(tables.at("string").members.size(), 1u);
    // With the standard members skipped nothing of math is left, so the walk erases its table.
    EXPECT_EQ(tables.count("math"), 0u);
    // A standard global that is not a table is skipped outright.
    EXPECT_EQ(Find(tables, "_G", "print"), nullptr);
    EXPECT_EQ(Find(tables, "DocsNS.Gadget", "tolua_ubox"), nullptr);
    // The accessor table is read for its properties and is no member itself.
    EXPECT_EQ(Find(tables, "DocsNS.Gadget", ".get"), nullptr);
    // Members come sorted, and a second walk gives the same reference.
    const std::vector<ApiDoc::Member>& members = gadget.members;
    EXPECT_TRUE(std::is_sorted(members.begin(), members.end(),
                               [](const ApiDoc::Member& a, const ApiDoc::Member& b) { return a.name < b.name; }));
    // The second walk runs on a machine the first has already walked, so this also shows that
    // walking changes nothing the reference prints.
    EXPECT_EQ(ApiDoc::LuaApiMarkdown({{"client", tables}}), ApiDoc::LuaApiMarkdown({{"client", ApiDoc::WalkState(L)}}));
}

// The walks are built by hand, without a Lua machine, so only the Markdown writer is tested.
TEST(DocsReference, EachRowNamesTheMachinesThatHaveTheMemberSo)
{
    // A walk of one table, Box, whose description is the same for each machine; only the members
    // differ.
    const auto table = [](std::vector<ApiDoc::Member> members) {
        ApiDoc::Table t;
        t.path = "Box";
        t.kind = ApiDoc::Table::Kind::Class;
        t.typeName = "BoxNS::Box";
        t.base = "Shape";
        t.members = std::move(members);
        return ApiDoc::Tables{{"Box", t}};
    };
    using K = ApiDoc::Member::Kind;
    // Open is equal in both walks and shares one row marked "all". Push has the same name but
    // different forms, so it must give two rows.
    const ApiDoc::Member open{K::Method, "Open", {"() -> boolean"}};
    const ApiDoc::Member clientOnly{K::Function, "Draw", {"(number)"}};
    const ApiDoc::Member serverForm{K::Function, "Push", {"(number | string)"}};
    const ApiDoc::Member clientForm{K::Function, "Push", {"()"}};
    const std::string text = ApiDoc::LuaApiMarkdown({{"client", table({open, clientOnly, clientForm})},
                                                     {"server", table({open, serverForm})}});
    EXPECT_NE(text.find("\n## `Box`\n\nClass (`BoxNS::Box`), base `Shape`; machines: all.\n"), std::string::npos) << text;
    EXPECT_NE(text.find("| `Open` | method | `() -> boolean` | all |"), std::string::npos);
    EXPECT_NE(text.find("| `Draw` | function | `(number)` | client |"), std::string::npos);
    // Different forms of one name are rows of their own; a bar in a form is escaped.
    EXPECT_NE(text.find("| `Push` | function | `()` | client |"), std::string::npos);
    // An unescaped bar would end the Markdown table cell in the middle of the form.
    EXPECT_NE(text.find("| `Push` | function | `(number \\| string)` | server |"), std::string::npos);
    // The client's walk is empty, so the section's heading must name the server alone.
    const std::string serverOnly = ApiDoc::LuaApiMarkdown({{"client", {}}, {"server", table({open})}});
    EXPECT_NE(serverOnly.find("Class (`BoxNS::Box`), base `Shape`; machines: server."), std::string::npos) << serverOnly;
}

// The words CommandsMarkdown asks for. A parameter type without a case reads as "type" and its
// number, which makes an unexpected one visible in the text.
CommandDoc::Names FixtureNames()
{
    CommandDoc::Names names;
    names.parameterType = [](int32_t type) {
        switch (type) {
        case CP_PLAYER: return std::string("player");
        case CP_INTEGER: return std::string("integer");
        case CP_DOUBLE: return std::string("number");
        case CP_POSITION_CELL_X: return std::string("x");
        default: return std::string("type") + std::to_string(type);
        }
    };
    names.opLevel = [](int32_t level) { return std::string("level") + std::to_string(level); };
    names.gameMode = [](int32_t mode) { return std::string(mode == 0 ? "survival" : mode == 1 ? "creative" : "adventure"); };
    return names;
}

TEST(DocsCommands, SyntaxRangesDefaultsAndWhoMayUseEachCommand)
{
    CommandParameter player;
    player.type = CP_PLAYER;
    // The default makes the argument optional, so it is written [integer], while player without
    // one is written <player>.
    CommandParameter count;
    count.type = CP_INTEGER;
    count.integerMin = 1;
    count.integerMax = 9999;
    count.hasDefault = true;
    count.integerValue = 1;
    CommandParameter x;
    x.type = CP_POSITION_CELL_X;
    x.hasDefault = true;
    // A relative default is shown with a tilde: -3 becomes "~-3".
    x.relative = true;
    x.floatingValue = -3;
    CommandParameter none; // takes no argument: never shown
    CommandParameter atLeast;
    atLeast.type = CP_DOUBLE;
    // Only the lower bound is set, so the range must read "at least 0.5" with no upper end.
    atLeast.floatingMin = 0.5;

    CommandDefinition give;
    give.name = "give";
    // The parameter without argument stands between two real ones, so the syntax must close up to
    // "<player> [integer]".
    give.parameters = {player, none, count};
    give.opLevel = 1;
    CommandDefinition home;
    home.name = "home";
    home.gameMode = 2; // adventure ranks lowest: every mode
    home.fromPlayer = true;
    CommandDefinition move;
    move.name = "move";
    move.parameters = {x, atLeast};
    move.gameMode = 1;
    // help has no definition: the null pointer must still give a row, with no arguments and open
    // to anyone.
    const std::string text = CommandDoc::CommandsMarkdown(
        {{"give", &give, "gives items"}, {"help", nullptr, "lists commands"}, {"home", &home, "goes home"}, {"move", &move, "moves"}},
        FixtureNames());
    // The first two literals join into one row. The last entry spans three lines, so it also
    // checks that the argument types are neighbours in sorted order.
    const char* const rows[] = {
        "| `/give` | `/give <player> [integer]` | `player`; `integer` 1 to 9999, default 1 | op level 1 (level1) or "
        "higher, in survival or creative | gives items |",
        "| `/help` | `/help` | none | anyone | lists commands |",
        "| `/home` | `/home` | none | anyone, any game mode, players only | goes home |",
        "| `/move` | `/move [x] <number>` | `x` default ~-3; `number` at least 0.5 | anyone, in creative | moves |",
        // The argument types the commands use, once each, sorted.
        "| `integer` | a whole number |\n| `number` | a number |\n| `player` | a player's name",
    };
    // Each row is searched for on its own; the order of the command rows is not checked.
    for (const char* row : rows) EXPECT_NE(text.find(row), std::string::npos) << row << "\n" << text;
    EXPECT_EQ(text.find("type0"), std::string::npos) << "a parameter without argument is shown";
}

} // namespace
