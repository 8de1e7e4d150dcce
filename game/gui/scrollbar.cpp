/*
 * Turns mouse input into a position for ScrollBar and a value for Slider, and draws both. The
 * bar's rectangles are relative to its form: UpdateGeometry places arrows and track, and
 * UpdateThumb then derives the thumb from the position, so the geometry has to be set first. A
 * drag works the other way, from thumb to position. Changes made by the user raise CLICK, while
 * setting a range or position from code is silent. Held arrows repeat from Draw, so their pace
 * follows the frames drawn.
 */
#include "gui/scrollbar.h"

#include <algorithm>

#include "gui/clientinputstate.h"
#include "gui/guibase.h"

// Distance from the thumb's top to the pointer when it was grabbed, shared by all bars and set
// anew by each grab.
int32_t ScrollBar::s_grabOffset = 0;

namespace {

// Ends a press: the form's focused control loses the focus.
void BlurForm(GuiBase* form)
{
    if (!form) return;
    if (form->focused) form->focused->OnBlur();
    form->focused = nullptr;
}

// A control without a form is treated as standing at the screen's origin.
int FormX(const GuiBase* form) { return form ? form->x : 0; }
int FormY(const GuiBase* form) { return form ? form->y : 0; }

} // namespace

// ---- ScrollBar ---------------------------------------------------------------------------------

int32_t ScrollBar::ClampPosition(int32_t p) const
{
    if (p < minimum) p = minimum;
    // An empty range (whatever the page) holds only its minimum.
    if (maximum <= minimum || pageSize >= maximum - minimum) return minimum;
    // The last position is one past maximum - pageSize: with a range of 0 to 10 and a page of 4 it
    // is 7, so there are 8 positions and 7 steps between them.
    if (p + pageSize > maximum) p = maximum - pageSize + 1;
    return p;
}

// Starts the range at 0 again and pulls the position back into it without raising an event, so a
// caller that shows rows by position has to read it afterwards.
void ScrollBar::SetRange(int32_t max)
{
    minimum = 0;
    maximum = max;
    if (position < 0 || pageSize >= maximum) position = 0;
    else if (position + pageSize > maximum) position = maximum - pageSize + 1;
    UpdateThumb();
}

void ScrollBar::SetPosition(int32_t p)
{
    position = ClampPosition(p);
    UpdateThumb();
}

// Raises the event only when the position really moved, so pushing against either end is silent.
void ScrollBar::ScrollBy(int32_t delta)
{
    const int32_t before = position;
    position = ClampPosition(position + delta);
    UpdateThumb();
    if (position != before) Raise(GuiEvent::CLICK);
}

void ScrollBar::UpdateGeometry()
{
    const int32_t w = width, h = height;
    // The arrows are squares as wide as the bar, and the track is what lies between them. Only the
    // thumb's sides are set here; its top and bottom come from UpdateThumb.
    upArrow = {x, y, x + w, y + w};
    downArrow = {x, y + h - w, x + w, y + h};
    track = {x, y + w, x + w, y + h - w};
    thumb.x0 = x;
    thumb.x1 = x + w;
}

void ScrollBar::UpdateThumb()
{
    const int32_t range = maximum - minimum;
    const int32_t length = track.y1 - track.y0;
    // An empty or inverted range has no thumb (and nothing to divide by).
    if (range > 0 && pageSize >= 0 && pageSize < range) {
        // The thumb's share of the track is the page's share of the range, but never below
        // minThumb. A track of 200, a range of 10 and a page of 4 give a thumb of 80, if minThumb
        // is no larger.
        const int32_t thumbLength = std::max(minThumb, pageSize * length / range);
        // Multiplied before dividing, so that whole numbers lose little. In that example position
        // 7 gives 7 * 120 / 7 = 120, which puts the thumb's end exactly on the track's end.
        thumb.y0 = (position - minimum) * (length - thumbLength) / (range - pageSize + 1) + track.y0;
        thumb.y1 = thumb.y0 + thumbLength;
        thumbShown = true;
    } else {
        thumb.y1 = thumb.y0;
        thumbShown = false;
    }
}

