// The flat JSON decoder on arbitrary stored documents: it either decodes or throws one of the
// documented errors, never reserves more than the document can justify, and whatever it
// decodes encodes and decodes back to the same value.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <stdexcept>

#include "kvfuzzjson.h"
#include "utils/kvbytestream.h"
#include "utils/kvflatjson.h"
#include "utils/kvjson.h"

using namespace Kelvane;

namespace {

// Equal, with floating numbers compared bit for bit (data can hold NaNs).
bool Same(const Json& a, const Json& b)
{
    return KvFuzz::SameJson(a, b, [](double x, double y) { return std::memcmp(&x, &y, sizeof x) == 0; });
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size > (1u << 16)) return 0;
    ByteStream in;
    if (size > 0) in.AddBatch(data, static_cast<unsigned>(size));
    Json value;
    try {
        value = FlatJson::Read(in);
    } catch (const std::overflow_error&) {
        return 0;
    } catch (const std::runtime_error&) {
        return 0;
    }
    ByteStream stored;
    FlatJson::Write(value, stored);
    if (!Same(FlatJson::Read(stored), value) || stored.ReadableCount() != 0) __builtin_trap();
    return 0;
}
