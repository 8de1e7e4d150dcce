// Text layout with colour markup, and text editing, on arbitrary bytes over a small in-memory
// font. The first byte picks the style; the rest is the text, laid out and then fed to an edit
// as typed characters, editing keys and pastes. Every code point (each bad byte as U+FFFD) is
// one element, every glyph element names a glyph of the buffer, and the caret stays within the
// elements.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "gamefuzz.h"
#include "../tests/support/kvtestfont.h"
#include "graphics/fontmanager.h"
#include "graphics/textbuffer.h"
#include "graphics/textedit.h"
#include "utils/kvexception.h"
#include "utils/kvstringutils.h"

using namespace Kelvane;

namespace {

size_t CodePoints(const std::string& text)
{
    size_t count = 0;
    for (size_t i = 0; i < text.size(); ++count) {
        char32_t c = 0;
        const unsigned n = StringUtils::DecodeUTF8Char(text.data() + i, text.size() - i, c);
        i += n == 0 ? 1 : n;
    }
    return count;
}

void Check(const TextBuffer& buffer, size_t expected)
{
    if (static_cast<size_t>(buffer.GetElements().Count()) != expected) abort();
    for (const TextBuffer::Element& e : buffer.GetElements())
        if (e.hasGlyph && e.glyphIndex >= static_cast<uint32_t>(buffer.GetGlyphs().Count())) abort();
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    GameFuzz::QuietScratchFolder("richtext");
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 1 || size > 1024) return 0;
    KvTest::LoadTestFont();
    const uint8_t style = data[0];
    const std::string text(reinterpret_cast<const char*>(data + 1), size - 1);
    TextFeature feature;
    feature.fontName = KvTest::kTestFontName;
    feature.isRichText = true;
    feature.fontSize = 1 + style % 24;
    feature.displayFontSize = style & 0x80 ? 0 : 1 + (style >> 2) % 40;
    feature.horizontalAlignment = 1 << (style % 3);
    feature.verticalAlignment = 8 << ((style >> 3) % 3);
    if (style & 0x40) feature.horizontalOverflow = TextHorizontalOverflow::Overflow;
    try {
        TextBuffer buffer;
        buffer.SaveTextUTF8ToBuffer(IString(text), Vector2T<float>(0, 0), Size<unsigned>(style * 3u, 100), feature);
        // Zero bytes are characters like any other: the text's length, not its C string, counts.
        Check(buffer, CodePoints(text));

        TextEdit edit;
        edit.GetFeature() = feature;
        edit.SetWidth(120);
        edit.SetHeight(60);
        edit.SetLineType(static_cast<TextEdit::LineType>(style % 3));
        // Each edit lays the whole content out again: the first bytes drive the edits, so a long
        // text does not make every run quadratic.
        for (size_t i = 1; i < std::min<size_t>(size, 97); ++i) {
            const uint8_t b = data[i];
            switch (b >> 5) {
            case 0: edit.InputEditingKey(static_cast<Keys>(37 + b % 4)); break;
            case 1: edit.PasteText(IString(std::string(reinterpret_cast<const char*>(data + i), std::min<size_t>(3, size - i)))); break;
            case 2: edit.SetCaretAtCursorPosition(Vector2T<float>(float(b % 13) * 7, float(b % 7) * 9)); break;
            case 3: b & 1 ? edit.StartSelection() : edit.SetKeepSelection(); break;
            default: edit.InputUnicodeChar(b < 0xF0 ? b : 8); break;
            }
            if (edit.GetCaretIndex() > static_cast<unsigned>(edit.GetBuffer().GetElements().Count())) abort();
        }
        Check(edit.GetBuffer(), CodePoints(edit.GetContent().Str()));
    } catch (const Exception&) {
    }
    return 0;
}
