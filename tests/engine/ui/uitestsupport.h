#pragma once
// UI tests: the squares test font (every printable ASCII glyph a 8 x 7 square advancing 10 at size
// 10), a touch helper that drives the engine's touch panel, and a tree holding every control kind.
#include <memory>
#include <string>

#include "graphics/fontmanager.h"
#include "input/kvinput.h"
#include "integrate/kvintegratedenv.h"
#include "support/kvtestfont.h"
#include "ui/ui.h"
#include "utils/kvassetbundle.h"

namespace UITest {

// Loads the squares font once; as the process's first font it is also the default.
inline void LoadTestFont()
{
    if (Kelvane::g_fontManager.HasFontByName("squares")) return;
    Kelvane::AssetBundle bundle;
    bundle.AddFileData("squares.ttf", Kelvane::IString(KvTest::TestFont().Bytes()));
    Kelvane::g_fontManager.LoadFontFromAssetBundle(bundle, "squares.ttf", "squares");
}
// Frees the squares font again, for a test whose pictures are of text drawn with no font loaded
// when it runs after the suites of its program that loaded the font and kept it.
inline void UnloadTestFont()
{
    if (!Kelvane::g_fontManager.HasFontByName("squares")) return;
    Kelvane::g_fontManager.UnloadByID(Kelvane::g_fontManager.GetIDFromName("squares"));
}

// Touches in canvas pixels of a canvas of the given size, through g_input's touch panel.
class Touches {
public:
    Touches(unsigned width, unsigned height) : m_width(static_cast<float>(width)), m_height(static_cast<float>(height)) {}
    void Down(float x, float y, unsigned index = 0) { Apply(index, Kelvane::TouchState::Down, x, y); }
    void Move(float x, float y, unsigned index = 0) { Apply(index, Kelvane::TouchState::Pressing, x, y); }
    void Up(float x, float y, unsigned index = 0)
    {
        Apply(index, Kelvane::TouchState::Up, x, y);
        Kelvane::g_input.Update(); // the ended touch leaves the panel
    }

private:
    void Apply(unsigned index, Kelvane::TouchState state, float x, float y)
    {
        Kelvane::g_input.AddEvent(index, state, Kelvane::Vector2T<float>(x / m_width, y / m_height), index < 2, index == 0);
    }
    float m_width;
    float m_height;
};

// Marks the calling thread as the client's, so that canvases and fields listen to g_input.
inline void ClientThread() { Kelvane::IntegratedEnv::SetCurrentClientThread(); }

} // namespace UITest
