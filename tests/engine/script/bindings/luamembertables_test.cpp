// The binding tables against the documented member lists (apimembers.txt, beside this file): every
// table of the value types, core services, scene and 2-D skeletons holds its members under their names,
// of their kind, in registration order, and the passes register the tables in order.
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <sstream>

#include "engine/script/bindings/luabindtestsupport.h"

using namespace Kelvane::LuaBind;

namespace {

struct Block {
    std::string header; // "<pass> <class|module> <table>"
    std::string table;
    std::vector<std::string> rows;
};

struct Counts {
    int functions = 0, registrations = 0, readOnly = 0, readWrite = 0, constants = 0;
    bool operator==(const Counts& o) const
    {
        return functions == o.functions && registrations == o.registrations && readOnly == o.readOnly &&
               readWrite == o.readWrite && constants == o.constants;
    }
};

std::ostream& operator<<(std::ostream& out, const Counts& c)
{
    return out << c.functions << " " << c.registrations << " " << c.readOnly << " " << c.readWrite << " " << c.constants;
}

struct Fixture {
    std::vector<Block> blocks;
    std::map<std::string, Counts> counts;
};

Fixture ReadFixture()
{
    Fixture f;
    std::ifstream in(std::filesystem::path(KV_TEST_DATA_DIR) / ".." / "engine" / "script" / "bindings" / "apimembers.txt");
    EXPECT_TRUE(in) << "apimembers.txt not found";
    std::string line;
    while (std::getline(in, line)) {
        if (line.empty() || line[0] == '#') continue;
        std::istringstream words(line);
        if (line.compare(0, 2, "  ") == 0) {
            f.blocks.back().rows.push_back(line.substr(2));
        } else if (line.compare(0, 6, "count ") == 0) {
            std::string word, table;
            Counts c;
            words >> word >> table >> c.functions >> c.registrations >> c.readOnly >> c.readWrite >> c.constants;
            f.counts[table] = c;
        } else {
            std::string pass, kind, table;
            words >> pass >> kind >> table;
            f.blocks.push_back(Block{line, table, {}});
        }
    }
    return f;
}

std::string RowText(const Member& row)
{
    switch (row.kind) {
    case Member::Kind::Function:
    case Member::Kind::Raw: return std::string("fn ") + row.name;
    case Member::Kind::Constructor: return "new";
    case Member::Kind::Variable: return std::string("var ") + row.name + (row.write ? " rw" : " ro");
    case Member::Kind::Constant:
        return std::string("const ") + row.name + " " + std::to_string(static_cast<long long>(row.constant));
    }
    return "?";
}

// The blocks of both passes, in registration order.
std::vector<Block> BoundBlocks()
{
    std::vector<Block> out;
    const std::pair<const char*, const std::vector<CatalogueEntry>*> passes[] = {
        {"generated", &GeneratedCatalogue()}, {"extension", &ExtensionCatalogue()}};
    for (const auto& pass : passes) {
        for (const CatalogueEntry& e : *pass.second) {
            Block b;
            b.table = e.name;
            b.header = std::string(pass.first) + (e.kind == CatalogueEntry::Kind::Class ? " class " : " module ") + e.name;
            if (e.members) {
                for (const Member& row : e.members()->Rows()) b.rows.push_back(RowText(row));
            }
            out.push_back(std::move(b));
        }
    }
    return out;
}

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
    ASSERT_GT(fixture.blocks.size(), 80u);
    std::set<std::string> documented;
    for (const Block& b : fixture.blocks) documented.insert(b.table);

    const std::vector<Block>& expected = fixture.blocks;
    std::vector<Block> bound;
    for (const Block& b : BoundBlocks()) {
        if (documented.count(b.table)) bound.push_back(b); // not the tables of the UI, the enum tables and the script modules
    }
    ASSERT_EQ(bound.size(), expected.size()) << "blocks registered in another number than documented";
    for (size_t i = 0; i < expected.size(); ++i) {
        EXPECT_EQ(bound[i].header, expected[i].header) << "block " << i;
        EXPECT_EQ(Lines(bound[i].rows), Lines(expected[i].rows)) << expected[i].header;
    }
}

TEST(LuaMemberTables, TheGeneratedPassRegistersTheDocumentedCountsPerTable)
{
    const Fixture fixture = ReadFixture();
    std::map<std::string, Counts> bound;
    std::map<std::string, std::set<std::string>> names;
    for (const CatalogueEntry& e : GeneratedCatalogue()) {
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
                c.registrations += 3;
                for (const char* n : {"new", "new_local", ".call"}) names[e.name].insert(n);
                break;
            case Member::Kind::Variable: ++(row.write ? c.readWrite : c.readOnly); break;
            case Member::Kind::Constant: ++c.constants; break;
            }
        }
    }
    int checked = 0;
    for (const auto& [table, counts] : fixture.counts) {
        Counts c = bound[table];
        c.functions = static_cast<int>(names[table].size());
        EXPECT_EQ(c, counts) << table << " (functions, registrations, read-only, read-write, constants)";
        ++checked;
    }
    EXPECT_EQ(checked, static_cast<int>(fixture.counts.size()));
}

TEST(LuaMemberTables, EveryDocumentedNameIsReachableInItsLuaTable)
{
    const Fixture fixture = ReadFixture();
    BindTest::State L;
    for (const Block& b : fixture.blocks) {
        for (const std::string& row : b.rows) {
            std::istringstream words(row);
            std::string kind, name;
            words >> kind >> name;
            std::string code;
            if (kind == "fn") code = "return type(rawget(" + b.table + ", '" + name + "'))";
            else if (kind == "new") code = "return type(rawget(" + b.table + ", '.call'))";
            else if (kind == "var") code = "return type(rawget(rawget(" + b.table + ", '.get'), '" + name + "'))";
            else code = "return type(rawget(" + b.table + ", '" + name + "'))";
            EXPECT_EQ(LuaTest::Eval(L, code), kind == "const" ? "number" : "function") << b.header << ": " << row;
        }
    }
}
