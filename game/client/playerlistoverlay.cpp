/*
 * Turns the server's player list text into ready-to-draw rows and decides when to ask for a new
 * one. ReadPlayerList does the parsing, cutting and formatting once, so Draw only lays out stored
 * strings and picks icons. Tick drives visibility and requests from the Tab state; the rows arrive
 * separately, so the overlay can be visible while it still has none and then draws nothing.
 * PanelBox and Draw work out the same width and row height, and must stay in step for the panel to
 * frame the rows.
 */
#include "client/playerlistoverlay.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "content/assetstexture.h"
#include "render/spriterender.h"
#include "render/textrenderer.h"
#include "utils/kvjson.h"

namespace {

constexpr int32_t kListWidth = 420;
constexpr int32_t kListTop = 24;
constexpr float kListScale = 0.5f;

// A ping as the server wrote it: an integer as it is, a real number truncated (into int32), any
// other value 0.
int32_t PingOf(const Kelvane::Json& value)
{
    if (value.IsIntegral()) return value.ToInt();
    if (!value.IsFloating()) return 0;
    const double d = value.ToDouble();
    if (!std::isfinite(d)) return 0;
    // The limits are compared as doubles before the cast, because converting a double outside
    // int32_t's range is undefined behaviour.
    if (d <= static_cast<double>(std::numeric_limits<int32_t>::min())) return std::numeric_limits<int32_t>::min();
    if (d >= static_cast<double>(std::numeric_limits<int32_t>::max())) return std::numeric_limits<int32_t>::max();
    return static_cast<int32_t>(std::trunc(d));
}

// The name cut to at most n bytes (n > 0), never inside a character. A character is at most four
// bytes: a run of continuation bytes longer than that is not UTF-8, and walking back over all of it
// left nothing of the name, so such a name is cut at n.
std::string CutName(const std::string& name, size_t n)
{
    // Past this return the name is longer than n, so name[n] can be read below.
    if (name.size() <= n) return name;
    const auto continuation = [&name](size_t at) { return (static_cast<unsigned char>(name[at]) & 0xC0) == 0x80; };
    size_t cut = n;
    while (cut > 0 && n - cut < 3 && continuation(cut)) --cut;
    // Still on a continuation byte after three steps back, or nothing left: cut at n after all. In
    // the normal case, a three-byte character starting at byte 63 with n = 64 moves the cut to 63
    // and is dropped whole.
    if (continuation(cut) || cut == 0) cut = n;
    return name.substr(0, cut);
}

} // namespace

// A round trip of 100 shows as 34; 64 or less shows as 16. Halving first keeps the subtraction
// from overflowing even for the lowest int32_t.
int32_t PlayerListOverlay::ShownPing(int32_t ping) { return std::max(ping / 2 - 16, 16); }

// Takes the shown ping, not the round trip: 332 ms shows as 150 and so gets 4 bars. The result
// stays within 1 to 5, which Draw relies on to choose an icon frame.
int32_t PlayerListOverlay::Bars(int32_t shown)
{
    if (shown < 150) return 5;
    if (shown < 300) return 4;
    if (shown < 600) return 3;
    if (shown < 1000) return 2;
    return 1;
}

void PlayerListOverlay::ReadPlayerList(const std::string& text)
{
    // Cleared before parsing, so an answer that is not an array empties the list instead of
    // leaving old rows.
    Clear();
    if (text.empty()) return;
    std::vector<std::string> diagnostics;
    const Kelvane::Json list = Kelvane::Json::Load(text, &diagnostics);
    if (!list.IsArray()) return;
    // The cap counts accepted rows, so skipped elements use up no places.
    for (int i = 0; i < list.Size() && m_rows.size() < MAX_ROWS; ++i) {
        const Kelvane::Json& element = list[i];
        if (!element.IsObject() || !element["name"].IsString()) continue;
        const std::string name = element["name"].ToString();
        if (name.empty()) continue;
        const int32_t shown = ShownPing(PingOf(element["ping"]));
        m_rows.push_back({Kelvane::IString(CutName(name, MAX_NAME_BYTES)), Kelvane::IString(std::to_string(shown)),
                          Bars(shown)});
    }
}

// m_tickCounter is left as it is, so the request at tick 60 is made once in the object's life, not
// once per game.
void PlayerListOverlay::Reset()
{
    Clear();
    m_visible = false;
    m_holdCounter = 0;
}

