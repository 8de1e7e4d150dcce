/*
 * Turns typed characters, editing keys, pastes and pointer positions into changes of one UTF-8
 * string and a caret counted in code points. Text from outside is cleaned or checked before it
 * enters m_content, so a caret index, a character index and an index into the buffer's elements
 * mean the same thing. Content edits end in UpdateContent, which drops the selection, notifies
 * listeners, lays the text out again and recomputes the caret rectangle through UpdateCaret. Caret
 * moves skip the layout and read the elements of the last one, so they depend on a layout that
 * matches the content.
 */
#include "graphics/textedit.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <string>

#include "input/kvkeyboard.h"
#include "utils/kvjson.h"
#include "utils/kvstringutils.h"

namespace Kelvane {

namespace {

// Does not check its argument: callers pass U+FFFD or a value that Typeable accepted. For example
// U+20AC takes the three-byte branch and gives E2 82 AC.
void AppendUTF8(std::string& out, char32_t c)
{
    if (c < 0x80) {
        out += static_cast<char>(c);
    } else if (c < 0x800) {
        out += static_cast<char>(0xC0 | (c >> 6));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
        out += static_cast<char>(0xE0 | (c >> 12));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (c >> 18));
        out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    }
}

// Valid UTF-8: each byte that starts no valid character becomes U+FFFD; zero bytes are dropped.
std::string Clean(const std::string& text, unsigned int* codePoints = nullptr)
{
    std::string out;
    // Only a starting size: a bad byte grows from one byte to the three of U+FFFD, so the result
    // can be longer than the input.
    out.reserve(text.size());
    unsigned int count = 0;
    for (size_t i = 0; i < text.size();) {
        char32_t c = 0;
        const unsigned n = StringUtils::DecodeUTF8Char(text.data() + i, text.size() - i, c);
        if (n == 0) {
            AppendUTF8(out, 0xFFFD);
            ++i;
        } else {
            if (c != 0) out.append(text, i, n);
            i += n;
            // A dropped zero byte must not be counted either, or the count would exceed the
            // characters in the result and PasteText would move the caret too far.
            if (c == 0) continue;
        }
        ++count;
    }
    if (codePoints) *codePoints = count;
    return out;
}

// The byte offset of the index-th character of valid UTF-8 (the count gives the length); -1
// beyond it.
long ByteOffset(const std::string& text, unsigned int index)
{
    // Walks from the start, so the cost grows with the index. In "aé" (three bytes) index 1 gives
    // 1, index 2 gives 3, the end, and index 3 gives -1.
    size_t i = 0;
    for (unsigned int k = 0; k < index; ++k) {
        if (i >= text.size()) return -1;
        char32_t c = 0;
        const unsigned n = StringUtils::DecodeUTF8Char(text.data() + i, text.size() - i, c);
        // An undecodable byte counts as one character, the same rule as in Clean, so both agree on
        // indices.
        i += n == 0 ? 1 : n;
    }
    return static_cast<long>(i);
}

unsigned int CodePoints(const std::string& text)
{
    unsigned int count = 0;
    Clean(text, &count);
    return count;
}

// Surrogates and values above 0x10FFFF have no valid UTF-8 form, and zero is what Clean drops;
// refusing them here keeps single-character inserts under the same rule as cleaned text.
bool Typeable(char32_t c) { return c != 0 && c <= 0x10FFFF && !(c >= 0xD800 && c <= 0xDFFF); }

} // namespace

// The keyboard pointer and listener ids are left at their defaults: the registered callbacks
// capture the source's address, and a copy holding the same ids would remove the source's
// registrations when destroyed.
TextEdit::TextEdit(const TextEdit& o)
    : m_size(o.m_size), m_feature(o.m_feature), m_buffer(o.m_buffer), m_content(o.m_content), m_caretIndex(o.m_caretIndex),
      m_caretBound(o.m_caretBound), m_caretWidth(o.m_caretWidth), m_characterLimit(o.m_characterLimit),
      m_selectionAnchor(o.m_selectionAnchor), m_selectionEnd(o.m_selectionEnd), m_lineType(o.m_lineType),
      m_columnMemory(o.m_columnMemory),
      m_caretLineIndex(o.m_caretLineIndex)
{
}

