/*
 * Edits a line of UTF-8 text with a caret, a selection and sideways scrolling. The caret, the
 * anchor and the visible range are byte offsets into the text, and the selection lies between
 * anchor and caret. Widths are counted in grid cells, one or two per character, and the length
 * limit uses code page widths, not bytes. Keys and mouse go through SetCaret, which keeps the
 * caret on a character boundary and scrolls it into view; Draw then paints only the visible range.
 * A caret move that should not select must set the anchor to the caret afterwards.
 */
#include "gui/editbox.h"

#include <algorithm>

#include "gui/clientinputstate.h"
#include "gui/guibase.h"
#include "render/textrenderer.h"
#include "content/languagestore.h"
#include "utils/kvstringutils.h"

namespace {

using Kelvane::StringUtils;

// A character's width on the text grid: one cell below 0x80, else two (its two bytes in code
// page 936).
int32_t Units(const std::string& s, size_t i)
{
    const int32_t cells = StringUtils::GetCodePage936CharWidth(s.data() + i, s.size() - i) == 1 ? 1 : TextRenderer::WIDE_CELLS;
    return cells * TextRenderer::ADVANCE;
}

size_t CharLength(const std::string& s, size_t i) { return StringUtils::GetUTF8CharLength(s.data() + i, s.size() - i); }

void AppendUtf8(std::string& out, char32_t cp)
{
    out += StringUtils::UnicodeToUTF8(Kelvane::U32IString(std::u32string(1, cp))).Str();
}

} // namespace

int32_t EditBox::TextWidth(int32_t n, bool includeNext) const
{
    const std::string& s = text.Str();
    if (s.empty()) return 0;
    // Out-of-range offsets are clamped. An offset inside a character counts that character whole,
    // since the loop steps by characters.
    const size_t end = static_cast<size_t>(std::clamp<int32_t>(n, 0, Length()));
    int32_t units = 0;
    size_t i = 0;
    for (; i < end; i += CharLength(s, i)) units += Units(s, i);
    if (includeNext && i < s.size()) units += Units(s, i);
    // The scale is applied to the sum and not to each character, so rounding down loses less than
    // one pixel for the whole text.
    return static_cast<int32_t>(static_cast<float>(units) * textScale);
}

void EditBox::CharIndexAt(int32_t px, int32_t& index, bool& rightHalf) const
{
    // The inverse of TextWidth: pixels go back to unscaled units, and a scale that is not positive
    // maps everything to 0.
    const int32_t unitsAt = textScale > 0 ? static_cast<int32_t>(static_cast<float>(px) / textScale) : 0;
    const std::string& s = text.Str();
    int32_t start = 0;
    for (size_t i = 0; i < s.size(); i += CharLength(s, i)) {
        const int32_t w = Units(s, i);
        if (unitsAt >= start && unitsAt < start + w) {
            index = static_cast<int32_t>(i);
            // Lets the caller choose the nearer side of the character: the left half means before
            // it, the right half after it.
            rightHalf = unitsAt >= start + w / 2;
            return;
        }
        start += w;
    }
    // A position past the last character answers with the end of the text.
    index = Length();
    rightHalf = true;
}

int32_t EditBox::NextChar(int32_t i) const
{
    if (i >= Length()) return Length();
    return i + static_cast<int32_t>(CharLength(text.Str(), static_cast<size_t>(i)));
}

int32_t EditBox::PreviousChar(int32_t i) const
{
    if (i <= 0) return 0;
    return static_cast<int32_t>(StringUtils::GetUTF8CharStartBefore(text.c_str(), static_cast<size_t>(i)));
}

int32_t EditBox::CharStart(int32_t i) const
{
    const std::string& s = text.Str();
    size_t at = 0;
    while (at < s.size()) {
        const size_t next = at + CharLength(s, at);
        // Stops at the character that contains byte i. With a one-byte character followed by a
        // two-byte one, 2 gives 1, while 3 is already a boundary and stays 3.
        if (next > static_cast<size_t>(i)) break;
        at = next;
    }
    return static_cast<int32_t>(at);
}

int32_t EditBox::GridLength() const { return static_cast<int32_t>(StringUtils::GetCodePage936Width(text)); }

