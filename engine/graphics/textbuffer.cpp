#include "graphics/textbuffer.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "graphics/fontmanager.h"
#include "utils/kvexception.h"
#include "utils/kvjson.h"
#include "utils/kvlog.h"
#include "utils/kvstringutils.h"

namespace Kelvane {

// ---- TextFeature -------------------------------------------------------------------------------

namespace {

// A JSON integer, or a JSON number truncated toward zero; anything else gives 0.
int IntOf(const Json& v)
{
    if (v.IsIntegral()) return v.ToInt();
    if (v.IsFloating()) {
        const double d = v.ToDouble();
        if (!(d > -2147483648.0 && d < 2147483648.0)) return 0;
        return static_cast<int>(d);
    }
    return 0;
}

// A float (or a wider integer) as an int: truncated, held to the int range, NaN as 0. Hostile
// styles (huge display sizes, long texts) saturate instead of overflowing.
int SatInt(double v)
{
    if (!(v == v)) return 0;
    if (v >= 2147483647.0) return INT32_MAX;
    if (v <= -2147483648.0) return INT32_MIN;
    return static_cast<int>(v);
}

// The largest display size laid out; a larger one is laid out at this size.
constexpr unsigned int kMaxDisplayFontSize = 4096;
constexpr float kMaxLineSpacing = 1024.0f;

} // namespace

void TextFeature::FromJson(const Json& json)
{
    if (const Json* v = json.TryGetMember("fontName")) fontName = v->IsString() ? v->ToIString() : IString();
    if (const Json* v = json.TryGetMember("fontSize")) fontSize = static_cast<unsigned int>(IntOf(*v));
    if (const Json* v = json.TryGetMember("displayFontSize")) displayFontSize = static_cast<unsigned int>(IntOf(*v));
    if (const Json* v = json.TryGetMember("lineSpacing")) {
        // A number beyond the float range (or not a number) reads as 0, as JSON cannot write it back.
        const double d = v->IsNumber() ? v->ToDouble() : 0.0;
        lineSpacing = std::fabs(d) <= 3.4028234663852886e38 ? static_cast<float>(d) : 0.0f;
    }
    if (const Json* v = json.TryGetMember("isRichText")) isRichText = v->IsBoolean() && v->ToBool();
    if (const Json* v = json.TryGetMember("edgeSize")) edgeSize = IntOf(*v);
    if (const Json* v = json.TryGetMember("horizontalAlignment")) horizontalAlignment = IntOf(*v);
    if (const Json* v = json.TryGetMember("verticalAlignment")) verticalAlignment = IntOf(*v);
    if (const Json* v = json.TryGetMember("horizontalOverflow")) horizontalOverflow.FromJson(*v);
    if (const Json* v = json.TryGetMember("verticalOverflow")) verticalOverflow.FromJson(*v);
    if (const Json* v = json.TryGetMember("color")) color.FromJson(*v);
    if (const Json* v = json.TryGetMember("edgeColor")) edgeColor.FromJson(*v);
}

Json TextFeature::ToJson() const
{
    Json json = Json::MakeObject();
    json["fontName"] = Json(fontName);
    json["fontSize"] = Json(static_cast<int>(fontSize));
    json["displayFontSize"] = Json(static_cast<int>(displayFontSize));
    json["lineSpacing"] = Json(lineSpacing);
    json["isRichText"] = Json(isRichText);
    json["edgeSize"] = Json(edgeSize);
    json["horizontalAlignment"] = Json(horizontalAlignment);
    json["verticalAlignment"] = Json(verticalAlignment);
    json["horizontalOverflow"] = horizontalOverflow.ToJson();
    json["verticalOverflow"] = verticalOverflow.ToJson();
    json["color"] = color.ToJson();
    json["edgeColor"] = edgeColor.ToJson();
    return json;
}

// ---- TextBuffer --------------------------------------------------------------------------------

namespace {

bool IsWordChar(uint32_t c)
{
    return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_' || c == ':';
}

int HexValue(uint32_t c)
{
    if (c >= '0' && c <= '9') return static_cast<int>(c - '0');
    if (c >= 'A' && c <= 'F') return static_cast<int>(c - 'A' + 10);
    if (c >= 'a' && c <= 'f') return static_cast<int>(c - 'a' + 10);
    return -1;
}

// The colour markup of one layout: the tag being read and the open tags with their colours.
class Markup {
public:
    enum Outcome { Hold, Complete, Mismatch };

    explicit Markup(const Color& base) : m_base(base) {}

