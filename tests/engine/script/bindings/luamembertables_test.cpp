// The binding tables against the documented member lists (apimembers.txt, beside this file): every
// table of both passes, enum tables and script modules included, holds its members under their
// names, of their kind, in registration order, and the passes register the tables in order; every UI
// member is called with valid and with wrong arguments, on empty and on wrong-kind handles.
#include <algorithm>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <sstream>

#include "engine/script/bindings/luabindtestsupport.h"
#include "support/kvtestpaths.h"

using namespace Kelvane::LuaBind;

namespace {

// Compares the Lua binding tables with a documented list and then calls each listed UI member.
// ReadFixture parses apimembers.txt into blocks of rows and expected counts; BoundBlocks turns the
// registered catalogues into the same text through RowText, so the first test is a plain
// comparison by position. Two more tests recount the generated pass and look each name up in a
// live Lua state. The last one loads the Lua tables objects and valid from kUICalls and lets the
// fixture's rows choose the calls, so a new UI member needs its binding, its fixture row and its
// valid call together.
struct Block {
    std::string header; // "<pass> <class|module> <table>"
    std::string table;
    std::vector<std::string> rows;
};

// functions counts distinct names and registrations counts each time a name is bound, so overloads
// make the second number larger than the first.
struct Counts {
    // The order here is also the order of the numbers on a "count" line and in the printed form,
    // so the three must change together.
    int functions = 0, registrations = 0, readOnly = 0, readWrite = 0, constants = 0;
    bool operator==(const Counts& o) const
    {
        return functions == o.functions && registrations == o.registrations && readOnly == o.readOnly &&
               readWrite == o.readWrite && constants == o.constants;
    }
};

// GoogleTest picks this operator up when an EXPECT_EQ on Counts fails and prints the five numbers
// with it, not raw bytes.
std::ostream& operator<<(std::ostream& out, const Counts& c)
{
    return out << c.functions << " " << c.registrations << " " << c.readOnly << " " << c.readWrite << " " << c.constants;
}

struct Fixture {
    // Kept in file order, because the comparison with the registered tables goes by position.
    std::vector<Block> blocks;
    // Keyed by table name; if a table has two count lines, the later one wins.
    std::map<std::string, Counts> counts;
};

Fixture ReadFixture()
{
    Fixture f;
    std::ifstream in(std::filesystem::path(KV_TEST_DATA_DIR) / ".." / "engine" / "script" / "bindings" / "apimembers.txt");
    // The function returns a value, so the ASSERT macros, which return void, cannot be used here.
    // A missing file records this failure and gives an empty fixture.
    EXPECT_TRUE(in) << "apimembers.txt not found";
    std::string line;
    while (std::getline(in, line)) {
        // Blank lines and lines starting with '#' are notes for the reader and end no block.
        if (line.empty() || line[0] == '#') continue;
        std::istringstream words(line);
        // Two leading spaces mark a member row, which belongs to the header read last; a row must
        // therefore never come before the first header. The indent is cut off so that the rest
        // equals what RowText writes.
        if (line.compare(0, 2, "  ") == 0) {
            f.blocks.back().rows.push_back(line.substr(2));
        } else if (line.compare(0, 6, "count ") == 0) {
            // word only steps over the leading "count". A line "count T 5 7 2 1 0" gives table T 5
            // functions, 7 registrations, 2 read-only and 1 read-write variables and no constants.
            std::string word, table;
            Counts c;
            words >> word >> table >> c.functions >> c.registrations >> c.readOnly >> c.readWrite >> c.constants;
            f.counts[table] = c;
        } else {
            // Everything else is a header, kept whole for the comparison. pass and kind are read
            // just to reach the table's name in third place.
            std::string pass, kind, table;
            words >> pass >> kind >> table;
            f.blocks.push_back(Block{line, table, {}});
        }
    }
    return f;
}

// The text has to match the fixture's rows letter for letter, since the two are compared as
// strings.
std::string RowText(const Member& row)
{
    switch (row.kind) {
    // A raw function looks like any other to a script, so both kinds are listed as "fn".
    case Member::Kind::Function:
    case Member::Kind::Raw: return std::string("fn ") + row.name;
    case Member::Kind::Constructor: return "new";
    // A variable without a write function is read-only: "var x ro" as against "var x rw".
    case Member::Kind::Variable: return std::string("var ") + row.name + (row.write ? " rw" : " ro");
    case Member::Kind::Constant:
        // The cast makes the value print as a whole number, so a constant 3 named A gives "const A
        // 3".
        return std::string("const ") + row.name + " " + std::to_string(static_cast<long long>(row.constant));
    }
    // Reached just for a kind the switch does not handle; "?" equals no documented row, so the
    // comparison would show it.
    return "?";
}

// The blocks of both passes, in registration order.
std::vector<Block> BoundBlocks()
{
    std::vector<Block> out;
    // The generated pass comes before the extension pass, which is also the order the fixture
    // lists them in.
    const std::pair<const char*, const std::vector<CatalogueEntry>*> passes[] = {
        {"generated", &GeneratedCatalogue()}, {"extension", &ExtensionCatalogue()}};
    for (const auto& pass : passes) {
        for (const CatalogueEntry& e : *pass.second) {
            Block b;
            b.table = e.name;
            b.header = std::string(pass.first) + (e.kind == CatalogueEntry::Kind::Class ? " class " : " module ") + e.name;
            // An entry may have no member function table; its block then has a header and no rows.
            if (e.members) {
                for (const Member& row : e.members()->Rows()) b.rows.push_back(RowText(row));
            }
            out.push_back(std::move(b));
        }
    }
    return out;
}

// Each row starts on its own indented line, so a failed comparison prints as two readable lists.
// No rows give an empty string.
std::string Lines(const std::vector<std::string>& rows)
{
    std::string out;
    for (const std::string& r : rows) out += "\n  " + r;
    return out;
}

} // namespace

