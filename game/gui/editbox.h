#pragma once
// EditBox: the one-line text field (chat, names, seeds, addresses, passwords). It keeps UTF-8
// text, a caret, a selection anchor and a horizontally scrolled window onto the text, as byte
// indexes that always stand between whole characters. Text is measured without the font, on the
// text renderer's grid: a character below 0x80 is 16 units wide, any other two wide cells of 30,
// times the text scale. Typed characters enter whole; caret moves, Backspace and Delete step over
// whole characters; the length limit counts each character as its code-page-936 width.
#include <cstdint>

#include "gui/control.h"
#include "type/kvstring.h"

class EditBox : public Control {
public:
    explicit EditBox(GuiBase* form) : Control(form, EDIT_BOX) {}

    void ResetPress() override { highlight = 0; }
    void Draw() override;
    bool OnKey(const ClientInputState& in) override;
    bool OnMouse(const ClientInputState& in) override;

    void SetText(const Kelvane::IString& text);
    void Clear();
    // An index inside a character moves to that character's start.
    void SetCaret(int32_t index);
    void DeleteSelection();
    // Removes the whole character at the index.
    bool DeleteAt(int32_t index);
    // The start of the character under the unscaled-by-the-box pixel offset px and whether px is
    // in its right half; past the end: the length and true.
    void CharIndexAt(int32_t px, int32_t& index, bool& rightHalf) const;
    // The width in pixels of the first n bytes (with includeNext, and of the character after
    // them; at most the length).
    int32_t TextWidth(int32_t n, bool includeNext = false) const;
    // In bytes.
    int32_t Length() const { return static_cast<int32_t>(text.Str().size()); }
    // As the length limit counts: the code-page-936 width.
    int32_t GridLength() const;
    // The index after the character at i, the start of the character before i, and the start of
    // the character holding i.
    int32_t NextChar(int32_t i) const;
    int32_t PreviousChar(int32_t i) const;
    int32_t CharStart(int32_t i) const;
    bool HasSelection() const { return anchor != caret; }

    Kelvane::IString text;
    Kelvane::IString placeholder;
    int32_t anchor = 0;
    int32_t firstVisible = 0;
    int32_t lastVisible = 0;
    int32_t blinkCounter = 0;
    int32_t caret = 0;
    float textScale = 1.0f;
    int32_t insetX = 8, insetY = 8;
    int32_t areaWidth = 0, areaHeight = 0;
    // An insert needs GridLength() + its width < maxLength.
    int32_t maxLength = 3000;
    uint32_t placeholderColour = 0xFFC8C8C8;
    uint32_t selectionColour = 0xFF787878;
    bool caretShown = false;
    bool selecting = false;
    bool insertMode = true;
    float highlight = 0;
    int32_t placeholderTextId = 0;

private:
    void Touched()
    {
        caretShown = true;
        blinkCounter = 0;
    }
    void Insert(char32_t character);
};
