/*
 * Implements the shared base of the form controls and three of them: buttons, labels and pictures.
 * A control draws at its form's position plus its own, with the renderer and context it took from
 * the form when it was made. Mouse input changes a button's state first and then raises an event
 * on the form, so a handler finds the new state in place. Drawing also advances the highlight
 * animation, which makes its speed depend on the number of frames drawn.
 */
#include "gui/control.h"

#include <algorithm>
#include <cmath>

#include "gui/clientinputstate.h"
#include "gui/guibase.h"
#include "render/itemslotrenderer.h"
#include "render/textrenderer.h"
#include "content/languagestore.h"

namespace {

// A textId other than 0 wins over the literal text. The result is a reference, so the control
// whose text is passed must outlive its use.
const Kelvane::IString& LanguageOr(int32_t textId, const Kelvane::IString& text)
{
    return textId != 0 ? LanguageStore::GetInstance().Text(textId) : text;
}

void LayoutText(TextRenderer* renderer, int x, int y, const Kelvane::IString& text, int w, int h, int32_t alignment,
                float scale, uint8_t style, uint32_t colour, bool wrap)
{
    if (!renderer || text.Empty()) return;
    renderer->Layout(static_cast<float>(x), static_cast<float>(y), text.c_str(), static_cast<int>(text.Str().size()),
                     w, h, alignment, scale, style, colour, wrap);
    renderer->End();
}

} // namespace

Control::Control(GuiBase* form_, int32_t kind_) : form(form_), kind(kind_)
{
    // Both pointers are copied once, so the form must have them before it makes its controls.
    // Without a form they stay null, which the drawing code tests for.
    if (form) {
        textRenderer = form->textRenderer;
        context = form->context;
    }
}

int Control::ScreenX() const { return (form ? form->x : 0) + x; }
int Control::ScreenY() const { return (form ? form->y : 0) + y; }

bool Control::HitTest(int px, int py) const
{
    const int sx = ScreenX(), sy = ScreenY();
    return px >= sx && px < sx + width && py >= sy && py < sy + height;
}

void Control::Raise(int32_t event)
{
    if (form) form->RaiseEvent(event, this);
}

float StepHighlight(float value, float target, float step)
{
    // Snapping within one step keeps the value from swinging around the target. From 0 to 0.25 by
    // 0.02 it reaches 0.24 after 12 calls and exactly 0.25 on the 13th.
    if (std::fabs(value - target) < step) return target;
    return value < target ? value + step : value - step;
}

// ---- Button ------------------------------------------------------------------------------------

const Kelvane::IString& Button::ShownText() const { return LanguageOr(textId, text); }

int Button::Frame() const
{
    // Checked is tested first, so a checked button keeps frame 2 even while disabled.
    if (checked) return 2;
    return enabled ? 0 : 1;
}

int Button::Offset() const
{
    if (!enabled) return 0;
    if (pressed) return 1;
    return hovered ? -1 : 0;
}

uint32_t Button::FaceColour() const
{
    // The highlight brightens the face from three quarters: 0 gives 191 (0xFFBFBFBF) and 0.25
    // gives 255 (0xFFFFFFFF). A highlight above 0.25 would pass 255 and wrap in the mask.
    const uint32_t g = static_cast<uint32_t>(static_cast<int>((highlight + 0.75f) * 255.0f)) & 0xFF;
    return 0xFF000000u | g << 16 | g << 8 | g;
}

void Button::FitToText()
{
    // The original place and width are kept at the first fit and every later fit starts from them,
    // so the button does not creep as its text changes. Set x and width before that first fit,
    // since later changes to them are overwritten here.
    if (!m_fitBaseSet) {
        m_fitBaseSet = true;
        m_fitBaseX = x;
        m_fitBaseWidth = width;
    }
    const Kelvane::IString& shown = ShownText();
    int32_t wanted = m_fitBaseWidth;
    if (textRenderer && !shown.Empty() && iconTexture == -1 && iconItem <= 0) {
        // The text's inset on both sides, as Draw lays it out, plus a margin of the same.
        textRenderer->Layout(0, 0, shown.c_str(), static_cast<int>(shown.Str().size()), 0, height, textAlignment,
                             textScale, 1, 0, false);
        // This layout is made only to measure the text. A placed width of 88 asks for 120, and the
        // button's own width is the lower bound.
        wanted = std::max(wanted, textRenderer->GetLayout().placedWidth + 32);
    }
    width = wanted;
    // Keeps the centre still: a button at 100 that is 80 wide and grows to 120 moves to 100 + 40 -
    // 60 = 80.
    x = m_fitBaseX + m_fitBaseWidth / 2 - wanted / 2;
}

