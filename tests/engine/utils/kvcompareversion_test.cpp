#include <gtest/gtest.h>

#include "utils/kvcompareversion.h"

using Kelvane::CompareVersion;
using Kelvane::IsVersionAtLeast;

namespace {

struct VersionCase {
    const char* a;
    const char* b;
    int expected;
};

TEST(CompareVersion, ComparesNumericallyPartByPart)
{
    const VersionCase cases[] = {
        {"1.10", "1.9", 1},       // numbers, not text: 10 > 9
        {"1.9", "1.10", -1},
        {"2.0", "1.5", 1},        // the first differing part decides
        {"1.5", "2.0", -1},
        {"1.0", "1", 0},          // missing parts count as 0
        {"1", "1.0.0", 0},
        {"1.2", "1.2.1", -1},
        {"1.2.1", "1.2", 1},
        {"", "", 0},              // no parts at all
        {"", "0", 0},
        {"", "0.1", -1},
        {"1.", "1", 0},           // a trailing "." adds no part
        {"2b", "2", 0},           // a part counts by its leading number
        {"2b", "3", -1},
        {"1.x", "1.0", 0},        // a part that is not a number counts as 0
        {"1.x", "1.1", -1},
        {"1..2", "1.0.2", 0},     // an empty part between dots counts as 0
        {"-1", "0", -1},          // a sign is read like atoi reads it
        {" 3", "3", 0},
        {"007", "7", 0},
        {"99999999999999999999999", "1", 1},        // saturates instead of overflowing
        {"99999999999999999999999", "99999999999999999999998", 0},
        {"0.9.9", "1.2", -1},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(CompareVersion(c.a, c.b), c.expected) << c.a << " vs " << c.b;
        EXPECT_EQ(CompareVersion(c.b, c.a), -c.expected) << c.b << " vs " << c.a;
    }
}

TEST(CompareVersion, VersionSatisfiesRequirement)
{
    const struct {
        const char* version;
        const char* required;
        bool ok;
    } cases[] = {
        {"1.2", "1.2", true},  {"1.2", "1.1", true},   {"1.2", "1", true},
        {"1.2", "1.3", false}, {"1.2", "0.9.9", true}, {"2.0", "1.5", true},
        {"1.5.1", "1.5", true}, {"1.2", "1.2.0", true}, {"1.2", "1.2.1", false},
        {"1.x", "1.0", true},  {"1.x", "1.1", false},  {"3", "", true},
        {"-1", "", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(IsVersionAtLeast(c.version, c.required), c.ok) << c.version << " >= " << c.required;
}

} // namespace
