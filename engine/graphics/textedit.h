#pragma once
// TextEdit: the editing model behind a text input field. It holds UTF-8 content laid out in a
// TextBuffer inside its own size and style, with a caret and a selection counted in code points.
// Typed characters and editing keys come on separate channels (as the keyboard delivers them), so
// every printable character types as itself: the character channel takes backspace (8), tab (9)
// and enter (13) as edits, and the editing-key channel the arrows. Pasted text that is not valid
// UTF-8 is cleaned (each bad byte becomes U+FFFD), never refused with an exception.
#include <functional>

#include "core/kvkeys.h"
#include "graphics/textbuffer.h"
#include "utils/kvlisteners.h"

namespace Kelvane {

class Json;
class Keyboard;

class TextEdit {
public:
    enum LineType : int { SingleLine = 0, MultiLineSubmit = 1, MultiLineNextLine = 2 };
    using Callback = std::function<void(const IString&)>;

    TextEdit() = default;
    // A copy has the content, style and caret; its listener sets start empty and it listens to
    // no keyboard.
    TextEdit(const TextEdit& o);
    TextEdit& operator=(const TextEdit& o);
    ~TextEdit();

    Json ToJson() const;
    // Each key only when present; the content is not laid out again.
    void FromJson(const Json& json);

    // Insert at a character index (the end appends); false, with nothing changed, beyond it.
    bool InsertCharByUnicode(unsigned int index, char32_t c);
    bool InsertUtf8(unsigned int index, const IString& text);
    void AppendUnicodeChar(char32_t c);
    bool RemoveChar(unsigned int index);
    bool RemoveCharAtCaret();
    bool ClearSelectionContent();
    // Typing and pasting keep the content within the character limit (counted in characters; 0
    // is no limit): a character that does not fit is dropped, a paste cut to what fits. Setting
    // the content is not limited.
    void SetUnicodeCharAtCaret(char32_t c);
    // The typed-character channel.
    void InputUnicodeChar(char32_t c);
    // The editing-key channel: the arrows move the caret and drop the selection.
    void InputEditingKey(Keys key);
    void PasteText(const IString& text);
    void MoveLeftCaret();
    void MoveRightCaret();
    void MoveVerticalCaret(bool up);
    void SetCaretAtCursorPosition(const Vector2T<float>& position);
    void SetCaretAtCursorPositionByTouch(const Vector2T<float>& position);
    void StartSelection();
    void SetKeepSelection();
    void CancelSelection();
    void GetSelectionArea(unsigned int& start, unsigned int& length) const;

    // Listens to both typing channels of the keyboard until Detach (or destruction).
    void Attach(Keyboard& keyboard);
    void Detach();

    void SetContent(const IString& content);
    void SetWidth(unsigned int width);
    void SetHeight(unsigned int height);
    void SetLineType(LineType type);
    void SetCharacterLimit(unsigned int limit);
    void SetRenderArea(const Rect<float, unsigned int>& area) { m_buffer.SetRenderArea(area); }

    const IString& GetContent() const { return m_content; }
    const TextBuffer& GetBuffer() const { return m_buffer; }
    TextFeature& GetFeature() { return m_feature; }
    unsigned int GetCaretIndex() const { return m_caretIndex; }
    unsigned int GetCaretLineIndex() const { return m_caretLineIndex; }
    Rect<float, unsigned int> GetCaretBound() const { return m_caretBound; }
    LineType GetLineType() const { return m_lineType; }
    unsigned int GetCharacterLimit() const { return m_characterLimit; }
    unsigned int GetWidth() const { return m_size.width; }
    unsigned int GetHeight() const { return m_size.height; }
    Listeners<Callback>& GetOnValueChangedListeners() { return m_onValueChanged.GetNativeListeners(); }
    CommonListeners<Callback>::ScriptList& GetOnValueChangedScriptListeners() { return m_onValueChanged.GetScriptListeners(); }
    Listeners<Callback>& GetOnEndEditListeners() { return m_onEndEdit.GetNativeListeners(); }
    CommonListeners<Callback>::ScriptList& GetOnEndEditScriptListeners() { return m_onEndEdit.GetScriptListeners(); }

private:
    bool _RemoveChar(unsigned int index, bool relayout);
    bool _RemoveCharAtCaret(bool relayout);
    void UpdateContent();
    void UpdateCaret();
    void OnValueChanged();
    void OnEndEdit();
    void _CancelVerticalMove() { m_columnMemory = -1; }
    // How many more characters the limit lets in.
    unsigned int Room() const;
    unsigned int ElementCount() const { return static_cast<unsigned int>(m_buffer.GetElements().Count()); }
    // The display size the pointer mapping divides by: at least 1.
    unsigned int LineHeight() const { return std::max(1u, m_feature.displayFontSize); }

    Size<unsigned int> m_size;
    TextFeature m_feature;
    TextBuffer m_buffer;
    IString m_content;
    unsigned int m_caretIndex = 0;
    Rect<float, unsigned int> m_caretBound;
    unsigned int m_caretWidth = 2;
    unsigned int m_characterLimit = 0;
    unsigned int m_selectionAnchor = 0;
    unsigned int m_selectionEnd = 0;
    LineType m_lineType = SingleLine;
    CommonListeners<Callback> m_onValueChanged;
    CommonListeners<Callback> m_onEndEdit;
    float m_columnMemory = 0;
    unsigned int m_caretLineIndex = 0;
    Keyboard* m_keyboard = nullptr;
    EntityID m_textListener;
    EntityID m_keyListener;
};

} // namespace Kelvane
