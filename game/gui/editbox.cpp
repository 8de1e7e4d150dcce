#include "gui/editbox.h"

#include <algorithm>

#include "gui/clientinputstate.h"
#include "gui/guibase.h"
#include "render/textrenderer.h"
#include "content/languagestore.h"

namespace {

int32_t Units(uint8_t byte) { return byte < 0x80 ? 16 : 30; }

} // namespace

int32_t EditBox::TextWidth(int32_t n, bool includeNext) const
{
    const std::string& s = text.Str();
    if (s.empty()) return 0;
    int32_t count = std::min<int32_t>(includeNext ? n + 1 : n, Length());
    int32_t units = 0;
    for (int32_t i = 0; i < count; ++i) units += Units(static_cast<uint8_t>(s[static_cast<size_t>(i)]));
    return static_cast<int32_t>(static_cast<float>(units) * textScale);
}

void EditBox::CharIndexAt(int32_t px, int32_t& index, bool& rightHalf) const
{
    const int32_t unitsAt = textScale > 0 ? static_cast<int32_t>(static_cast<float>(px) / textScale) : 0;
    const std::string& s = text.Str();
    int32_t start = 0;
    for (int32_t i = 0; i < Length(); ++i) {
        const int32_t w = Units(static_cast<uint8_t>(s[static_cast<size_t>(i)]));
        if (unitsAt >= start && unitsAt < start + w) {
            index = i;
            rightHalf = unitsAt >= start + w / 2;
            return;
        }
        start += w;
    }
    index = Length();
    rightHalf = true;
}

void EditBox::SetText(const Kelvane::IString& value)
{
    text = value;
    firstVisible = 0;
    SetCaret(Length());
    anchor = caret;
}

void EditBox::Clear()
{
    text = Kelvane::IString();
    firstVisible = 0;
    SetCaret(0);
    anchor = 0;
}

void EditBox::SetCaret(int32_t i)
{
    if (text.Empty()) {
        caret = 0;
        return;
    }
    if (i < 0 || i > Length()) return;
    caret = i;
    const int32_t xs = TextWidth(firstVisible);
    const int32_t xc = TextWidth(i);
    const int32_t xe = i == Length() ? xc : TextWidth(i, true);
    if (xc < xs) {
        firstVisible = i;
    } else if (xe > xs + areaWidth) {
        int32_t j = 0;
        bool right = false;
        CharIndexAt(xe - areaWidth, j, right);
        if (TextWidth(j) < xe - areaWidth) ++j;
        firstVisible = j;
    }
    int32_t k = 0;
    bool right = false;
    CharIndexAt(TextWidth(firstVisible) + areaWidth, k, right);
    lastVisible = std::min(k, Length());
}

bool EditBox::DeleteAt(int32_t i)
{
    if (text.Empty() || i < 0 || i >= Length()) return false;
    std::string s = text.Str();
    s.erase(static_cast<size_t>(i), 1);
    text = Kelvane::IString(s);
    return true;
}

void EditBox::DeleteSelection()
{
    const int32_t lo = std::min(anchor, caret), hi = std::max(anchor, caret);
    SetCaret(lo);
    anchor = caret;
    for (int32_t n = hi - lo; n > 0; --n) DeleteAt(lo);
}

void EditBox::Insert(uint8_t byte)
{
    if (HasSelection()) DeleteSelection();
    std::string s = text.Str();
    if (!insertMode && caret < Length()) {
        s[static_cast<size_t>(caret)] = static_cast<char>(byte);
        text = Kelvane::IString(s);
        SetCaret(caret + 1);
        anchor = caret;
    } else if (caret >= 0 && caret <= Length() && Length() + 1 < maxLength) {
        s.insert(s.begin() + caret, static_cast<char>(byte));
        text = Kelvane::IString(s);
        SetCaret(caret + 1);
        anchor = caret;
    }
    Touched();
    Raise(GuiEvent::TOGGLE);
}