void Button::Draw()
{
    if (!visible) return;
    if (growToText) FitToText();
    if (enabled) {
        // A press jumps straight to full brightness, while hovering fades in. Toggle and radio
        // buttons rest at 0.2 instead of 0, so they look brighter than click buttons.
        if (pressed) highlight = 0.25f;
        else highlight = StepHighlight(highlight, hovered ? 0.25f : (buttonKind != CLICK ? 0.2f : 0.0f), 0.02f);
    }
    // The shift touches only what is drawn. HitTest uses the unshifted position, so the edge under
    // the pointer does not flicker between hovered and not.
    const int d = Offset();
    const int X = ScreenX() + d, Y = ScreenY() + d;
    if (textureIndex >= 0 && context)
        context->DrawNineSlice(textureIndex, 16, Frame(), static_cast<float>(X), static_cast<float>(Y), width, height,
                               FaceColour());
    const bool hasIcon = iconTexture != -1;
    if (hasIcon && context) {
        // The icon is centred in a square as wide as the button is high, at its left end: with
        // height 40, a 16 pixel icon starts 20 - 8 = 12 pixels in.
        if (const UiTexture* icon = context->GetTexture(iconTexture))
            context->DrawPart(iconTexture, 0, 0, icon->width, icon->height,
                              static_cast<float>(static_cast<int>(height / 2 + X - icon->width / 2)),
                              static_cast<float>(static_cast<int>(height / 2 + Y - icon->height / 2)),
                              enabled ? 0xFFFFFFFFu : 0xFF808080u);
    }
    // An item's icon, 32 pixels, centred in the same square.
    if (iconItem > 0) {
        const Kelvane::SpriteExData one;
        DrawItemIcon(iconItem, one, static_cast<float>(height / 2 + X - 16), static_cast<float>(height / 2 + Y - 16));
    }
    const Kelvane::IString& shown = ShownText();
    if (shown.Empty()) return;
    if (hasIcon || iconItem > 0) {
        // A square button has no room beside its icon, so its text is left out. Otherwise the text
        // area starts 8 pixels inside the icon's square and ends at the button's right edge.
        if (width - height <= 0) return;
        LayoutText(textRenderer, X + height - 8, Y, shown, width - height + 8, height, textAlignment, textScale, 1, 0,
                   wrap);
    } else {
        LayoutText(textRenderer, X + 8, Y, shown, width - 16, height, textAlignment, textScale, 1, 0, wrap);
    }
}

bool Button::OnMouse(const ClientInputState& in)
{
    if (!enabled || !visible) return false;
    if (in.pointerOverGui && in.leftDown) {
        if (!HitTest(in.pointerX, in.pointerY)) return false;
        pressed = true;
        // The press counts as handled only when it also takes the focus; a button that already has
        // it is pressed but returns false.
        if (!focused) {
            if (form) form->SetFocus(this);
            return true;
        }
        return false;
    }
    if (in.leftUp && pressed) {
        pressed = false;
        // The focus is dropped before the event is raised, so a handler that sets a new focus
        // keeps it.
        if (form) {
            if (form->focused) form->focused->OnBlur();
            form->focused = nullptr;
        }
        if (buttonKind < CLICK || buttonKind > RADIO) return false;
        // Releasing outside the button ends the press without an event, which lets the player drag
        // off to cancel.
        if (HitTest(in.pointerX, in.pointerY)) {
            if (buttonKind == CLICK) Raise(GuiEvent::CLICK);
            else if (buttonKind == TOGGLE) SetToggled(!checked);
            else SetRadioChecked(true, true);
        }
        return true;
    }
    return false;
}

