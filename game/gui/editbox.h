#pragma once
// EditBox: the one-line text field (chat, names, seeds, addresses, passwords). It keeps bytes, a
// caret, a selection anchor and a horizontally scrolled window onto the text, measured without
// the font: a byte below 0x80 is 16 units wide, any other 30, times the text scale.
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
    void SetCaret(int32_t index);
    void DeleteSelection();
    bool DeleteAt(int32_t index);
    // The byte under the unscaled-by-the-box pixel offset px and whether px is in its right half;
    // past the end: the length and true.
    void CharIndexAt(int32_t px, int32_t& index, bool& rightHalf) const;
    // The width in pixels of the first n bytes (n + 1 with includeNext, at most the length).
    int32_t TextWidth(int32_t n, bool includeNext = false) const;
    int32_t Length() const { return static_cast<int32_t>(text.Str().size()); }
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
    void Insert(uint8_t byte);
};