void EditBox::SetText(const Kelvane::IString& value)
{
    // The text is taken as given: maxLength is not applied and no event is raised. firstVisible
    // goes back to 0 first, because the old offset may lie beyond the new text.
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
    // An index outside the text is ignored, not clamped, so the caret stays where it was.
    if (i < 0 || i > Length()) return;
    // The caret stands between characters, never inside one.
    i = CharStart(i);
    caret = i;
    const int32_t xs = TextWidth(firstVisible);
    const int32_t xc = TextWidth(i);
    // xs is where the view begins, xc the caret, and xe the end of the character after the caret,
    // so that the whole character is kept in view and not just its left edge.
    const int32_t xe = i == Length() ? xc : TextWidth(i, true);
    if (xc < xs) {
        firstVisible = i;
    } else if (xe > xs + areaWidth) {
        int32_t j = 0;
        bool right = false;
        CharIndexAt(xe - areaWidth, j, right);
        // Rounds up to a whole character so that xe really fits. With 10 pixel characters, a 95
        // pixel area and the caret at 12, xe is 130: pixel 35 lies in character 3, which starts at
        // 30, so the view begins at 4.
        if (TextWidth(j) < xe - areaWidth) j = NextChar(j);
        firstVisible = j;
    }
    int32_t k = 0;
    bool right = false;
    // lastVisible is exclusive: the character cut by the right edge is the first one not drawn. In
    // the example above, 40 + 95 = 135 lies in character 13, so 4 to 12 are shown.
    CharIndexAt(TextWidth(firstVisible) + areaWidth, k, right);
    lastVisible = std::min(k, Length());
}

bool EditBox::DeleteAt(int32_t i)
{
    if (text.Empty() || i < 0 || i >= Length()) return false;
    i = CharStart(i);
    std::string s = text.Str();
    s.erase(static_cast<size_t>(i), CharLength(s, static_cast<size_t>(i)));
    text = Kelvane::IString(s);
    return true;
}

void EditBox::DeleteSelection()
{
    // Both ends are read before SetCaret changes the caret; the bytes from lo up to but not
    // including hi are then erased.
    const int32_t lo = std::min(anchor, caret), hi = std::max(anchor, caret);
    SetCaret(lo);
    anchor = caret;
    std::string s = text.Str();
    if (caret < hi && static_cast<size_t>(hi) <= s.size()) {
        s.erase(static_cast<size_t>(caret), static_cast<size_t>(hi - caret));
        text = Kelvane::IString(s);
    }
}

void EditBox::Insert(char32_t character)
{
    // The selection goes first, which also frees its width for the limit test. It is gone even if
    // the new character is then refused.
    if (HasSelection()) DeleteSelection();
    std::string typed;
    AppendUtf8(typed, character);
    const int32_t bytes = static_cast<int32_t>(typed.size());
    const int32_t width = static_cast<int32_t>(StringUtils::GetCodePage936Width(typed.data(), typed.size()));
    std::string s = text.Str();
    if (!insertMode && caret < Length()) {
        // Overwriting replaces the whole character at the caret; a wider one must fit the limit.
        const size_t old = CharLength(s, static_cast<size_t>(caret));
        const int32_t oldWidth =
            static_cast<int32_t>(StringUtils::GetCodePage936CharWidth(s.data() + caret, s.size() - caret));
        // A character no wider than the old one is accepted even in a full box, since the text
        // does not grow.
        if (width <= oldWidth || GridLength() - oldWidth + width < maxLength) {
            s.replace(static_cast<size_t>(caret), old, typed);
            text = Kelvane::IString(s);
            SetCaret(caret + bytes);
            anchor = caret;
        }
    } else if (caret >= 0 && caret <= Length() && GridLength() + width < maxLength) {
        // The limit test is strict, so the text stays narrower than maxLength: with 21, a
        // twentieth narrow character fits (19 + 1 < 21) and another does not.
        s.insert(static_cast<size_t>(caret), typed);
        text = Kelvane::IString(s);
        SetCaret(caret + bytes);
        anchor = caret;
    }
    Touched();
    // For an edit box TOGGLE tells of an edit. It is raised here even when the limit refused the
    // character, so it does not prove that the text changed.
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
            else if (in.lastKey == 37 && caret > 0) SetCaret(PreviousChar(caret));
            else if (in.lastKey == 39 && caret < Length()) SetCaret(NextChar(caret));
            // With Shift held the anchor stays behind and the selection stretches to the caret;
            // without it the selection collapses.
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
    if (in.hasTypedText) {
        const int32_t count = std::min<int32_t>(in.typedCount, ClientInputState::MAX_TYPED);
        for (int32_t i = 0; i < count; ++i) {
            const uint16_t code = in.typedChars[static_cast<size_t>(i)];
            // A character beyond the 16-bit codes comes as a surrogate pair; a lone surrogate is
            // no character and is dropped.
            char32_t character = code;
            if (code >= 0xD800 && code <= 0xDFFF) {
                const uint16_t low = i + 1 < count ? in.typedChars[static_cast<size_t>(i + 1)] : 0;
                if (code >= 0xDC00 || low < 0xDC00 || low > 0xDFFF) continue;
                // Each half carries 10 bits: 0xD83D and 0xDE00 give 0x10000 + 0xF400 + 0x200 =
                // 0x1F600. The extra step of i passes over the second half, which would otherwise
                // be read as a lone surrogate.
                character = 0x10000 + ((static_cast<char32_t>(code) - 0xD800) << 10) + (low - 0xDC00);
                ++i;
            }
            if (code == 1) {
                // Selects the whole text, but leaves a selection that already exists as it is.
                if (!HasSelection()) {
                    anchor = 0;
                    SetCaret(Length());
                }
            } else if (code == 8) {
                if (HasSelection()) {
                    DeleteSelection();
                    Raise(GuiEvent::TOGGLE);
                } else if (caret > 0) {
                    // The caret steps back first, so DeleteAt removes the character that stood
                    // before it. The anchor follows, or the step would leave a selection.
                    SetCaret(PreviousChar(caret));
                    anchor = caret;
                    DeleteAt(caret);
                    Raise(GuiEvent::TOGGLE);
                }
                Touched();
            } else if (code == 9) {
                Raise(GuiEvent::TAB);
            } else if (code == 13) {
                // RADIO is this control's Enter event. It is also raised below for as long as the
                // key is held, so a handler must cope with repeats.
                Raise(GuiEvent::RADIO);
            } else if (code == 27) {
                Raise(GuiEvent::ESCAPE);
            } else if (code >= 2 && code <= 29) {
                // other control codes are ignored
            } else {
                Insert(character);
            }
        }
    }
    // Held Enter after the pass's typed characters: Enter pressed right after the last letters
    // of a line often lands in the same pass, and the form that takes the line on Enter must get
    // them too.
    if (in.IsKeyHeld(13)) Raise(GuiEvent::RADIO);
    return true;
}

