/*
 * Lays a string out into m_buffer and draws from that buffer. The style setters store a changed
 * value and call OnBufferChanged; SetText goes through OnTextChanged, which also tells the
 * listeners. OnRender usually only queues the text in a list shared by all texts, and
 * EndBatchRender or FlushAllBatchRender draws it later. BeginBatchRender and EndBatchRender work
 * as nested pairs, each end drawing what was queued since its own begin.
 */
#include "ui/text.h"

#include <algorithm>
#include <vector>

#include "graphics/fontsprite.h"
#include "script/luacallback.h"
#include "ui/nodeinternal.h"
#include "ui/uijson.h"
#include "ui/uiscript.h"

namespace Kelvane {
namespace UI {

namespace {

// The shared pointer keeps the text alive until it is drawn, even if it leaves the tree after
// being queued.
struct BatchEntry {
    Vector2T<float> offset;
    std::shared_ptr<Text> text;
};

// The render pass's batch state (main thread); empty between frames.
std::vector<BatchEntry> g_batch;
// A stack of indices into g_batch. With 2 texts queued, a nested begin pushes 2; after 3 more, its
// end draws entries 2 to 4 and cuts the list back to 2 for the outer batch.
std::vector<size_t> g_batchStarts;
bool g_drawingIntoTarget = false;

} // namespace

Text::Text() : Node(UIType::Text) { m_touchable = false; }

Text::Text(const Text& o)
    : Node(o), m_text(o.m_text), m_feature(o.m_feature), m_preferredSize(o.m_preferredSize),
      m_autoAdaptSize(o.m_autoAdaptSize)
{
    // Must come before the layout, which takes m_preferredSize as its area when the size adapts.
    // The buffer itself is not copied but filled anew.
    KeepAdaptedSize();
    OnBufferChanged();
}

// A text adapted to 120 by 20 with no preferred size gets 120 by 20 as its preferred size. A
// preferred size with even one side set, such as 200 by 0, is left alone.
void Text::KeepAdaptedSize()
{
    // The preferred size is not saved: a text that takes its laid-out size and has no preferred
    // size is laid out again in the size it had, which holds its text as it was laid out.
    if (m_autoAdaptSize && m_preferredSize.width == 0 && m_preferredSize.height == 0) m_preferredSize = m_size;
}

std::shared_ptr<Node> Text::Clone() const
{
    std::shared_ptr<Text> copy = std::make_shared<Text>(*this);
    copy->CloneChildrenFrom(*this);
    return copy;
}

Json Text::ToJson() const
{
    Json json = Node::ToJson();
    Json own = Json::MakeObject();
    own["text"] = Json(m_text);
    own["feature"] = m_feature.ToJson();
    own["autoAdaptSize"] = Json(m_autoAdaptSize);
    json["text"] = std::move(own);
    return json;
}

void Text::FromJson(const Json& json)
{
    // The base is read first because KeepAdaptedSize below relies on m_size. Members are then
    // stored directly instead of through the setters, so there is one layout at the end.
    Node::FromJson(json);
    const Json* own = json.TryGetMember("text");
    if (own == nullptr) return;
    if (const Json* v = own->TryGetMember("text")) m_text = IString(v->IsString() ? v->ToString() : std::string());
    if (const Json* v = own->TryGetMember("feature")) {
        m_feature.FromJson(*v);
        m_feature.lineSpacing = FiniteFloat(m_feature.lineSpacing);
    }
    if (const Json* v = own->TryGetMember("autoAdaptSize")) m_autoAdaptSize = v->ToBool();
    KeepAdaptedSize();
    // What was read shows at once; no listener hears of it.
    OnBufferChanged();
}

// ---- setters --------------------------------------------------------------------------------

void Text::SetText(const IString& text)
{
    if (m_text == text) return;
    m_text = text;
    OnTextChanged();
}

void Text::SetFontName(const IString& name)
{
    if (m_feature.fontName == name) return;
    m_feature.fontName = name;
    OnBufferChanged();
}

void Text::SetFontSize(unsigned int size)
{
    // Raised to 1 before the comparison, so passing 0 to a text already at size 1 changes nothing.
    size = std::max(1u, size);
    if (m_feature.fontSize == size && m_feature.displayFontSize == size) return;
    m_feature.fontSize = size;
    m_feature.displayFontSize = size;
    OnBufferChanged();
}

void Text::SetHorizontalAlignment(int alignment)
{
    if (m_feature.horizontalAlignment == alignment) return;
    m_feature.horizontalAlignment = alignment;
    OnBufferChanged();
}

void Text::SetVerticalAlignment(int alignment)
{
    if (m_feature.verticalAlignment == alignment) return;
    m_feature.verticalAlignment = alignment;
    OnBufferChanged();
}

void Text::SetHorizontalOverflow(TextHorizontalOverflowType overflow)
{
    if (m_feature.horizontalOverflow.value == overflow.value) return;
    m_feature.horizontalOverflow = overflow;
    OnBufferChanged();
}

void Text::SetVerticalOverflow(TextVerticalOverflowType overflow)
{
    if (m_feature.verticalOverflow.value == overflow.value) return;
    m_feature.verticalOverflow = overflow;
    OnBufferChanged();
}

// A colour needs a new layout too: drawing hands the font sprite only m_buffer, and the style
// reaches that buffer through OnBufferChanged.
void Text::SetColor(const Color& color)
{
    if (m_feature.color == color) return;
    m_feature.color = color;
    OnBufferChanged();
}

void Text::SetOutlineSize(int size)
{
    if (m_feature.edgeSize == size) return;
    m_feature.edgeSize = size;
    OnBufferChanged();
}

void Text::SetOutlineColor(const Color& color)
{
    if (m_feature.edgeColor == color) return;
    m_feature.edgeColor = color;
    OnBufferChanged();
}

void Text::SetIsRichText(bool rich)
{
    if (m_feature.isRichText == rich) return;
    m_feature.isRichText = rich;
    OnBufferChanged();
}

void Text::SetPreferredSize(unsigned int width, unsigned int height)
{
    if (m_preferredSize.width == width && m_preferredSize.height == height) return;
    m_preferredSize = Size<unsigned int>(width, height);
    // Without auto-adapt the layout area is m_size, so the preferred size is only stored.
    if (m_autoAdaptSize) OnBufferChanged();
}

void Text::SetAutoAdaptSize(bool adapt)
{
    if (m_autoAdaptSize == adapt) return;
    m_autoAdaptSize = adapt;
    if (adapt) OnAdaptSize();
}

// Negative bounds count as 0; cast directly, a width of -1 would become a huge unsigned number.
Size<unsigned int> Text::GetDisplayTextSize() const
{
    const TextBuffer::Bounds& bounds = m_buffer.GetBounds();
    return Size<unsigned int>(static_cast<unsigned int>(std::max(0, bounds.width)),
                              static_cast<unsigned int>(std::max(0, bounds.height)));
}

// ---- layout and notification ----------------------------------------------------------------

void Text::OnBufferChanged()
{
    // An adapting text is not laid out in m_size, since that is the result of the last layout and
    // would limit the next one.
    const Size<unsigned int> area = m_autoAdaptSize ? m_preferredSize : m_size;
    m_buffer.SaveTextUTF8ToBuffer(m_text, Vector2T<float>(0, 0), area, m_feature);
    OnAdaptSize();
}

void Text::OnAdaptSize()
{
    if (!m_autoAdaptSize) return;
    // Assigned directly because OnResize calls OnBufferChanged, which leads back here. The hit
    // entry therefore has to be refreshed by hand.
    m_size = GetDisplayTextSize();
    RefreshHitEntry();
}

void Text::OnTextChanged()
{
    // The layout comes first, so listeners that ask for the size already get that of the new
    // string.
    OnBufferChanged();
    m_textChanged.FlushBoth();
    // A copy, because a listener may call SetText while the others are still to be told of this
    // change.
    const IString text = m_text;
    m_textChanged.GetNativeListeners().CallAll(this, text);
    ScriptList& scripts = m_textChanged.GetScriptListeners();
    if (scripts.Count() == 0) return;
    const std::shared_ptr<Node> self = GetSharedPtr();
    scripts.Walk([&](std::shared_ptr<LuaCallback>& stored) {
        const std::shared_ptr<LuaCallback> callback = stored;
        if (!callback) return;
        callback->CallbackBegin();
        PushScriptNode(callback->GetLuaState(), self, kLuaClassName);
        callback->Push(text);
        callback->CallbackEnd(2, 0);
    });
}

// ---- drawing --------------------------------------------------------------------------------

bool Text::OnRender(const Vector2T<float>& drawPosition)
{
    if (m_text.Empty()) return true;
    std::shared_ptr<Text> self;
    if (!g_drawingIntoTarget) self = std::static_pointer_cast<Text>(Internal::Hold(this));
    // Inside a render target, or a text no one owns (it cannot be kept for later): drawn now.
    if (!self) {
        InnerOnRender(drawPosition);
        return true;
    }
    g_batch.push_back(BatchEntry{drawPosition, std::move(self)});
    return true;
}

void Text::InnerOnRender(const Vector2T<float>& offset)
{
    // Tested again here, as the string may have been emptied between queuing and drawing.
    if (m_text.Empty() || g_pFontSprite == nullptr) return;
    g_pFontSprite->DrawTextUTF8(Vector2T<float>(offset.x + m_globalPosition.x, offset.y + m_globalPosition.y), m_buffer);
}

void Text::BeginBatchRender() { g_batchStarts.push_back(g_batch.size()); }

void Text::EndBatchRender()
{
    if (g_batchStarts.empty()) return;
    // The list may have been cut below this start by RestoreBatchState, hence the minimum.
    const size_t start = std::min(g_batchStarts.back(), g_batch.size());
    g_batchStarts.pop_back();
    // Drawn at the texts' positions now, not where they were when queued.
    for (size_t i = start; i < g_batch.size(); ++i) {
        // Copied because a push to g_batch during the drawing could move the entries and leave a
        // reference dangling. The loop reads the size anew each time, so such additions are drawn
        // as well.
        const BatchEntry entry = g_batch[i];
        entry.text->InnerOnRender(entry.offset);
    }
    g_batch.resize(start);
}

// Swapping the list out first means that texts queued during this drawing land in a fresh g_batch.
// The starts are dropped too, so an EndBatchRender still to come finds the stack empty and
// returns.
void Text::FlushAllBatchRender()
{
    std::vector<BatchEntry> entries;
    entries.swap(g_batch);
    g_batchStarts.clear();
    for (const BatchEntry& entry : entries) entry.text->InnerOnRender(entry.offset);
}

// A plain flag, not a counter: the last call decides, so nested targets must put the outer state
// back themselves.
void Text::SetRttState(bool drawingIntoTarget) { g_drawingIntoTarget = drawingIntoTarget; }

void Text::GetBatchState(size_t& entries, size_t& starts)
{
    entries = g_batch.size();
    starts = g_batchStarts.size();
}

// Takes the lengths GetBatchState gave earlier and only ever shortens. Entries queued since then
// are dropped undrawn, and drawing goes back to queuing.
void Text::RestoreBatchState(size_t entries, size_t starts)
{
    if (g_batch.size() > entries) g_batch.resize(entries);
    if (g_batchStarts.size() > starts) g_batchStarts.resize(starts);
    g_drawingIntoTarget = false;
}

} // namespace UI
} // namespace Kelvane
