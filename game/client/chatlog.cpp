#include "client/chatlog.h"

#include <algorithm>

#include "client/chatwrap.h"
#include "content/assetstexture.h"
#include "gui/guimanager.h"
#include "render/spriterender.h"
#include "render/textrenderer.h"

namespace {

// The last ticks of a closed line's time fade it out.
constexpr int32_t kChatFadeTicks = 60;
constexpr int32_t kChatBackdropBorder = 4;
constexpr int32_t kChatPadding = 4;

} // namespace

int32_t ChatLog::Add(const std::string& text)
{
    m_view = m_write;
    Entry& entry = m_entries[static_cast<size_t>(m_write)];
    entry.text = text;
    entry.stamp = m_ticks;
    m_write = m_write + 1 == CAPACITY ? 0 : m_write + 1;
    m_count = std::min(m_count + 1, CAPACITY);
    return m_write;
}

void ChatLog::Update(bool formOpen, bool scrollUp, bool scrollDown)
{
    m_formOpen = formOpen;
    const int32_t w = m_write;
    const int32_t c = Wrap(w - m_count - 1);
    const int32_t n = w - 1;
    if (!m_formOpen) {
        m_view = n;
    } else if (m_count > 0 && scrollUp) {
        // Up to the oldest line and no further.
        m_view = Wrap(m_view - 1);
        if (m_view == c) m_view = Wrap(c + 1);
    } else if (m_count > 0 && scrollDown) {
        // Down to the newest line and no further.
        m_view = Wrap(m_view + 1);
        if (m_view == w) m_view = n;
    }
    m_view = Wrap(m_view);
    if (m_formOpen) m_scrollOffset = c < m_view ? m_view - c : m_view - c + CAPACITY;
    else m_scrollOffset = 0;
    // The stamps are compared by their difference, so the counter may wrap.
    m_ticks = static_cast<int32_t>(static_cast<uint32_t>(m_ticks) + 1u);
}

void ChatLog::Reset()
{
    m_shown = true;
    m_write = 0;
    m_count = 0;
    m_view = 0;
    m_scrollOffset = 0;
}

std::vector<ChatLog::Shown> ChatLog::ShownLines() const
{
    std::vector<Shown> lines;
    if (m_count == 0) return lines;
    if (m_formOpen) {
        // The lines from the oldest to the view, the last SHOWN_OPEN of them.
        const int32_t upToView = Wrap(m_view - Oldest()) + 1;
        if (upToView > m_count) return lines;
        const int32_t shown = std::min(upToView, SHOWN_OPEN);
        for (int32_t k = shown - 1; k >= 0; --k) lines.push_back({&At(m_view - k).text, 255});
        return lines;
    }
    if (!m_shown || m_covered) return lines;
    const int32_t most = std::min(m_count, SHOWN_CLOSED);
    for (int32_t k = most - 1; k >= 0; --k) {
        const Entry& entry = At(Newest() - k);
        const uint32_t age = static_cast<uint32_t>(m_ticks) - static_cast<uint32_t>(entry.stamp);
        if (age >= static_cast<uint32_t>(SHOWN_TICKS)) continue;
        const uint32_t left = static_cast<uint32_t>(SHOWN_TICKS) - age;
        const uint32_t alpha = left >= static_cast<uint32_t>(kChatFadeTicks) ? 255u : left * 255u / kChatFadeTicks;
        lines.push_back({&entry.text, static_cast<uint8_t>(alpha)});
    }
    return lines;
}

void ChatLog::LoadTexture()
{
    m_hasTexture = LoadAssetsTexture(m_texture, TEXTURE, "The chat lines' background (drawn bare without it)");
}

