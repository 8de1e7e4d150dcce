/*
 * Checks how GLFW key codes become Keys and how mouse buttons become touch indices. The kMapped
 * table serves two tests: one looks up each row, the other gathers the rows into a set and scans a
 * span of codes to see that no others give a value. The numbers behind Keys are pinned separately,
 * so a wrong mapping and a wrong enum value show up apart.
 */
#include <gtest/gtest.h>

#include <set>

#include "platform/kvkeymap.h"

using Kelvane::Keys;

namespace {

struct KeyCase {
    int glfw;
    Keys key;
};

// Every row of the key table, by the window library's numeric key codes.
const KeyCase kMapped[] = {
    {32, Keys::Space},
    {44, Keys::OemComma}, {45, Keys::OemMinus}, {46, Keys::OemPeriod},
    {47, Keys::Divide},
    {48, Keys::D0}, {49, Keys::D1}, {53, Keys::D5}, {57, Keys::D9},
    {59, Keys::OemSemicolon},
    {61, Keys::Add},
    {65, Keys::A}, {66, Keys::B}, {77, Keys::M}, {90, Keys::Z},
    {91, Keys::OemOpenBrackets}, {92, Keys::OemBackslash}, {93, Keys::OemCloseBrackets},
    {256, Keys::Escape}, {257, Keys::Enter}, {258, Keys::Tab}, {259, Keys::Back},
    {260, Keys::Insert}, {261, Keys::Delete},
    {262, Keys::Right}, {263, Keys::Left}, {264, Keys::Down}, {265, Keys::Up},
    {266, Keys::PageUp}, {267, Keys::PageDown}, {268, Keys::Home}, {269, Keys::End},
    {280, Keys::CapsLock}, {281, Keys::Scroll}, {282, Keys::NumLock},
    {283, Keys::PrintScreen}, {284, Keys::Pause},
    {290, Keys::F1}, {291, Keys::F2}, {301, Keys::F12}, {302, Keys::F13}, {313, Keys::F24},
    {320, Keys::NumPad0}, {324, Keys::NumPad4}, {329, Keys::NumPad9},
    {330, Keys::Decimal}, {331, Keys::Divide}, {332, Keys::Multiply}, {333, Keys::Subtract}, {334, Keys::Add},
    {335, Keys::Enter}, {336, Keys::Add},
    {340, Keys::LeftShift}, {341, Keys::LeftControl}, {342, Keys::LeftAlt},
    {344, Keys::RightShift}, {345, Keys::RightControl}, {346, Keys::RightAlt},
};

// Several codes may share one value, so the mapping cannot be inverted: 47 and 331 both give
// Divide, and 61, 334 and 336 all give Add.
TEST(KeyMap, MapsEveryNamedKeyToItsValue)
{
    for (const KeyCase& c : kMapped) {
        EXPECT_EQ(Kelvane::KeyFromGlfwKey(c.glfw), c.key) << "glfw key " << c.glfw;
    }
}

// Compares the enum alone, without a lookup, so it also covers OemQuestion, OemPlus and OemClear,
// which no row of kMapped yields: 47 gives Divide (111), not OemQuestion (191).
TEST(KeyMap, ValuesAreTheVirtualKeyCodes)
{
    const struct {
        Keys key;
        int value;
    } cases[] = {
        {Keys::Space, 32}, {Keys::OemComma, 188}, {Keys::OemMinus, 189}, {Keys::OemPeriod, 190},
        {Keys::Divide, 111}, {Keys::D0, 48}, {Keys::D9, 57}, {Keys::OemSemicolon, 186}, {Keys::Add, 107},
        {Keys::A, 65}, {Keys::Z, 90}, {Keys::OemOpenBrackets, 219}, {Keys::OemBackslash, 226},
        {Keys::OemCloseBrackets, 221}, {Keys::Escape, 27}, {Keys::Enter, 13}, {Keys::Tab, 9}, {Keys::Back, 8},
        {Keys::Insert, 45}, {Keys::Delete, 46}, {Keys::Right, 39}, {Keys::Left, 37}, {Keys::Down, 40},
        {Keys::Up, 38}, {Keys::PageUp, 33}, {Keys::PageDown, 34}, {Keys::Home, 36}, {Keys::End, 35},
        {Keys::CapsLock, 20}, {Keys::Scroll, 145}, {Keys::NumLock, 144}, {Keys::PrintScreen, 44},
        {Keys::Pause, 19}, {Keys::F1, 112}, {Keys::F24, 135}, {Keys::NumPad0, 96}, {Keys::NumPad9, 105},
        {Keys::Decimal, 110}, {Keys::Multiply, 106}, {Keys::Subtract, 109}, {Keys::LeftShift, 160},
        {Keys::RightShift, 161}, {Keys::LeftControl, 162}, {Keys::RightControl, 163}, {Keys::LeftAlt, 164},
        {Keys::RightAlt, 165}, {Keys::OemQuestion, 191}, {Keys::OemPlus, 187}, {Keys::OemClear, 254},
    };
    for (const auto& c : cases) EXPECT_EQ(static_cast<int>(c.key), c.value);
}

// Some codes sit right beside mapped ones, where an off-by-one range check would show: 31 before
// 32, 255 before 256, 314 after 313. The codes 1000 and -1000 lie beyond the scan in
// OnlyListedKeysAreMapped.
TEST(KeyMap, KeysWithoutValueGiveNone)
{
    // Unknown key, apostrophe, grave accent, the two "world" keys, F25, both super keys, menu,
    // and codes outside the window library's range.
    const int unnamed[] = {-1, 39, 96, 161, 162, 314, 343, 347, 348, 349, 1000, -1000, 0, 31, 255};
    for (int glfw : unnamed) EXPECT_EQ(Kelvane::KeyFromGlfwKey(glfw), Keys::None) << "glfw key " << glfw;
}

TEST(KeyMap, OnlyListedKeysAreMapped)
{
    std::set<int> listed;
    for (const KeyCase& c : kMapped) listed.insert(c.glfw);
    // Ranges given in the table but only sampled above.
    for (int k = 48; k <= 57; ++k) listed.insert(k);
    for (int k = 65; k <= 90; ++k) listed.insert(k);
    for (int k = 290; k <= 313; ++k) listed.insert(k);
    for (int k = 320; k <= 329; ++k) listed.insert(k);
    // The comparison works both ways: a listed code giving None fails, and so does an unlisted one
    // giving a value, such as 58. A newly mapped code up to 400 therefore needs a row in kMapped
    // or a place in the ranges above.
    for (int k = -1; k <= 400; ++k) {
        const bool mapped = Kelvane::KeyFromGlfwKey(k) != Keys::None;
        EXPECT_EQ(mapped, listed.count(k) == 1) << "glfw key " << k;
    }
    // The ranges run in order.
    for (int k = 0; k < 26; ++k) EXPECT_EQ(static_cast<int>(Kelvane::KeyFromGlfwKey(65 + k)), 65 + k);
    // The last step is 290 + 23 = 313, which must give 112 + 23 = 135, the value of F24.
    for (int k = 0; k < 24; ++k) EXPECT_EQ(static_cast<int>(Kelvane::KeyFromGlfwKey(290 + k)), 112 + k);
    for (int k = 0; k < 10; ++k) EXPECT_EQ(static_cast<int>(Kelvane::KeyFromGlfwKey(320 + k)), 96 + k);
}

TEST(KeyMap, OnlyLeftAndRightMouseButtonsArePointers)
{
    const struct {
        int button;
        int index;
    } cases[] = {{0, 0}, {1, 1}, {2, -1}, {3, -1}, {7, -1}, {-1, -1}, {100, -1}};
    for (const auto& c : cases) EXPECT_EQ(Kelvane::TouchIndexFromGlfwMouseButton(c.button), c.index) << c.button;
}

} // namespace
