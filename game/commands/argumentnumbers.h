#pragma once
// Numbers typed as command arguments, read whole and in the C locale: an integer is an optional
// "-" and digits, a real number that and at most one "." with digits on at least one side. "1-2",
// "-", "1.2.3" and anything else with a character left over are not numbers.
#include <cstdint>
#include <string_view>

enum class ArgumentNumber { OK, MALFORMED, OUT_OF_RANGE };

// OUT_OF_RANGE for a well-formed integer beyond int32 (however many digits).
ArgumentNumber ParseWholeInteger(std::string_view token, int32_t& out);
// OUT_OF_RANGE for a well-formed number beyond the doubles.
ArgumentNumber ParseWholeRealNumber(std::string_view token, double& out);
// True when the text is a well-formed real number within the doubles.
bool ParseWholeReal(std::string_view token, double& out);