TEST(LuaMemberTables, EveryTableHoldsItsDocumentedMembersInRegistrationOrder)
{
    const Fixture fixture = ReadFixture();
    // Stops at once on a missing or cut-off fixture, which would otherwise report each registered
    // table as undocumented.
    ASSERT_GT(fixture.blocks.size(), 80u);
    const std::vector<Block>& expected = fixture.blocks;
    const std::vector<Block> bound = BoundBlocks();
    // Every block in its place: a table registered but undocumented shifts the rest and fails too.
    const size_t common = std::min(bound.size(), expected.size());
    for (size_t i = 0; i < common; ++i) {
        // A differing header means the two lists are out of step and each later pair would differ
        // as well, so the test ends there. Differing rows concern one table only, and the loop
        // goes on to report others.
        ASSERT_EQ(bound[i].header, expected[i].header) << "block " << i;
        EXPECT_EQ(Lines(bound[i].rows), Lines(expected[i].rows)) << expected[i].header;
    }
    // At most one of these two loops does anything, since common is the smaller size. With 90
    // tables bound and 88 documented, blocks 88 and 89 are reported here and the next loop is
    // empty.
    for (size_t i = common; i < bound.size(); ++i) ADD_FAILURE() << "registered but not documented: " << bound[i].header;
    for (size_t i = common; i < expected.size(); ++i) ADD_FAILURE() << "documented but not registered: " << expected[i].header;
}

