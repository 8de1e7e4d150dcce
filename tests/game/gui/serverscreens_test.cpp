// The server list: "servers.json" read and written (members, ports, a damaged file kept aside),
// the port rule, and the pages against a real GUI manager -- paging, the add dialog's messages and
// its writing, deleting with the confirmation (delete mode ends with it), and joining, which hands
// the client the stored address and port.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "content/langkeys.h"
#include "content/languagestore.h"
#include "game/gui/menufixture.h"
#include "gui/serverlist.h"
#include "gui/serverscreens.h"
#include "support/kvtestfiles.h"
#include "support/kvtestutil.h"
#include "utils/kvjson.h"

namespace fs = std::filesystem;
using Kelvane::IString;

namespace {

struct Server {
    std::string name, address;
    int32_t port;
    bool operator==(const Server& o) const { return name == o.name && address == o.address && port == o.port; }
};
std::ostream& operator<<(std::ostream& out, const Server& s)
{
    return out << "{" << s.name << ", " << s.address << ", " << s.port << "}";
}

std::vector<Server> Listed(const ServerList& list)
{
    std::vector<Server> out;
    for (const ServerListEntry& e : list.Entries()) out.push_back({e.name.Str(), e.address.Str(), e.port});
    return out;
}

} // namespace

TEST(ServerListPort, OnlyAWholeDecimalNumberFromOneTo65535)
{
    const struct {
        const char* text;
        int32_t port;
    } cases[] = {
        {"1", 1},         {"80", 80},   {"25565", 25565}, {"65535", 65535}, {"00080", 80}, {"0", 0},
        {"65536", 0},     {"70000", 0}, {"-1", 0},        {"+80", 0},       {" 80", 0},    {"80 ", 0},
        {"8a", 0},        {"", 0},      {"1-2", 0},       {"1.5", 0},       {"000080", 0}, {"0x50", 0},
        {"99999999999999999999", 0},    {"\xEF\xBC\x98\xEF\xBC\x90", 0}, // full-width digits
    };
    for (const auto& c : cases) EXPECT_EQ(ServerList::ParsePort(c.text), c.port) << "\"" << c.text << "\"";
}

