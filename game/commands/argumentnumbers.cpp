#include "commands/argumentnumbers.h"

#include <charconv>
#include <cmath>
#include <system_error>

namespace {

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

} // namespace

ArgumentNumber ParseWholeInteger(std::string_view token, int32_t& out)
{
    size_t i = token.size() > 0 && token[0] == '-' ? 1 : 0;
    if (i == token.size()) return ArgumentNumber::MALFORMED;
    for (size_t j = i; j < token.size(); ++j)
        if (!IsDigit(token[j])) return ArgumentNumber::MALFORMED;
    int32_t value = 0;
    const auto r = std::from_chars(token.data(), token.data() + token.size(), value);
    if (r.ec == std::errc::result_out_of_range) return ArgumentNumber::OUT_OF_RANGE;
    if (r.ec != std::errc() || r.ptr != token.data() + token.size()) return ArgumentNumber::MALFORMED;
    out = value;
    return ArgumentNumber::OK;
}

ArgumentNumber ParseWholeRealNumber(std::string_view token, double& out)
{
    size_t i = token.size() > 0 && token[0] == '-' ? 1 : 0;
    size_t digits = 0, points = 0;
    for (size_t j = i; j < token.size(); ++j) {
        if (IsDigit(token[j])) ++digits;
        else if (token[j] == '.') ++points;
        else return ArgumentNumber::MALFORMED;
    }
    if (digits == 0 || points > 1) return ArgumentNumber::MALFORMED;
    double value = 0.0;
    const auto r = std::from_chars(token.data(), token.data() + token.size(), value, std::chars_format::fixed);
    if (r.ec == std::errc::result_out_of_range) {
        // Too small to hold is zero, too large is out of range.
        bool nonZero = false;
        for (char c : token)
            if (c >= '1' && c <= '9') nonZero = true;
        if (!nonZero) {
            out = 0.0;
            return ArgumentNumber::OK;
        }
        size_t integral = 0;
        for (size_t j = i; j < token.size() && token[j] != '.'; ++j) ++integral;
        if (integral > 300) return ArgumentNumber::OUT_OF_RANGE;
        out = 0.0;
        return ArgumentNumber::OK;
    }
    if (r.ec != std::errc() || r.ptr != token.data() + token.size() || !std::isfinite(value))
        return ArgumentNumber::MALFORMED;
    out = value;
    return ArgumentNumber::OK;
}

bool ParseWholeReal(std::string_view token, double& out) { return ParseWholeRealNumber(token, out) == ArgumentNumber::OK; }
