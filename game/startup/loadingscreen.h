#pragma once
// The loading screen's progress display, drawn by the client's logo screen under its logo: a
// status line saying what the loading does, a bar that fills with the loading's percentage, and
// the percentage in figures below it. A failed load turns the whole bar red and the status line
// into the failure's message. The bar and figures are flat rectangles in display pixels; the
// status line is text in the default font, left out when there is no font.
#include <string>
#include <vector>

#include "type/kvcolor.h"
#include "type/kvrect.h"
#include "type/kvsize.h"

namespace Kelvane {
class FontSprite;
class GraphicsDevice;
}

namespace LoadingScreen {

using RectF = Kelvane::Rect<float, unsigned int>;

const Kelvane::Color TRACK_COLOR(34, 48, 64, 255);
const Kelvane::Color FILL_COLOR(96, 200, 120, 255);
const Kelvane::Color FAILED_COLOR(210, 60, 50, 255);
const Kelvane::Color FIGURE_COLOR(230, 230, 230, 255);
const Kelvane::Color STATUS_COLOR(230, 230, 230, 255);
const Kelvane::Color FAILURE_TEXT_COLOR(255, 120, 100, 255);

// Where the parts go on a display of the given size.
struct Layout {
    // The bar's whole track; the fill starts at its left edge.
    RectF bar;
    // The status line's box above the bar (two lines of statusFontSize pixels, the text centred).
    RectF status;
    unsigned int statusFontSize = 0;
    // The notices' box, from below the figures to the display's bottom edge, and their text size.
    RectF notices;
    unsigned int noticeFontSize = 0;
    // The box of the first figure; the figures and the percent sign follow at figureAdvance, the
    // row centred under the bar.
    float figureTop = 0;
    unsigned int figureWidth = 0;
    unsigned int figureHeight = 0;
    unsigned int stroke = 0;
    unsigned int figureAdvance = 0;

    static Layout For(const Kelvane::Size<unsigned int>& display);
    // The filled width of the bar at a percentage (clamped to 0..100).
    unsigned int FillWidth(int percent) const;
    // The left edge of the row of figures for a percentage.
    float FiguresLeft(int percent) const;
};

// Segments of a seven-segment figure, bit 0 the top, then top right, bottom right, bottom,
// bottom left, top left and the middle.
unsigned int SegmentsOf(int digit);
// The rectangle of one segment of a figure whose box starts at (x, y).
RectF SegmentRect(const Layout& layout, float x, float y, int segment);

// Draws the bar and the figures; the device's blending must be in force.
void Draw(Kelvane::GraphicsDevice& device, const Kelvane::Size<unsigned int>& display, int percent, bool failed);
// Draws the status line (the loading's current step, or the failure's message) through the text
// drawer; nothing without a font or for an empty text. Inside an open sprite batch.
void DrawStatus(Kelvane::FontSprite& text, const Kelvane::Size<unsigned int>& display, const std::string& status,
                bool failed);
// The notices as the box shows them: one a line, each cut with "..." where it would not fit its
// line, and as many as the box holds, the last line then counting those left ("... and 3 more: see
// the mod list"), which the mod list names.
std::string NoticeText(const std::vector<std::string>& notices, const Layout& layout);
// Draws the loading's notices (the mods left out and why), one a line in the failure's text colour,
// in the notices' box below the figures; nothing without a font or notices. Inside an open sprite
// batch.
void DrawNotices(Kelvane::FontSprite& text, const Kelvane::Size<unsigned int>& display,
                 const std::vector<std::string>& notices);

} // namespace LoadingScreen
