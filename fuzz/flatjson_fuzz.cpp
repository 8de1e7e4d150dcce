// The flat JSON decoder on arbitrary stored documents: it either decodes or throws one of the
// documented errors, never reserves more than the document can justify, and whatever it
// decodes encodes and decodes back to the same value. Reading past the value and copying it into
// another document fail exactly where decoding fails (with the same text) and otherwise give the
// same value; a copied value appended whole to a third document decodes the same again.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <stdexcept>
#include <string>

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

// What reading the stored document's root came to: "" when it read, else the error's text.
template <class F>
std::string Outcome(const uint8_t* data, size_t size, F read)
{
    ByteStream in;
    if (size > 0) in.AddBatch(data, static_cast<unsigned>(size));
    try {
        FlatJson codec;
        codec.ReadStreams(in);
        codec.BeginReading();
        read(codec);
        return "";
    } catch (const std::overflow_error& e) {
        return std::string("overflow ") + e.what();
    } catch (const std::runtime_error& e) {
        return std::string("runtime ") + e.what();
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size > (1u << 16)) return 0;
    Json value;
    const std::string decoded = Outcome(data, size, [&](FlatJson& c) { value = c.Decode(); });
    const std::string skipped = Outcome(data, size, [&](FlatJson& c) { c.SkipValue(0); });
    FlatJson copy;
    const std::string copied = Outcome(data, size, [&](FlatJson& c) { copy.CopyValue(c, 0); });
    if (skipped != decoded || copied != decoded) __builtin_trap();
    if (!decoded.empty()) return 0;
    if (!Same(copy.Value(), value)) __builtin_trap();
    FlatJson appended;
    appended.EncodeArrayHead(1);
    appended.AppendDocument(copy, 1);
    const Json wrapped = appended.Value();
    if (!wrapped.IsArray() || wrapped.Size() != 1 || !Same(wrapped[0], value)) __builtin_trap();
    ByteStream stored;
    FlatJson::Write(value, stored);
    if (!Same(FlatJson::Read(stored), value) || stored.ReadableCount() != 0) __builtin_trap();
    return 0;
}