void Button::SetChecked(bool on, bool exclusive)
{
    if (buttonKind == RADIO) {
        SetRadioChecked(on, exclusive);
        return;
    }
    // Raises the event even when the state does not change, unlike the radio path.
    checked = on;
    Raise(GuiEvent::TOGGLE);
}

void Button::SetToggled(bool on)
{
    checked = on;
    Raise(GuiEvent::TOGGLE);
}

void Button::SetRadioChecked(bool on, bool exclusive)
{
    // Clicking a radio button that is already on does nothing. This check also ends the loop's
    // call on this very button, which is still off at that point.
    if (checked == on) return;
    if (on && exclusive && form) {
        // Every radio button of the form, whatever its group.
        for (const std::unique_ptr<Control>& control : form->controls) {
            Button* other = dynamic_cast<Button*>(control.get());
            // Passing false for exclusive keeps the call from looping over the form again. Each
            // button that was on raises its own RADIO event before this one is checked, so a
            // handler can briefly see none checked.
            if (other && other->buttonKind == RADIO) other->SetChecked(false, false);
        }
    }
    checked = on;
    Raise(GuiEvent::RADIO);
}

// ---- Label -------------------------------------------------------------------------------------

const Kelvane::IString& Label::ShownText() const { return LanguageOr(textId, text); }

void Label::Draw()
{
    if (!visible) return;
    LayoutText(textRenderer, ScreenX(), ScreenY(), ShownText(), width, height, textAlignment, textScale,
               styled ? 1 : 0, colour, wrap);
}

// ---- PictureBox --------------------------------------------------------------------------------

void PictureBox::Draw()
{
    if (!visible || !enabled || !context) return;
    const UiTexture* texture = context->GetTexture(textureIndex);
    if (!texture) return;
    const float X = static_cast<float>(ScreenX()), Y = static_cast<float>(ScreenY());
    const int W = texture->width, H = texture->height;
    if (!progress) {
        if (nineSlice) context->DrawNineSlice(textureIndex, 16, 0, X, Y, width, height, colour);
        else context->DrawPart(textureIndex, 0, 0, W, H, X, Y, colour);
        return;
    }
    // Guards the division below; without a positive maximum not even the background is drawn.
    if (maximum <= 0) return;
    // A progress texture holds two pictures, one above the other: the lower half is the
    // background, drawn whole, and the upper half is the filling, drawn in part over it.
    context->DrawPart(textureIndex, 0, H / 2, W, H / 2, X, Y, colour);
    const int32_t v = form && form->uiValue ? form->uiValue(valueIndex) : 0;
    const float t = static_cast<float>(v) / static_cast<float>(maximum);
    if (t <= 0) return;
    // The filling grows from the left (0), the right (1), the top (2) or the bottom (3).
    switch (direction) {
    case 0: context->DrawPart(textureIndex, 0, 0, static_cast<int>(static_cast<float>(W) * t), H / 2, X, Y, colour); break;
    case 1: {
        // With W 100 and t 0.25, u is 75: the last 25 columns are drawn 75 pixels in, so the
        // picture stays in place while more of it is uncovered.
        const int u = static_cast<int>((1 - t) * static_cast<float>(W));
        context->DrawPart(textureIndex, u, 0, W - u, H / 2, X + static_cast<float>(u), Y, colour);
        break;
    }
    case 2:
        context->DrawPart(textureIndex, 0, 0, W, static_cast<int>(static_cast<float>(H / 2) * t), X, Y, colour);
        break;
    case 3: {
        // The factor 0.5 is there because the filling is half the texture high: with H 40 and t
        // 0.25, s is 15 and the bottom 5 of its 20 rows show.
        const int s = static_cast<int>((1 - t) * static_cast<float>(H) * 0.5f);
        context->DrawPart(textureIndex, 0, s, W, H / 2 - s, X, Y + static_cast<float>(s), colour);
        break;
    }
    default: break;
    }
}
