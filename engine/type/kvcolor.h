#pragma once
// Color: four 8-bit channels; read as one little-endian 32-bit word the layout is 0xAABBGGRR.
#include <cstdint>

#include "type/kvstring.h"
#include "utils/kvbytestream.h"
#include "utils/kvjson.h"

namespace Kelvane {

struct Color {
    uint8_t red = 0;
    uint8_t green = 0;
    uint8_t blue = 0;
    uint8_t alpha = 0;

    // Transparent black.
    Color() = default;
    // Each channel clamped to 0..255; opaque.
    Color(int red_, int green_, int blue_) : Color(red_, green_, blue_, 255) {}
    // Each channel clamped to 0..255.
    Color(int red_, int green_, int blue_, int alpha_)
        : red(Clamp(red_)), green(Clamp(green_)), blue(Clamp(blue_)), alpha(Clamp(alpha_))
    {
    }
    // From the packed form 0xAABBGGRR.
    static Color FromPacked(uint32_t packed)
    {
        Color c;
        c.red = static_cast<uint8_t>(packed);
        c.green = static_cast<uint8_t>(packed >> 8);
        c.blue = static_cast<uint8_t>(packed >> 16);
        c.alpha = static_cast<uint8_t>(packed >> 24);
        return c;
    }
    uint32_t ToPacked() const
    {
        return uint32_t(red) | (uint32_t(green) << 8) | (uint32_t(blue) << 16) | (uint32_t(alpha) << 24);
    }

    // '{ red:1 green:2 blue:3 alpha:4 }'.
    IString ToString() const
    {
        return IString("{ red:%u green:%u blue:%u alpha:%u }", unsigned(red), unsigned(green), unsigned(blue),
                       unsigned(alpha));
    }
    Json ToJson() const
    {
        Json json = Json::MakeObject();
        json["red"] = Json(int(red));
        json["green"] = Json(int(green));
        json["blue"] = Json(int(blue));
        json["alpha"] = Json(int(alpha));
        return json;
    }
    // For each present key the low 8 bits of its ToInt (no clamping: 256 stores 0, -1 stores
    // 255); absent keys leave their channel unchanged.
    void FromJson(const Json& json)
    {
        Read(json, "red", red);
        Read(json, "green", green);
        Read(json, "blue", blue);
        Read(json, "alpha", alpha);
    }
    std::string ToJsonString() const { return ToJson().Dump(); }
    // A null text changes nothing.
    void FromJson(const char* text)
    {
        if (text != nullptr) FromJson(Json::Load(text));
    }

    // Four single bytes: red, green, blue, alpha.
    void WriteToByteStream(ByteStream& stream) const
    {
        const uint8_t bytes[4] = {red, green, blue, alpha};
        stream.AddBatch(bytes, 4);
    }
    // All four bytes or nothing: a stream that ends early raises its overflow error and the
    // colour is unchanged.
    void ReadFromByteStream(ByteStream& stream)
    {
        uint8_t bytes[4];
        stream.GetBatch(bytes, 4);
        red = bytes[0];
        green = bytes[1];
        blue = bytes[2];
        alpha = bytes[3];
    }

    bool operator==(const Color& o) const { return ToPacked() == o.ToPacked(); }
    bool operator!=(const Color& o) const { return !(*this == o); }

private:
    static uint8_t Clamp(int v) { return static_cast<uint8_t>(v < 0 ? 0 : (v > 255 ? 255 : v)); }
    static void Read(const Json& json, const char* key, uint8_t& channel)
    {
        if (const Json* member = json.TryGetMember(key)) channel = static_cast<uint8_t>(member->ToInt());
    }
};

} // namespace Kelvane
