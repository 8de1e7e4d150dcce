// The JSON parser on arbitrary text. Whatever it reads must dump to text that reads back to
// the same value without a diagnostic, and survive the flat binary round trip unchanged.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "utils/kvbytestream.h"
#include "utils/kvflatjson.h"
#include "utils/kvjson.h"

using namespace Kelvane;

namespace {

// Equal up to the six decimals that the text form keeps of floating numbers.
bool SameWithinText(const Json& a, const Json& b)
{
    if (a.GetType() != b.GetType()) return false;
    switch (a.GetType()) {
    case JsonType::Floating: {
        const double x = a.ToDouble(), y = b.ToDouble();
        return std::fabs(x - y) <= 1e-6 + std::fabs(x) * 1e-15;
    }
    case JsonType::Array: {
        if (a.Size() != b.Size()) return false;
        for (int i = 0; i < a.Size(); ++i)
            if (!SameWithinText(a[i], b[i])) return false;
        return true;
    }
    case JsonType::Object: {
        if (a.Size() != b.Size()) return false;
        for (const auto& m : a.Members()) {
            const Json* other = b.TryGetMember(m.first);
            if (!other || !SameWithinText(m.second, *other)) return false;
        }
        return true;
    }
    default:
        return a == b;
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size > (1u << 20)) return 0;
    const std::string text(reinterpret_cast<const char*>(data), size);
    std::vector<std::string> diagnostics;
    size_t offset = 0;
    const Json value = Json::Parse(text, offset, &diagnostics);
    if (offset > text.size()) __builtin_trap();

    // A number that ends the text is reported (as the format has it): end the text with a
    // space, as files end with a line feed.
    const std::string dumped = value.Dump() + " ";
    std::vector<std::string> again;
    const Json back = Json::Load(dumped, &again);
    if (!again.empty() || !SameWithinText(value, back)) __builtin_trap();

    ByteStream stored;
    FlatJson::Write(value, stored);
    if (!(FlatJson::Read(stored) == value) || stored.ReadableCount() != 0) __builtin_trap();
    return 0;
}
