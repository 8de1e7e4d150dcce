#include "commands/argumentnumbers.h"

#include <charconv>
#include <cmath>
#include <system_error>

namespace {

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// A well-formed real number token that the short way cannot read exactly.
ArgumentNumber ConvertRealNumber(std::string_view token, bool negative, double& out)
{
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
        for (size_t j = negative ? 1 : 0; j < token.size() && token[j] != '.'; ++j) ++integral;
        if (integral > 300) return ArgumentNumber::OUT_OF_RANGE;
        out = 0.0;
        return ArgumentNumber::OK;
    }
    if (r.ec != std::errc() || r.ptr != token.data() + token.size() || !std::isfinite(value))
        return ArgumentNumber::MALFORMED;
    out = value;
    return ArgumentNumber::OK;
}

} // namespace

// Any integer token, digit by digit.
ArgumentNumber ScanAnyInteger(std::string_view line, size_t start, size_t& end, int32_t& out)
{
    const char* const p = line.data();
    const size_t size = line.size();
    size_t i = start;
    const bool negative = i < size && p[i] == '-';
    if (negative) ++i;
    // The magnitude is held just past int32's so that any number of digits fits; a "-" after the
    // first character makes the token malformed wherever it stands.
    constexpr uint64_t kPastRange = uint64_t{1} << 31 | 1;
    uint64_t magnitude = 0;
    bool digits = false, malformed = false;
    for (; i < size; ++i) {
        const char c = p[i];
        if (IsDigit(c)) {
            digits = true;
            magnitude = magnitude * 10 + static_cast<uint64_t>(c - '0');
            if (magnitude > kPastRange) magnitude = kPastRange;
        } else if (c == '-') {
            malformed = true;
        } else {
            break;
        }
    }
    end = i;
    if (malformed || !digits) return ArgumentNumber::MALFORMED;
    const uint64_t limit = negative ? uint64_t{1} << 31 : (uint64_t{1} << 31) - 1;
    if (magnitude > limit) return ArgumentNumber::OUT_OF_RANGE;
    out = negative ? static_cast<int32_t>(-static_cast<int64_t>(magnitude)) : static_cast<int32_t>(magnitude);
    return ArgumentNumber::OK;
}

// Any real number token, digit by digit.
ArgumentNumber ScanAnyRealNumber(std::string_view line, size_t start, size_t& end, double& out)
{
    const char* const p = line.data();
    const size_t size = line.size();
    size_t i = start;
    const bool negative = i < size && p[i] == '-';
    if (negative) ++i;
    // The digits from the first that is not zero, as an integer, and how many stand after the point.
    int64_t mantissa = 0;
    int significant = 0, fraction = 0, points = 0;
    bool digits = false, malformed = false;
    for (; i < size; ++i) {
        const char c = p[i];
        if (IsDigit(c)) {
            digits = true;
            fraction += points;
            if (significant > 0 || c != '0') {
                ++significant;
                if (significant <= ArgumentNumberLimits::kMostExactDigits) mantissa = mantissa * 10 + (c - '0');
            }
        } else if (c == '.') {
            ++points;
        } else if (c == '-') {
            malformed = true;
        } else {
            break;
        }
    }
    end = i;
    if (malformed || !digits || points > 1) return ArgumentNumber::MALFORMED;
    if (significant <= ArgumentNumberLimits::kMostExactDigits && fraction <= ArgumentNumberLimits::kMostExactPower) {
        // Both operands are exact doubles, so the one rounding of the division gives the nearest
        // double: the value std::from_chars gives, for a fraction of the cost.
        const double value = static_cast<double>(mantissa) / ArgumentNumberLimits::kExactPowersOfTen[fraction];
        out = negative ? -value : value;
        return ArgumentNumber::OK;
    }
    return ConvertRealNumber(line.substr(start, end - start), negative, out);
}

ArgumentNumber ParseWholeInteger(std::string_view token, int32_t& out)
{
    size_t end = 0;
    int32_t value = 0;
    const ArgumentNumber r = ScanWholeInteger(token, 0, end, value);
    if (end != token.size()) return ArgumentNumber::MALFORMED;
    if (r == ArgumentNumber::OK) out = value;
    return r;
}

ArgumentNumber ParseWholeRealNumber(std::string_view token, double& out)
{
    size_t end = 0;
    double value = 0.0;
    const ArgumentNumber r = ScanWholeRealNumber(token, 0, end, value);
    if (end != token.size()) return ArgumentNumber::MALFORMED;
    if (r == ArgumentNumber::OK) out = value;
    return r;
}

bool ParseWholeReal(std::string_view token, double& out) { return ParseWholeRealNumber(token, out) == ArgumentNumber::OK; }
