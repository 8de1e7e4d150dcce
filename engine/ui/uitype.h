#pragma once
// UIType: the class of a UI node, by number and by the name the UI's JSON uses.
#include <cstdint>

#include "type/kvstring.h"

namespace Kelvane {
namespace UI {

enum class UIType : int32_t {
    Image = 0,
    Button = 1,
    Text = 2,
    Canvas = 3,
    ScrollView = 4,
    Panel = 5,
    InputField = 6,
    Joystick = 7,
    Switch = 8,
    Slider = 9,
};

constexpr int32_t kUITypeCount = 10;

// The JSON name of a type ("Image" ... "Slider"); a value outside the ten throws
// std::runtime_error "Cannot get key from dictionary.".
const IString& UITypeName(UIType type);
// The type of a name exactly as written; the same failure for any other text.
UIType UITypeFromName(const char* name);

} // namespace UI
} // namespace Kelvane