TEST(LuaMemberTables, TheGeneratedPassRegistersTheDocumentedCountsPerTable)
{
    const Fixture fixture = ReadFixture();
    // Keyed by name, so several entries for one table in the generated pass add up to a single set
    // of counts.
    std::map<std::string, Counts> bound;
    // The set folds overloads: two functions bound under one name are 2 registrations but 1 name.
    std::map<std::string, std::set<std::string>> names;
    for (const CatalogueEntry& e : GeneratedCatalogue()) {
        // An entry without members adds no key here.
        if (!e.members) continue;
        Counts& c = bound[e.name];
        for (const Member& row : e.members()->Rows()) {
            switch (row.kind) {
            case Member::Kind::Function:
            case Member::Kind::Raw:
                ++c.registrations;
                names[e.name].insert(row.name);
                break;
            case Member::Kind::Constructor:
                // One constructor row stands for three bindings: new, new_local and .call. A class
                // with two constructors and one method thus has 2 * 3 + 1 = 7 registrations and 3
                // + 1 = 4 functions.
                c.registrations += 3;
                for (const char* n : {"new", "new_local", ".call"}) names[e.name].insert(n);
                break;
            // The conditional yields the counter itself, not a copy, so the increment lands on
            // readWrite or readOnly as the row has a write function or not.
            case Member::Kind::Variable: ++(row.write ? c.readWrite : c.readOnly); break;
            case Member::Kind::Constant: ++c.constants; break;
            }
        }
    }
    int checked = 0;
    for (const auto& [table, counts] : fixture.counts) {
        // A table that has a count line but was never bound gets all zeros here, so it shows as a
        // mismatch unless its documented counts are zero too.
        Counts c = bound[table];
        // Filled in only now, because the number of distinct names is known once all rows have
        // been seen.
        c.functions = static_cast<int>(names[table].size());
        EXPECT_EQ(c, counts) << table << " (functions, registrations, read-only, read-write, constants)";
        ++checked;
    }
    EXPECT_EQ(checked, static_cast<int>(fixture.counts.size()));
}

// rawget looks past no metatable, so a member inherited from a base class does not count: each
// name must sit in the very table that documents it.
TEST(LuaMemberTables, EveryDocumentedNameIsReachableInItsLuaTable)
{
    const Fixture fixture = ReadFixture();
    BindTest::State L;
    for (const Block& b : fixture.blocks) {
        for (const std::string& row : b.rows) {
            std::istringstream words(row);
            std::string kind, name;
            words >> kind >> name;
            // Functions and constants are entries of the class table itself, variables are found
            // through their getters in its '.get' table, and a "new" row, which has no second
            // word, is checked through '.call'.
            std::string code;
            if (kind == "fn") code = "return type(rawget(" + b.table + ", '" + name + "'))";
            else if (kind == "new") code = "return type(rawget(" + b.table + ", '.call'))";
            else if (kind == "var") code = "return type(rawget(rawget(" + b.table + ", '.get'), '" + name + "'))";
            else code = "return type(rawget(" + b.table + ", '" + name + "'))";
            // A variable also answers "function", since what is looked up is its getter; constants
            // are plain numbers.
            EXPECT_EQ(LuaTest::Eval(L, code), kind == "const" ? "number" : "function") << b.header << ": " << row;
        }
    }
}

// ---- every UI member called ------------------------------------------------------------------

