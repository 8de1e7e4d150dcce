#pragma once
// InputField: the UI node for typing text, around the engine's TextEdit. A field takes the input
// focus when a touch down is routed to it (one focused field in the process), shows a blinking
// caret while editing, places the caret and selects by touch, steps the selection when a drag
// leaves the field, scrolls its text to keep the caret in view, takes typed characters and the
// arrows from the keyboard's two channels and pastes the clipboard on Left Control + V, and tells
// native and Lua listeners when typing or pasting changed its text. It listens to the keyboard
// only when made on the client's thread.
#include <functional>
#include <memory>

#include "graphics/textedit.h"
#include "ui/node.h"
#include "ui/nodewrapper.h"

namespace Kelvane {


namespace UI {

class InputField : public Node {
public:
    static constexpr const char* kLuaClassName = "UIInputField";
    using TextChangedCallback = std::function<void(Node*, const IString&)>;

    InputField();
    // The node's settings, the editor and what the JSON keeps (colours, blink rate); no listeners,
    // not editing; registers its own keyboard listeners.
    InputField(const InputField& other);
    ~InputField() override;

    std::shared_ptr<Node> Clone() const override;
    Json ToJson() const override;
    // Stores the values and lays the content out, telling no listener.
    void FromJson(const Json& json) override;
    void OnTouchDown(const TouchLocation& touch, const Vector2T<float>& position) override;
    void OnTouchMove(const TouchLocation& touch, const Vector2T<float>& position) override;
    void OnTouchUpAfterMove(const TouchLocation& touch, const Vector2T<float>& position) override;
    void OnTouchUp(const TouchLocation& touch, const Vector2T<float>& position) override;
    bool OnRender(const Vector2T<float>& drawPosition) override;
    void OnUpdate(const Vector2T<float>& offset) override;
    void OnResize() override;

    // Re-lays the field out; no text-changed listener hears of it.
    void SetText(const IString& text);
    void SetText(const char* text) { SetText(IString(text)); }
    const IString& GetText() const { return m_textEdit.GetContent(); }
    // Style changes show at the next content update.
    void SetFontName(const IString& name) { m_textEdit.GetFeature().fontName = name; }
    void SetFontName(const char* name) { SetFontName(IString(name)); }
    const IString& GetFontName() { return m_textEdit.GetFeature().fontName; }
    void SetFontSize(unsigned int size);
    unsigned int GetFontSize() { return m_textEdit.GetFeature().fontSize; }
    void SetHorizontalAlignment(int a) { m_textEdit.GetFeature().horizontalAlignment = a; }
    int GetHorizontalAlignment() { return m_textEdit.GetFeature().horizontalAlignment; }
    void SetVerticalAlignment(int a) { m_textEdit.GetFeature().verticalAlignment = a; }
    int GetVerticalAlignment() { return m_textEdit.GetFeature().verticalAlignment; }
    void SetColor(const Color& c) { m_textEdit.GetFeature().color = c; }
    Color GetColor() { return m_textEdit.GetFeature().color; }
    void SetLineType(TextEdit::LineType type) { m_textEdit.SetLineType(type); }
    TextEdit::LineType GetLineType() const { return m_textEdit.GetLineType(); }
    void CancelEditing();

    bool IsEditing() const { return m_editing; }
    bool IsAutoMoving() const { return m_autoMoving; }
    const Vector2T<float>& GetTextOffset() const { return m_textOffset; }
    float GetBlinkTimer() const { return m_blinkTimer; }
    float GetCaretBlinkRate() const { return m_caretBlinkRate; }
    void SetCaretBlinkRate(float rate) { m_caretBlinkRate = rate; }
    // The caret and the selection are filled with these; a colour of all channels 0 (never set)
    // draws the white caret and the blue selection.
    const Color& GetCaretColor() const { return m_caretColor; }
    const Color& GetSelectionColor() const { return m_selectionColor; }
    void SetCaretColor(const Color& c) { m_caretColor = c; }
    void SetSelectionColor(const Color& c) { m_selectionColor = c; }
    TextEdit& GetTextEdit() { return m_textEdit; }
    const ArrayList<Rect<float, unsigned int>>& GetSelectionRects() const { return m_selectionRects; }
    bool IsListening() const { return m_listening; }
    Listeners<TextChangedCallback>& GetTextChangedListeners() { return m_textChanged.GetNativeListeners(); }
    ScriptList& GetTextChangedScriptListeners() { return m_textChanged.GetScriptListeners(); }

