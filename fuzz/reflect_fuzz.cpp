// The reflected value types read from arbitrary bytes. A read either takes exactly the type's
// bytes or raises the stream's overflow error; a value read writes back as the same bytes; its
// JSON text reads back into the same value, bit for bit (JSON holds no infinity or not-a-number:
// those come back as 0); its text form is built without fault.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <stdexcept>
#include <string>
#include <vector>

#include "type/kvtrs.h"
#include "type/kvvector.h"
#include "utils/kvbytestream.h"
#include "utils/kvjson.h"
#include "utils/kvreflect.h"

using namespace Kelvane;

namespace {

// Whether the value read back from JSON matches the original, field by field.
template <class F>
bool SameNumber(const unsigned char* a, const unsigned char* b)
{
    F x, y;
    std::memcpy(&x, a, sizeof x);
    std::memcpy(&y, b, sizeof y);
    if (!std::isfinite(x)) return y == 0;
    return std::memcmp(&x, &y, sizeof x) == 0;
}

bool SameThroughJson(const Reflect::TypeDescription* d, const unsigned char* a, const unsigned char* b)
{
    if (d->GetSize() == 4) return SameNumber<float>(a, b);
    if (d->GetSize() == 8) return SameNumber<double>(a, b);
    const auto* record = static_cast<const Reflect::TypeDescription_Struct*>(d);
    for (const auto& field : record->GetFields())
        if (!SameThroughJson(field.description, a + field.offset, b + field.offset)) return false;
    return true;
}

template <class T>
void Check(const uint8_t* data, size_t size)
{
    const Reflect::TypeDescription* d = Reflect::GetTypeDescription<T>();
    ByteStream in;
    if (size) in.AddBatch(data, static_cast<unsigned>(size));
    T value{};
    try {
        Reflect::ReadFromByteStream(value, in);
    } catch (const std::overflow_error&) {
        if (in.GetReadPosition() > in.Count()) __builtin_trap();
        return;
    }
    const unsigned used = in.GetReadPosition();
    ByteStream out;
    Reflect::WriteToByteStream(value, out);
    if (out.Count() != used || std::memcmp(out.Data(), data, used) != 0) __builtin_trap();

    // A number that ends the text is reported: the text ends as files do, with a line feed.
    const std::string text = Reflect::ToJson(value).Dump(1, "  ") + "\n";
    std::vector<std::string> diagnostics;
    const Json json = Json::Load(text, &diagnostics);
    if (!diagnostics.empty()) __builtin_trap();
    T back{};
    Reflect::FromJson(back, json);
    if (!SameThroughJson(d, reinterpret_cast<const unsigned char*>(&value), reinterpret_cast<const unsigned char*>(&back)))
        __builtin_trap();

    if (!Reflect::ToString(value).StartsWith(d->GetName())) __builtin_trap();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 1 || size > 4096) return 0;
    // Byte 0 picks the type; the rest is the stream.
    const uint8_t* bytes = data + 1;
    const size_t n = size - 1;
    switch (data[0] % 9) {
    case 0:
        Check<float>(bytes, n);
        break;
    case 1:
        Check<double>(bytes, n);
        break;
    case 2:
        Check<Vector2T<float>>(bytes, n);
        break;
    case 3:
        Check<Vector2T<double>>(bytes, n);
        break;
    case 4:
        Check<Vector3T<float>>(bytes, n);
        break;
    case 5:
        Check<Vector3T<double>>(bytes, n);
        break;
    case 6:
        Check<Vector4T<float>>(bytes, n);
        break;
    case 7:
        Check<Vector4T<double>>(bytes, n);
        break;
    default:
        Check<TRS>(bytes, n);
        break;
    }
    return 0;
}