// Returns true when the bar used the input. The pointer is stored relative to the form because
// RunArrowRepeat needs it later, when Draw calls it.
bool ScrollBar::OnMouse(const ClientInputState& in)
{
    pointerX = in.pointerX - FormX(form);
    pointerY = in.pointerY - FormY(form);
    if (in.pointerOverGui && in.leftDown) {
        const bool across = pointerX >= track.x0 && pointerX < track.x1;
        if (upArrow.Contains(pointerX, pointerY)) {
            ScrollBy(-1);
            arrowState = UP_PRESSED;
            repeatCounter = 0;
            return true;
        }
        if (downArrow.Contains(pointerX, pointerY)) {
            ScrollBy(1);
            arrowState = DOWN_PRESSED;
            repeatCounter = 0;
            return true;
        }
        if (thumbShown && thumb.Contains(pointerX, pointerY)) {
            if (form) form->SetFocus(this);
            dragging = true;
            // Keeps the thumb from jumping its top to the pointer as the drag begins.
            s_grabOffset = pointerY - thumb.y0;
            return true;
        }
        if (across && pointerY >= track.y0 && pointerY < thumb.y0) {
            // Pages by one less than pageSize, so one line of the old page stays in view: a page
            // of 5 moves by 4.
            ScrollBy(1 - pageSize);
            return true;
        }
        if (across && pointerY >= thumb.y1 && pointerY < track.y1) {
            ScrollBy(pageSize - 1);
            return true;
        }
    } else if (in.leftUp) {
        BlurForm(form);
        dragging = false;
        // A drag leaves the thumb wherever the pointer put it; on release it snaps to the place of
        // the position reached.
        UpdateThumb();
        arrowState = NONE;
    }
    if (!dragging) return false;

    const int32_t thumbLength = thumb.y1 - thumb.y0;
    const int32_t travel = (track.y1 - track.y0) - thumbLength;
    const int32_t steps = maximum - pageSize - minimum + 1;
    // A thumb as long as its track, or no steps to take, cannot move.
    if (travel <= 0 || steps <= 0) return true;
    // The thumb follows the pointer pixel by pixel but stays within the track, even when the
    // pointer leaves it.
    const int32_t top = std::min(std::max(pointerY - s_grabOffset, track.y0), track.y1 - thumbLength);
    thumb.y0 = top;
    thumb.y1 = top + thumbLength;
    const int32_t before = position;
    // Adding half a step's travel rounds to the nearest position. With 7 steps over 70 pixels the
    // half is 5, so an offset of 34 gives 39 * 7 / 70 = 3 and one of 35 gives 4.
    position = ClampPosition((travel / (2 * steps) + top - track.y0) * steps / travel + minimum);
    if (position != before) Raise(GuiEvent::CLICK);
    return true;
}

// The first repeat waits for firstRepeatDelay and later ones for repeatDelay. Moving off the held
// arrow pauses the count without resetting it, and coming back carries on from there.
void ScrollBar::RunArrowRepeat()
{
    if (arrowState == NONE) return;
    const bool up = arrowState == UP_PRESSED || arrowState == UP_REPEATING;
    if (!(up ? upArrow : downArrow).Contains(pointerX, pointerY)) return;
    ++repeatCounter;
    const bool first = arrowState == UP_PRESSED || arrowState == DOWN_PRESSED;
    if (repeatCounter > (first ? firstRepeatDelay : repeatDelay)) {
        ScrollBy(up ? -1 : 1);
        arrowState = up ? UP_REPEATING : DOWN_REPEATING;
        repeatCounter = 0;
    }
}

void ScrollBar::Draw()
{
    // Runs before the visibility check, so a held arrow goes on counting even on a bar that is not
    // drawn.
    RunArrowRepeat();
    if (!visible || !context) return;
    const float fx = static_cast<float>(FormX(form)), fy = static_cast<float>(FormY(form));
    const auto box = [&](const GuiRect& r, int frame) {
        context->DrawNineSlice(textureIndex, 6, frame, fx + static_cast<float>(r.x0), fy + static_cast<float>(r.y0),
                               r.x1 - r.x0, r.y1 - r.y0, 0xFFFFFFFF);
    };
    box(track, 1);
    if (thumbShown) box(thumb, 0);
    const bool upHeld = arrowState == UP_PRESSED || arrowState == UP_REPEATING;
    const bool downHeld = arrowState == DOWN_PRESSED || arrowState == DOWN_REPEATING;
    box(upArrow, upHeld ? 3 : 2);
    box(downArrow, downHeld ? 3 : 2);
    const auto glyph = [&](const GuiRect& r, int sx) {
        context->DrawPart(textureIndex, sx, 0, 24, 24, fx + static_cast<float>((r.x0 + r.x1) / 2 - 12),
                          fy + static_cast<float>((r.y0 + r.y1) / 2 - 12), 0xFFFFFFFF);
    };
    glyph(upArrow, 96);
    glyph(downArrow, 120);
}

// ---- Slider ------------------------------------------------------------------------------------

