/*
 * An editable text box: it feeds keyboard input and touches into a TextEdit, scrolls the text so
 * the caret stays in view, and draws the selection, text and caret. Touch-down places the caret
 * and starts editing; only then do the keyboard listeners act. Dragging extends the selection, and
 * dragging past an edge makes OnUpdate step the caret until the finger returns or lifts. Changes
 * of the caret end in MoveTextEditOffsetPositionByCaret, whose m_textOffset is shared by touch
 * handling and drawing. Focus is kept in two process-wide weak pointers, updated by a begin,
 * routed, finish sequence around each touch-down.
 */
#include "ui/inputfield.h"

#include <algorithm>

#include "graphics/fontsprite.h"
#include "graphics/graphicsdevice.h"
#include "graphics/sprite.h"
#include "input/kvinput.h"
#include "integrate/kvintegratedenv.h"
#include "integrate/kvtime.h"
#include "script/luacallback.h"
#include "ui/nodeinternal.h"
#include "ui/uijson.h"
#include "ui/uiscript.h"
#include "utils/kvclipboard.h"

namespace Kelvane {
namespace UI {

namespace {
// The focus of the process's input fields (main thread).
std::weak_ptr<InputField> g_focusedField;
// The field reached by the current touch-down pass; still empty at the end of the pass means the
// touch landed elsewhere. Being weak, neither pointer keeps a removed field alive.
std::weak_ptr<InputField> g_touchedField;

// The fills of a field whose colour was never set (all channels 0, as a new field and the files
// written before the colours were drawn hold them).
const Color kSelectionFill(100, 100, 200, 255);
const Color kCaretFill(255, 255, 255, 255);

// Only a colour with all four channels 0 counts as unset, so a transparent colour with some red in
// it, for example, is drawn as given.
const Color& FillOr(const Color& set, const Color& unset)
{
    return set.ToPacked() == 0 ? unset : set;
}
} // namespace

InputField::InputField() : Node(UIType::InputField)
{
    // As every content update leaves it for a single line, without laying anything out yet.
    m_textEdit.GetFeature().horizontalOverflow = TextHorizontalOverflow::Overflow;
    SetupListener();
}

// Copies the text and the look only. Editing state, scroll offset and text-changed listeners are
// not carried over, and the copy registers keyboard listeners of its own because the originals
// capture the other field's address.
InputField::InputField(const InputField& o)
    : Node(o), m_textEdit(o.m_textEdit), m_caretColor(o.m_caretColor), m_selectionColor(o.m_selectionColor),
      m_caretBlinkRate(o.m_caretBlinkRate)
{
    SetupListener();
}

// The keyboard listeners capture a raw this, so they must be gone before the field is.
InputField::~InputField() { ClearListener(); }

std::shared_ptr<Node> InputField::Clone() const
{
    std::shared_ptr<InputField> copy = std::make_shared<InputField>(*this);
    copy->CloneChildrenFrom(*this);
    return copy;
}

Json InputField::ToJson() const
{
    Json json = Node::ToJson();
    Json own = Json::MakeObject();
    own["textEdit"] = m_textEdit.ToJson();
    own["caretColor"] = m_caretColor.ToJson();
    own["selectionColor"] = m_selectionColor.ToJson();
    own["caretBlinkRate"] = Json(static_cast<double>(m_caretBlinkRate));
    json["inputField"] = std::move(own);
    return json;
}

// A member missing from the JSON leaves the current setting as it is.
void InputField::FromJson(const Json& json)
{
    Node::FromJson(json);
    const Json* own = json.TryGetMember("inputField");
    if (own == nullptr) return;
    if (const Json* v = own->TryGetMember("textEdit")) {
        m_textEdit.FromJson(*v);
        TextFeature& feature = m_textEdit.GetFeature();
        feature.lineSpacing = FiniteFloat(feature.lineSpacing);
        // Laid out at once, as the copy of a field is; no listener hears of it.
        m_textEdit.SetContent(m_textEdit.GetContent());
    }
    if (const Json* v = own->TryGetMember("caretColor")) m_caretColor.FromJson(*v);
    if (const Json* v = own->TryGetMember("selectionColor")) m_selectionColor.FromJson(*v);
    if (const Json* v = own->TryGetMember("caretBlinkRate")) m_caretBlinkRate = JsonFloat(*v);
}

// ---- settings -------------------------------------------------------------------------------

void InputField::SetText(const IString& text) { m_textEdit.SetContent(text); }

// Both sizes are set together because displayFontSize serves as the line height when scrolling and
// drawing the selection. A size of 0 becomes 1.
void InputField::SetFontSize(unsigned int size)
{
    size = std::max(1u, size);
    m_textEdit.GetFeature().fontSize = size;
    m_textEdit.GetFeature().displayFontSize = size;
}

// Ends typing and hides the caret but leaves the focus pointer alone; FinishTouchDownPass or the
// next touched field changes that.
void InputField::CancelEditing()
{
    m_editing = false;
    m_blinkTimer = 0.0f;
}

void InputField::StopEditing() { CancelEditing(); }

// The text is laid out against the node's size, so the edit has to follow every resize.
void InputField::OnResize()
{
    m_textEdit.SetWidth(m_size.width);
    m_textEdit.SetHeight(m_size.height);
}

// ---- focus ----------------------------------------------------------------------------------

std::shared_ptr<InputField> InputField::GetFocusedField() { return g_focusedField.lock(); }
std::shared_ptr<InputField> InputField::GetTouchedField() { return g_touchedField.lock(); }

// Must run before a touch-down is routed, or FinishTouchDownPass would see the field of an earlier
// touch and keep its focus.
void InputField::BeginTouchDownPass() { g_touchedField.reset(); }

// Moves the focus to the touched field, ending the editing of the previous one first. Touching the
// focused field again does not stop its editing.
void InputField::OnTouchDownRouted(InputField& field)
{
    const std::shared_ptr<InputField> self = std::static_pointer_cast<InputField>(Internal::Hold(&field));
    g_touchedField = self;
    const std::shared_ptr<InputField> focused = g_focusedField.lock();
    if (focused && focused != self) focused->StopEditing();
    g_focusedField = self;
}

// Runs after routing: when no field was reached, the touch was outside them all, so the focused
// field stops editing and the focus is emptied.
void InputField::FinishTouchDownPass()
{
    if (g_touchedField.lock()) return;
    const std::shared_ptr<InputField> focused = g_focusedField.lock();
    if (focused) focused->StopEditing();
    g_focusedField.reset();
}

// ---- keyboard -------------------------------------------------------------------------------

void InputField::SetupListener()
{
    // The keyboard belongs to the client's thread.
    if (IntegratedEnv::GetCurrentNetMode() != NetMode::Client) return;
    Keyboard& keyboard = g_input.GetKeyboard();
    // Each listener holds the field while it runs: a listener of the field may drop it.
    m_textInputListener = keyboard.GetTextListeners().Add([this](unsigned int code) {
        // Every field on the client thread hears every key; this test lets only those being edited
        // react.
        if (!m_editing) return;
        const std::shared_ptr<Node> held = Internal::Hold(this);
        InputChar(code);
    });
    m_editingKeyListener = keyboard.GetEditingKeyListeners().Add([this](Keys key) {
        if (!m_editing) return;
        const std::shared_ptr<Node> held = Internal::Hold(this);
        InputEditingKey(key);
    });
    // The set itself is kept, so that ClearListener removes the paste listener from the very set
    // it was added to.
    m_pasteSet = keyboard.GetHotKeyCombination(Keys::LeftControl, Keys::V, Keys::None).listeners;
    m_pasteListener = m_pasteSet->AddNativeListener([this] {
        if (!m_editing) return;
        const std::shared_ptr<Node> held = Internal::Hold(this);
        Paste();
    });
    m_listening = true;
}

// Does nothing for a field that never registered, such as one made outside the client's thread,
// and is harmless when called twice.
void InputField::ClearListener()
{
    if (!m_listening) return;
    Keyboard& keyboard = g_input.GetKeyboard();
    keyboard.GetTextListeners().Remove(m_textInputListener);
    keyboard.GetEditingKeyListeners().Remove(m_editingKeyListener);
    if (m_pasteSet) m_pasteSet->RemoveNativeListener(m_pasteListener);
    m_pasteSet.reset();
    m_listening = false;
}

void InputField::InputChar(unsigned int code)
{
    // Content is compared before and after, so a character that the edit does not take leaves the
    // listeners untold.
    const IString before = m_textEdit.GetContent();
    m_textEdit.InputUnicodeChar(code);
    MoveTextEditOffsetPositionByCaret();
    if (!(m_textEdit.GetContent() == before)) OnTextChanged();
}

void InputField::InputEditingKey(Keys key)
{
    m_textEdit.InputEditingKey(key);
    MoveTextEditOffsetPositionByCaret();
}

void InputField::Paste()
{
    const IString text = Clipboard::GetText();
    if (text.Empty()) return;
    const IString before = m_textEdit.GetContent();
    m_textEdit.PasteText(text);
    MoveTextEditOffsetPositionByCaret();
    // A paste the character limit refused whole changed nothing to tell.
    if (!(m_textEdit.GetContent() == before)) OnTextChanged();
}

// Tells native listeners first, then scripts.
void InputField::OnTextChanged()
{
    m_textChanged.FlushBoth();
    // One copy serves all the listeners, so each gets the same text even if an earlier one changes
    // the field.
    const IString content = m_textEdit.GetContent();
    m_textChanged.GetNativeListeners().CallAll(this, content);
    ScriptList& scripts = m_textChanged.GetScriptListeners();
    if (scripts.Count() == 0) return;
    const std::shared_ptr<Node> self = GetSharedPtr();
    scripts.Walk([&](std::shared_ptr<LuaCallback>& stored) {
        // A copy of the pointer keeps the callback alive through its own call, even if the script
        // removes it from the list.
        const std::shared_ptr<LuaCallback> callback = stored;
        if (!callback) return;
        callback->CallbackBegin();
        PushScriptNode(callback->GetLuaState(), self, kLuaClassName);
        callback->Push(content);
        // The 2 matches the two values pushed above, the node and the text.
        callback->CallbackEnd(2, 0);
    });
}

// ---- touches --------------------------------------------------------------------------------

void InputField::StopAutoMovingSelection()
{
    // The counter is cleared along with the directions, so the next drag past an edge waits its
    // full time before the first step.
    m_autoMoving = false;
    m_stepCounter = 0.0f;
    m_horizontalStep = 0;
    m_verticalStep = 0;
}

void InputField::OnTouchDown(const TouchLocation&, const Vector2T<float>& p)
{
    m_blinkTimer = 0.0f;
    m_editing = true;
    // Takes the scroll offset off to get from field to text coordinates: with the text scrolled by
    // -30, a touch at x 20 is at 50 in the text. The caret must be placed before StartSelection,
    // which begins the selection there.
    m_textEdit.SetCaretAtCursorPositionByTouch(Vector2T<float>(p.x - m_textOffset.x, p.y - m_textOffset.y));
    m_textEdit.StartSelection();
    MoveTextEditOffsetPositionByCaret();
    StopAutoMovingSelection();
}

// Inside the field the caret follows the finger. Past an edge only a direction is recorded, left
// or right for a single line and up or down otherwise, and OnUpdate does the moving, since a
// finger held still sends no further moves.
void InputField::OnTouchMove(const TouchLocation&, const Vector2T<float>& position)
{
    Vector2T<float> p = position;
    const float width = static_cast<float>(m_size.width);
    const float height = static_cast<float>(m_size.height);
    int horizontal = 0;
    int vertical = 0;
    // A single line ignores vertical drift: a finger above or below it is treated as at y 1, so
    // the selection still follows x.
    if (m_textEdit.GetLineType() == TextEdit::SingleLine) {
        if (p.x < 0) horizontal = -1;
        else if (p.x > width) horizontal = 1;
        else if (p.y < 0 || p.y >= height) p.y = 1.0f;
    } else {
        if (p.y < 0) vertical = -1;
        else if (p.y > height) vertical = 1;
    }
    if (horizontal != 0 || vertical != 0) {
        m_autoMoving = true;
        m_horizontalStep = horizontal;
        m_verticalStep = vertical;
        m_textEdit.SetKeepSelection();
        MoveTextEditOffsetPositionByCaret();
        return;
    }
    // The finger is back inside, so the stepping ends before the caret is placed directly.
    StopAutoMovingSelection();
    m_textEdit.SetCaretAtCursorPositionByTouch(Vector2T<float>(p.x - m_textOffset.x, p.y - m_textOffset.y));
    m_textEdit.SetKeepSelection();
    MoveTextEditOffsetPositionByCaret();
}

void InputField::OnTouchUp(const TouchLocation&, const Vector2T<float>&) { StopAutoMovingSelection(); }

// Besides ending the stepping, a release after a drag is passed on to the node's own UpAfterMove
// listeners.
void InputField::OnTouchUpAfterMove(const TouchLocation& touch, const Vector2T<float>& position)
{
    StopAutoMovingSelection();
    RunTouchListeners(TouchEvent::UpAfterMove, touch, position);
}

// ---- update ---------------------------------------------------------------------------------

void InputField::OnUpdate(const Vector2T<float>&)
{
    if (m_editing) {
        m_blinkTimer += Time::GetDeltaTime();
        // One blink period runs from 0 to m_caretBlinkRate, and OnRender shows the caret in its
        // first half. With a rate of 0 the timer stays at 0 and the caret is not drawn.
        if (m_blinkTimer >= m_caretBlinkRate) m_blinkTimer = 0.0f;
    }
    if (!m_autoMoving) return;
    // Counted in updates, not seconds: 0.4, 0.8, 1.2 passes 1, so the caret moves on every third
    // update.
    m_stepCounter += 0.4f;
    if (m_stepCounter > 1.0f) {
        m_stepCounter = 0.0f;
        if (m_horizontalStep < 0) m_textEdit.MoveLeftCaret();
        else if (m_horizontalStep > 0) m_textEdit.MoveRightCaret();
        // Repeated after each caret move so that the selection stretches to the new caret instead
        // of being lost.
        if (m_horizontalStep != 0) m_textEdit.SetKeepSelection();
        if (m_verticalStep < 0) m_textEdit.MoveVerticalCaret(true);
        else if (m_verticalStep > 0) m_textEdit.MoveVerticalCaret(false);
        if (m_verticalStep != 0) m_textEdit.SetKeepSelection();
    }
    MoveTextEditOffsetPositionByCaret();
}

// Scrolls by the least amount that brings the caret into view, then takes back scroll that would
// leave empty space after the text. The offset is 0 or negative when text is scrolled, and it uses
// the layout's current caret and bounds, so call it after the edit has changed.
void InputField::MoveTextEditOffsetPositionByCaret()
{
    const Rect<float, unsigned int> caret = m_textEdit.GetCaretBound();
    const TextBuffer::Bounds& bounds = m_textEdit.GetBuffer().GetBounds();
    const float width = static_cast<float>(m_size.width);
    const float height = static_cast<float>(m_size.height);
    float& ox = m_textOffset.x;
    float& oy = m_textOffset.y;
    if (m_textEdit.GetLineType() == TextEdit::SingleLine) {
        oy = 0.0f;
        // The middle of the caret is what must stay inside. With width 100, offset 0 and the
        // middle at 130, the offset becomes -30.
        const float c = caret.x + static_cast<float>(caret.width / 2);
        const float end = bounds.x + static_cast<float>(bounds.width);
        if (ox + c < 0) {
            ox = -c;
        } else if (ox + c > width) {
            ox = width - c;
        } else if (ox < 0 && end + ox < width) {
            // Text became shorter while scrolled: at width 100 and offset -30, an end at 110 gives
            // -10. An end at 60 would give 40, which is cut to 0 so that short text starts at the
            // left edge.
            ox = width - end;
            if (ox > 0) ox = 0;
        }
    } else {
        ox = 0.0f;
        const float lineHeight = static_cast<float>(m_textEdit.GetFeature().displayFontSize);
        // The caret's top edge in the field; its whole line must fit. At height 40 and line height
        // 20, a caret at 50 with offset 0 ends at 70, so the offset becomes -30.
        const float t = oy + caret.y;
        const float bottom = bounds.y + static_cast<float>(bounds.height);
        if (t < 0) {
            oy = oy - t;
        } else if (t + lineHeight > height) {
            oy = oy + height - (t + lineHeight);
        } else if (oy < 0 && bottom + oy < height) {
            // The vertical counterpart of the single-line case: the last line is pulled down to
            // the bottom edge, but never past offset 0.
            oy = height - bottom;
            if (oy > 0) oy = 0;
        }
    }
}

// ---- drawing --------------------------------------------------------------------------------

bool InputField::OnRender(const Vector2T<float>& drawPosition)
{
    GraphicsDevice* device = g_pGraphicsDevice;
    if (device == nullptr) return true;
    Sprite& sprite = *device->GetSprite();
    const Vector2T<float> P(m_globalPosition.x + drawPosition.x + m_textOffset.x,
                            m_globalPosition.y + drawPosition.y + m_textOffset.y);
    const float ox = m_textOffset.x;
    const float oy = m_textOffset.y;
    const float width = static_cast<float>(m_size.width);
    const float height = static_cast<float>(m_size.height);
    if (!m_textEdit.GetContent().Empty()) {
        // The visible window in text coordinates, the reverse of the offset: scrolled by -30, it
        // starts at 30.
        m_textEdit.SetRenderArea(Rect<float, unsigned int>(-ox, -oy, m_size.width, m_size.height));
        m_selectionRects.Clear();
        unsigned int start = 0;
        unsigned int length = 0;
        m_textEdit.GetSelectionArea(start, length);
        const TextBuffer& buffer = m_textEdit.GetBuffer();
        const ArrayList<TextBuffer::Element>& elements = buffer.GetElements();
        const unsigned int lineHeight = m_textEdit.GetFeature().displayFontSize;
        const float lh = static_cast<float>(lineHeight);
        bool open = false;
        uint32_t openLine = 0;
        Rect<float, unsigned int> current;
        // Also bounded by the element count, so a selection range longer than the laid-out text
        // reads nothing past its end.
        for (unsigned int i = start; i < start + length && i < static_cast<unsigned int>(elements.Count()); ++i) {
            const TextBuffer::Element& e = elements[static_cast<int>(i)];
            // Elements without a glyph or width add no rectangle of their own.
            if (!e.hasGlyph || e.advance <= 0) continue;
            const float gx = static_cast<float>(e.penX);
            const float gw = static_cast<float>(e.advance);
            const float boxX = gx + 1.0f;
            const float boxY = static_cast<float>(e.line) * lh + 1.0f;
            const float boxW = std::max(gw - 2.0f, 1.0f);
            const float boxH = std::max(lh - 2.0f, 1.0f);
            // The glyph's box, drawn in by one pixel on each side but at least one pixel large,
            // must lie wholly in the window, so a partly scrolled-out glyph gets no selection
            // fill.
            if (boxX < -ox || boxX + boxW > width - ox || boxY < -oy || boxY + boxH > height - oy) continue;
            const float x = static_cast<float>(static_cast<int>(buffer.GetPosition().x + P.x + gx));
            const float y = static_cast<float>(static_cast<int>(buffer.GetPosition().y + P.y + static_cast<float>(e.line) * lh));
            if (open && e.line == openLine) {
                // Glyphs on one line share a rectangle reaching to the newest right edge: starting
                // at 10, a glyph at 30 with advance 12 makes it 32 wide. A new line closes it and
                // opens another.
                current.width = static_cast<unsigned int>(std::max(0.0f, x + gw - current.x));
            } else {
                if (open) m_selectionRects.Add(current);
                current = Rect<float, unsigned int>(x, y, static_cast<unsigned int>(e.advance), lineHeight);
                openLine = e.line;
                open = true;
            }
        }
        if (open) m_selectionRects.Add(current);

        // Without a selection, or outside a running batch, the text is drawn alone and the batch
        // is left as it is.
        if (m_selectionRects.Count() == 0 || !sprite.IsRunning()) {
            if (g_pFontSprite) g_pFontSprite->DrawTextUTF8(P, buffer);
        } else {
            // The batch is ended first so that what is already queued lies beneath the fill; the
            // text follows in a new batch and so lands on top.
            sprite.End();
            DepthStencilState& depth = *device->GetDepthStencilState();
            const bool depthWasOn = depth.GetDepthBufferEnabled();
            depth.SetDepthBufferEnabled(false);
            const Color& fill = FillOr(m_selectionColor, kSelectionFill);
            for (const Rect<float, unsigned int>& r : m_selectionRects) device->DrawRect2D(r, fill, 0.0f);
            sprite.Begin(Sprite::Unsorted);
            if (g_pFontSprite) g_pFontSprite->DrawTextUTF8(P, buffer);
            // Flushed while the depth buffer is still off; restoring it earlier would draw the
            // queued text under the other setting.
            sprite.Flush();
            depth.SetDepthBufferEnabled(depthWasOn);
        }
    }
    // The caret needs a running batch because it is ended here and begun again, which leaves the
    // caller with an open batch as before. It is drawn even when the text is empty.
    if (m_editing && m_blinkTimer < m_caretBlinkRate * 0.5f && sprite.IsRunning()) {
        const Rect<float, unsigned int> caret = m_textEdit.GetCaretBound();
        sprite.End();
        device->DrawRect2D(Rect<float, unsigned int>(P.x + caret.x, P.y + caret.y, caret.width, caret.height),
                           FillOr(m_caretColor, kCaretFill), 0.0f);
        sprite.Begin(Sprite::Unsorted);
    }
    return true;
}

} // namespace UI
} // namespace Kelvane