int32_t PlayerListOverlay::Tick(bool tabHeld, const std::function<void()>& sendRequest)
{
    // Counts requests that fell due, even with no sender set. It can reach 2 when a Tab request
    // and the first timed one share a tick.
    int32_t requests = 0;
    const auto request = [&] {
        if (sendRequest) sendRequest();
        ++requests;
    };
    if (tabHeld) {
        // The press itself asks at once and restarts the count; with Tab held from tick 0 the
        // requests fall on ticks 0, 61 and 122.
        if (!m_visible) {
            m_visible = true;
            m_holdCounter = 0;
            request();
        } else if (++m_holdCounter >= REQUEST_TICKS) {
            m_holdCounter = 0;
            request();
        }
    } else {
        m_visible = false;
        m_holdCounter = 0;
    }
    // The counter stops past the first request's tick, so it never wraps.
    if (m_tickCounter <= FIRST_REQUEST_TICK && ++m_tickCounter == FIRST_REQUEST_TICK) request();
    return requests;
}

void PlayerListOverlay::LoadTexture()
{
    m_hasTexture = LoadAssetsTexture(m_texture, TEXTURE, "The player list's signal icons (pings drawn as text without them)");
    m_hasPanel = LoadAssetsTexture(m_panel, PANEL_TEXTURE, "The player list's panel (rows drawn bare without it)");
}

PlayerListOverlay::Box PlayerListOverlay::PanelBox(int32_t screenWidth) const
{
    // On a screen 1000 wide the rows start at 290 and are 420 wide, so the box starts at 284 and
    // is 432 wide. At 300 the width shrinks to 284.
    const int32_t rowHeight = static_cast<int32_t>(TextRenderer::LINE_HEIGHT * kListScale);
    const int32_t width = std::min(kListWidth, std::max(0, screenWidth - 16));
    const int32_t rows = static_cast<int32_t>(m_rows.size());
    return {(screenWidth - width) / 2 - PANEL_PADDING, kListTop - PANEL_PADDING, width + 2 * PANEL_PADDING,
            rows * rowHeight + 2 * PANEL_PADDING};
}

void PlayerListOverlay::Draw(TextRenderer& text, int32_t screenWidth, int32_t /*screenHeight*/) const
{
    if (!m_visible || m_rows.empty()) return;
    const int32_t rowHeight = static_cast<int32_t>(TextRenderer::LINE_HEIGHT * kListScale);
    const int32_t width = std::min(kListWidth, std::max(0, screenWidth - 16));
    const int32_t left = (screenWidth - width) / 2;
    if (m_hasPanel) {
        // Drawn first: the batch is unsorted, so the rows come over it.
        const Box box = PanelBox(screenWidth);
        DrawNineSlice(m_panel, PANEL_BORDER, 0, static_cast<float>(box.x), static_cast<float>(box.y), box.width,
                      box.height, 0xFFFFFFFFu, NineSliceEdge::ALL);
    }
    int32_t y = kListTop;
    for (const Row& row : m_rows) {
        // Name and ping share this one rectangle, aligned to opposite sides; it ends 8 pixels
        // short of the icon.
        const int32_t textWidth = width - ICON_SIZE - 8;
        text.LayoutTextWithFlag(static_cast<float>(left), static_cast<float>(y), row.name, textWidth, rowHeight,
                                TextAlign::LEFT | TextAlign::VCENTRE, kListScale, 0xFFFFFFFFu, false);
        text.LayoutTextWithFlag(static_cast<float>(left), static_cast<float>(y), row.ping, textWidth, rowHeight,
                                TextAlign::RIGHT | TextAlign::VCENTRE, kListScale, 0xFFC8C8C8u, false);
        if (m_hasTexture) {
            // Three bars read the frame at x = 32.
            const Kelvane::Rect<int, unsigned int> source((row.bars - 1) * ICON_SIZE, 0, ICON_SIZE, ICON_SIZE);
            SpriteRender::Draw(m_texture, source, static_cast<float>(left + width - ICON_SIZE),
                               static_cast<float>(y + (rowHeight - ICON_SIZE) / 2), 0xFFFFFFFFu);
        }
        y += rowHeight;
    }
}