    // Feeds one character while a tag may be read; Hold keeps it back.
    Outcome Feed(uint32_t c)
    {
        m_read.push_back(c);
        const size_t n = m_read.size();
        if (n == 1) return c == '<' ? Hold : Mismatch;
        if (n == 2) {
            if (c == 'c') return Hold;
            if (c == '/' && !m_open.empty()) return Hold;
            return Mismatch;
        }
        if (m_read[1] == '/') {
            if (n == 3) return c == m_openTags.back() ? Hold : Mismatch;
            if (c != '>') return Mismatch;
            m_open.pop_back();
            m_openTags.pop_back();
            return Complete;
        }
        if (n == 3) return c == '=' ? Hold : Mismatch;
        if (n == 4) return c == '#' ? Hold : Mismatch;
        if (n <= 12) return HexValue(c) >= 0 ? Hold : Mismatch;
        if (c != '>') return Mismatch;
        int v[4];
        for (int i = 0; i < 4; ++i) v[i] = HexValue(m_read[4 + 2 * i]) * 16 + HexValue(m_read[5 + 2 * i]);
        m_open.push_back(Color(v[0], v[1], v[2], v[3]));
        m_openTags.push_back('c');
        return Complete;
    }

    bool Reading() const { return !m_read.empty(); }
    void EndTag() { m_read.clear(); }
    const Color& Current() const { return m_open.empty() ? m_base : m_open.back(); }

private:
    Color m_base;
    std::vector<uint32_t> m_read;
    std::vector<Color> m_open;
    std::vector<uint32_t> m_openTags;
};

} // namespace

TextBuffer::TextBuffer() { std::fill(std::begin(m_asciiGlyphs), std::end(m_asciiGlyphs), kUnknown); }

void TextBuffer::Clear()
{
    m_lineWidths.Clear();
    m_elements.Clear();
    m_glyphs.Clear();
    m_glyphIndex.clear();
    std::fill(std::begin(m_asciiGlyphs), std::end(m_asciiGlyphs), kUnknown);
    m_feature = TextFeature();
    m_scale = 0;
    m_position = Vector2T<float>();
    m_area = Size<unsigned int>();
    m_bounds = Bounds();
    m_renderArea = Rect<float, unsigned int>();
    m_lineCount = 0;
    m_verticalShift = 0;
}

namespace {

// A glyph the font cannot cache at this size (its cell larger than a cache page) is left out of the
// text, as a glyph the font lacks is: the layout runs inside key and draw handlers, where the
// font's exception would end the program.
bool CacheGlyph(Font& font, int codePoint, unsigned int fontSize, Glyph& glyph)
{
    try {
        font.AddCharacter(codePoint, fontSize);
        glyph = font.GetGlyph(codePoint, fontSize);
        return true;
    } catch (const Exception& e) {
        Log::Error("%s", e.what());
        return false;
    }
}

} // namespace

void TextBuffer::LayOut(Element& e, Font& font, const Font::SizeData& size, float pen, uint32_t line,
                        const Color& color)
{
    e.penX = SatInt(pen);
    e.line = line;
    e.color = color;
    e.scaleX = m_scale;
    e.scaleY = m_scale;
    uint32_t index;
    const int cp = static_cast<int>(e.codePoint);
    const unsigned int fontSize = m_feature.fontSize;
    if (e.codePoint < 128) {
        uint32_t& ascii = m_asciiGlyphs[e.codePoint];
        if (ascii == kUnknown) {
            Glyph glyph;
            if (font.HasGlyph(cp) && CacheGlyph(font, cp, fontSize, glyph)) {
                ascii = static_cast<uint32_t>(m_glyphs.Count());
                m_glyphs.Add(glyph);
            } else {
                ascii = kNoGlyph;
            }
        }
        if (ascii == kNoGlyph) return;
        index = ascii;
    } else {
        if (!font.HasGlyph(cp)) return;
        const uint64_t key = uint64_t(fontSize) << 32 | e.codePoint;
        auto found = m_glyphIndex.find(key);
        if (found == m_glyphIndex.end()) {
            Glyph glyph;
            if (!CacheGlyph(font, cp, fontSize, glyph)) return;
            found = m_glyphIndex.emplace(key, static_cast<uint32_t>(m_glyphs.Count())).first;
            m_glyphs.Add(glyph);
        }
        index = found->second;
    }
    const Glyph& g = m_glyphs[static_cast<int>(index)];
    e.hasGlyph = true;
    e.glyphIndex = index;
    e.advance = SatInt(static_cast<double>(g.advance) * m_scale);
    e.bearing = SatInt(static_cast<double>(g.bearingX) * m_scale);
    e.yOffset = SatInt(static_cast<double>(size.ascent - g.top) * m_scale);
}

void TextBuffer::SaveTextUTF8ToBuffer(const IString& text, const Vector2T<float>& position,
                                      const Size<unsigned int>& area, const TextFeature& feature)
{
    Clear();
    m_feature = feature;
    m_position = position;
    m_area = area;
    // A size no font rasterises (a script may set any number) is drawn from the largest one, scaled:
    // the font refuses it with an exception that typing into a field would carry up the input path.
    m_feature.fontSize = std::min(Font::MAX_PIXEL_SIZE, std::max(1u, m_feature.fontSize));
    m_feature.displayFontSize = std::min(kMaxDisplayFontSize, std::max(1u, m_feature.displayFontSize));
    if (!(std::fabs(m_feature.lineSpacing) <= kMaxLineSpacing))
        m_feature.lineSpacing = m_feature.lineSpacing < 0 ? -kMaxLineSpacing : kMaxLineSpacing;
    m_scale = static_cast<float>(m_feature.displayFontSize) / static_cast<float>(m_feature.fontSize);
    m_bounds.x = position.x;
    m_bounds.y = position.y;
    // An empty text needs no font: a text node is made before any font is loaded.
    if (text.Empty()) return;
    std::shared_ptr<Font> font = g_fontManager.GetFontOrDefault(m_feature.fontName);

    // One element per code point; a byte that starts no valid character is U+FFFD.
    const char* p = text.c_str();
    const size_t length = text.Length();
    std::vector<Element>& elements = m_elements.Vector();
    // An edit lays its text out again one character longer: growing by at least half keeps that
    // from moving every element at each keystroke.
    if (elements.capacity() < length) elements.reserve(std::max(length, elements.capacity() + elements.capacity() / 2));
    for (size_t i = 0; i < length;) {
        Element& e = elements.emplace_back();
        const unsigned char c = static_cast<unsigned char>(p[i]);
        if (c < 0x80) {
            e.codePoint = c;
            ++i;
            continue;
        }
        char32_t cp = 0;
        const unsigned n = StringUtils::DecodeUTF8Char(p + i, length - i, cp);
        e.codePoint = n == 0 ? 0xFFFD : static_cast<uint32_t>(cp);
        i += n == 0 ? 1 : n;
    }

    const Font::SizeData& size = font->GetSizeData(m_feature.fontSize);
    float pen = 0;
    uint32_t line = 0;
    Markup markup(m_feature.color);
    std::vector<int> held;
    auto layOut = [&](int index) {
        Element& e = m_elements[index];
        LayOut(e, *font, size, pen, line, markup.Current());
        pen += static_cast<float>(e.advance);
    };
    for (int i = 0; i < m_elements.Count(); ++i) {
        Element& e = m_elements[i];
        if (e.codePoint == '\t') {
            e.notLaidOut = true;
            e.advance = SatInt(4.0 * static_cast<double>(font->GetSpaceAdvance(m_feature.fontSize)) * m_scale);
            pen += static_cast<float>(e.advance);
            e.penX = SatInt(pen);
            e.line = line;
            continue;
        }
        if (e.codePoint == '\n') {
            e.penX = SatInt(pen);
            e.line = line;
            e.lineBreak = true;
            e.notLaidOut = true;
            ++line;
            pen = 0;
            continue;
        }
        if (m_feature.isRichText && (markup.Reading() || e.codePoint == '<')) {
            const Markup::Outcome outcome = markup.Feed(e.codePoint);
            if (outcome == Markup::Hold) {
                held.push_back(i);
                continue;
            }
            markup.EndTag();
            if (outcome == Markup::Complete) {
                // The tag's characters stay, without glyph and taking no space.
                held.push_back(i);
                for (int h : held) {
                    m_elements[h].penX = SatInt(pen);
                    m_elements[h].line = line;
                }
                held.clear();
                continue;
            }
            for (int h : held) layOut(h);
            held.clear();
        }
        layOut(i);
    }
    // Characters of a tag cut short by the end of the text are never laid out.
    for (int h : held) {
        m_elements[h].penX = SatInt(pen);
        m_elements[h].line = line;
    }
    if (m_feature.horizontalOverflow == TextHorizontalOverflow::Wrap) Wrap();
    Place(size);
}

void TextBuffer::Wrap()
{
    const int width = static_cast<int>(std::min<unsigned int>(m_area.width, INT32_MAX));
    const int count = m_elements.Count();
    uint32_t extra = 0;
    int lineStart = 0;
    int64_t previousLine = -1;
    for (int i = 0; i < count; ++i) {
        Element& e = m_elements[i];
        if (!e.hasGlyph) {
            // Line breaks, tabs, markup and missing characters follow the wrapped line.
            e.penX = SatInt(std::max<int64_t>(0, int64_t(e.penX) - lineStart));
            e.line += extra;
            if (e.lineBreak) {
                lineStart = 0;
                previousLine = -1;
            }
            continue;
        }
        if (static_cast<int64_t>(e.line) != previousLine) lineStart = 0;
        previousLine = e.line;
        bool wrap = false;
        // Nothing wraps before the first thing on its line.
        if (e.penX > lineStart) {
            const bool startsWord = IsWordChar(e.codePoint) && (i == 0 || !IsWordChar(m_elements[i - 1].codePoint));
            int last = i;
            while (last + 1 < count && IsWordChar(m_elements[last + 1].codePoint)) ++last;
            if (startsWord && last > i &&
                int64_t(m_elements[last].penX) + m_elements[last].advance - lineStart > width)
                wrap = true;
            else if (int64_t(e.penX) + e.advance - lineStart > width)
                wrap = true;
        }
        if (wrap) {
            ++extra;
            lineStart = e.penX;
            e.penX = 0;
        } else {
            e.penX = SatInt(int64_t(e.penX) - lineStart);
        }
        e.line += extra;
    }
}

void TextBuffer::Place(const Font::SizeData&)
{
    const float display = static_cast<float>(m_feature.displayFontSize);
    const float lineHeight = display * m_feature.lineSpacing;
    uint32_t lines = 0;
    for (Element& e : m_elements) {
        if (!e.hasGlyph) continue;
        e.x = SatInt(int64_t(e.bearing) + e.penX);
        e.y = SatInt(static_cast<double>(SatInt(double(display) * double(e.line) * m_feature.lineSpacing)) + e.yOffset);
        if (static_cast<int>(e.line) >= m_lineWidths.Count()) m_lineWidths.Vector().resize(e.line + 1, 0);
        uint32_t& width = m_lineWidths[static_cast<int>(e.line)];
        width = std::max<uint32_t>(width, static_cast<uint32_t>(std::max<int64_t>(0, int64_t(e.x) + e.advance)));
        lines = std::max(lines, e.line + 1);
    }

    // Vertical alignment; lines past the truncation limit stay, only the shift changes.
    m_verticalShift = 0;
    if (lines > 0) {
        const float areaHeight = static_cast<float>(m_area.height);
        if (m_feature.verticalOverflow == TextVerticalOverflow::Truncate && m_area.height >= m_feature.displayFontSize &&
            lineHeight > 0) {
            const double limit = std::ceil((areaHeight - display) / lineHeight) + 1;
            if (limit < lines) lines = static_cast<uint32_t>(std::max(1.0, limit));
        }
        const float textHeight = lines == 1 ? lineHeight : lineHeight * static_cast<float>(lines - 1) + display;
        if (m_feature.verticalAlignment == TextAlignment::VCenter)
            m_verticalShift = SatInt((double(areaHeight) - textHeight) / 2);
        else if (m_feature.verticalAlignment == TextAlignment::TBottomop)
            m_verticalShift = SatInt(double(areaHeight) - textHeight);
    }
    // Alignment, and the bounds over glyphs and line breaks (a line break's x counts as 0).
    const int64_t areaWidth = m_area.width;
    const int horizontal = m_feature.horizontalAlignment;
    const bool moves = m_verticalShift != 0 || horizontal == TextAlignment::HCenter || horizontal == TextAlignment::Right;
    bool any = false;
    int minX = 0, maxRight = 0;
    uint32_t minLine = 0, maxLine = 0;
    for (Element& e : m_elements) {
        if (!e.hasGlyph && !e.lineBreak) continue;
        if (e.hasGlyph && moves) {
            const int64_t lineWidth = m_lineWidths[static_cast<int>(e.line)];
            if (horizontal == TextAlignment::HCenter) e.x = SatInt(double(int64_t(e.x) + (areaWidth - lineWidth) / 2));
            else if (horizontal == TextAlignment::Right) e.x = SatInt(double(int64_t(e.x) + areaWidth - lineWidth));
            e.y = SatInt(double(int64_t(e.y) + m_verticalShift));
        }
        const int x = e.hasGlyph ? e.x : 0;
        const int right = e.hasGlyph ? SatInt(double(int64_t(e.x) + e.advance)) : 0;
        if (!any) {
            minX = x;
            maxRight = right;
            minLine = maxLine = e.line;
            any = true;
        }
        minX = std::min(minX, x);
        maxRight = std::max(maxRight, right);
        minLine = std::min(minLine, e.line);
        maxLine = std::max(maxLine, e.line);
    }
    if (!any) return;
    if (m_elements[m_elements.Count() - 1].lineBreak) ++maxLine;
    m_lineCount = maxLine - minLine + 1;
    m_bounds.width = SatInt(std::max<double>(0, double(int64_t(maxRight) - minX)));
    m_bounds.height = static_cast<int>(m_lineCount * m_feature.displayFontSize);
    m_bounds.x = static_cast<float>(minX) + m_position.x;
    m_bounds.y = static_cast<float>(m_verticalShift) + m_position.y;
}

} // namespace Kelvane
