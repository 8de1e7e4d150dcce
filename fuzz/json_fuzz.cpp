// The JSON parser on arbitrary text. Whatever it reads must dump to valid text that reads back
// to the same value without a diagnostic, and survive the flat binary round trip unchanged.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "kvfuzzjson.h"
#include "utils/kvbytestream.h"
#include "utils/kvflatjson.h"
#include "utils/kvjson.h"

using namespace Kelvane;

namespace {

// The text form keeps every floating number exactly: the same bits come back.
bool SameThroughText(const Json& a, const Json& b)
{
    return KvFuzz::SameJson(a, b, [](double x, double y) { return std::memcmp(&x, &y, sizeof x) == 0; });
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
    // Valid JSON text: control characters appear only escaped; line feeds lay out objects.
    for (char c : dumped)
        if (static_cast<unsigned char>(c) < 0x20 && c != '\n') __builtin_trap();
    std::vector<std::string> again;
    const Json back = Json::Load(dumped, &again);
    if (!again.empty() || !SameThroughText(value, back)) __builtin_trap();

    ByteStream stored;
    FlatJson::Write(value, stored);
    if (!(FlatJson::Read(stored) == value) || stored.ReadableCount() != 0) __builtin_trap();
    return 0;
}