TEST(ServerListFile, MembersReadForgivinglyAndAnythingButAListIsRefused)
{
    const struct {
        const char* text;
        bool read;
        std::vector<Server> servers;
    } cases[] = {
        {R"([{"port": 25565.9}])", true, {{"", "", 25565}}},
        {R"([{"name": "Home", "address": "10.0.0.2", "port": 4000}])", true, {{"Home", "10.0.0.2", 4000}}},
        // Kept as written: the join refuses it, the list shows it as it is.
        {R"([{"name": "Far", "address": "h", "port": 70000}])", true, {{"Far", "h", 70000}}},
        {R"([{"port": -5.7}, {"port": "80"}, {"port": true}, {"port": 1e300}, {"port": null}])", true,
         {{"", "", -5}, {"", "", 0}, {"", "", 0}, {"", "", 0}, {"", "", 0}}},
        {R"([{"name": 5, "address": ["x"], "extra": 1}])", true, {{"", "", 0}}},
        {R"([1, "x", [], null])", true, {{"", "", 0}, {"", "", 0}, {"", "", 0}, {"", "", 0}}},
        {R"([{"name": "A", "name": "B"}])", true, {{"B", "", 0}}},
        {"[]", true, {}},
        {" [ ]\n", true, {}},
        {"{}", false, {}},
        {"\"servers\"", false, {}},
        {"42", false, {}},
        {R"([{"name": "cut)", false, {}},
        {R"([{"name": "A"}] trailing)", false, {}},
        {R"([{"name": "A",}])", false, {}},
        {"\xFF\xFE[", false, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        ServerList list;
        list.Add(ServerListEntry(IString("old"), IString("x"), 1));
        bool read = false;
        KvTest::Logged([&] { read = list.LoadFromText(c.text); });
        EXPECT_EQ(read, c.read);
        EXPECT_EQ(Listed(list), c.servers);
    }
}

// An empty name or address is left out of its object; the port is always written; the text reads
// back to the same list.
TEST(ServerListFile, WritesMembersInOrderLeavingEmptyStringsOut)
{
    ServerList list;
    list.Add(ServerListEntry(IString("Home"), IString("127.0.0.1"), 4000));
    list.Add(ServerListEntry(IString(), IString("far.example"), 1));
    list.Add(ServerListEntry(IString("Quote \" and \\ and \n"), IString(), 65535));
    list.Add(list.Entries()[0]); // an entry of the list itself
    const std::string text = list.ToText();
    const Kelvane::Json document = Kelvane::Json::Load(text);
    ASSERT_TRUE(document.IsArray());
    ASSERT_EQ(document.Size(), 4);
    std::vector<std::vector<std::string>> keys;
    for (const Kelvane::Json& object : document.Elements()) {
        keys.emplace_back();
        for (const Kelvane::Json::Member& m : object.Members()) keys.back().push_back(m.first);
    }
    EXPECT_EQ(keys, (std::vector<std::vector<std::string>>{
                        {"name", "address", "port"}, {"address", "port"}, {"name", "port"}, {"name", "address", "port"}}));
    ServerList again;
    ASSERT_TRUE(again.LoadFromText(text));
    EXPECT_EQ(Listed(again), Listed(list));
}

TEST(ServerListFile, RemoveMovesTheLaterEntriesDown)
{
    ServerList list;
    for (int i = 0; i < 3; ++i) list.Add(ServerListEntry(IString("S" + std::to_string(i)), IString("a"), 100 + i));
    EXPECT_FALSE(list.Remove(-1));
    EXPECT_FALSE(list.Remove(3));
    ASSERT_TRUE(list.Remove(0));
    EXPECT_EQ(Listed(list), (std::vector<Server>{{"S1", "a", 101}, {"S2", "a", 102}}));
}

class ServerListFileTest : public testing::Test {
protected:
    void SetUp() override
    {
        folder = KvTest::TestFolder("serverlist");
        path = IString((folder / "servers.json").string());
    }
    void TearDown() override { fs::remove_all(folder); }
    fs::path folder;
    IString path;
};

// A missing file is an empty list; an empty one too (read refused); a damaged one is moved aside,
// never written over: the next save starts a new file beside it.
TEST_F(ServerListFileTest, MissingEmptyAndDamagedFiles)
{
    ServerList list;
    list.Add(ServerListEntry(IString("stale"), IString("x"), 1));
    EXPECT_TRUE(list.Load(path));
    EXPECT_EQ(list.Count(), 0);

    KvTest::WriteAll(fs::path(path.Str()), "");
    list.Add(ServerListEntry(IString("stale"), IString("x"), 1));
    EXPECT_FALSE(list.Load(path));
    EXPECT_EQ(list.Count(), 0);

    const std::string damaged = "{\"name\": \"not a list\"}";
    for (const std::string& text : {damaged, std::string("[{\"name\": \"cut")}) {
        SCOPED_TRACE(text);
        fs::remove_all(folder);
        fs::create_directories(folder);
        KvTest::WriteAll(fs::path(path.Str()), text);
        bool read = true;
        KvTest::Logged([&] { read = list.Load(path); });
        EXPECT_FALSE(read);
        EXPECT_EQ(list.Count(), 0);
        EXPECT_FALSE(fs::exists(path.Str()));
        EXPECT_EQ(KvTest::ReadAll(folder / "servers.json.damaged"), text);
        list.Add(ServerListEntry(IString("New"), IString("h"), 80));
        ASSERT_TRUE(list.Save(path));
        EXPECT_EQ(KvTest::ReadAll(folder / "servers.json.damaged"), text);
        ServerList back;
        ASSERT_TRUE(back.Load(path));
        EXPECT_EQ(Listed(back), (std::vector<Server>{{"New", "h", 80}}));
    }
}

// ---- the pages ---------------------------------------------------------------------------------

namespace {

using S = ServerScreens;

class ServerScreensTest : public KvTest::MenuFixture {
protected:
    void SetUp() override
    {
        MenuFixture::SetUp();
        LanguageStore& store = LanguageStore::GetInstance();
        store.ClearFiles();
        store.SetBaseFile(LANGUAGE_ENGLISH, R"j({"ui": [["LANG_SERVER_FORMAT", "%s (%s:%s)"]]})j");
        store.Select(LANGUAGE_ENGLISH);
        fs::remove(File());
        fs::remove(fs::path(File().string() + ".damaged"));
    }
    fs::path File() const { return data / "servers.json"; }
    void Write(const std::vector<Server>& servers)
    {
        ServerList list;
        for (const Server& s : servers) list.Add(ServerListEntry(IString(s.name), IString(s.address), s.port));
        ASSERT_TRUE(list.Save(IString(File().string())));
    }
    std::vector<Server> OnDisk()
    {
        ServerList list;
        EXPECT_TRUE(list.Load(IString(File().string())));
        return Listed(list);
    }
    GuiBase& List() { return *manager.serverList; }
    GuiBase& Add() { return *manager.addServerDialog; }
    GuiBase& Delete() { return *manager.deleteServerDialog; }
    std::string EntryText(int32_t id) { return List().FindAs<Button>(id)->text.Str(); }
    int32_t MessageKey() { return Add().FindAs<Label>(S::ADD_MESSAGE)->textId; }
};

} // namespace

// The main menu's multiplayer way leads through the accounts to the server list; back leads to the
// account list again.
TEST_F(ServerScreensTest, MultiplayerLeadsThroughTheAccountsToTheServerList)
{
    Write({{"Home", "127.0.0.1", 4000}});
    ASSERT_TRUE(manager.mainMenu->Find(MainMenuId::MULTI_PLAYER)->enabled);
    Click(*manager.mainMenu, MainMenuId::MULTI_PLAYER);
    ASSERT_EQ(Shown(), std::vector<GuiBase*>{manager.accountList.get()});
    // Characters and worlds are created; a server is only added to the list.
    EXPECT_EQ(manager.accountList->FindAs<Button>(9)->textId, LANG_CREATE);
    EXPECT_EQ(manager.worldList->FindAs<Button>(8)->textId, LANG_CREATE);
    EXPECT_EQ(List().FindAs<Button>(S::LIST_ADD)->textId, LANG_ADD);
    Click(*manager.accountList, 9); // create
    Type(*manager.createCharacter, 15, "Ann");
    Click(*manager.createCharacter, 14);
    ASSERT_EQ(Shown(), std::vector<GuiBase*>{manager.accountList.get()});
    Click(*manager.accountList, 10);
    ASSERT_EQ(Shown(), std::vector<GuiBase*>{&List()});
    EXPECT_EQ(State().join.playerName, "Ann");
    EXPECT_EQ(EntryText(S::LIST_FIRST_ENTRY), "Home #G127.0.0.1:4000");
    EXPECT_EQ(List().FindAs<Label>(S::LIST_TITLE)->textId, LANG_SELECT_SERVER);
    Click(List(), S::LIST_BACK);
    EXPECT_TRUE(Clicked());
    EXPECT_EQ(Shown(), std::vector<GuiBase*>{manager.accountList.get()});
}

TEST_F(ServerScreensTest, PagesOfFiveClampAtBothEnds)
{
    std::vector<Server> servers;
    for (int i = 0; i < 7; ++i) servers.push_back({"S" + std::to_string(i), "h", 1000 + i});
    Write(servers);
    State().serverPage = 0;
    Show(manager.serverList);
    ASSERT_EQ(State().servers.size(), 7u);
    const struct {
        int32_t click, page;
        size_t shown;
    } steps[] = {{S::LIST_PREVIOUS, 0, 5}, {S::LIST_NEXT, 1, 2}, {S::LIST_NEXT, 1, 2}, {S::LIST_PREVIOUS, 0, 5}};
    for (const auto& s : steps) {
        Click(List(), s.click);
        EXPECT_TRUE(Clicked());
        EXPECT_EQ(State().serverPage, s.page);
        EXPECT_EQ(Visible(List(), S::LIST_FIRST_ENTRY, 5).size(), s.shown);
        EXPECT_EQ(EntryText(S::LIST_FIRST_ENTRY), "S" + std::to_string(5 * s.page) + " #Gh:" + std::to_string(1000 + 5 * s.page));
    }
}

// The message names the first empty field in the order name, address, port, then a port that is
// not 1-65535; an add that does not pass writes nothing and stays, with the click.
TEST_F(ServerScreensTest, AddRefusesEmptyFieldsAndBadPortsAndWritesAGoodServer)
{
    Show(manager.serverList);
    Click(List(), S::LIST_ADD);
    EXPECT_TRUE(Clicked());
    ASSERT_EQ(Shown(), std::vector<GuiBase*>{&Add()});
    EXPECT_EQ(MessageKey(), LANG_SERVER_ADDRESS_CANNOT_EMPTY);

    const struct {
        const char *name, *address, *port;
        int32_t message;
    } cases[] = {
        // Nothing typed yet: the opening's message stands.
        {"", "", "", LANG_SERVER_ADDRESS_CANNOT_EMPTY},
        {"", "h", "80", LANG_SERVER_NAME_CANNOT_EMPTY},
        {"N", "", "", LANG_SERVER_ADDRESS_CANNOT_EMPTY},
        {"N", "h", "", LANG_SERVER_PORT_CANNOT_EMPTY},
        {"N", "h", "0", LANG_SERVER_PORT_INVALID},
        {"N", "h", "70000", LANG_SERVER_PORT_INVALID},
        {"N", "h", "-80", LANG_SERVER_PORT_INVALID},
        {"N", "h", "8o", LANG_SERVER_PORT_INVALID},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.name) + "|" + c.address + "|" + c.port);
        Type(Add(), S::ADD_NAME, c.name);
        Type(Add(), S::ADD_ADDRESS, c.address);
        Type(Add(), S::ADD_PORT, c.port);
        EXPECT_EQ(MessageKey(), c.message);
        Clicked();
        Click(Add(), S::ADD_CONFIRM);
        EXPECT_TRUE(Clicked());
        EXPECT_EQ(Shown(), std::vector<GuiBase*>{&Add()});
        EXPECT_FALSE(fs::exists(File()));
    }
    Type(Add(), S::ADD_PORT, "25565");
    EXPECT_EQ(MessageKey(), LANG_NOTHING);
    Click(Add(), S::ADD_CONFIRM);
    EXPECT_TRUE(Clicked());
    EXPECT_EQ(Shown(), std::vector<GuiBase*>{&List()});
    EXPECT_EQ(OnDisk(), (std::vector<Server>{{"N", "h", 25565}}));
    EXPECT_EQ(EntryText(S::LIST_FIRST_ENTRY), "N #Gh:25565");

    // The next opening starts empty; back leads to the list and writes nothing.
    Click(List(), S::LIST_ADD);
    EXPECT_TRUE(Add().FindAs<EditBox>(S::ADD_NAME)->text.Empty());
    Click(Add(), S::ADD_BACK);
    EXPECT_TRUE(Clicked());
    EXPECT_EQ(Shown(), std::vector<GuiBase*>{&List()});
    EXPECT_EQ(OnDisk().size(), 1u);
}

