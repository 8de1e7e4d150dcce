// The world's portal list: positions, the bound on its size, the names a client may give and who
// may give them. A refused rename changes nothing.
#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

#include "world/mapmarkerlist.h"

using WorldNS::MapMarkerList;
using WorldNS::Portal;

// Each test owns a plain vector of Portal and hands it to a MapMarkerList, so results show both in
// the list's return values and in the vector itself. The first test adds and looks up portals,
// then resizes the vector directly to reach the bound. The other two run tables of cases, one
// through the static name check and one through Rename. The vector must be declared before the
// list and outlive it, since the list works on it in place.
TEST(MapMarkerListTest, PortalsAreAddedOncePerPositionUpToTheBound)
{
    std::vector<Portal> portals;
    MapMarkerList list(portals);
    EXPECT_FALSE(list.Contains(3, 4));
    EXPECT_TRUE(list.AddIfAbsent(3, 4));
    EXPECT_FALSE(list.AddIfAbsent(3, 4)) << "a second portal at the same place";
    EXPECT_TRUE(list.AddIfAbsent(-3, 4));
    ASSERT_EQ(portals.size(), 2u);
    EXPECT_TRUE(list.Contains(3, 4));
    // Swapping the coordinates of a stored portal must not match it.
    EXPECT_FALSE(list.Contains(4, 3));
    EXPECT_EQ(portals[0].name, "");
    EXPECT_EQ(portals[0].playerName, "");
    EXPECT_EQ(static_cast<uint32_t>(portals[0].color), 0xC8969696u);
    EXPECT_EQ(list.Find(-3, 4), 1);
    EXPECT_EQ(list.At(1).xi, -3);
    EXPECT_THROW(list.At(2), std::out_of_range);
    // Add returns the index of the new entry: 0 and 1 are taken, so this one gets 2.
    EXPECT_EQ(list.Add(Portal{"a", "b", 1, 9, 9}), 2);

    // A world that fills the list gets no more portals; what is there stays.
    portals.resize(MapMarkerList::MAX_PORTALS);
    // No portal was placed at this position, so the refusal comes from the bound and not from the
    // duplicate check.
    EXPECT_FALSE(list.AddIfAbsent(100000, 100000));
    EXPECT_EQ(list.Add(Portal{}), -1);
    EXPECT_EQ(portals.size(), MapMarkerList::MAX_PORTALS);
    EXPECT_FALSE(list.Contains(100000, 100000));
}

TEST(MapMarkerListTest, OnlyShortWellFormedNamesWithoutControlCharactersAreAccepted)
{
    const struct {
        // A std::string keeps its own length, so the five-byte case still holds its embedded NUL;
        // a plain C string would end at "ab".
        std::string name;
        bool ok;
        const char* what;
    } cases[] = {
        {"Home", true, "plain"},
        {std::string(19, 'a'), true, "19 bytes"},
        {std::string(20, 'a'), false, "20 bytes"},
        {std::string(10 * 1024, 'a'), false, "10 KB"},
        {"", false, "empty"},
        {std::string("ab\0cd", 5), false, "an embedded NUL"},
        {"tab\there", false, "a control character"},
        {"del\x7f", false, "DEL"},
        {"\xe4\xbc\xa0\xe9\x80\x81\xe9\x97\xa8", true, "three CJK letters"},
        {"\xe4\xbc", false, "a cut multi-byte letter"},
        {"\xc0\xaf", false, "an overlong slash"},
        {"\xed\xa0\x80", false, "a surrogate"},
        {"\xf4\x90\x80\x80", false, "past U+10FFFF"},
        {"\xff", false, "a byte no UTF-8 has"},
        {"\x80x", false, "a stray continuation byte"},
        {"\xf0\x9f\x98\x80", true, "a four-byte letter"},
    };
    for (const auto& c : cases) EXPECT_EQ(MapMarkerList::IsValidName(c.name), c.ok) << c.what;
}

TEST(MapMarkerListTest, RenamesByOwnerOperatorOrAnyoneWhenUnownedAndNothingChangesOnARefusal)
{
    // "ann" matches owner "Ann" because case is ignored, while "Anne" shows that the whole name
    // must match. The last row shows that operator rights do not get round the name check.
    const struct {
        const char* owner;
        const char* player;
        bool op;
        std::string name;
        MapMarkerList::RenameResult result;
    } cases[] = {
        {"", "bob", false, "Gate", MapMarkerList::RenameResult::RENAMED},
        {"Ann", "ann", false, "Gate", MapMarkerList::RenameResult::RENAMED},
        {"Ann", "bob", true, "Gate", MapMarkerList::RenameResult::RENAMED},
        {"Ann", "bob", false, "Gate", MapMarkerList::RenameResult::NOT_ALLOWED},
        {"Ann", "", false, "Gate", MapMarkerList::RenameResult::NOT_ALLOWED},
        {"Ann", "Anne", false, "Gate", MapMarkerList::RenameResult::NOT_ALLOWED},
        {"", "bob", false, std::string(20, 'x'), MapMarkerList::RenameResult::BAD_NAME},
        {"", "bob", false, std::string("a\0", 2), MapMarkerList::RenameResult::BAD_NAME},
        {"", "bob", true, "\xc3", MapMarkerList::RenameResult::BAD_NAME},
    };
    for (const auto& c : cases) {
        // Fresh portals for each case keep an earlier rename from leaking into the next; the
        // target lies at 10, 20.
        std::vector<Portal> portals{Portal{"Old", c.owner, 5, 10, 20}, Portal{"Other", "", 6, 30, 40}};
        const std::vector<Portal> before = portals;
        MapMarkerList list(portals);
        EXPECT_EQ(list.Rename(10, 20, c.name, c.player, c.op), c.result) << c.owner << " / " << c.player;
        const bool renamed = c.result == MapMarkerList::RenameResult::RENAMED;
        EXPECT_EQ(portals[0].name, renamed ? c.name : std::string("Old"));
        // Nothing but the name of the one portal.
        EXPECT_EQ(portals[0].playerName, before[0].playerName);
        EXPECT_EQ(portals[0].color, before[0].color);
        EXPECT_EQ(portals[1].name, "Other");
    }
    std::vector<Portal> portals{Portal{"Old", "", 5, 10, 20}};
    MapMarkerList list(portals);
    // Operator rights, a valid name and no owner leave the position, one off in x, as the sole
    // reason to refuse.
    EXPECT_EQ(list.Rename(11, 20, "New", "bob", true), MapMarkerList::RenameResult::NO_SUCH_PORTAL);
    EXPECT_EQ(portals[0].name, "Old");
}