// The target keeps its own listeners and its own keyboard attachment; only content, style, layout,
// caret and selection are taken over. No listener is called, since the layout is copied rather
// than redone.
TextEdit& TextEdit::operator=(const TextEdit& o)
{
    if (this == &o) return *this;
    m_size = o.m_size;
    m_feature = o.m_feature;
    m_buffer = o.m_buffer;
    m_content = o.m_content;
    m_caretIndex = o.m_caretIndex;
    m_caretBound = o.m_caretBound;
    m_caretWidth = o.m_caretWidth;
    m_characterLimit = o.m_characterLimit;
    m_selectionAnchor = o.m_selectionAnchor;
    m_selectionEnd = o.m_selectionEnd;
    m_lineType = o.m_lineType;
    m_columnMemory = o.m_columnMemory;
    m_caretLineIndex = o.m_caretLineIndex;
    return *this;
}

// The keyboard's callbacks hold this object's address, so they have to go before it does. An
// attached keyboard must therefore still exist at this point.
TextEdit::~TextEdit() { Detach(); }

// ---- serialisation -----------------------------------------------------------------------------

Json TextEdit::ToJson() const
{
    // Indexed by the LineType value, so the order must follow the enum, and the names must match
    // those compared in FromJson.
    static const char* const kLineTypes[] = {"SingleLine", "MultiLineSubmit", "MultiLineNextLine"};
    Json json = Json::MakeObject();
    json["size"] = m_size.ToJson();
    json["feature"] = m_feature.ToJson();
    json["content"] = Json(m_content);
    json["caretWidth"] = Json(static_cast<int>(m_caretWidth));
    json["characterLimit"] = Json(static_cast<int>(m_characterLimit));
    json["lineType"] = Json(kLineTypes[m_lineType]);
    return json;
}

// An unknown line type name leaves the current type in place, and content that is not a string
// becomes empty. Listeners are not called, and the caret is not clamped to the new content until a
// later update.
void TextEdit::FromJson(const Json& json)
{
    if (const Json* v = json.TryGetMember("size")) m_size.FromJson(*v);
    if (const Json* v = json.TryGetMember("feature")) m_feature.FromJson(*v);
    if (const Json* v = json.TryGetMember("content")) m_content = IString(Clean(v->IsString() ? v->ToString() : ""));
    if (const Json* v = json.TryGetMember("caretWidth")) m_caretWidth = static_cast<unsigned int>(v->ToInt());
    if (const Json* v = json.TryGetMember("characterLimit")) m_characterLimit = static_cast<unsigned int>(v->ToInt());
    if (const Json* v = json.TryGetMember("lineType")) {
        const std::string name = v->IsString() ? v->ToString() : "";
        if (name == "SingleLine") m_lineType = SingleLine;
        else if (name == "MultiLineSubmit") m_lineType = MultiLineSubmit;
        else if (name == "MultiLineNextLine") m_lineType = MultiLineNextLine;
    }
}

// ---- content -----------------------------------------------------------------------------------

bool TextEdit::InsertCharByUnicode(unsigned int index, char32_t c)
{
    if (!Typeable(c)) return false;
    const long at = ByteOffset(m_content.Str(), index);
    if (at < 0) return false;
    std::string bytes;
    AppendUTF8(bytes, c);
    // The caret keeps its index, so inserting before it leaves it in front of a different
    // character; callers that type or paste advance it themselves. The character limit is not
    // consulted here.
    m_content.Str().insert(static_cast<size_t>(at), bytes);
    UpdateContent();
    return true;
}

bool TextEdit::InsertUtf8(unsigned int index, const IString& text)
{
    const long at = ByteOffset(m_content.Str(), index);
    if (at < 0) return false;
    m_content.Str().insert(static_cast<size_t>(at), Clean(text.Str()));
    UpdateContent();
    return true;
}

void TextEdit::AppendUnicodeChar(char32_t c)
{
    if (!Typeable(c)) return;
    AppendUTF8(m_content.Str(), c);
    UpdateContent();
}

// With relayout false the content runs ahead of the buffer's elements, so the caller must call
// UpdateContent once its removals are done.
bool TextEdit::_RemoveChar(unsigned int index, bool relayout)
{
    const std::string& text = m_content.Str();
    const long at = ByteOffset(text, index);
    // The end is a valid place to insert but holds no character to remove, hence the extra test
    // against the size.
    if (at < 0 || static_cast<size_t>(at) >= text.size()) return false;
    char32_t c = 0;
    const unsigned n = StringUtils::DecodeUTF8Char(text.data() + at, text.size() - static_cast<size_t>(at), c);
    m_content.Str().erase(static_cast<size_t>(at), n == 0 ? 1 : n);
    if (relayout) UpdateContent();
    return true;
}

