#pragma once
// PlayerListOverlay: who is on the server and how good each connection is, shown while the
// player holds Tab. The client asks with server-bound 30 when Tab goes down and every 61 ticks
// while it is held, and once when the overlay has counted 60 ticks; the server's answer
// (client-bound 68, a JSON array of {"name", "ping"}) becomes the rows: the name, the shown ping
// (half the round trip less 16, at least 16) and one to five signal bars.
//
// The answer is the server's word: only an array is read, only objects with a non-empty string
// name become rows, a ping that is no number counts as 0, and rows and names are capped so that
// a huge answer cannot fill the screen or the memory. Main thread only.
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "graphics/texture.h"
#include "type/kvstring.h"

class TextRenderer;

class PlayerListOverlay {
public:
    static constexpr int32_t REQUEST_TICKS = 61;
    static constexpr int32_t FIRST_REQUEST_TICK = 60;
    // More rows than any server holds players; longer names are cut (at a character).
    static constexpr size_t MAX_ROWS = 256;
    static constexpr size_t MAX_NAME_BYTES = 64;
    static constexpr const char* TEXTURE = "textures/ui\\ping.png";
    // The panel behind the rows: the windows' own backdrop, near opaque, since text straight over
    // the world (or over the chat lines' see-through backdrop) is unreadable wherever it is bright.
    static constexpr const char* PANEL_TEXTURE = "textures/ui\\base.png";
    static constexpr int32_t PANEL_BORDER = 16;
    static constexpr int32_t PANEL_PADDING = 6;
    // The icon strip: five square frames, frame b - 1 showing b bars.
    static constexpr int32_t ICON_SIZE = 16;

    struct Row {
        Kelvane::IString name;
        Kelvane::IString ping;
        int32_t bars = 1;
    };

    // The shown ping and the bars of a round trip in milliseconds.
    static int32_t ShownPing(int32_t ping);
    static int32_t Bars(int32_t shown);

    // Client-bound 68: the rows from the text (none for an empty text or one that is not an array).
    void ReadPlayerList(const std::string& text);
    void Clear() { m_rows.clear(); }
    // Leaving a game: no rows, not shown, the hold counter at 0.
    void Reset();
    // One in-game tick: whether Tab is held, and what sends a request (server-bound 30; unset:
    // none is sent). Returns the requests made this tick.
    int32_t Tick(bool tabHeld, const std::function<void()>& request);

    const std::vector<Row>& Rows() const { return m_rows; }
    bool IsVisible() const { return m_visible; }
    int32_t HoldCounter() const { return m_holdCounter; }
    int32_t TickCounter() const { return m_tickCounter; }

    // The signal icons (TEXTURE of the assets); without them the ping is drawn as text alone.
    void LoadTexture();
    // The rows in a box at the top centre of the screen, inside the caller's sprite batch.
    void Draw(TextRenderer& text, int32_t screenWidth, int32_t screenHeight) const;
    // Where the panel is drawn for the current rows (x, y, width, height).
    struct Box {
        int32_t x = 0, y = 0, width = 0, height = 0;
    };
    Box PanelBox(int32_t screenWidth) const;

private:
    std::vector<Row> m_rows;
    bool m_visible = false;
    int32_t m_holdCounter = 0;
    int32_t m_tickCounter = 0;
    Kelvane::TextureLocation m_texture;
    bool m_hasTexture = false;
    Kelvane::TextureLocation m_panel;
    bool m_hasPanel = false;
};