namespace {

// Per class, an object to call members on (made afresh for each call); per member, a valid call on
// that object `o`. The driver below calls every fn and var row of the UI blocks of the fixture: a
// row without a valid call here fails, so a member added to the fixture is called too.
const char* kUICalls = R"(
UITexturePool.register('every.t', TextureLocation(0, 9301))
local function node() local p = UIPanel('parent') p:addChild(UIPanel('child', 1, 2, 10, 10), 4) return p:getChild('child') end
objects = {
  UITexturePool = function() return UITexturePool end,
  UISerializable = function() return UISerializable end,
  UISlices9 = function() return UISlices9(1, 2, 3, 4) end,
  UISprite = function() return UISprite('every.t') end,
  UINodeDrawLayer = function() return UIPanel():getPostDrawLayer(1) end,
  UINode = node,
  UIPanel = function() return UIPanel('o', 0, 0, 40, 40) end,
  UIImage = function() return UIImage('o', 0, 0, 40, 40) end,
  UICanvas = function() local c = UICanvas('o', 0, 0, 100, 80) c:addChild(UIButton('b', 5, 5, 20, 20)) return c end,
  UIText = function() return UIText('o', 0, 0, 40, 40) end,
  UIButton = function() return UIButton('o', 0, 0, 40, 40) end,
  UISwitch = function() return UISwitch('o', 0, 0, 40, 20) end,
  UISlider = function() return UISlider('o', 0, 0, 100, 20) end,
  UIScrollView = function() local s = UIScrollView('o', 0, 0, 40, 40) s.viewSize = Size(100, 100) return s end,
  UIInputField = function() return UIInputField('o', 0, 0, 80, 20) end,
  UIJoystick = function() return UIJoystick('o', 0, 0, 40, 40) end,
}
local function listen(add, remove) return function(o) local id = o[add](o, function() end) o[remove](o, id) end end
valid = {
  ['UITexturePool.register'] = function(o) o.register('every.u', TextureLocation(0, 9302)) end,
  -- No device in this state: refused with a clear error (the client test registers a file).
  ['UITexturePool.registerFromFileSystem'] = function(o)
    local ok, e = pcall(o.registerFromFileSystem, 'every.f', 'x.png') assert(not ok and tostring(e):find('device'), e) end,
  ['UITexturePool.unregister'] = function(o) o.register('every.v', TextureLocation(0, 9303)) o.unregister('every.v') end,
  ['UISerializable.toDesignString'] = function(o) assert(o.toDesignString(UIPanel()):find('uiType')) end,
  ['UISerializable.loadDesignString'] = function(o) assert(o.loadDesignString(o.toDesignString(UIText())):valid()) end,
  ['UISerializable.toBinary'] = function(o) assert(o.toBinary(UIPanel()).count > 4) end,
  ['UISerializable.loadBinary'] = function(o) local b = o.toBinary(UIImage())
    assert(o.loadBinary(b):valid() and o.loadBinary(b, 0, b.count):valid()) end,
  ['UISlices9.__tostring'] = function(o) assert(tostring(o):find('left:1')) end,
  ['UISlices9.toJson'] = function(o) assert(o:toJson():find('"bottom"')) end,
  ['UISlices9.fromJson'] = function(o) o:fromJson('{"left": 7}') assert(o.left == 7) end,
  ['UISprite.__tostring'] = function(o) assert(tostring(o):find('every.t')) end,
  ['UISprite.toJson'] = function(o) assert(o:toJson():find('every.t')) end,
  ['UISprite.fromJson'] = function(o) o:fromJson('{"style": "Tiled"}') assert(o.style == 1) end,
  ['UINodeDrawLayer.removeListener'] = function(o) o:removeListener(ListenerID()) end,
  ['UINodeDrawLayer.addListener'] = function(o) o:removeListener(o:addListener(function() end)) end,
  ['UINode.clone'] = function(o) assert(o:clone():valid()) end,
  ['UINode.valid'] = function(o) assert(o:valid()) end,
  ['UINode.setAnchorPoint'] = function(o) o:setAnchorPoint(1, 2) end,
  ['UINode.setPosition'] = function(o) o:setPosition(3, 4) end,
  ['UINode.setLocation'] = function(o) o:setLocation(1, 2, 30, 40) end,
  ['UINode.setSize'] = function(o) o:setSize(30, 40) end,
  ['UINode.addChild'] = function(o) o:addChild(UIPanel()) o:addChild(UIImage(), 3) end,
  ['UINode.removeChild'] = function(o) local c = UIPanel() o:addChild(c) o:removeChild(c) end,
  ['UINode.removeAllChildren'] = function(o) o:removeAllChildren() end,
  ['UINode.flushRender'] = function(o) o:flushRender() end,
  ['UINode.applyMargin'] = function(o) o:applyMargin() o:applyMargin(false) end,
  ['UINode.setLeftMargin'] = function(o) o:setLeftMargin(1, true) end,
  ['UINode.setRightMargin'] = function(o) o:setRightMargin(1, false) end,
  ['UINode.setTopMargin'] = function(o) o:setTopMargin(1, true) end,
  ['UINode.setBottomMargin'] = function(o) o:setBottomMargin(1, false) end,
  ['UINode.getChildByTag'] = function(o) o:addChild(UIPanel(), 8) assert(o:getChildByTag(8):valid()) end,
  ['UINode.getChild'] = function(o) o:addChild(UIPanel('kid')) assert(o:getChild('kid'):valid()) end,
  ['UINode.setMarginEnabled'] = function(o) o:setMarginEnabled(true, false, true, false) end,
  ['UINode.setAutoStretch'] = function(o) o:setAutoStretch(true, false) end,
  ['UINode.getPointedNode'] = function(o) o:getPointedNode(Vector2(1, 1)) o:getPointedNode(Vector2(1, 1), true) end,
  ['UINode.getPreDrawLayer'] = function(o) assert(tolua.type(o:getPreDrawLayer(3)) == 'UINodeDrawLayer') end,
  ['UINode.getPostDrawLayer'] = function(o) assert(tolua.type(o:getPostDrawLayer(0)) == 'UINodeDrawLayer') end,
  ['UINode.getParent'] = function(o) o:getParent() end,
  ['UINode.getChildrenCount'] = function(o) o:addChild(UIPanel()) assert(o:getChildrenCount() >= 1) end,
  ['UINode.getChildByIndex'] = function(o) o:addChild(UIPanel()) assert(o:getChildByIndex(0):valid()) end,
  ['UICanvas.update'] = function(o) o:update() end,
  -- No device in this state: refused with a clear error (the client test draws).
  ['UICanvas.render'] = function(o) local ok, e = pcall(o.render, o) assert(not ok and tostring(e):find('device'), e) end,
  ['UICanvas.screenPointToCanvasPoint'] = function(o) assert(o:screenPointToCanvasPoint(Vector2(3, 4)).y == 4) end,
  ['UICanvas.canvasPointToScreenPoint'] = function(o) assert(o:canvasPointToScreenPoint(Vector2(3, 4)).x == 3) end,
  ['UIText.removeTextChangedListener'] = listen('addTextChangedListener', 'removeTextChangedListener'),
  ['UIText.addTextChangedListener'] = listen('addTextChangedListener', 'removeTextChangedListener'),
  ['UIInputField.removeTextChangedListener'] = listen('addTextChangedListener', 'removeTextChangedListener'),
  ['UIInputField.addTextChangedListener'] = listen('addTextChangedListener', 'removeTextChangedListener'),
  ['UISwitch.removeSelectChangedListener'] = listen('addSelectChangedListener', 'removeSelectChangedListener'),
  ['UISwitch.addSelectChangedListener'] = listen('addSelectChangedListener', 'removeSelectChangedListener'),
  ['UISwitch.setSelected'] = function(o) o:setSelected(true) o:setSelected(false, false) assert(not o.selected) end,
  ['UISlider.removeValueChangedListener'] = listen('addValueChangedListener', 'removeValueChangedListener'),
  ['UISlider.addValueChangedListener'] = listen('addValueChangedListener', 'removeValueChangedListener'),
  ['UIScrollView.ScrollToTop'] = function(o) o:ScrollToTop() end,
  ['UIScrollView.ScrollToBottom'] = function(o) o:ScrollToBottom() end,
  ['UIScrollView.ScrollToLeft'] = function(o) o:ScrollToLeft() end,
  ['UIScrollView.ScrollToRight'] = function(o) o:ScrollToRight() end,
  ['UIScrollView.StopScrolling'] = function(o) o:StopScrolling() end,
  ['UIJoystick.setControl'] = function(o) o:setControl(0.5, 0) o:setControl(Vector2(0, -1)) end,
  -- Without a touch on the stick every way reads false.
  ['UIJoystick.getControlledFourDirection'] = function(o) o:setControl(0, -1)
    local n, up, down, left, right = select('#', o:getControlledFourDirection()), o:getControlledFourDirection(true)
    assert(n == 4 and up == false and down == false and left == false and right == false) end,
}
for _, e in ipairs({'TouchDown', 'TouchDoubleDown', 'TouchMove', 'TouchUp', 'TouchUpAfterMove', 'TouchPointedMove',
                    'TouchPointedUp', 'MousePointed', 'MousePointedEnter', 'MousePointedLeave'}) do
  valid['UINode.add' .. e .. 'Listener'] = listen('add' .. e .. 'Listener', 'remove' .. e .. 'Listener')
  valid['UINode.remove' .. e .. 'Listener'] = function(o) o['remove' .. e .. 'Listener'](o, ListenerID()) end
end
-- The text of the error f raises ('' when it raises none), without its position.
function failure(f, ...)
  local ok, e = pcall(f, ...)
  if ok then return '' end
  return (tostring(e):gsub('^%[string [^%]]*%]:%d+: ', ''))
end
)";

