// Enum tables: each name a plain number field of a class table, read as NetMode.Client and passed
// back wherever the engine expects the enumeration. NetMode also tells the calling thread's side.
#include <vector>

#include "integrate/kvintegratedenv.h"
#include "integrate/kvnetmode.h"
#include "script/bindings/luacatalogue.h"
#include "utils/kvenums.h"

namespace Kelvane {
namespace LuaBind {

namespace {

// Turns lists of names and numbers into the rows of Lua enum tables. Most tables pass a brace list
// to ConstantRows, while the two text overflow tables take their rows from an engine name map
// through EngineEnumRows. Each table is built once, on first use, and then shared. NetMode also
// has one row that is computed when read instead of being a constant.
struct NameValue {
    const char* name;
    int value;
};

std::vector<Member> ConstantRows(std::initializer_list<NameValue> names)
{
    // Rows keep the order of the list, and nothing checks for a name or number given twice.
    std::vector<Member> rows;
    // The brace list lasts only for the call, but the names in it are string literals, which live
    // as long as the program, so a row may keep the pointer.
    for (const NameValue& n : names) rows.push_back(Constant(n.name, n.value));
    return rows;
}

// The rows of an engine enumeration's own name map, in its order.
template <class Wrapper>
std::vector<Member> EngineEnumRows()
{
    // Names and numbers come straight from kNames, so an entry added to the engine's map appears
    // in Lua with no edit here.
    std::vector<Member> rows;
    for (const EnumName& n : Wrapper::kNames) rows.push_back(Constant(n.name, n.value));
    return rows;
}

// Cast to int so that the result can be compared with the Client, Server and Normal constants
// below.
int CurrentNetMode() { return static_cast<int>(IntegratedEnv::GetCurrentNetMode()); }

} // namespace

const MemberList* NetModeMembers()
{
    // The lambda is called on the spot and lets the constant rows and the extra row be joined
    // before the const table is made. It runs only for the first call.
    static const MemberList rows([] {
        std::vector<Member> r = ConstantRows({{"Client", static_cast<int>(NetMode::Client)},
                                              {"Server", static_cast<int>(NetMode::Server)},
                                              {"Normal", static_cast<int>(NetMode::Normal)}});
        // Bound as a variable with a getter, since the answer may differ between reads; a Constant
        // would freeze the value found when the table was built.
        r.push_back(StaticVar<&CurrentNetMode>("current"));
        return r;
    }());
    return &rows;
}

const MemberList* UISpriteStyleMembers()
{
    // These numbers are written out here and not read from an engine enumeration, so a change to
    // the engine's values has to be repeated in this list. The same holds for the other
    // hand-written lists below.
    static const MemberList rows(ConstantRows({{"Simple", 0}, {"Tiled", 1}, {"Filled", 2}, {"Slices9", 3}}));
    return &rows;
}

// Single bits, three horizontal and three vertical; the bottom alignment's name is TBottomop.
const MemberList* TextAlignmentMembers()
{
    // As each value is a separate bit, one horizontal and one vertical choice can be added without
    // clashing: Right with VCenter is 2 + 32 = 34, and Left with Top is 1 + 8 = 9.
    static const MemberList rows(ConstantRows(
        {{"Left", 1}, {"Right", 2}, {"HCenter", 4}, {"Top", 8}, {"TBottomop", 16}, {"VCenter", 32}}));
    return &rows;
}

const MemberList* TextEditLineTypeMembers()
{
    // The two multi-line types have numbers of their own and are not flags, so they cannot be
    // combined.
    static const MemberList rows(
        ConstantRows({{"SingleLine", 0}, {"MultiLineSubmit", 1}, {"MultiLineNextLine", 2}}));
    return &rows;
}

const MemberList* CameraProjectionMembers()
{
    static const MemberList rows(ConstantRows({{"Perspective", 0}, {"Orthographic", 1}}));
    return &rows;
}

const MemberList* CanvasDisplayModeMembers()
{
    static const MemberList rows(
        ConstantRows({{"ScreenSpaceOverlay", 0}, {"ScreenSpaceCamera", 1}, {"WorldSpace", 2}}));
    return &rows;
}

const MemberList* SliderDirectionMembers()
{
    // The pairs run horizontal first (0 and 1), then vertical (2 and 3), each followed by its
    // reverse.
    static const MemberList rows(
        ConstantRows({{"LeftRight", 0}, {"RightLeft", 1}, {"TopBottom", 2}, {"BottomTop", 3}}));
    return &rows;
}

const MemberList* TextVerticalOverflowMembers()
{
    // The wrapper type is named only for its kNames map; no object of it is made.
    static const MemberList rows(EngineEnumRows<TextVerticalOverflowType>());
    return &rows;
}

const MemberList* TextHorizontalOverflowMembers()
{
    static const MemberList rows(EngineEnumRows<TextHorizontalOverflowType>());
    return &rows;
}

// The key codes with names, in registration order.
const MemberList* KeysMembers()
{
    // Digits and letters have their ASCII codes, so D7 is 48 + 7 = 55 and K is 65 + 10 = 75. The
    // digit names start with D because Keys.7 is not valid Lua. Number pad and function keys also
    // run without gaps: NumPad5 is 96 + 5 = 101 and F12 is 112 + 11 = 123. Elsewhere the codes
    // have gaps, and the last rows are out of numeric order, so a code cannot be worked out from a
    // row's place in the list.
    static const MemberList rows(ConstantRows({
        {"None", 0}, {"Back", 8}, {"Tab", 9}, {"Enter", 13}, {"CapsLock", 20}, {"Escape", 27}, {"Space", 32},
        {"PageUp", 33}, {"PageDown", 34}, {"End", 35}, {"Home", 36}, {"Left", 37}, {"Up", 38}, {"Right", 39},
        {"Down", 40}, {"Select", 41}, {"Print", 42}, {"Execute", 43}, {"PrintScreen", 44}, {"Insert", 45},
        {"Delete", 46}, {"Help", 47},
        {"D0", 48}, {"D1", 49}, {"D2", 50}, {"D3", 51}, {"D4", 52}, {"D5", 53}, {"D6", 54}, {"D7", 55},
        {"D8", 56}, {"D9", 57},
        {"A", 65}, {"B", 66}, {"C", 67}, {"D", 68}, {"E", 69}, {"F", 70}, {"G", 71}, {"H", 72}, {"I", 73},
        {"J", 74}, {"K", 75}, {"L", 76}, {"M", 77}, {"N", 78}, {"O", 79}, {"P", 80}, {"Q", 81}, {"R", 82},
        {"S", 83}, {"T", 84}, {"U", 85}, {"V", 86}, {"W", 87}, {"X", 88}, {"Y", 89}, {"Z", 90},
        {"LeftWindows", 91}, {"RightWindows", 92}, {"Apps", 93}, {"Sleep", 95},
        {"NumPad0", 96}, {"NumPad1", 97}, {"NumPad2", 98}, {"NumPad3", 99}, {"NumPad4", 100}, {"NumPad5", 101},
        {"NumPad6", 102}, {"NumPad7", 103}, {"NumPad8", 104}, {"NumPad9", 105}, {"Multiply", 106}, {"Add", 107},
        {"Separator", 108}, {"Subtract", 109}, {"Decimal", 110}, {"Divide", 111},
        {"F1", 112}, {"F2", 113}, {"F3", 114}, {"F4", 115}, {"F5", 116}, {"F6", 117}, {"F7", 118}, {"F8", 119},
        {"F9", 120}, {"F10", 121}, {"F11", 122}, {"F12", 123}, {"F13", 124}, {"F14", 125}, {"F15", 126},
        {"F16", 127}, {"F17", 128}, {"F18", 129}, {"F19", 130}, {"F20", 131}, {"F21", 132}, {"F22", 133},
        {"F23", 134}, {"F24", 135},
        {"NumLock", 144}, {"Scroll", 145}, {"LeftShift", 160}, {"RightShift", 161}, {"LeftControl", 162},
        {"RightControl", 163}, {"LeftAlt", 164}, {"RightAlt", 165}, {"BrowserBack", 166}, {"BrowserForward", 167},
        {"BrowserRefresh", 168}, {"BrowserStop", 169}, {"BrowserSearch", 170}, {"BrowserFavorites", 171},
        {"BrowserHome", 172}, {"VolumeMute", 173}, {"VolumeDown", 174}, {"VolumeUp", 175},
        {"MediaNextTrack", 176}, {"MediaPreviousTrack", 177}, {"MediaStop", 178}, {"MediaPlayPause", 179},
        {"LaunchMail", 180}, {"SelectMedia", 181}, {"LaunchApplication1", 182}, {"LaunchApplication2", 183},
        {"OemSemicolon", 186}, {"OemPlus", 187}, {"OemComma", 188}, {"OemMinus", 189}, {"OemPeriod", 190},
        {"OemQuestion", 191}, {"OemTilde", 192}, {"OemOpenBrackets", 219}, {"OemPipe", 220},
        {"OemCloseBrackets", 221}, {"OemQuotes", 222}, {"Oem8", 223}, {"OemBackslash", 226}, {"ProcessKey", 229},
        {"Attn", 246}, {"Crsel", 247}, {"Exsel", 248}, {"EraseEof", 249}, {"Play", 250}, {"Zoom", 251},
        {"Pa1", 253}, {"OemClear", 254},
        {"ChatPadGreen", 202}, {"ChatPadOrange", 203}, {"Pause", 19}, {"ImeConvert", 28}, {"ImeNoConvert", 29},
        {"Kana", 21}, {"Kanji", 25}, {"OemAuto", 243}, {"OemCopy", 242}, {"OemEnlW", 244},
    }));
    return &rows;
}

} // namespace LuaBind
} // namespace Kelvane
