// The shader-configuration readers on arbitrary input: the first byte chooses the JSON text form
// or the binary stream form. Whatever is read must write out and read back to the same
// configuration in both forms (in JSON when its enums have names); a stream that ends early or claims more than it holds is refused
// with the stream's error before anything is allocated for it.
#include <cstddef>
#include <cstdint>
#include <exception>
#include <string>

#include "graphics/shaderconfig.h"
#include "utils/kvbytestream.h"

using namespace Kelvane;

namespace {

// Whether every enum of the config has a name: a value outside a name map is written as its
// digits, which name nothing when read back.
bool AllNamed(const ShaderConfig& c)
{
    auto named = [](int v, int count) { return v >= 0 && v < count; };
    for (const auto& a : c.vertexAttributes)
        if (!named(int(a.format.value), 12) || !named(int(a.usage.value), 13)) return false;
    for (const auto& s : c.samplers)
        if (!named(int(s.type.value), 4)) return false;
    for (const auto& b : c.constantBuffers)
        if (!named(int(b.format.value), 13)) return false;
    return true;
}

void RoundTrips(const ShaderConfig& config)
{
    ByteStream stream;
    config.WriteToByteStream(stream);
    ShaderConfig fromStream;
    fromStream.ReadFromByteStream(stream);
    if (fromStream != config || stream.ReadableCount() != 0) __builtin_trap();
    ShaderConfig fromJson;
    // Through the text with its length: strings may hold zero bytes.
    fromJson.FromJson(Json::Load(config.ToJsonString()));
    if (AllNamed(config) && fromJson != config) __builtin_trap();
    if (config.ToString().Empty()) __builtin_trap();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 1 || size > (1u << 20)) return 0;
    ShaderConfig config;
    if (data[0] % 2 == 0) {
        config.FromJson(Json::Load(std::string(reinterpret_cast<const char*>(data + 1), size - 1)));
    } else {
        ByteStream stream;
        stream.AddBatch(data + 1, static_cast<unsigned>(size - 1));
        try {
            config.ReadFromByteStream(stream);
        } catch (const std::exception&) {
            return 0;
        }
    }
    RoundTrips(config);
    return 0;
}
