#pragma once
// The two range controls: a vertical ScrollBar (arrows, track and a thumb whose length follows
// the page) and a horizontal Slider. A range of zero width never divides: the scroll bar then
// shows no thumb and stays at its minimum, the slider keeps its knob at the left and its value at
// the minimum.
#include <cstdint>

#include "gui/control.h"

struct GuiRect {
    int32_t x0 = 0, y0 = 0, x1 = 0, y1 = 0;
    // Half-open, like the controls' hit test.
    bool Contains(int32_t px, int32_t py) const { return px >= x0 && px < x1 && py >= y0 && py < y1; }
};

class ScrollBar : public Control {
public:
    enum ArrowState : int32_t { NONE = 0, UP_PRESSED = 1, DOWN_PRESSED = 2, UP_REPEATING = 3, DOWN_REPEATING = 4 };

    explicit ScrollBar(GuiBase* form) : Control(form, SCROLL_BAR) {}

    void Draw() override;
    bool OnMouse(const ClientInputState& in) override;

    void SetRange(int32_t maximum);
    void SetPosition(int32_t position);
    void ScrollBy(int32_t delta);
    void UpdateGeometry();
    void UpdateThumb();
    // The arrow repeat of one frame (Draw's first step).
    void RunArrowRepeat();
    int32_t ClampPosition(int32_t position) const;

    int32_t minThumb = 8;
    int32_t firstRepeatDelay = 16;
    int32_t repeatDelay = 6;
    GuiRect upArrow, downArrow, track, thumb;
    int32_t pointerX = 0, pointerY = 0;
    int32_t arrowState = NONE;
    int32_t repeatCounter = 0;
    bool thumbShown = false;
    bool dragging = false;
    int32_t position = 0;
    int32_t pageSize = 0;
    int32_t minimum = 0;
    int32_t maximum = 0;

    // The grab offset of a thumb drag, shared by every scroll bar.
    static int32_t s_grabOffset;
};

class Slider : public Control {
public:
    explicit Slider(GuiBase* form) : Control(form, SLIDER) {}

    void Draw() override;
    bool OnMouse(const ClientInputState& in) override;

    void SetValue(int32_t value, bool notify);
    // Places the knob for the value: its centre knobOffset pixels from the slider's left edge.
    void UpdateKnob();
    // The knob's width for the slider's height (18 for the factory's 48), at most the width.
    int32_t KnobWidth() const;

    int32_t value = 0;
    int32_t minimum = 0;
    int32_t maximum = 0;
    int32_t pointerOffset = 0;
    int32_t grabOffset = 0;
    int32_t knobOffset = 0;
    bool dragging = false;
    GuiRect knob;
};