    // What the keyboard's listeners run for the editing field.
    void InputChar(unsigned int code);
    void InputEditingKey(Keys key);
    void Paste();

    // The focus, shared by all canvases: the field that has it, and the field touched in the
    // current touch-down pass. Neither ever names a destroyed field.
    static std::shared_ptr<InputField> GetFocusedField();
    static std::shared_ptr<InputField> GetTouchedField();
    static void BeginTouchDownPass();
    static void OnTouchDownRouted(InputField& field);
    static void FinishTouchDownPass();

protected:
    void OnTextChanged();
    void MoveTextEditOffsetPositionByCaret();
    void StopAutoMovingSelection();

private:
    void SetupListener();
    void ClearListener();
    void StopEditing();

    Vector2T<float> m_textOffset;
    EntityID m_textInputListener;
    EntityID m_editingKeyListener;
    EntityID m_pasteListener;
    std::shared_ptr<CommonListeners<std::function<void()>>> m_pasteSet;
    bool m_listening = false;
    TextEdit m_textEdit;
    Color m_caretColor;
    Color m_selectionColor;
    float m_caretBlinkRate = 1.0f;
    bool m_editing = false;
    bool m_autoMoving = false;
    int m_horizontalStep = 0;
    int m_verticalStep = 0;
    float m_stepCounter = 0.0f;
    ArrayList<Rect<float, unsigned int>> m_selectionRects;
    float m_blinkTimer = 0.0f;
    CommonListeners<TextChangedCallback> m_textChanged;
};

class InputFieldWrapper : public TypedWrapper<InputField> {
public:
    using TypedWrapper<InputField>::TypedWrapper;
    InputFieldWrapper Clone() const { return InputFieldWrapper(NodeWrapper(Control()->Clone())); }

    void SetText(const IString& t) const { Control()->SetText(t); }
    void SetText(const char* t) const { Control()->SetText(t); }
    const IString& GetText() const { return Control()->GetText(); }
    void SetFontName(const IString& n) const { Control()->SetFontName(n); }
    void SetFontName(const char* n) const { Control()->SetFontName(n); }
    const IString& GetFontName() const { return Control()->GetFontName(); }
    void SetFontSize(unsigned int s) const { Control()->SetFontSize(s); }
    unsigned int GetFontSize() const { return Control()->GetFontSize(); }
    void SetHorizontalAlignment(int a) const { Control()->SetHorizontalAlignment(a); }
    int GetHorizontalAlignment() const { return Control()->GetHorizontalAlignment(); }
    void SetVerticalAlignment(int a) const { Control()->SetVerticalAlignment(a); }
    int GetVerticalAlignment() const { return Control()->GetVerticalAlignment(); }
    void SetColor(const Color& c) const { Control()->SetColor(c); }
    Color GetColor() const { return Control()->GetColor(); }
    void SetLineType(TextEdit::LineType t) const { Control()->SetLineType(t); }
    TextEdit::LineType GetLineType() const { return Control()->GetLineType(); }
    Listeners<InputField::TextChangedCallback>& GetTextChangedListeners() const
    {
        return Control()->GetTextChangedListeners();
    }
    EntityID AddTextChangedScriptListener(std::shared_ptr<LuaCallback> callback) const
    {
        return Control()->GetTextChangedScriptListeners().Add(std::move(callback));
    }
    void RemoveTextChangedScriptListener(const EntityID& id) const { Control()->GetTextChangedScriptListeners().Remove(id); }
};

} // namespace UI
} // namespace Kelvane
