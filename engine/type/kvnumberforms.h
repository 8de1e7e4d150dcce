#pragma once
// The text and JSON forms of one number field of a value type: signed integers as "%d",
// unsigned as "%u", floating values as "%f" in the C locale. Integers are integral JSON values
// (an unsigned value of 2^31 or more is written as the signed integer with the same 32 bits and
// reads back unchanged); floating values are floating JSON values.
#include <charconv>
#include <cstdint>
#include <string>
#include <type_traits>

#include "utils/kvjson.h"

namespace Kelvane {
namespace NumberForms {

template <class T>
std::string ToText(T value)
{
    static_assert(std::is_arithmetic<T>::value, "number fields only");
    char buffer[512];
    std::to_chars_result result;
    if constexpr (std::is_floating_point<T>::value)
        result = std::to_chars(buffer, buffer + sizeof buffer, static_cast<double>(value), std::chars_format::fixed, 6);
    else if constexpr (std::is_signed<T>::value)
        result = std::to_chars(buffer, buffer + sizeof buffer, static_cast<long long>(value));
    else
        result = std::to_chars(buffer, buffer + sizeof buffer, static_cast<unsigned long long>(value));
    return std::string(buffer, result.ptr);
}

template <class T>
Json ToJson(T value)
{
    static_assert(std::is_arithmetic<T>::value, "number fields only");
    if constexpr (std::is_floating_point<T>::value)
        return Json(static_cast<double>(value));
    else
        return Json(static_cast<int>(static_cast<int32_t>(value)));
}

// Integer fields take the member's ToInt, floating fields its ToDouble; a null member (an absent
// key) leaves the field unchanged.
template <class T>
void FromJson(const Json* member, T& field)
{
    static_assert(std::is_arithmetic<T>::value, "number fields only");
    if (member == nullptr) return;
    if constexpr (std::is_floating_point<T>::value)
        field = static_cast<T>(member->ToDouble());
    else
        field = static_cast<T>(member->ToInt());
}

} // namespace NumberForms
} // namespace Kelvane