// Deleting the first of three leaves the other two in order, in the file too; the dialog names the
// server with LANG_SERVER_FORMAT (name, address, port); confirming or not, delete mode is over.
TEST_F(ServerScreensTest, DeleteConfirmsAndRewritesTheFileAndEndsDeleteMode)
{
    Write({{"A", "a.example", 1}, {"B", "b.example", 2}, {"C", "c.example", 3}});
    Show(manager.serverList);
    Click(List(), S::LIST_DELETE);
    EXPECT_TRUE(State().serverDeleteMode);
    EXPECT_EQ(List().FindAs<Label>(S::LIST_TITLE)->textId, LANG_DELETE_SERVER);
    Click(List(), S::LIST_FIRST_ENTRY + 1);
    ASSERT_EQ(Shown(), std::vector<GuiBase*>{&Delete()});
    EXPECT_EQ(Delete().FindAs<Label>(FormParts::DELETE_NAME)->text.Str(), "B (b.example:2)");
    EXPECT_EQ(Delete().FindAs<Label>(FormParts::DELETE_QUESTION)->textId, LANG_CHECK_DELETE_SERVER);
    Click(Delete(), FormParts::DELETE_BACK);
    EXPECT_EQ(Shown(), std::vector<GuiBase*>{&List()});
    EXPECT_FALSE(State().serverDeleteMode);
    EXPECT_EQ(OnDisk().size(), 3u);

    Click(List(), S::LIST_DELETE);
    Click(List(), S::LIST_FIRST_ENTRY);
    EXPECT_EQ(Delete().FindAs<Label>(FormParts::DELETE_NAME)->text.Str(), "A (a.example:1)");
    Click(Delete(), FormParts::DELETE_CONFIRM);
    EXPECT_TRUE(Clicked());
    EXPECT_EQ(Shown(), std::vector<GuiBase*>{&List()});
    EXPECT_FALSE(State().serverDeleteMode);
    EXPECT_EQ(OnDisk(), (std::vector<Server>{{"B", "b.example", 2}, {"C", "c.example", 3}}));
    EXPECT_EQ(EntryText(S::LIST_FIRST_ENTRY), "B #Gb.example:2");
    // Out of delete mode a click joins rather than deletes.
    Click(List(), S::LIST_FIRST_ENTRY);
    EXPECT_EQ(joined.size(), 1u);
    EXPECT_EQ(OnDisk().size(), 2u);
}

