#pragma once
// ModListScreen: the page that lists the loaded mods in load order, then the mods the loading
// left out (each with what refused it), five rows at a time beside a scroll bar, and describes the
// selected one. Built once with the other forms, laid out every
// frame for the screen's size (the rows are lower on a low screen, so that the rows and the
// scroll bar stay on it); each opening selects the first mod and scrolls to the top.
#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

class GuiBase;
class GuiManager;
class Mod;
class ModList;
struct LeftOutMod;
class ScrollBar;

class ModListScreen {
public:
    static constexpr int ROWS = 5;
    // A row's height where the screen has room, and the lowest it gets (two lines of text).
    static constexpr int32_t ROW_HEIGHT = 96;
    static constexpr int32_t MIN_ROW_HEIGHT = 48;
    enum Id : int32_t { TITLE = 410, FIRST_ROW = 420, BACK = 430, DESCRIPTION = 431, SCROLL = 432 };

    explicit ModListScreen(GuiManager& manager) : m_manager(manager) {}

    std::shared_ptr<GuiBase> Build();
    void Layout(int32_t centreX, int32_t centreY);
    void OnOpen();
    void OnEvent(int32_t event, int32_t controlId);
    void Refresh();

    // The row and description texts of a mod, and of a mod left out.
    static std::string RowText(const Mod& mod);
    static std::string DescriptionText(const Mod& mod);
    static std::string RowText(const LeftOutMod& mod);
    static std::string DescriptionText(const LeftOutMod& mod);

    int32_t selected = 0;

private:
    GuiManager& m_manager;
    std::shared_ptr<GuiBase> m_form;
    ScrollBar* m_scroll = nullptr;
    // Row and description texts, the loaded mods first.
    std::vector<std::pair<std::string, std::string>> m_rows;
};