bool TextEdit::RemoveChar(unsigned int index) { return _RemoveChar(index, true); }

bool TextEdit::_RemoveCharAtCaret(bool relayout)
{
    // The caret moves back before the relayout, which would otherwise clamp it first.
    if (m_caretIndex == 0 || !_RemoveChar(m_caretIndex - 1, false)) return false;
    // Safe from wrapping below zero because the test above has already refused index 0.
    --m_caretIndex;
    if (relayout) UpdateContent();
    return true;
}

bool TextEdit::RemoveCharAtCaret() { return _RemoveCharAtCaret(true); }

// Returns whether anything was removed, which backspace uses to decide whether it must still
// delete a single character.
bool TextEdit::ClearSelectionContent()
{
    _CancelVerticalMove();
    const unsigned int start = std::min(m_selectionAnchor, m_selectionEnd);
    const unsigned int stop = std::max(m_selectionAnchor, m_selectionEnd);
    m_selectionAnchor = m_selectionEnd = 0;
    // Without a selection nothing changed: no notification, no relayout.
    if (start == stop) return false;
    // Puts the caret at the selection's end and deletes backwards, so a selection from 2 to 5
    // removes three characters and leaves the caret at 2. The clamp counts the content itself,
    // which may be shorter than when the selection was made.
    m_caretIndex = std::min(stop, CodePoints(m_content.Str()));
    for (unsigned int i = 0; i < stop - start && m_caretIndex > 0; ++i)
        if (!_RemoveCharAtCaret(false)) break;
    // One layout and one notification cover the whole selection, however many characters it held.
    UpdateContent();
    return true;
}

unsigned int TextEdit::Room() const
{
    if (m_characterLimit == 0) return UINT_MAX;
    const unsigned int count = CodePoints(m_content.Str());
    // Content set directly may already exceed the limit; the comparison then gives 0 where the
    // unsigned subtraction would wrap to a huge number.
    return count < m_characterLimit ? m_characterLimit - count : 0;
}

void TextEdit::SetUnicodeCharAtCaret(char32_t c)
{
    _CancelVerticalMove();
    // The selection goes first: typing over it replaces it even when the text is at its limit.
    ClearSelectionContent();
    // The insert lays out and places the caret with the old index, so the caret advances only
    // after a successful insert and its rectangle is computed again below.
    if (Room() > 0 && InsertCharByUnicode(m_caretIndex, c)) ++m_caretIndex;
    UpdateCaret();
}

// Enter adds a line break only in MultiLineNextLine; in the other two types it reports the end of
// editing and leaves the text alone.
void TextEdit::InputUnicodeChar(char32_t c)
{
    switch (c) {
    case 8:
        if (!ClearSelectionContent()) RemoveCharAtCaret();
        return;
    case 9:
        SetUnicodeCharAtCaret('\t');
        return;
    case 13:
        if (m_lineType == MultiLineNextLine) SetUnicodeCharAtCaret('\n');
        else OnEndEdit();
        return;
    default:
        break;
    }
    // Other control characters (escape, Ctrl+letter) edit nothing.
    if (c < 32 || c == 127) return;
    SetUnicodeCharAtCaret(c);
}

void TextEdit::InputEditingKey(Keys key)
{
    // Other keys return before the selection is touched, so they do not drop it.
    if (key != Keys::Left && key != Keys::Up && key != Keys::Right && key != Keys::Down) return;
    m_selectionAnchor = m_selectionEnd = 0;
    if (key == Keys::Left) MoveLeftCaret();
    else if (key == Keys::Up) MoveVerticalCaret(true);
    else if (key == Keys::Right) MoveRightCaret();
    else MoveVerticalCaret(false);
}

void TextEdit::PasteText(const IString& text)
{
    ClearSelectionContent();
    unsigned int count = 0;
    std::string clean = Clean(text.Str(), &count);
    // Only what fits under the limit, cut between characters.
    const unsigned int room = Room();
    if (count > room) {
        // The offset cannot be -1 here, because room is smaller than the number of characters in
        // the cleaned text.
        clean.resize(static_cast<size_t>(ByteOffset(clean, room)));
        count = room;
    }
    if (!clean.empty() && InsertUtf8(m_caretIndex, IString(clean)))
        m_caretIndex = std::min(m_caretIndex + count, ElementCount());
    UpdateCaret();
}

// ---- caret -------------------------------------------------------------------------------------

void TextEdit::MoveLeftCaret()
{
    _CancelVerticalMove();
    if (m_caretIndex > 0) --m_caretIndex;
    UpdateCaret();
}