// Joining hands the client the entry's address and its port as stored (70000 is not wrapped to
// 4464: the client refuses it); a refused request keeps the list open; nothing is written.
TEST_F(ServerScreensTest, JoinHandsTheStoredAddressAndPortToTheClient)
{
    Write({{"Home", "127.0.0.1", 4000}, {"Far", "far.example", 70000}});
    const std::string before = KvTest::ReadAll(File());
    State().join.playerName = "Ann";
    const struct {
        int32_t entry;
        bool accepts;
        std::string address;
        int32_t port;
    } cases[] = {{0, false, "127.0.0.1", 4000}, {1, true, "far.example", 70000}, {0, true, "127.0.0.1", 4000}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.entry);
        joined.clear();
        joinAccepts = c.accepts;
        Show(manager.serverList);
        EXPECT_EQ(EntryText(S::LIST_FIRST_ENTRY + 1), "Far #Gfar.example:70000");
        Click(List(), S::LIST_FIRST_ENTRY + c.entry);
        EXPECT_TRUE(Clicked());
        ASSERT_EQ(joined.size(), 1u);
        EXPECT_TRUE(joined[0].multiplayer);
        EXPECT_EQ(joined[0].address, c.address);
        EXPECT_EQ(joined[0].port, c.port);
        EXPECT_EQ(joined[0].playerName, "Ann");
        EXPECT_EQ(List().shown, !c.accepts);
    }
    EXPECT_EQ(KvTest::ReadAll(File()), before);
    EXPECT_TRUE(hosted.empty());
}