// The node and control classes, whose handles may be empty.
bool IsNodeClass(const std::string& table)
{
    // Goes by the prefix and names the exceptions: UIButton is a node class, UISprite is not, and
    // Color fails for lack of the prefix. A new UI class that is no node has to be added to the
    // exceptions, or the test below will expect null handle errors from it.
    return table == "UINode" || (table.compare(0, 2, "UI") == 0 && table != "UITexturePool" && table != "UISerializable" &&
                                 table != "UISlices9" && table != "UISprite" && table != "UINodeDrawLayer");
}

// Runs Lua chunks in a started VM and hands errors back as text, so a test can demand success with
// "" or look for a part of the message.
class UIMembers : public LuaTest::StartedVMTest {
protected:
    // Runs a chunk; the text of its error, or "" when it raised none.
    std::string Failure(const std::string& code)
    {
        const LuaTest::Outcome o = LuaTest::Run(L, code);
        return o.ok ? "" : o.text;
    }
};

bool Contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

// The length is compared first because sizes are unsigned: subtracting a longer end from a shorter
// text would wrap to a huge offset.
bool EndsWith(const std::string& text, const std::string& end)
{
    return text.size() >= end.size() && text.compare(text.size() - end.size(), end.size(), end) == 0;
}

} // namespace

