/*
 * Draws the loading screen's progress bar, its percentage, a status line and a list of notices.
 * The bar and the percentage are built from plain rectangles and need no font, while the two text
 * functions return early when no font is live. Each drawing function computes its Layout afresh
 * from the display size, so nothing is kept between frames and a resized window needs no extra
 * step.
 */
#include "startup/loadingscreen.h"

#include <algorithm>
#include <string>

#include "graphics/fontmanager.h"
#include "graphics/fontsprite.h"
#include "graphics/graphicsdevice.h"
#include "graphics/textbuffer.h"

namespace LoadingScreen {

namespace {

// Seven-segment patterns of 0 to 9.
const unsigned int kDigitSegments[10] = {0x3F, 0x06, 0x5B, 0x4F, 0x66, 0x6D, 0x7D, 0x07, 0x7F, 0x6F};

int Clamp(int percent) { return std::clamp(percent, 0, 100); }

// Clamped first, so the text is one to three digits with no sign. FiguresLeft measures this same
// text that Draw paints, which keeps the row centred.
std::string Figures(int percent) { return std::to_string(Clamp(percent)); }

// A rectangle without area is dropped, as the filled part of the bar is at 0 percent.
void Fill(Kelvane::GraphicsDevice& device, const RectF& rect, const Kelvane::Color& color)
{
    if (rect.width > 0 && rect.height > 0) device.DrawRect2D(rect, color, 0.0f);
}

// The percent sign in the figure box at x: a square at the top left, one at the bottom right,
// and a staircase between them.
void DrawPercentSign(Kelvane::GraphicsDevice& device, const Layout& layout, float x)
{
    const unsigned int s = layout.stroke;
    const float top = layout.figureTop;
    const float w = static_cast<float>(layout.figureWidth);
    const float h = static_cast<float>(layout.figureHeight);
    Fill(device, RectF(x, top, s * 2, s * 2), FIGURE_COLOR);
    Fill(device, RectF(x + w - 2.0f * s, top + h - 2.0f * s, s * 2, s * 2), FIGURE_COLOR);
    // One step per stroke of height: a figure 66 high with stroke 6 gets 11 steps. Row 0 sits at
    // the right edge and the last row at the left; the inner max avoids dividing by zero when
    // there is a single step.
    const int steps = std::max(1, static_cast<int>(layout.figureHeight / s));
    for (int i = 0; i < steps; ++i) {
        const float stepX = x + (w - s) * static_cast<float>(steps - 1 - i) / static_cast<float>(std::max(1, steps - 1));
        Fill(device, RectF(stepX, top + static_cast<float>(i * s), s, s), FIGURE_COLOR);
    }
}

} // namespace

// Everything is derived from the display in whole pixels, with minimums that keep small windows
// legible. At 1920 x 1080 the bar is 1066 x 33 at (427, 864), the figures are 33 x 66 with stroke
// 6 and start at y 913, and the status font is 36.
Layout Layout::For(const Kelvane::Size<unsigned int>& display)
{
    Layout layout;
    const unsigned int barWidth = display.width * 5 / 9;
    const unsigned int barHeight = std::max(6u, display.height / 32);
    layout.bar = RectF(static_cast<float>((display.width - barWidth) / 2), static_cast<float>(display.height * 4 / 5),
                       barWidth, barHeight);
    layout.figureHeight = barHeight * 2;
    layout.figureWidth = barHeight;
    layout.stroke = std::max(2u, barHeight / 5);
    layout.figureAdvance = layout.figureWidth + layout.figureWidth / 2;
    layout.figureTop = layout.bar.y + static_cast<float>(barHeight + barHeight / 2);
    layout.statusFontSize = std::max(12u, display.height / 30);
    const unsigned int statusWidth = display.width - display.width / 10;
    const unsigned int statusHeight = layout.statusFontSize * 2 + layout.statusFontSize / 2;
    // The status box ends half a bar height above the bar; on a low window its top stops at 0
    // instead of leaving the screen.
    layout.status = RectF(static_cast<float>((display.width - statusWidth) / 2),
                          std::max(0.0f, layout.bar.y - static_cast<float>(statusHeight + barHeight / 2)), statusWidth,
                          statusHeight);
    layout.noticeFontSize = std::max(10u, layout.statusFontSize * 3 / 4);
    const float noticesTop = layout.figureTop + static_cast<float>(layout.figureHeight + layout.noticeFontSize / 2);
    const float noticesBottom = static_cast<float>(display.height);
    // The comparison comes before the cast because a negative float has no defined unsigned value.
    // A window too low for notices gets height 0, which DrawNotices checks.
    layout.notices = RectF(layout.status.x, noticesTop, statusWidth,
                           noticesBottom > noticesTop ? static_cast<unsigned int>(noticesBottom - noticesTop) : 0u);
    return layout;
}

// Widened to 64 bits before multiplying so the product cannot overflow. The division rounds down,
// so a bar 1066 wide is filled to 1055 at 99 percent and is full only at 100.
unsigned int Layout::FillWidth(int percent) const
{
    return static_cast<unsigned int>(static_cast<unsigned long long>(bar.width) * Clamp(percent) / 100);
}

float Layout::FiguresLeft(int percent) const
{
    // The figures and the percent sign, without the space after the last one.
    const unsigned int count = static_cast<unsigned int>(Figures(percent).size()) + 1;
    // At 100 percent there are four boxes: with width 33 and advance 49 the row is 4 * 49 - 16 =
    // 180 wide. The next line subtracts as floats, so a row wider than the bar would start left of
    // it rather than wrap around.
    const unsigned int rowWidth = count * figureAdvance - (figureAdvance - figureWidth);
    return bar.x + (static_cast<float>(bar.width) - static_cast<float>(rowWidth)) / 2.0f;
}

// Anything but 0 to 9 yields no segments and so draws as a blank.
unsigned int SegmentsOf(int digit) { return digit >= 0 && digit <= 9 ? kDigitSegments[digit] : 0; }

// Segments run clockwise from the top (0) to the upper left (5), with the middle bar as the
// default. This numbering must match the bit order of the digit patterns, since Draw passes the
// bit's index here. The lower uprights take h - half, so they reach the foot even when h is odd.
RectF SegmentRect(const Layout& layout, float x, float y, int segment)
{
    const unsigned int w = layout.figureWidth;
    const unsigned int h = layout.figureHeight;
    const unsigned int s = layout.stroke;
    const unsigned int half = h / 2;
    const float right = x + static_cast<float>(w - s);
    const float middle = y + static_cast<float>(half);
    switch (segment) {
    case 0: return RectF(x, y, w, s);
    case 1: return RectF(right, y, s, half);
    case 2: return RectF(right, middle, s, h - half);
    case 3: return RectF(x, y + static_cast<float>(h - s), w, s);
    case 4: return RectF(x, middle, s, h - half);
    case 5: return RectF(x, y, s, half);
    default: return RectF(x, middle - static_cast<float>(s / 2), w, s);
    }
}

void Draw(Kelvane::GraphicsDevice& device, const Kelvane::Size<unsigned int>& display, int percent, bool failed)
{
    const Layout layout = Layout::For(display);
    Fill(device, layout.bar, TRACK_COLOR);
    const RectF& bar = layout.bar;
    // A failed load colours the whole bar whatever the percentage; the figures below still show
    // how far it got.
    if (failed) Fill(device, bar, FAILED_COLOR);
    else Fill(device, RectF(bar.x, bar.y, layout.FillWidth(percent), bar.height), FILL_COLOR);

    float x = layout.FiguresLeft(percent);
    for (const char figure : Figures(percent)) {
        const unsigned int segments = SegmentsOf(figure - '0');
        for (int segment = 0; segment < 7; ++segment)
            if (segments & (1u << segment)) Fill(device, SegmentRect(layout, x, layout.figureTop, segment), FIGURE_COLOR);
        x += static_cast<float>(layout.figureAdvance);
    }
    // The loop has already advanced x past the last digit, to the extra box FiguresLeft counted
    // for the sign.
    DrawPercentSign(device, layout, x);
}

void DrawStatus(Kelvane::FontSprite& text, const Kelvane::Size<unsigned int>& display, const std::string& status,
                bool failed)
{
    if (status.empty() || Kelvane::g_fontManager.LiveCount() == 0) return;
    const Layout layout = Layout::For(display);
    Kelvane::TextFeature feature;
    feature.fontSize = layout.statusFontSize;
    feature.displayFontSize = layout.statusFontSize;
    feature.horizontalAlignment = Kelvane::TextAlignment::HCenter;
    feature.verticalAlignment = Kelvane::TextAlignment::Top;
    feature.color = failed ? FAILURE_TEXT_COLOR : STATUS_COLOR;
    text.DrawTextUTF8(Kelvane::IString(status), Kelvane::Vector2T<float>(layout.status.x, layout.status.y),
                      Kelvane::Size<unsigned int>(layout.status.width, layout.status.height), feature);
}

std::string NoticeText(const std::vector<std::string>& notices, const Layout& layout)
{
    // A glyph is at most about six tenths of the font size wide: a line of that many bytes fits.
    const unsigned int fontSize = std::max(1u, layout.noticeFontSize);
    // Counted in bytes, so text with multi-byte characters is cut earlier than its width requires.
    // With a box 1728 wide and font size 27, room is 17280 / 162 = 106.
    const size_t room = std::max<size_t>(8, layout.notices.width * 10 / (fontSize * 6));
    const size_t fit = std::max<size_t>(1, layout.notices.height / fontSize);
    // When not all notices fit, the last line is given up for the count of the rest: with room for
    // 3 lines, 5 notices show 2 and then "... and 3 more".
    const size_t shown = notices.size() <= fit ? notices.size() : fit - 1;
    std::string lines;
    for (size_t i = 0; i < shown; ++i) {
        std::string line = notices[i];
        if (line.size() > room) {
            // Leaves three bytes for the dots; room is at least 8, so this cannot wrap. The loop
            // then steps back over UTF-8 continuation bytes so that no character is split.
            size_t cut = room - 3;
            while (cut > 0 && (static_cast<unsigned char>(line[cut]) & 0xC0) == 0x80) --cut;
            line = line.substr(0, cut) + "...";
        }
        lines += (lines.empty() ? "" : "\n") + line;
    }
    if (shown < notices.size())
        lines += (lines.empty() ? "" : "\n") + std::string("... and ") + std::to_string(notices.size() - shown) +
                 " more: see the mod list";
    return lines;
}

void DrawNotices(Kelvane::FontSprite& text, const Kelvane::Size<unsigned int>& display,
                 const std::vector<std::string>& notices)
{
    if (notices.empty() || Kelvane::g_fontManager.LiveCount() == 0) return;
    const Layout layout = Layout::For(display);
    // Needed because NoticeText returns at least one line for a non-empty list, even when the box
    // has no height.
    if (layout.notices.height == 0) return;
    const std::string lines = NoticeText(notices, layout);
    Kelvane::TextFeature feature;
    feature.fontSize = layout.noticeFontSize;
    feature.displayFontSize = layout.noticeFontSize;
    feature.horizontalAlignment = Kelvane::TextAlignment::HCenter;
    feature.verticalAlignment = Kelvane::TextAlignment::Top;
    feature.color = FAILURE_TEXT_COLOR;
    text.DrawTextUTF8(Kelvane::IString(lines), Kelvane::Vector2T<float>(layout.notices.x, layout.notices.y),
                      Kelvane::Size<unsigned int>(layout.notices.width, layout.notices.height), feature);
}

} // namespace LoadingScreen