bool EditBox::OnMouse(const ClientInputState& in)
{
    if (!enabled || !visible) return false;
    if (in.leftHeld) {
        // Only a press on the box starts a selection, but once started it follows the pointer
        // outside the box until the button is released.
        const bool press = in.pointerOverGui && in.leftDown && HitTest(in.pointerX, in.pointerY);
        if (press) {
            selecting = true;
            if (!focused && form) form->SetFocus(this);
        }
        if (selecting) {
            int32_t j = 0;
            bool right = false;
            // Turns the screen position into a position in the whole text. With the form at 100,
            // the box at 20, an inset of 4 and 30 pixels scrolled away, pointer 154 gives 154 -
            // 100 - 4 - 20 + 30 = 60.
            CharIndexAt(in.pointerX - (form ? form->x : 0) - insetX - x + TextWidth(firstVisible), j, right);
            if (right && j < Length()) j = NextChar(j);
            SetCaret(j);
            // The anchor is set on the press alone, so dragging moves just the caret and selects
            // what lies between.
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
    // Hovering tints the box by lowering two colour channels: highlight 0 gives 0xFFFFFFFF and
    // 0.25 gives 0xFFFFBFBF.
    const uint32_t g = static_cast<uint32_t>(static_cast<int>((1 - highlight) * 255.0f)) & 0xFF;
    if (context) context->DrawNineSlice(textureIndex, 12, 0, static_cast<float>(X), static_cast<float>(Y), width, height,
                                        0xFFFF0000u | g << 8 | g);
    const int32_t scroll = TextWidth(firstVisible);
    if (!text.Empty() && caret != anchor && context) {
        // The selection is cut to the visible range, so its bar does not run out of the box when
        // part of it is scrolled away.
        const int32_t lo = std::max(std::min(caret, anchor), firstVisible);
        const int32_t hi = std::min(std::max(caret, anchor), lastVisible);
        if (lo < hi)
            context->DrawNineSlice(textureIndex, 2, 1, static_cast<float>(TX + TextWidth(lo) - scroll),
                                   static_cast<float>(TY), TextWidth(hi) - TextWidth(lo), areaHeight, selectionColour);
    }
    if (textRenderer) {
        if (!text.Empty()) {
            // Both ends are clamped because a deletion can shorten the text without the visible
            // range being worked out again; the pointer and count must stay inside it.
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
    // The caret shows for 32 of every 64 focused frames. Its 20 pixel high picture is stretched to
    // the text area: a height of 30 gives a factor of 1.5.
    if (focused && blinkCounter % 64 < 32 && context)
        context->DrawPart(textureIndex, 36, 0, 2, 20, static_cast<float>(TX + TextWidth(caret) - scroll),
                          static_cast<float>(TY), 0xFFFFFFFF, 1.0f, static_cast<float>(areaHeight) / 20.0f);
}
