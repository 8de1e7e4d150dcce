// Touch events under arbitrary input. Byte 0 picks the form:
//  - JSON text read into a touch element: its own JSON text reads back to the same element;
//  - a byte stream read into a touch element: it writes back as the bytes it took;
//  - a run of pointer events through the touch panel, with listeners that claim touches and
//    ticks in between: ids stay as documented, and every query answers without fault.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <stdexcept>
#include <string>
#include <vector>

#include "input/kvevent.h"
#include "input/kvtouchpanel.h"
#include "kvfuzzreader.h"
#include "utils/kvbytestream.h"
#include "utils/kvjson.h"

using namespace Kelvane;

namespace {

// JSON has no infinity or not-a-number: such a coordinate comes back as 0.
bool SameCoordinate(float a, float b)
{
    if (!std::isfinite(a)) return b == 0;
    return std::memcmp(&a, &b, sizeof a) == 0;
}

bool SameThroughJson(const TouchEventElement& a, const TouchEventElement& b)
{
    return a.touchIndex == b.touchIndex && SameCoordinate(a.positionInRate.x, b.positionInRate.x) &&
           SameCoordinate(a.positionInRate.y, b.positionInRate.y) && SameCoordinate(a.deltaInRate.x, b.deltaInRate.x) &&
           SameCoordinate(a.deltaInRate.y, b.deltaInRate.y);
}

void FromJsonText(const uint8_t* data, size_t size)
{
    // Read through a document of its own, so that what the parser reports stays off the output.
    const std::string text(reinterpret_cast<const char*>(data), size);
    std::vector<std::string> diagnostics;
    TouchEventElement touch;
    touch.FromJson(Json::Load(text, &diagnostics));
    TouchEventElement back(7, Vector2T<float>(0.25f, 0.5f), Vector2T<float>(-1, 1));
    back.FromJson(touch.ToJsonString().c_str());
    if (!SameThroughJson(touch, back)) __builtin_trap();
    touch.ToString();
}

void FromStream(const uint8_t* data, size_t size)
{
    ByteStream in;
    if (size) in.AddBatch(data, static_cast<unsigned>(size));
    TouchEventElement touch;
    try {
        touch.ReadFromByteStream(in);
    } catch (const std::overflow_error&) {
        if (size >= 20) __builtin_trap();
        return;
    }
    if (in.GetReadPosition() != 20) __builtin_trap();
    ByteStream out;
    touch.WriteToByteStream(out);
    if (out.Count() != 20 || std::memcmp(out.Data(), data, 20) != 0) __builtin_trap();
    const Event event = Event::TouchMoveEvent(TouchEventElement(touch));
    if (event.touch.touchIndex != touch.touchIndex) __builtin_trap();
}

float Coordinate(KvFuzz::Reader& in)
{
    float f;
    in.Bytes(&f, sizeof f);
    return f;
}

void ThroughPanel(const uint8_t* data, size_t size)
{
    KvFuzz::Reader in(data, size);
    TouchPanel panel;
    const uint8_t claimMask = in.Byte();
    for (int i = 0; i < 3; ++i) {
        panel.GetTouchDownListeners().Add([claimMask, i](const TouchLocation& t, bool& handled) {
            handled = ((claimMask >> i) & 1) != 0;
            if (t.id == 0) __builtin_trap();
        });
    }
    const Rect<int, unsigned int> view(static_cast<int>(in.Byte()) - 128, static_cast<int>(in.Byte()) - 128,
                                       1u + in.Byte() * 8u, 1u + in.Byte() * 8u);
    for (int step = 0; step < 256 && !in.Empty(); ++step) {
        const uint8_t op = in.Byte();
        if (op % 8 == 7) {
            panel.Update();
            for (const TouchLocation& t : panel.GetAllTouches())
                if (t.state == TouchState::Up || t.state == TouchState::Down) __builtin_trap();
            continue;
        }
        const unsigned index = in.Byte() % 8;
        const TouchState state = static_cast<TouchState>(op % 4);
        const Vector2T<float> position(Coordinate(in), Coordinate(in));
        const bool isMouse = index < 2;
        panel.AddEvent(index, state, position, isMouse, index == 0);
        const Rect<int, unsigned int> area(static_cast<int>(in.Byte()), static_cast<int>(in.Byte()), in.Byte(), in.Byte());
        const unsigned down = panel.GetTouchDown(view, area);
        if (down != 0 && !panel.IsTouchValid(down)) __builtin_trap();
        for (const TouchLocation& t : panel.GetAllTouches()) {
            if (t.id == 0 || t.id >= panel.GetNextTouchID()) __builtin_trap();
            panel.GetTouchPosition(view, t.id);
        }
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 1 || size > 8192) return 0;
    switch (data[0] % 3) {
    case 0:
        FromJsonText(data + 1, size - 1);
        break;
    case 1:
        FromStream(data + 1, size - 1);
        break;
    default:
        ThroughPanel(data + 1, size - 1);
        break;
    }
    return 0;
}
