// The sound configuration readers and the music list, on documents made here.
#include <gtest/gtest.h>

#include <stdexcept>
#include <string>

#include "content/enumnametables.h"
#include "effects/soundregistry.h"
#include "utils/kvjson.h"

using Kelvane::Json;

// Feeds small JSON texts to the readers for sounds, sound groups and music, and compares what they
// produce. The sound and group readers return lists and pass over entries of the wrong shape,
// whereas the music loader writes into a global table by track name and throws on a name it does
// not know. The music tests therefore run in a fixture that fills the name tables and clears the
// music table around each case.
TEST(SoundConfigReaders, SoundDefinitionsInDocumentOrder)
{
    // Entries that are not objects are skipped, but a named member always yields a definition.
    // Thus odd, whose value is 3, and flagged, whose path is a number and whose flag is a string,
    // both appear with an empty path and a false flag.
    const Json document = Json::Load(R"([
        {"click": {"path": "sounds/click.wav"}, "pop": {"path": "pop.ogg", "kvResource": true}},
        5, "text", [],
        {"odd": 3, "flagged": {"path": 4, "kvResource": "true"}}
    ])");
    const std::vector<SoundDefinition> sounds = ReadSoundDefinitions(document);
    const struct {
        const char* name;
        const char* path;
        bool kvResource;
    } expected[] = {{"click", "sounds/click.wav", false}, {"pop", "pop.ogg", true}, {"odd", "", false},
                    {"flagged", "", false}};
    ASSERT_EQ(sounds.size(), 4u);
    for (size_t i = 0; i < sounds.size(); ++i) {
        EXPECT_EQ(sounds[i].name, expected[i].name);
        EXPECT_EQ(sounds[i].path, expected[i].path) << expected[i].name;
        EXPECT_EQ(sounds[i].kvResource, expected[i].kvResource) << expected[i].name;
    }
    // The last text is an array, yet its only entry is itself an array and not an object, so it
    // gives nothing either.
    for (const char* text : {"{}", "null", "3", "[[1]]"})
        EXPECT_TRUE(ReadSoundDefinitions(Json::Load(text)).empty()) << text;
}

TEST(SoundConfigReaders, GroupsKeepStringMembersOnly)
{
    const Json document = Json::Load(R"({"soundGroup": [
        {"door": ["open", 7, "close", "open"], "empty": []},
        {"notAList": "open"}, 12
    ], "other": 1})");
    const std::vector<SoundGroupDefinition> groups = ReadSoundGroupDefinitions(document);
    ASSERT_EQ(groups.size(), 3u);
    EXPECT_EQ(groups[0].name, "door");
    // The 7 is dropped, while order and repeats are kept, so "open" stays in the list twice.
    EXPECT_EQ(groups[0].sounds, (std::vector<std::string>{"open", "close", "open"}));
    // isArray tells an empty list from a value that was no list: both have no sounds, but only the
    // first is a real group.
    EXPECT_TRUE(groups[1].isArray);
    EXPECT_TRUE(groups[1].sounds.empty());
    EXPECT_EQ(groups[2].name, "notAList");
    EXPECT_FALSE(groups[2].isArray);
    for (const char* text : {"[]", "{\"soundGroup\": 3}", "{}", "\"x\""})
        EXPECT_TRUE(ReadSoundGroupDefinitions(Json::Load(text)).empty()) << text;
}

class MusicListTest : public testing::Test {
protected:
    void SetUp() override
    {
        // The name tables come first, because the loader uses a track's name to find its place in
        // the music table: day1 goes to 1 and menu1 to 20.
        FillEnumNameTables();
        ClearMusicList();
    }
    void TearDown() override
    {
        ClearMusicList();
        ClearEnumNameTables();
    }
};

TEST_F(MusicListTest, RecordsFilledByName)
{
    // The topic 4 is no string and stays empty without spoiling its neighbours path, name and
    // author. The name night2 is known, so its bare 7 raises no error and its record stays blank.
    LoadMusicListFromText(R"([{"day1": {"name": "Dawn"}},
        {"menu1": {"path": "musics/menu1.ogg", "name": "Menu", "topic": 4, "author": "us"}, "night2": 7}])");
    EXPECT_EQ(g_musicTable[1].name, "Dawn");
    EXPECT_EQ(g_musicTable[1].topic, "");
    EXPECT_EQ(g_musicTable[1].author, "");
    EXPECT_EQ(g_musicTable[20].name, "Menu");
    EXPECT_EQ(g_musicTable[20].topic, "");
    EXPECT_EQ(g_musicTable[20].author, "us");
    EXPECT_EQ(g_musicTable[20].path, "musics/menu1.ogg");
    EXPECT_EQ(g_musicTable[18].name, "");
}

TEST_F(MusicListTest, UnknownNameStopsTheLoading)
{
    try {
        LoadMusicListFromText(R"([{"day1": {"name": "Dawn"}}, {"dayX": {}}])");
        // Reached only if nothing was thrown; otherwise the test would pass without checking the
        // message.
        FAIL() << "no error";
    } catch (const std::runtime_error& e) {
        EXPECT_EQ(std::string(e.what()), "Cannot get string key from mapper:\ndayX\n");
    }
    // Records are stored while reading, so day1 from the first object remains after the error in
    // the second.
    EXPECT_EQ(g_musicTable[1].name, "Dawn");
    // Nothing is read from an empty or non-array text.
    ClearMusicList();
    // The clearing just before removes the record left by the failed load, so the final check sees
    // only these two calls. The second text holds a known name and a proper record; its missing
    // outer array alone makes it count for nothing.
    LoadMusicListFromText("");
    LoadMusicListFromText("{\"day1\": {\"name\": \"x\"}}");
    EXPECT_EQ(g_musicTable[1].name, "");
}

TEST_F(MusicListTest, ATrackIsNamedWithItsAuthor)
{
    const struct {
        // The author is added after " - " only when there is one. Without a name the title is
        // empty, even if the author is known.
        const char *name, *author, *title;
    } cases[] = {{"Morning Grove", "Grovanthel", "Morning Grove - Grovanthel"},
                 {"Morning Grove", "", "Morning Grove"},
                 {"", "Grovanthel", ""}};
    for (const auto& c : cases) {
        MusicRecord track;
        track.name = c.name;
        track.author = c.author;
        EXPECT_EQ(MusicTitle(track), c.title) << c.name << " / " << c.author;
    }
}
