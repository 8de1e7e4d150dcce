/*
 * Translates between UI type numbers and their names through one name array, which is the
 * number-to-name table itself and seeds a hash map for the way back; a miss in either direction
 * ends in the same exception.
 */
#include "ui/uitype.h"

#include <stdexcept>
#include <string>
#include <unordered_map>

namespace Kelvane {
namespace UI {

namespace {

// Entry i must be the name of the enumerator with value i, since both lookups go by position.
const IString kNames[kUITypeCount] = {"Image",      "Button",     "Text",     "Canvas", "ScrollView",
                                      "Panel",      "InputField", "Joystick", "Switch", "Slider"};

[[noreturn]] void MissingUITypeKey() { throw std::runtime_error("Cannot get key from dictionary."); }

} // namespace

const IString& UITypeName(UIType type)
{
    const int32_t value = static_cast<int32_t>(type);
    if (value < 0 || value >= kUITypeCount) MissingUITypeKey();
    return kNames[value];
}

UIType UITypeFromName(const char* name)
{
    // Built once, thread-safely, on first use.
    static const std::unordered_map<std::string, UIType> table = [] {
        std::unordered_map<std::string, UIType> t;
        for (int32_t i = 0; i < kUITypeCount; ++i) t.emplace(kNames[i].Str(), static_cast<UIType>(i));
        return t;
    }();
    const auto it = table.find(name ? name : "");
    if (it == table.end()) MissingUITypeKey();
    return it->second;
}

} // namespace UI
} // namespace Kelvane