namespace {

// The box a line's text wraps in: the log's width less the backdrop's padding on both sides.
int32_t ChatTextWidth(int32_t screenWidth)
{
    return std::max(0, static_cast<int32_t>(static_cast<float>(screenWidth) * 0.75f) - 2 * kChatPadding);
}

// A line broken into the rows of the width (screen pixels): a line longer than the log is wide
// goes on in the rows under it rather than past the screen's edge, broken between words and never
// inside a tag such as the "<name>" in front of a player's line.
std::string ChatWrapped(const std::string& line, int32_t width)
{
    return WrapChatLine(line, static_cast<int32_t>(static_cast<float>(width) / ChatLog::TEXT_SCALE));
}

// The rows a wrapped line takes. Lays the line out in the renderer.
int32_t ChatRows(TextRenderer& text, const std::string& wrapped, int32_t width)
{
    const int32_t lineHeight = static_cast<int32_t>(TextRenderer::LINE_HEIGHT * ChatLog::TEXT_SCALE);
    text.Layout(0, 0, wrapped.c_str(), static_cast<int>(wrapped.size()), width, lineHeight,
                TextAlign::LEFT | TextAlign::TOP, ChatLog::TEXT_SCALE, 1, 0, false);
    return std::max(1, text.GetLayout().measuredHeight / TextRenderer::LINE_HEIGHT);
}

} // namespace

void ChatLog::Extent(int32_t screenWidth, int32_t screenHeight, int32_t& x, int32_t& y, int32_t& width,
                     int32_t& height) const
{
    const std::vector<Shown> lines = ShownLines();
    const int32_t lineHeight = static_cast<int32_t>(TextRenderer::LINE_HEIGHT * TEXT_SCALE);
    x = y = width = height = 0;
    if (lines.empty()) return;
    // The text grid is fixed, so a renderer of its own measures the rows as the drawing one does.
    TextRenderer measure;
    const int32_t textWidth = ChatTextWidth(screenWidth);
    for (const Shown& line : lines)
        height += lineHeight * ChatRows(measure, ChatWrapped(*line.text, textWidth), textWidth);
    x = LEFT - kChatPadding;
    width = std::max(0, static_cast<int32_t>(static_cast<float>(screenWidth) * 0.75f));
    y = GuiManager::ChatBoxTop(screenHeight) - GAP - height;
}

void ChatLog::Draw(TextRenderer& text, int32_t screenWidth, int32_t screenHeight) const
{
    const std::vector<Shown> lines = ShownLines();
    if (lines.empty()) return;
    const int32_t lineHeight = static_cast<int32_t>(TextRenderer::LINE_HEIGHT * TEXT_SCALE);
    const int32_t boxWidth = std::max(0, static_cast<int32_t>(static_cast<float>(screenWidth) * 0.75f));
    const int32_t textWidth = ChatTextWidth(screenWidth);
    std::vector<std::string> wrapped;
    std::vector<int32_t> heights;
    int32_t total = 0;
    for (const Shown& line : lines) {
        wrapped.push_back(ChatWrapped(*line.text, textWidth));
        heights.push_back(lineHeight * ChatRows(text, wrapped.back(), textWidth));
        total += heights.back();
    }
    int32_t y = GuiManager::ChatBoxTop(screenHeight) - GAP - total;
    for (size_t i = 0; i < lines.size(); ++i) {
        const uint32_t alpha = static_cast<uint32_t>(lines[i].alpha) << 24;
        text.Layout(static_cast<float>(LEFT), static_cast<float>(y), wrapped[i].c_str(),
                    static_cast<int>(wrapped[i].size()), textWidth, heights[i], TextAlign::LEFT | TextAlign::TOP,
                    TEXT_SCALE, 1, alpha | 0x00FFFFFFu, false);
        if (m_hasTexture) {
            const int32_t width = static_cast<int32_t>(static_cast<float>(text.GetLayout().measuredWidth) * TEXT_SCALE);
            DrawNineSlice(m_texture, kChatBackdropBorder, 0, static_cast<float>(LEFT - kChatPadding), static_cast<float>(y),
                          std::min(boxWidth, width + 2 * kChatPadding), heights[i], alpha | 0x00FFFFFFu,
                          NineSliceEdge::ALL);
        }
        text.End();
        y += heights[i];
    }
}
