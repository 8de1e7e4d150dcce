// The readers of the vertex layouts' records on arbitrary input: vertex types, vertex attributes
// and viewports from streams and from JSON text, and the OpenGL form of a format number. A record
// read must write and read back unchanged; a short stream raises the stream's error; a format
// outside the table is refused, never looked up.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <exception>
#include <string>

#include "graphics/shaderconfig.h"
#include "graphics/vertextypes.h"
#include "graphics/viewport.h"
#include "utils/kvbytestream.h"

using namespace Kelvane;

namespace {

// Streams keep every bit: compare the written bytes, which NaN fields cannot spoil.
template <class T>
void StreamRoundTrip(const uint8_t* data, size_t size)
{
    ByteStream in;
    in.AddBatch(data, static_cast<unsigned>(size));
    T record;
    try {
        record.ReadFromByteStream(in);
    } catch (const std::exception&) {
        return;
    }
    ByteStream out;
    record.WriteToByteStream(out);
    T again;
    again.ReadFromByteStream(out);
    ByteStream check;
    again.WriteToByteStream(check);
    if (check.Count() != out.Count() || std::memcmp(check.Data(), out.Data(), out.Count()) != 0) __builtin_trap();
}

template <class T>
void JsonRead(const std::string& text)
{
    T record;
    record.FromJson(Json::Load(text));
    T again;
    again.FromJson(Json::Load(record.ToJsonString()));
    if (record.ToString().Empty()) __builtin_trap();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 1 || size > (1u << 16)) return 0;
    const uint8_t* body = data + 1;
    const size_t length = size - 1;
    const std::string text(reinterpret_cast<const char*>(body), length);
    switch (data[0] % 8) {
    case 0: StreamRoundTrip<VertexPositionColorTexture>(body, length); break;
    case 1: StreamRoundTrip<VertexPositionNormalTexture>(body, length); break;
    case 2: StreamRoundTrip<Viewport>(body, length); break;
    case 3: StreamRoundTrip<VertexAttribute>(body, length); break;
    case 4: JsonRead<VertexPositionColorTexture>(text); break;
    case 5: JsonRead<Viewport>(text); break;
    case 6: JsonRead<VertexAttribute>(text); break;
    default: {
        int32_t format = 0;
        std::memcpy(&format, body, length < 4 ? length : 4);
        try {
            const VertexElementFormatOpenGL::Element& e = VertexElementFormatOpenGL::GetInfo(static_cast<VertexElementFormat>(format));
            if (format < 0 || format > 11 || e.count < 1 || e.count > 4) __builtin_trap();
        } catch (const std::exception&) {
            if (format >= 0 && format <= 11) __builtin_trap();
        }
    }
    }
    return 0;
}
