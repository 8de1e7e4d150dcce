#pragma once
// Text: the UI node that shows a string in a font. It lays the string out (TextBuffer) whenever
// the string, the style or the layout area changes, can take the size of its laid-out text, tells
// native and Lua listeners when its string changes, and draws the glyphs with the font sprite.
// Outside render targets the texts of a subtree are queued in a batch list and drawn after that
// subtree's sprites, so that the batcher switches textures once per batch.
#include <functional>
#include <memory>

#include "graphics/textbuffer.h"
#include "ui/node.h"
#include "ui/nodewrapper.h"

namespace Kelvane {
namespace UI {

class Text : public Node {
public:
    static constexpr const char* kLuaClassName = "UIText";
    using TextChangedCallback = std::function<void(Node*, const IString&)>;

    Text();
    // The node's settings, the string, style, preferred size and auto-adapt flag; laid out anew,
    // with no listeners.
    Text(const Text& other);

    std::shared_ptr<Node> Clone() const override;
    Json ToJson() const override;
    // Stores the string, style and auto-adapt flag and lays them out, telling no listener.
    void FromJson(const Json& json) override;
    bool OnRender(const Vector2T<float>& drawPosition) override;
    void OnResize() override { OnBufferChanged(); }
    virtual void OnTextChanged();

    void SetText(const IString& text);
    void SetText(const char* text) { SetText(IString(text)); }
    void SetFontName(const IString& name);
    void SetFontName(const char* name) { SetFontName(IString(name)); }
    // 0 becomes 1; sets both the font size and the display size.
    void SetFontSize(unsigned int size);
    void SetHorizontalAlignment(int alignment);
    void SetVerticalAlignment(int alignment);
    void SetHorizontalOverflow(TextHorizontalOverflowType overflow);
    void SetVerticalOverflow(TextVerticalOverflowType overflow);
    void SetColor(const Color& color);
    void SetOutlineSize(int size);
    void SetOutlineColor(const Color& color);
    void SetIsRichText(bool rich);
    void SetPreferredSize(unsigned int width, unsigned int height);
    void SetPreferredSize(const Size<unsigned int>& size) { SetPreferredSize(size.width, size.height); }
    void SetPreferredWidth(unsigned int width) { SetPreferredSize(width, m_preferredSize.height); }
    void SetPreferredHeight(unsigned int height) { SetPreferredSize(m_preferredSize.width, height); }
    void SetAutoAdaptSize(bool adapt);

    const IString& GetText() const { return m_text; }
    const IString& GetFontName() const { return m_feature.fontName; }
    unsigned int GetFontSize() const { return m_feature.fontSize; }
    int GetHorizontalAlignment() const { return m_feature.horizontalAlignment; }
    int GetVerticalAlignment() const { return m_feature.verticalAlignment; }
    TextHorizontalOverflowType GetHorizontalOverflow() const { return m_feature.horizontalOverflow; }
    TextVerticalOverflowType GetVerticalOverflow() const { return m_feature.verticalOverflow; }
    const Color& GetColor() const { return m_feature.color; }
    int GetOutlineSize() const { return m_feature.edgeSize; }
    const Color& GetOutlineColor() const { return m_feature.edgeColor; }
    bool IsRichText() const { return m_feature.isRichText; }
    bool GetAutoAdaptSize() const { return m_autoAdaptSize; }
    const Size<unsigned int>& GetPreferredSize() const { return m_preferredSize; }
    unsigned int GetPreferredWidth() const { return m_preferredSize.width; }
    unsigned int GetPreferredHeight() const { return m_preferredSize.height; }
    Size<unsigned int> GetDisplayTextSize() const;
    const TextFeature& GetFeature() const { return m_feature; }
    const TextBuffer& GetBuffer() const { return m_buffer; }
    Listeners<TextChangedCallback>& GetTextChangedListeners() { return m_textChanged.GetNativeListeners(); }
    ScriptList& GetTextChangedScriptListeners() { return m_textChanged.GetScriptListeners(); }

    // The batch list of the render pass (main thread).
    static void BeginBatchRender();
    static void EndBatchRender();
    static void FlushAllBatchRender();
    static void SetRttState(bool drawingIntoTarget);
    // The list's and the start stack's lengths; a failed drawing cuts them back.
    static void GetBatchState(size_t& entries, size_t& starts);
    static void RestoreBatchState(size_t entries, size_t starts);

protected:
    void OnBufferChanged();
    void InnerOnRender(const Vector2T<float>& offset);
    void OnAdaptSize();

private:
    void KeepAdaptedSize();

    IString m_text;
    TextFeature m_feature;
    TextBuffer m_buffer;
    CommonListeners<TextChangedCallback> m_textChanged;
    Size<unsigned int> m_preferredSize;
    bool m_autoAdaptSize = false;
};

class TextWrapper : public TypedWrapper<Text> {
public:
    using TypedWrapper<Text>::TypedWrapper;
    TextWrapper Clone() const { return TextWrapper(NodeWrapper(Control()->Clone())); }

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
    void SetHorizontalOverflow(TextHorizontalOverflowType o) const { Control()->SetHorizontalOverflow(o); }
    TextHorizontalOverflowType GetHorizontalOverflow() const { return Control()->GetHorizontalOverflow(); }
    void SetVerticalOverflow(TextVerticalOverflowType o) const { Control()->SetVerticalOverflow(o); }
    TextVerticalOverflowType GetVerticalOverflow() const { return Control()->GetVerticalOverflow(); }
    void SetColor(const Color& c) const { Control()->SetColor(c); }
    const Color& GetColor() const { return Control()->GetColor(); }
    void SetOutlineSize(int s) const { Control()->SetOutlineSize(s); }
    int GetOutlineSize() const { return Control()->GetOutlineSize(); }
    void SetOutlineColor(const Color& c) const { Control()->SetOutlineColor(c); }
    const Color& GetOutlineColor() const { return Control()->GetOutlineColor(); }
    void SetIsRichText(bool r) const { Control()->SetIsRichText(r); }
    bool IsRichText() const { return Control()->IsRichText(); }
    void SetPreferredSize(unsigned int w, unsigned int h) const { Control()->SetPreferredSize(w, h); }
    void SetPreferredSize(const Size<unsigned int>& s) const { Control()->SetPreferredSize(s); }
    void SetPreferredWidth(unsigned int w) const { Control()->SetPreferredWidth(w); }
    void SetPreferredHeight(unsigned int h) const { Control()->SetPreferredHeight(h); }
    const Size<unsigned int>& GetPreferredSize() const { return Control()->GetPreferredSize(); }
    unsigned int GetPreferredWidth() const { return Control()->GetPreferredWidth(); }
    unsigned int GetPreferredHeight() const { return Control()->GetPreferredHeight(); }
    void SetAutoAdaptSize(bool a) const { Control()->SetAutoAdaptSize(a); }
    bool GetAutoAdaptSize() const { return Control()->GetAutoAdaptSize(); }
    Size<unsigned int> GetDisplayTextSize() const { return Control()->GetDisplayTextSize(); }
    Listeners<Text::TextChangedCallback>& GetTextChangedListeners() const { return Control()->GetTextChangedListeners(); }
    EntityID AddTextChangedScriptListener(std::shared_ptr<LuaCallback> callback) const
    {
        return Control()->GetTextChangedScriptListeners().Add(std::move(callback));
    }
    void RemoveTextChangedScriptListener(const EntityID& id) const { Control()->GetTextChangedScriptListeners().Remove(id); }
};

} // namespace UI
} // namespace Kelvane
