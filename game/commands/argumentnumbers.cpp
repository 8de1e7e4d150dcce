#include "commands/argumentnumbers.h"

#include <charconv>
#include <cmath>
#include <system_error>

namespace {

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// Every power of ten a double holds exactly.
constexpr double kExactPowersOfTen[] = {1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,  1e8,  1e9,  1e10, 1e11,
                                        1e12, 1e13, 1e14, 1e15, 1e16, 1e17, 1e18, 1e19, 1e20, 1e21, 1e22};
constexpr int kMostExactPower = 22;
// Significant digits whose integer stays below 2^53, so that it converts exactly.
constexpr int kMostExactDigits = 15;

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

namespace {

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
                if (significant <= kMostExactDigits) mantissa = mantissa * 10 + (c - '0');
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
    if (significant <= kMostExactDigits && fraction <= kMostExactPower) {
        // Both operands are exact doubles, so the one rounding of the division gives the nearest
        // double: the value std::from_chars gives, for a fraction of the cost.
        const double value = static_cast<double>(mantissa) / kExactPowersOfTen[fraction];
        out = negative ? -value : value;
        return ArgumentNumber::OK;
    }
    return ConvertRealNumber(line.substr(start, end - start), negative, out);
}

} // namespace

ArgumentNumber ScanWholeInteger(std::string_view line, size_t start, size_t& end, int32_t& out)
{
    // The usual token: up to nine digits (within int32 whatever they are), the token's end after.
    const char* const p = line.data();
    const size_t size = line.size();
    const bool negative = start < size && p[start] == '-';
    const size_t first = start + (negative ? 1 : 0);
    size_t i = first;
    int32_t magnitude = 0;
    while (i < size && i - first < 9 && IsDigit(p[i])) magnitude = magnitude * 10 + (p[i++] - '0');
    if (i == first || (i < size && (IsDigit(p[i]) || p[i] == '-'))) return ScanAnyInteger(line, start, end, out);
    end = i;
    out = negative ? -magnitude : magnitude;
    return ArgumentNumber::OK;
}

ArgumentNumber ScanWholeRealNumber(std::string_view line, size_t start, size_t& end, double& out)
{
    // The usual token: digits from one that is not zero, perhaps a point and more digits, fifteen
    // digits at most, the token's end after. Others take the long way.
    const char* const p = line.data();
    const size_t size = line.size();
    const bool negative = start < size && p[start] == '-';
    const size_t first = start + (negative ? 1 : 0);
    if (first >= size || p[first] < '1' || p[first] > '9') return ScanAnyRealNumber(line, start, end, out);
    size_t i = first;
    uint64_t mantissa = 0;
    while (i < size && IsDigit(p[i])) mantissa = mantissa * 10 + static_cast<uint64_t>(p[i++] - '0');
    size_t fraction = 0, point = 0;
    if (i < size && p[i] == '.') {
        point = 1;
        const size_t after = ++i;
        while (i < size && IsDigit(p[i])) mantissa = mantissa * 10 + static_cast<uint64_t>(p[i++] - '0');
        fraction = i - after;
    }
    if (i - first - point > static_cast<size_t>(kMostExactDigits) || (i < size && (p[i] == '.' || p[i] == '-')))
        return ScanAnyRealNumber(line, start, end, out);
    end = i;
    // Both operands are exact doubles, so the one rounding of the division gives the nearest
    // double: the value std::from_chars gives.
    const double value = static_cast<double>(static_cast<int64_t>(mantissa)) / kExactPowersOfTen[fraction];
    out = negative ? -value : value;
    return ArgumentNumber::OK;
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