void TextEdit::MoveRightCaret()
{
    m_caretIndex = std::min(m_caretIndex + 1, ElementCount());
    _CancelVerticalMove();
    UpdateCaret();
}

void TextEdit::MoveVerticalCaret(bool up)
{
    // A negative column memory means the column is taken afresh from the caret. Adding half the
    // width undoes the centring of the rectangle: a pen at 40 with width 2 gives x 39, then column
    // 40. Keeping it across moves lets the caret pass a short line and return to its column.
    if (m_columnMemory < 0) m_columnMemory = m_caretBound.x + static_cast<float>(m_caretWidth / 2);
    unsigned int target;
    if (up) {
        if (m_caretLineIndex == 0) return;
        target = m_caretLineIndex - 1;
    } else {
        if (m_caretLineIndex + 1 >= m_buffer.GetLineCount()) return;
        target = m_caretLineIndex + 1;
    }
    SetCaretAtCursorPosition(
        Vector2T<float>(m_columnMemory, static_cast<float>(LineHeight()) * (static_cast<float>(target) + 0.5f)));
}

void TextEdit::SetCaretAtCursorPositionByTouch(const Vector2T<float>& position)
{
    _CancelVerticalMove();
    SetCaretAtCursorPosition(position);
}

void TextEdit::SetCaretAtCursorPosition(const Vector2T<float>& p)
{
    const ArrayList<TextBuffer::Element>& elements = m_buffer.GetElements();
    const int n = elements.Count();
    if (n == 0) {
        m_caretIndex = 0;
        UpdateCaret();
        return;
    }
    const TextBuffer::Bounds& bounds = m_buffer.GetBounds();
    const float x = p.x;
    // A single-line field ignores the vertical position; a multi-line one treats a point below the
    // text as being on its lowest row.
    float y = m_lineType == SingleLine ? 1.0f : p.y;
    if (m_lineType != SingleLine && y >= static_cast<float>(bounds.height)) y = static_cast<float>(bounds.height) - 1;
    // Written as a negated range so that NaN coordinates are refused too; the caret then stays
    // where it was.
    if (!(x >= 0 && x < static_cast<float>(bounds.width) && y >= 0 && y < static_cast<float>(bounds.height))) return;

    uint32_t maxLine = 0;
    for (const TextBuffer::Element& e : elements) maxLine = std::max(maxLine, e.line);
    // A line break at the very end opens an empty line that has no element of its own, yet the
    // caret must be able to reach it.
    if (elements[n - 1].lineBreak) ++maxLine;
    const uint32_t target = std::min<uint32_t>(static_cast<uint32_t>(std::ceil(y)) / LineHeight(), maxLine);

    int lastSeen = -1;
    for (int i = 0; i < n; ++i) {
        const TextBuffer::Element& e = elements[i];
        if (e.line != target) continue;
        const float penX = static_cast<float>(e.penX);
        const float advance = static_cast<float>(e.advance);
        if (penX <= x && x < penX + advance) {
            // The left half of a character puts the caret before it, the right half after it: with
            // pen 20 and advance 10, x 24 gives i and x 25 gives i + 1.
            m_caretIndex = static_cast<unsigned int>(x < penX + static_cast<float>(e.advance / 2) ? i : i + 1);
            UpdateCaret();
            return;
        }
        lastSeen = i;
    }
    // No character was hit. An empty last line or the end of the text puts the caret at the end;
    // otherwise it goes before the line's last element, since the index after that one belongs to
    // the next line.
    if (lastSeen < 0 || (lastSeen == n - 1 && !elements[lastSeen].lineBreak)) m_caretIndex = static_cast<unsigned int>(n);
    else m_caretIndex = static_cast<unsigned int>(lastSeen);
    UpdateCaret();
}

