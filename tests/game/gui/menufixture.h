#pragma once
// The menu pages against a real GUI manager, as the client builds it but without a device (its text
// renderer lays texts out but draws nothing), on a screen the test sizes (1080 x 540 at first): a
// small base mod is loaded (its "click" sound, so that a test can see the click pending, and its
// version for the world check), the language texts the pages show are English, and every test
// starts with empty worlds and accounts folders. Input goes through the form pass as the client
// sends it: clicks on a control's centre and typed characters.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "game/loader/modfixture.h"
#include "gui/clientinputstate.h"
#include "gui/editbox.h"
#include "gui/guimanager.h"
#include "gui/menuforms.h"
#include "render/soundevents.h"
#include "content/clientconfig.h"
#include "content/languagestore.h"
#include "effects/soundregistry.h"
#include "render/textrenderer.h"
#include "support/kvtestutil.h"
#include "utils/kvfile.h"
#include "utils/kvstringutils.h"

namespace KvTest {

class MenuFixture : public ModFixture {
protected:
    void SetUp() override
    {
        ModFixture::SetUp();
        WriteBaseMod({{"data/sounds.json", R"([{"click": {"path": "sounds/click.wav"}}])"}});
        Load();
        ASSERT_TRUE(succeeded) << progress.FailureText();
        g_sounds.click = RootRegistry(ModKind::SOUND).GetID("click");

        LanguageStore& store = LanguageStore::GetInstance();
        store.SetModList(nullptr);
        store.ClearFiles();
        store.SetBaseFile(LANGUAGE_ENGLISH, R"({"ui": [["LANG_GAMEMODE_SURVIVAL", "Survival"],
            ["LANG_GAMEMODE_CREATIVE", "Creative"], ["LANG_GAMEMODE_ADVANTURE", "Adventure"],
            ["LANG_SKIN_DETAIL", "%s of %s"], ["LANG_SKIN_AUTHORS", "By %s"]]})");
        store.Select(LANGUAGE_ENGLISH);

        data = std::filesystem::path(Kelvane::File::GetPersistentDataPath().Str());
        std::filesystem::remove_all(data / "worlds");
        std::filesystem::remove_all(data / "accounts");

        GuiManager::Collaborators c;
        c.textRenderer = &renderer;
        c.input = &input;
        c.config = &config;
        c.screenSize = [this](int32_t& w, int32_t& h) {
            w = screenWidth;
            h = screenHeight;
        };
        c.requestScreenState = [this](int32_t state) { requested = state; };
        c.hostWorld = [this](const JoinNS::Data& request) {
            hosted.push_back(request);
            return hostAccepts;
        };
        c.joinServer = [this](const JoinNS::Data& request) {
            joined.push_back(request);
            return joinAccepts;
        };
        c.skins = [this] { return skins; };
        manager.Reset();
        manager.Bind(c);
        manager.Build();
        manager.ShowFirstPage();
        Frame();
        Clicked();
    }
    void TearDown() override
    {
        manager.Destroy();
        g_sounds.click = 0;
        LanguageStore::GetInstance().ClearFiles();
        LanguageStore::GetInstance().Reset();
        ModFixture::TearDown();
    }

    // One update of the form pass with the frame's input, then the drawing pass.
    void Frame()
    {
        manager.UpdateInputCapture();
        manager.UpdateForms();
        manager.DrawForms();
        input.ClearFrame();
    }
    // A click on the control's centre: the press in one update, the release in the next.
    void Click(const Control* control)
    {
        ASSERT_NE(control, nullptr);
        input.pointerX = control->ScreenX() + control->width / 2;
        input.pointerY = control->ScreenY() + control->height / 2;
        input.leftDown = input.leftHeld = true;
        Frame();
        input.leftHeld = false;
        input.leftUp = true;
        Frame();
    }
    void Click(GuiBase& form, int32_t controlId) { Click(form.Find(controlId)); }
    // Clicks the box, empties it and types the text into it, a character an update.
    void Type(GuiBase& form, int32_t controlId, const std::string& text)
    {
        Click(form, controlId);
        EditBox* box = form.FindAs<EditBox>(controlId);
        ASSERT_NE(box, nullptr);
        ASSERT_TRUE(box->focused);
        // The click may have put the caret inside a long text: End first, then Backspace.
        input.keyPressed = true;
        input.lastKey = 35;
        Frame();
        for (size_t left = box->text.Str().size(); !box->text.Empty() && left > 0; --left) {
            input.typedChars[0] = 8; // backspace
            input.typedCount = 1;
            input.hasTypedText = true;
            Frame();
        }
        ASSERT_TRUE(box->text.Empty()) << "the box was not emptied";
        // One character a frame, as the window's typing channel gives them (UTF-16 codes).
        const Kelvane::U32IString characters = Kelvane::StringUtils::UTF8ToUnicode(Kelvane::IString(text));
        for (const char32_t c : characters.Str()) {
            if (c >= 0x10000) {
                input.typedChars[0] = static_cast<uint16_t>(0xD800 + ((c - 0x10000) >> 10));
                input.typedChars[1] = static_cast<uint16_t>(0xDC00 + (c & 0x3FF));
                input.typedCount = 2;
            } else {
                input.typedChars[0] = static_cast<uint16_t>(c);
                input.typedCount = 1;
            }
            input.hasTypedText = true;
            Frame();
        }
    }
    // Whether the click sound is pending; clears the mark.
    bool Clicked()
    {
        SoundRegistry::Record& record = g_soundRegistry->GetRecord(g_sounds.click);
        const bool pending = record.pending;
        record.pending = false;
        return pending;
    }
    // Closes every shown form and opens the page, as going to it from another page does.
    void Show(const std::shared_ptr<GuiBase>& form)
    {
        for (const auto& other : manager.Context().forms)
            if (other->shown) other->Close();
        form->Open();
        Frame();
    }
    // The forms shown now.
    std::vector<GuiBase*> Shown()
    {
        std::vector<GuiBase*> shown;
        for (const auto& form : manager.Context().forms)
            if (form->shown) shown.push_back(form.get());
        return shown;
    }
    MenuState& State() { return *manager.GetMenuState(); }
    // The controls of the ids that are visible, in id order of the range.
    std::vector<int32_t> Visible(const GuiBase& form, int32_t first, int32_t count)
    {
        std::vector<int32_t> ids;
        for (int32_t id = first; id < first + count; ++id)
            if (const Control* c = form.Find(id); c && c->visible) ids.push_back(id);
        return ids;
    }

    TextRenderer renderer;
    int32_t screenWidth = 1080;
    int32_t screenHeight = 540;
    GuiManager manager;
    ClientInputState input;
    ClientConfig config;
    std::filesystem::path data;
    int32_t requested = -1;
    std::vector<JoinNS::Data> hosted;
    bool hostAccepts = true;
    std::vector<JoinNS::Data> joined;
    bool joinAccepts = true;
    std::vector<SkinChoice> skins;
};

} // namespace KvTest
