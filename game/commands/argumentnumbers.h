#pragma once
// Numbers typed as command arguments, read whole and in the C locale: an integer is an optional
// "-" and digits, a real number that and at most one "." with digits on at least one side. "1-2",
// "-", "1.2.3" and anything else with a character left over are not numbers.
#include <cstddef>
#include <cstdint>
#include <string_view>

enum class ArgumentNumber { OK, MALFORMED, OUT_OF_RANGE };

// OUT_OF_RANGE for a well-formed integer beyond int32 (however many digits).
ArgumentNumber ParseWholeInteger(std::string_view token, int32_t& out);
// OUT_OF_RANGE for a well-formed number beyond the doubles.
ArgumentNumber ParseWholeRealNumber(std::string_view token, double& out);
// True when the text is a well-formed real number within the doubles.
bool ParseWholeReal(std::string_view token, double& out);

namespace ArgumentNumberLimits {
// Every power of ten a double holds exactly.
inline constexpr double kExactPowersOfTen[] = {1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,
                                               1e8,  1e9,  1e10, 1e11, 1e12, 1e13, 1e14, 1e15,
                                               1e16, 1e17, 1e18, 1e19, 1e20, 1e21, 1e22};
inline constexpr int kMostExactPower = 22;
// Significant digits whose integer stays below 2^53, so that it converts exactly.
inline constexpr int kMostExactDigits = 15;
inline bool IsDigit(char c) { return c >= '0' && c <= '9'; }
} // namespace ArgumentNumberLimits

// The token of a line that starts at start and runs while its characters may belong to an
// integer ("-" and digits), read digit by digit in the pass that finds its end: end is where it
// stops, the result that of ParseWholeInteger on the token.
ArgumentNumber ScanAnyInteger(std::string_view line, size_t start, size_t& end, int32_t& out);
// Likewise for a real number ("-", "." and digits) and ParseWholeRealNumber.
ArgumentNumber ScanAnyRealNumber(std::string_view line, size_t start, size_t& end, double& out);

// ScanAnyInteger and ScanAnyRealNumber with the usual short tokens read inline, in the caller's
// loop (a command line's arguments); the others go the long way.
[[gnu::always_inline]] inline ArgumentNumber ScanWholeInteger(std::string_view line, size_t start, size_t& end, int32_t& out)
{
    // The usual token: up to nine digits (within int32 whatever they are), the token's end after.
    const char* const p = line.data();
    const size_t size = line.size();
    const bool negative = start < size && p[start] == '-';
    const size_t first = start + (negative ? 1 : 0);
    size_t i = first;
    int32_t magnitude = 0;
    using ArgumentNumberLimits::IsDigit;
    while (i < size && i - first < 9 && IsDigit(p[i])) magnitude = magnitude * 10 + (p[i++] - '0');
    if (i == first || (i < size && (IsDigit(p[i]) || p[i] == '-'))) return ScanAnyInteger(line, start, end, out);
    end = i;
    out = negative ? -magnitude : magnitude;
    return ArgumentNumber::OK;
}

[[gnu::always_inline]] inline ArgumentNumber ScanWholeRealNumber(std::string_view line, size_t start, size_t& end, double& out)
{
    // The usual token: digits from one that is not zero, perhaps a point and more digits, fifteen
    // digits at most, the token's end after. Others take the long way.
    const char* const p = line.data();
    const size_t size = line.size();
    const bool negative = start < size && p[start] == '-';
    const size_t first = start + (negative ? 1 : 0);
    if (first >= size || p[first] < '1' || p[first] > '9') return ScanAnyRealNumber(line, start, end, out);
    using ArgumentNumberLimits::IsDigit;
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
    const size_t digits = i - first - point;
    const bool more = i < size && (p[i] == '.' || p[i] == '-');
    if (more || digits > static_cast<size_t>(ArgumentNumberLimits::kMostExactDigits))
        return ScanAnyRealNumber(line, start, end, out);
    end = i;
    // Both operands are exact doubles, so the one rounding of the division gives the nearest
    // double: the value std::from_chars gives.
    const double value =
        static_cast<double>(static_cast<int64_t>(mantissa)) / ArgumentNumberLimits::kExactPowersOfTen[fraction];
    out = negative ? -value : value;
    return ArgumentNumber::OK;
}
