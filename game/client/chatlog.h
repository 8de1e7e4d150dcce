#pragma once
// ChatLog: the last 200 lines the client received or produced (chat, joins and leaves, command
// answers), a ring with a view the player scrolls while the chat box is open, drawn at the
// screen's bottom left over the game.
//
// Closed, the view follows the newest line and the log shows its newest lines for a while after
// each arrives; open, it shows the lines up to the view whatever their age, and the wheel or
// Page Up / Page Down scroll it between the oldest line and the newest. F1 hides and shows the
// log with the rest of the interface. Lines age in the log's own ticks, never the clock.
// Main thread only.
#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "graphics/texture.h"

class TextRenderer;

class ChatLog {
public:
    static constexpr int32_t CAPACITY = 200;
    // Closed, a line shows for this many ticks after it arrived (ten seconds), and at most
    // SHOWN_CLOSED lines show; open, SHOWN_OPEN lines up to the view.
    static constexpr int32_t SHOWN_TICKS = 600;
    static constexpr int32_t SHOWN_CLOSED = 10;
    static constexpr int32_t SHOWN_OPEN = 20;
    // Where and how the lines are drawn (screen pixels): GAP above the chat box's row, which
    // stands above the hot bar's (GuiManager::ChatBoxTop).
    static constexpr int32_t LEFT = 32;
    static constexpr int32_t GAP = 4;
    static constexpr float TEXT_SCALE = 0.5f;
    static constexpr const char* TEXTURE = "textures/ui\\chat_msg.png";

    struct Entry {
        std::string text;
        int32_t stamp = 0;
    };
    // One line to draw: its text and its opacity (0-255).
    struct Shown {
        const std::string* text = nullptr;
        uint8_t alpha = 255;
    };

    // Adds a line at the write index, stamped with the tick counter; the view jumps to it. Returns
    // the new write index.
    int32_t Add(const std::string& text);
    // One in-game tick: the chat box's open flag and the scroll requests of the tick.
    void Update(bool formOpen, bool scrollUp, bool scrollDown);
    // Entering a game: the write index, the count, the view and the scroll offset go back to 0,
    // and the log shows again.
    void Reset();
    // F1: the log hides or shows.
    void ToggleShown() { m_shown = !m_shown; }
    // A window or page over the game: the closed log shows nothing while it is there.
    void SetCovered(bool covered) { m_covered = covered; }
    bool IsShown() const { return m_shown; }

    int32_t WriteIndex() const { return m_write; }
    int32_t Count() const { return m_count; }
    int32_t ViewIndex() const { return m_view; }
    int32_t ScrollOffset() const { return m_scrollOffset; }
    int32_t Ticks() const { return m_ticks; }
    bool IsFormOpen() const { return m_formOpen; }
    const Entry& At(int32_t index) const { return m_entries[static_cast<size_t>(Wrap(index))]; }
    // The oldest line held and the newest, as ring indexes (meaningless while the count is 0).
    int32_t Oldest() const { return Wrap(m_write - m_count); }
    int32_t Newest() const { return Wrap(m_write - 1); }

    // What the log shows now, oldest first (nothing while hidden and closed).
    std::vector<Shown> ShownLines() const;

    // The line background (TEXTURE of the assets); without it the lines are drawn bare.
    void LoadTexture();
    // The shown lines at the screen's bottom left, inside the caller's sprite batch.
    void Draw(TextRenderer& text, int32_t screenWidth, int32_t screenHeight) const;
    // The rectangle the shown lines take on a screen of that size (their backdrops included); all
    // zero while none shows.
    void Extent(int32_t screenWidth, int32_t screenHeight, int32_t& x, int32_t& y, int32_t& width,
                int32_t& height) const;

private:
    static int32_t Wrap(int32_t index) { return ((index % CAPACITY) + CAPACITY) % CAPACITY; }

    std::array<Entry, CAPACITY> m_entries;
    int32_t m_write = 0;
    int32_t m_count = 0;
    int32_t m_ticks = 0;
    int32_t m_view = 0;
    int32_t m_scrollOffset = 0;
    bool m_shown = true;
    bool m_covered = false;
    bool m_formOpen = false;
    Kelvane::TextureLocation m_texture;
    bool m_hasTexture = false;
};
