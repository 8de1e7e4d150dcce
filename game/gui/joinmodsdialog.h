#pragma once
// The world warning: shown instead of starting a saved world whose version or mods do not match
// the game. It names the world, explains what differs (a version that cannot be read, a newer
// game version, missing and changed mods) and lets the player start the world anyway or go back
// to the world list. Built once by the GUI manager; it reads the join warning of the menu state,
// which the world list fills. Main thread only.
#include <cstdint>
#include <memory>
#include <string>

class GuiBase;
class GuiManager;
struct MenuState;

class JoinModsDialog {
public:
    enum Id : int32_t { BACK = 0, CONTINUE = 1, CAPTION = 2, WORLD_NAME = 3 };
    static constexpr int32_t WIDTH = 650;
    static constexpr int32_t HEIGHT = 540;
    static constexpr uint32_t NAME_COLOUR = 0xFF00FFFFu;
    // The text block starts this far below the form's top; the buttons' tops keep at least
    // BUTTON_GAP below the form's top plus the block's height, and at most BUTTON_MARGIN above the
    // screen's bottom: the buttons' height and the margin every page keeps.
    static constexpr int32_t TEXT_TOP = 134;
    static constexpr int32_t BUTTON_GAP = 200;
    static constexpr int32_t BUTTON_HEIGHT = 48;
    static constexpr int32_t BUTTON_MARGIN = BUTTON_HEIGHT + 8;
    // The narrowest the text block wraps at.
    static constexpr int32_t MIN_TEXT_WIDTH = 100;

    explicit JoinModsDialog(GuiManager& manager) : m_manager(manager) {}

    void Build();
    std::shared_ptr<GuiBase> Form() const { return m_form; }
    // The text the dialog shows now (rebuilt by each opening).
    const std::string& WarningText() const { return m_text; }

    // The warning for the join warning of the state, in the current language.
    static std::string BuildWarningText(const MenuState& state);
    // The buttons' y in the form: under the text block, but never lower than the margin above
    // the screen's bottom allows.
    static int32_t ButtonsY(int32_t screenHeight, int32_t formY, int32_t blockHeight);
    // The width the text wraps at on a screen of that width.
    static int32_t TextWidth(int32_t screenWidth);

private:
    MenuState& State() const;
    void OnOpen();
    void OnDraw();
    void OnEvent(int32_t controlId);

    GuiManager& m_manager;
    std::shared_ptr<GuiBase> m_form;
    std::string m_text;
};