// A file that is not a JSON list: the list opens empty, the file is kept aside, and an added server
// starts a new file.
TEST_F(ServerScreensTest, ADamagedFileIsKeptAsideAndTheListStartsEmpty)
{
    KvTest::WriteAll(File(), "[{\"name\": \"Home\", \"port\": 4000");
    KvTest::Logged([&] { Show(manager.serverList); });
    EXPECT_TRUE(State().servers.empty());
    EXPECT_TRUE(Visible(List(), S::LIST_FIRST_ENTRY, 5).empty());
    EXPECT_EQ(KvTest::ReadAll(fs::path(File().string() + ".damaged")), "[{\"name\": \"Home\", \"port\": 4000");
    Click(List(), S::LIST_ADD);
    Type(Add(), S::ADD_NAME, "New");
    Type(Add(), S::ADD_ADDRESS, "h");
    Type(Add(), S::ADD_PORT, "80");
    Click(Add(), S::ADD_CONFIRM);
    EXPECT_EQ(OnDisk(), (std::vector<Server>{{"New", "h", 80}}));
}

// Without a client that joins servers the entries are drawn disabled outside delete mode.
TEST_F(ServerScreensTest, EntriesAreDisabledWithoutAWayToJoin)
{
    Write({{"Home", "127.0.0.1", 4000}});
    GuiManager::Collaborators c = manager.GetCollaborators();
    c.joinServer = nullptr;
    manager.Bind(c);
    Show(manager.serverList);
    EXPECT_FALSE(List().Find(S::LIST_FIRST_ENTRY)->enabled);
    Click(List(), S::LIST_DELETE);
    EXPECT_TRUE(List().Find(S::LIST_FIRST_ENTRY)->enabled);
}