// Must run after each change of caret index, layout or caret width, as the line index and
// rectangle are stored, not computed on request.
void TextEdit::UpdateCaret()
{
    const ArrayList<TextBuffer::Element>& elements = m_buffer.GetElements();
    const unsigned int n = static_cast<unsigned int>(elements.Count());
    m_caretIndex = std::min(m_caretIndex, n);
    int penX = 0;
    uint32_t line = 0;
    if (m_caretIndex == 0 || n == 0) {
    } else if (m_caretIndex < n) {
        penX = elements[static_cast<int>(m_caretIndex)].penX;
        line = elements[static_cast<int>(m_caretIndex)].line;
    } else {
        const TextBuffer::Element& last = elements[static_cast<int>(n - 1)];
        if (last.lineBreak) {
            // After a final line break the caret stands at the start of the following line, so the
            // pen stays 0.
            line = last.line + 1;
        } else {
            penX = last.penX + last.advance;
            line = last.line;
        }
    }
    m_caretLineIndex = line;
    // The rectangle is centred on the pen: pen 40 with width 2 starts at x 39, and at the start of
    // a line x is negative.
    m_caretBound = Rect<float, unsigned int>(static_cast<float>(penX) - static_cast<float>(m_caretWidth) * 0.5f,
                                             static_cast<float>(line * LineHeight()), m_caretWidth, LineHeight());
}

void TextEdit::StartSelection() { m_selectionAnchor = m_selectionEnd = m_caretIndex; }
void TextEdit::SetKeepSelection() { m_selectionEnd = m_caretIndex; }
void TextEdit::CancelSelection() { m_selectionAnchor = m_selectionEnd = 0; }

// The anchor may lie after the end when selecting backwards; anchor 5 and end 2 give start 2 and
// length 3.
void TextEdit::GetSelectionArea(unsigned int& start, unsigned int& length) const
{
    start = std::min(m_selectionAnchor, m_selectionEnd);
    length = std::max(m_selectionAnchor, m_selectionEnd) - start;
}

// ---- layout and notification -------------------------------------------------------------------

void TextEdit::UpdateContent()
{
    m_selectionAnchor = m_selectionEnd = 0;
    // Listeners get the new text while the buffer still holds the previous layout, so element
    // positions read from inside a callback belong to the old text.
    OnValueChanged();
    // Derived from the line type on every update, so a value set through GetFeature or FromJson
    // does not last.
    m_feature.horizontalOverflow =
        m_lineType == SingleLine ? TextHorizontalOverflow::Overflow : TextHorizontalOverflow::Wrap;
    // The clip rectangle belongs to the edit's owner and survives the relayout.
    const Rect<float, unsigned int> clip = m_buffer.GetRenderArea();
    m_buffer.SaveTextUTF8ToBuffer(m_content, Vector2T<float>(0, 0), m_size, m_feature);
    m_buffer.SetRenderArea(clip);
    UpdateCaret();
}

void TextEdit::OnValueChanged()
{
    m_onValueChanged.FlushBoth();
    m_onValueChanged.GetNativeListeners().CallAll(m_content);
}

void TextEdit::OnEndEdit()
{
    _CancelVerticalMove();
    m_onEndEdit.FlushBoth();
    m_onEndEdit.GetNativeListeners().CallAll(m_content);
}

// The caret keeps its index, clamped to the new length, and listeners are called even when the
// text is the same.
void TextEdit::SetContent(const IString& content)
{
    m_content = IString(Clean(content.Str()));
    UpdateContent();
}

void TextEdit::SetWidth(unsigned int width)
{
    if (width == m_size.width) return;
    m_size.width = width;
    UpdateContent();
}

void TextEdit::SetHeight(unsigned int height)
{
    if (height == m_size.height) return;
    m_size.height = height;
    UpdateContent();
}

void TextEdit::SetLineType(LineType type)
{
    if (type == m_lineType) return;
    m_lineType = type;
    UpdateContent();
}

// Existing content is not cut to a lower limit; Room then gives 0 until enough has been removed.
// Like the size and line type setters, a real change also calls the value listeners.
void TextEdit::SetCharacterLimit(unsigned int limit)
{
    if (limit == m_characterLimit) return;
    m_characterLimit = limit;
    UpdateContent();
}

// ---- keyboard ----------------------------------------------------------------------------------

void TextEdit::Attach(Keyboard& keyboard)
{
    // Attaching again, even to the same keyboard, first removes the old registrations; otherwise
    // each key would be handled twice and the old ids would be lost.
    Detach();
    m_keyboard = &keyboard;
    m_textListener = keyboard.GetTextListeners().Add([this](unsigned int code) { InputUnicodeChar(code); });
    m_keyListener = keyboard.GetEditingKeyListeners().Add([this](Keys key) { InputEditingKey(key); });
}

void TextEdit::Detach()
{
    if (m_keyboard == nullptr) return;
    m_keyboard->GetTextListeners().Remove(m_textListener);
    m_keyboard->GetEditingKeyListeners().Remove(m_keyListener);
    // Makes a second Detach, or the destructor after it, do nothing.
    m_keyboard = nullptr;
}

} // namespace Kelvane