int32_t Slider::KnobWidth() const
{
    // Comes to about three eighths of the height, and never more than the slider's width: a height
    // of 32 gives 8 + 16 - 12 = 12.
    const int32_t half = height / 2, quarter = half / 2;
    return std::max(0, std::min(width, quarter + half - (half + quarter) / 2));
}

void Slider::UpdateKnob()
{
    // The knob's centre runs from half a knob inside the left end to half a knob inside the right
    // one, so that the knob stays on its track at every value. A zero range keeps it at the left.
    const int32_t knobWidth = KnobWidth();
    const int32_t travel = width - knobWidth;
    knobOffset = knobWidth / 2;
    if (maximum != minimum && travel > 0)
        knobOffset += static_cast<int32_t>(static_cast<float>(value - minimum) * static_cast<float>(travel) /
                                           static_cast<float>(maximum - minimum));
    // knobOffset is the knob's centre measured from the slider's left end. With a width of 112, a
    // knob of 12 and a range of 0 to 10, value 5 gives 6 + 50 = 56, so the knob's left edge is at
    // x + 50.
    const int32_t left = x + knobOffset - knobWidth / 2;
    knob = {left, y, left + knobWidth, y + height};
}

// Clamps first, so a value beyond an end counts as unchanged when the slider is already there.
// Pass notify as false to set the value without raising CLICK.
void Slider::SetValue(int32_t v, bool notify)
{
    v = std::max(minimum, std::min(v, maximum));
    if (v == value) return;
    value = v;
    UpdateKnob();
    if (notify) Raise(GuiEvent::CLICK);
}

void Slider::Draw()
{
    if (!visible || !context) return;
    const float fx = static_cast<float>(FormX(form)), fy = static_cast<float>(FormY(form));
    context->DrawNineSlice(textureIndex, 6, 1, fx + static_cast<float>(x), fy + static_cast<float>(y), width, height,
                           0x64FFFFFF);
    context->DrawNineSlice(textureIndex, 6, 0, fx + static_cast<float>(knob.x0), fy + static_cast<float>(knob.y0),
                           knob.x1 - knob.x0, knob.y1 - knob.y0, 0xFFFFFFFF);
}

bool Slider::OnMouse(const ClientInputState& in)
{
    if (!enabled || !visible) return false;
    const int32_t dx = in.pointerX - FormX(form);
    if (in.pointerOverGui && in.leftDown) {
        const int32_t dy = in.pointerY - FormY(form);
        // Shared by a press on the knob and one on the bare track, so both start a drag.
        const auto grab = [&] {
            dragging = true;
            pointerOffset = dx - x;
            if (!focused && form) form->SetFocus(this);
        };
        if (knob.Contains(dx, dy)) {
            grab();
            // Distance from the pointer to the knob's centre, added back while dragging so that
            // the value does not jump when the knob is caught off its centre.
            grabOffset = knobOffset + x - dx;
            return true;
        }
        if (dx >= x && dx < x + width && dy >= y && dy < y + height) {
            grab();
            // A press beside the knob moves the value one step towards the pointer; if the drag
            // goes on, the centre follows the pointer itself.
            grabOffset = 0;
            if (dx > x + knobOffset) {
                SetValue(value + 1, true);
                return true;
            }
            if (dx < x + knobOffset) {
                SetValue(value - 1, true);
                return true;
            }
        }
    } else if (in.leftUp) {
        if (!dragging) return false;
        dragging = false;
        BlurForm(form);
        // Raised at the end of every drag, even when the value has not changed since the last
        // event.
        Raise(GuiEvent::CLICK);
        return true;
    }
    if (!dragging) return false;
    // With a width of 112, a knob of 12 and a range of 0 to 10, a centre 44 pixels along its
    // travel gives 4.4 + 0.5, cut to 4, and one at 46 gives 5.
    const int32_t knobWidth = KnobWidth();
    const int32_t travel = width - knobWidth;
    if (travel <= 0 || maximum == minimum) return true;
    // The inverse of UpdateKnob: the knob's centre over its travel.
    int32_t v = static_cast<int32_t>(static_cast<float>(maximum - minimum) / static_cast<float>(travel) *
                                         static_cast<float>(grabOffset + dx - x - knobWidth / 2) +
                                     (static_cast<float>(minimum) + 0.5f));
    // The pointer can be far outside the slider during a drag, which gives values past either end.
    v = std::max(minimum, std::min(v, maximum));
    if (v == value) return true;
    value = v;
    UpdateKnob();
    Raise(GuiEvent::CLICK);
    return true;
}
