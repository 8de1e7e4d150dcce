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

// The token of a line that starts at start and runs while its characters may belong to an
// integer ("-" and digits), read in the same pass that finds its end: end is where it stops, the
// result that of ParseWholeInteger on the token.
ArgumentNumber ScanWholeInteger(std::string_view line, size_t start, size_t& end, int32_t& out);
// Likewise for a real number ("-", "." and digits) and ParseWholeRealNumber.
ArgumentNumber ScanWholeRealNumber(std::string_view line, size_t start, size_t& end, double& out);