// Each row goes through the branch for its kind: constructor, variable, cast, clone or other
// function. Where valid has a call for a member, the same call is used on a good object and, for
// node classes, on an empty handle and on a handle of another kind, so a difference in outcome
// comes from the handle alone.
TEST_F(UIMembers, EveryUIMemberIsCalledWithValidAndWithWrongArguments)
{
    // Defines the globals objects and valid and registers the texture the sprites use; the chunks
    // below depend on them, so a failure ends the test.
    ASSERT_EQ(Failure(kUICalls), "");
    const Fixture fixture = ReadFixture();
    int calls = 0;
    for (const Block& b : fixture.blocks) {
        // The table's name selects both the entry in objects and the prefix of the keys in valid.
        const std::string& t = b.table;
        // The extension's classes are the enum tables (UISpriteStyle among them): constants only.
        if (t.compare(0, 2, "UI") != 0 || b.header.compare(0, 16, "extension class ") == 0) continue;
        // In a module the functions are static and take no object, so wrong arguments are tried in
        // another way further down.
        const bool module = Contains(b.header, " module ");
        const bool nodeClass = IsNodeClass(t);
        // This is Lua source, not an object: wherever it is pasted it builds a fresh one, so no
        // call sees what an earlier call changed.
        const std::string obj = "objects['" + t + "']()";
        // A handle of the class that holds no control: a cast of an empty node.
        const std::string empty = t == "UINode" ? "UINode()" : t + ".cast(UINode())";
        // A handle of the class on a node of another kind, whose own members reach no control.
        const std::string wrongKind = t + ".cast(" + (t == "UIPanel" ? "UIImage" : "UIPanel") + "())";
        // UINode is left out because any node is a valid UINode, so it has no wrong kind to try.
        const bool control = nodeClass && t != "UINode";
        for (const std::string& row : b.rows) {
            std::istringstream words(row);
            std::string kind, name;
            words >> kind >> name;
            const std::string where = b.header + ": " + row;
            // Counted before the branches, since several of them leave the loop body early with
            // continue.
            ++calls;
            if (kind == "new" || (kind == "fn" && name == "new")) {
                // Constructors: every form of the class without arguments, then a list no form takes.
                EXPECT_EQ(Failure("assert(" + t + "() and " + t + ":new_local() and " + t + ".new())"), "") << where;
                // The three ways to construct are tried in separate chunks, because the first
                // error ends a chunk and would hide whether the others refuse too.
                EXPECT_NE(Failure(t + ".new({}, {})"), "") << where;
                EXPECT_NE(Failure(t + ":new_local({}, {})"), "") << where;
                EXPECT_NE(Failure(t + "({}, {})"), "") << where;
                continue;
            }
            if (kind == "var") {
                // str() returns the whole row even though the words were already read from the
                // stream, so the "rw" mark can still be found.
                const bool writable = words.str().find(" rw") != std::string::npos;
                // A writable variable is given back the value just read, which is of the right
                // type whatever the variable is.
                EXPECT_EQ(Failure("local o = " + obj + " local v = o." + name + (writable ? " o." + name + " = v" : "")),
                          "")
                    << where;
                // Values of a class take only their class; numbers, booleans and texts convert.
                const std::string wrong = Failure("local o = " + obj + " if type(o." + name + ") == 'userdata' then o." +
                                                  name + " = {} end");
                // A class value must refuse the table. In the other branch no error is expected:
                // for a number, boolean or text the chunk assigns nothing, and for a read-only
                // variable the table goes to the object's peer table.
                if (LuaTest::Eval(L, "return type((" + obj + ")." + name + ")") == "userdata" && writable)
                    EXPECT_TRUE(Contains(wrong, "invalid type in variable assignment.")) << where << "\n" << wrong;
                else
                    EXPECT_EQ(wrong, "") << where;
                if (!writable) {
                    // tolua keeps a value assigned to a read-only variable in the object's own peer
                    // table, where later reads of that object find it; the node is not reached.
                    EXPECT_EQ(LuaTest::Eval(L, "local o = " + obj + " o." + name + " = 'peer' return o." + name), "peer") << where;
                }
                // Reading through an empty handle has to raise an error, not return a default
                // value.
                if (nodeClass) {
                    EXPECT_TRUE(Contains(Failure("return (" + empty + ")." + name), "is nullptr.")) << where;
                }
                if (control) {
                    // The end of the message is compared because it must name this class: a
                    // UISlider variable read on a panel ends in ": UISlider is nullptr.", which
                    // shows that the node was there and only the control was missing.
                    EXPECT_TRUE(EndsWith(Failure("return (" + wrongKind + ")." + name), ": " + t + " is nullptr.")) << where;
                }
                continue;
            }
            // Constructors and variables are done, so only functions may be left; a constant in a
            // UI block would stop the test here.
            ASSERT_EQ(kind, "fn") << where;
            // cast is called on the class with the object as its argument, so it has no entry in
            // valid. It must refuse nil and a surplus second argument.
            if (name == "cast") {
                EXPECT_EQ(Failure("assert(" + t + ".cast(" + obj + "):valid())"), "") << where;
                EXPECT_NE(Failure(t + ".cast(nil)"), "") << where;
                EXPECT_NE(Failure(t + ".cast(" + obj + ", 1)"), "") << where;
                continue;
            }
            // In a module clone is a static function given the object; the clone of a class is a
            // method and is handled below.
            if (name == "clone" && module) {
                EXPECT_EQ(Failure("assert(" + t + ".clone(" + obj + "))"), "") << where;
                EXPECT_NE(Failure(t + ".clone(nil)"), "") << where;
                continue;
            }
            // The key is the table and member name, such as 'UIText.addTextChangedListener'.
            const std::string key = t + "." + name;
            if (name == "clone") {
                // The copy must be of the same Lua type as the original, so cloning a button does
                // not give back a bare node.
                EXPECT_EQ(Failure("local o = " + obj + " local c = o:clone() assert(tolua.type(c) == tolua.type(o))"), "")
                    << where;
            } else {
                // Checked before the call, so a missing entry is reported by its key and not as an
                // attempt to call nil.
                ASSERT_EQ(LuaTest::Eval(L, "return type(valid['" + key + "'])"), "function") << "no valid call for " << key;
                EXPECT_EQ(Failure("valid['" + key + "'](" + obj + ")"), "") << where;
            }
            if (module) {
                // Static functions: no arguments, and arguments of no kind they take.
                EXPECT_NE(Failure(t + "." + name + "()"), "") << where;
                // Six tables are wrong in kind for these functions and also too many for one that
                // takes few arguments.
                EXPECT_NE(Failure(t + "." + name + "({}, {}, {}, {}, {}, {})"), "") << where;
                continue;
            }
            // Methods: a nil or foreign self, and arguments of no kind they take.
            EXPECT_NE(Failure(t + "." + name + "(nil)"), "") << where;
            // Color() is a real bound object, so this tries the check of the class and not merely
            // that of the value being an object.
            EXPECT_NE(Failure(t + "." + name + "(Color())"), "") << where;
            EXPECT_NE(Failure("local o = " + obj + " o:" + name + "({}, {}, {}, {}, {}, {})"), "") << where;
            // Members that reach no node work on an empty handle too.
            if (nodeClass && name != "valid" && name != "getPreDrawLayer" && name != "getPostDrawLayer" &&
                name != "screenPointToCanvasPoint" && name != "canvasPointToScreenPoint") {
                // clone is called directly because it has no entry in valid; the other members
                // reuse their valid call, so the arguments are right and the empty handle is the
                // sole cause of an error.
                const std::string e =
                    Failure("local o = " + empty + (name == "clone" ? " o:clone()" : " valid['" + key + "'](o)"));
                EXPECT_TRUE(Contains(e, "is nullptr.")) << where << "\n" << e;
                if (control) {
                    // The handle holds a real node here, so the error must come from the class's
                    // own lookup of its control. This needs the block to list the members the
                    // class adds: one inherited from UINode would succeed on this handle.
                    const std::string own =
                        Failure("local o = " + wrongKind + (name == "clone" ? " o:clone()" : " valid['" + key + "'](o)"));
                    EXPECT_TRUE(EndsWith(own, ": " + t + " is nullptr.")) << where << "\n" << own;
                }
            }
            // The node members work on the handle of every control.
            if (t == "UINode") {
                for (const char* control : {"UIPanel", "UICanvas", "UIImage", "UIText", "UIButton", "UISwitch", "UISlider",
                                            "UIScrollView", "UIInputField", "UIJoystick"}) {
                    // Runs the call written for a plain node on each kind of control. The valid
                    // calls of UINode may therefore rely on nothing that only the node built in
                    // objects has, such as its parent or its number of children.
                    EXPECT_EQ(Failure("valid['" + key + "'](objects['" + std::string(control) + "']())"), "")
                        << where << " on " << control;
                }
            }
        }
    }
    // A floor under the number of rows visited: were the filter or the fixture to drop most UI
    // blocks, the loop would otherwise pass having tested little.
    EXPECT_GT(calls, 200);
    // Brings the stack back to the VM's base level, dropping anything the many chunks may have
    // left on it.
    lua_settop(L, vm.GetCurrentBaseStackCount());
}