bool EditBox::OnKey(const ClientInputState& in)
{
    if (!enabled || !visible || !focused) return false;
    if (in.keyPressed) {
        switch (in.lastKey) {
        case 35:
        case 36:
        case 37:
        case 39:
            if (in.lastKey == 35) SetCaret(Length());
            else if (in.lastKey == 36) SetCaret(0);
            else if (in.lastKey == 37 && caret > 0) SetCaret(caret - 1);
            else if (in.lastKey == 39 && caret < Length()) SetCaret(caret + 1);
            if (!in.IsShiftHeld()) anchor = caret;
            Touched();
            break;
        case 45: insertMode = !insertMode; break;
        case 46:
            if (HasSelection()) {
                DeleteSelection();
                Raise(GuiEvent::TOGGLE);
            } else if (DeleteAt(caret)) {
                Raise(GuiEvent::TOGGLE);
            }
            Touched();
            break;
        default: break;
        }
    }
    if (in.IsKeyHeld(13)) Raise(GuiEvent::RADIO);
    if (in.hasTypedText) {
        const int32_t count = std::min<int32_t>(in.typedCount, ClientInputState::MAX_TYPED);
        for (int32_t i = 0; i < count; ++i) {
            const uint16_t code = in.typedChars[static_cast<size_t>(i)];
            if (code == 1) {
                if (!HasSelection()) {
                    anchor = 0;
                    SetCaret(Length());
                }
            } else if (code == 8) {
                if (HasSelection()) {
                    DeleteSelection();
                    Raise(GuiEvent::TOGGLE);
                } else if (caret > 0) {
                    SetCaret(caret - 1);
                    anchor = caret;
                    DeleteAt(caret);
                    Raise(GuiEvent::TOGGLE);
                }
                Touched();
            } else if (code == 9) {
                Raise(GuiEvent::TAB);
            } else if (code == 13) {
                Raise(GuiEvent::RADIO);
            } else if (code == 27) {
                Raise(GuiEvent::ESCAPE);
            } else if (code >= 2 && code <= 29) {
                // other control codes are ignored
            } else {
                Insert(static_cast<uint8_t>(code & 0xFF));
            }
        }
    }
    return true;
}

bool EditBox::OnMouse(const ClientInputState& in)
{
    if (!enabled || !visible) return false;
    if (in.leftHeld) {
        const bool press = in.pointerOverGui && in.leftDown && HitTest(in.pointerX, in.pointerY);
        if (press) {
            selecting = true;
            if (!focused && form) form->SetFocus(this);
        }
        if (selecting) {
            int32_t j = 0;
            bool right = false;
            CharIndexAt(in.pointerX - (form ? form->x : 0) - insetX - x + TextWidth(firstVisible), j, right);
            if (right && j < Length()) ++j;
            SetCaret(j);
            if (press) anchor = caret;
            Touched();
            return true;
        }
        return false;
    }
    if (in.leftUp && selecting) {
        selecting = false;
        return true;
    }
    return false;
}

void EditBox::Draw()
{
    if (!visible) return;
    if (enabled) highlight = StepHighlight(highlight, hovered ? 0.25f : 0.0f, 0.02f);
    if (focused) ++blinkCounter;
    const int32_t X = ScreenX(), Y = ScreenY(), TX = X + insetX, TY = Y + insetY;
    const uint32_t g = static_cast<uint32_t>(static_cast<int>((1 - highlight) * 255.0f)) & 0xFF;
    if (context) context->DrawNineSlice(textureIndex, 12, 0, static_cast<float>(X), static_cast<float>(Y), width, height,
                                        0xFFFF0000u | g << 8 | g);
    const int32_t scroll = TextWidth(firstVisible);
    if (!text.Empty() && caret != anchor && context) {
        const int32_t lo = std::max(std::min(caret, anchor), firstVisible);
        const int32_t hi = std::min(std::max(caret, anchor), lastVisible);
        if (lo < hi)
            context->DrawNineSlice(textureIndex, 2, 1, static_cast<float>(TX + TextWidth(lo) - scroll),
                                   static_cast<float>(TY), TextWidth(hi) - TextWidth(lo), areaHeight, selectionColour);
    }
    if (textRenderer) {
        if (!text.Empty()) {
            const int32_t first = std::min(firstVisible, Length());
            const int32_t count = std::max(0, std::min(lastVisible, Length()) - first);
            if (count > 0) {
                textRenderer->Layout(static_cast<float>(TX), static_cast<float>(TY), text.c_str() + first, count,
                                     areaWidth, areaHeight, 33, textScale, 1, 0, false);
                textRenderer->End();
            }
        } else {
            const Kelvane::IString& shown =
                placeholderTextId != 0 ? LanguageStore::GetInstance().Text(placeholderTextId) : placeholder;
            if (!shown.Empty()) {
                textRenderer->Layout(static_cast<float>(TX), static_cast<float>(TY), shown.c_str(),
                                     static_cast<int>(shown.Str().size()), areaWidth, areaHeight, 33, textScale, 0,
                                     placeholderColour, false);
                textRenderer->End();
            }
        }
    }
    if (focused && blinkCounter % 64 < 32 && context)
        context->DrawPart(textureIndex, 36, 0, 2, 20, static_cast<float>(TX + TextWidth(caret) - scroll),
                          static_cast<float>(TY), 0xFFFFFFFF, 1.0f, static_cast<float>(areaHeight) / 20.0f);
}
