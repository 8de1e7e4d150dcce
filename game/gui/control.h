#pragma once
// The game's own control set: every control belongs to one form (GuiBase), is placed relative to
// it, draws itself with the UI textures of the GUI context and turns the frame's input snapshot
// into events for its form's handler. Controls are made only by the form's factories, which set
// the defaults. Hit tests are half-open: the left and top edges belong to a control, the right
// and bottom ones do not. Main thread only.
#include <cstdint>
#include <string>

#include "type/kvstring.h"

class GuiBase;
class GuiContext;
class TextRenderer;
struct ClientInputState;

// Form events a control raises.
namespace GuiEvent {
enum : int32_t { CLICK = 1, TOGGLE = 2, RADIO = 3, ESCAPE = 4, TAB = 5 };
}

class Control {
public:
    enum Kind : int32_t { BUTTON = 0, CELL = 1, LABEL = 3, PICTURE_BOX = 4, EDIT_BOX = 5, SLIDER = 6, SCROLL_BAR = 7 };

    Control(GuiBase* form, int32_t kind);
    virtual ~Control() = default;
    Control(const Control&) = delete;
    Control& operator=(const Control&) = delete;

    virtual bool Init() { return true; }
    virtual void ResetPress() {}
    virtual void Idle() {}
    virtual void ResetHover() { hovered = false; }
    virtual void Draw() {}
    virtual bool OnKey(const ClientInputState&) { return false; }
    virtual bool OnMouse(const ClientInputState&) { return false; }
    virtual bool IsActive() const { return visible && enabled; }
    virtual void OnFocus() { focused = true; }
    virtual void OnBlur() { focused = false; }
    virtual void SetHover() { hovered = true; }
    virtual void ClearHover() { hovered = false; }
    // Whether the screen point lies on the control (left and top edges in, right and bottom out).
    virtual bool HitTest(int px, int py) const;
    virtual void SetEnabled(bool on) { enabled = on; }
    virtual bool IsEnabled() const { return enabled; }
    virtual void SetVisible(bool on) { visible = on; }
    virtual bool IsVisible() const { return visible; }

    // The top-left corner on the screen.
    int ScreenX() const;
    int ScreenY() const;
    // Raises the event on the form with this control.
    void Raise(int32_t event);

    TextRenderer* textRenderer = nullptr;
    GuiBase* form = nullptr;
    GuiContext* context = nullptr;
    int32_t textureIndex = -1;
    int32_t index = 0;
    int32_t x = 0, y = 0, width = 0, height = 0;
    bool enabled = true;
    bool visible = true;
    bool focused = false;
    bool hovered = false;
    int32_t controlId = 0;
    int32_t kind = 0;
    int32_t userData = 0;
};

// The highlight animation of buttons, edit boxes and cells: a step toward the target per frame,
// snapping once within a step.
float StepHighlight(float value, float target, float step);

class Button : public Control {
public:
    enum ButtonKind : int32_t { CLICK = 0, TOGGLE = 1, RADIO = 2 };

    explicit Button(GuiBase* form) : Control(form, BUTTON) {}

    void ResetPress() override
    {
        pressed = false;
        highlight = 0;
    }
    void Draw() override;
    bool OnMouse(const ClientInputState& in) override;

    void SetChecked(bool on, bool exclusive);
    void SetToggled(bool on);
    void SetRadioChecked(bool on, bool exclusive);
    // The language text of textId when set, else text.
    const Kelvane::IString& ShownText() const;
    // The face frame and the offset of the press and hover (Draw's first step).
    int Frame() const;
    int Offset() const;
    // 0xFFgggggg from the highlight.
    uint32_t FaceColour() const;
    // With growToText: a text wider than the button makes it wider about its centre, so that its
    // face holds the whole text (it shrinks back, never below its own width, for a shorter one).
    void FitToText();

    Kelvane::IString text;
    float textScale = 1.0f;
    // Whether the face grows to hold its text (a hint whose text the language decides).
    bool growToText = false;
    // Whether the text wraps at word boundaries within the face (a square button's longer text).
    bool wrap = false;
    bool pressed = false;
    bool checked = false;
    float highlight = 0;
    int32_t buttonKind = CLICK;
    int32_t iconTexture = -1;
    int32_t iconItem = 0;
    int32_t radioGroup = 0;
    int32_t textAlignment = 36;
    int32_t textId = 0;

private:
    // The place and width the button was given, which FitToText grows from; set at its first fit.
    bool m_fitBaseSet = false;
    int32_t m_fitBaseX = 0;
    int32_t m_fitBaseWidth = 0;
};

class Label : public Control {
public:
    explicit Label(GuiBase* form) : Control(form, LABEL) {}
    void Draw() override;
    const Kelvane::IString& ShownText() const;

    Kelvane::IString text;
    float textScale = 1.0f;
    uint32_t colour = 0;
    int32_t textAlignment = 33;
    bool styled = false;
    bool wrap = false;
    int32_t textId = 0;
    // Shown in a tip box while the pointer rests on the label; empty: none.
    Kelvane::IString hint;
};

class PictureBox : public Control {
public:
    explicit PictureBox(GuiBase* form) : Control(form, PICTURE_BOX) {}
    void Draw() override;

    bool nineSlice = false;
    uint32_t colour = 0xFFFFFFFF;
    bool progress = false;
    int32_t direction = 0;
    int32_t valueIndex = 0;
    int32_t maximum = 0;
};
