// The forms of joining a world against a real GUI manager, driven by clicks and typing through the
// form pass: the notice shows the disconnect reason and its OK leads to the main menu; the
// password dialog sends what was typed when it is 1 to 20 code-page widths long and the empty
// password otherwise or on cancel; the registration dialog's message follows every change of its
// two entries, it sends only an acceptable password and cancels with the empty one; each opening
// empties the entries; the dialogs sit centred, 32 lower.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "content/langkeys.h"
#include "game/gui/menufixture.h"
#include "gui/connectionforms.h"
#include "gui/editbox.h"
#include "gui/pausedialog.h"
#include "gui/settingswindow.h"

namespace {

using namespace ConnectionForms;

class ConnectionFormsTest : public KvTest::MenuFixture {
protected:
    void SetUp() override
    {
        MenuFixture::SetUp();
        if (HasFatalFailure()) return;
        GuiManager::Collaborators c = manager.GetCollaborators();
        c.disconnectReason = [this] { return reason; };
        c.sendRegistration = [this](const std::string& password) { registrations.push_back(password); };
        c.sendLoginPassword = [this](const std::string& password) { passwords.push_back(password); };
        manager.Bind(c);
        // As in the joining and disconnected states: no menu page is shown.
        for (const auto& form : manager.Context().forms) form->Close();
        Frame();
    }

    GuiBase& Notice() { return *manager.noticeWindow; }
    GuiBase& Password() { return *manager.passwordDialog; }
    GuiBase& Register() { return *manager.registerDialog; }
    int32_t RegisterMessageShown() { return Register().FindAs<Label>(RegisterDialogId::MESSAGE)->textId; }
    std::string Text(GuiBase& form, int32_t id) { return form.FindAs<EditBox>(id)->text.Str(); }

    std::string reason = "Login cancelled.";
    std::vector<std::string> registrations;
    std::vector<std::string> passwords;
};

// A text of n characters: ASCII letters, or, wide, a Chinese character (two code-page widths)
// each.
std::string Letters(size_t n, bool wide = false)
{
    std::string out;
    for (size_t i = 0; i < n; ++i) out += wide ? "\xE5\xAF\x86" : std::string(1, static_cast<char>('a' + i % 26));
    return out;
}

} // namespace

TEST_F(ConnectionFormsTest, TheNoticeShowsTheReasonAndItsOkLeadsBackToTheMenu)
{
    manager.OpenNotice();
    Frame();
    ASSERT_TRUE(Notice().shown);
    // Centred, as it was built: title above, the reason, the OK under it.
    EXPECT_EQ(Notice().x, 1080 / 2 - 150);
    EXPECT_EQ(Notice().y, 540 / 2 - 115);
    const Label* title = Notice().FindAs<Label>(NoticeWindowId::TITLE);
    ASSERT_NE(title, nullptr);
    EXPECT_EQ(title->textId, LANG_BAD_CONNECTION);
    EXPECT_EQ(title->y, -48);
    const Label* message = Notice().FindAs<Label>(NoticeWindowId::MESSAGE);
    ASSERT_NE(message, nullptr);
    EXPECT_EQ(message->ShownText().Str(), "Login cancelled.");
    EXPECT_EQ(message->textAlignment, 36);
    EXPECT_FLOAT_EQ(message->textScale, 0.8f);
    // The reason shown is the one of the frame.
    reason = "Wrong password.";
    Frame();
    EXPECT_EQ(message->ShownText().Str(), "Wrong password.");
    // Opening it again while it is shown (the disconnected state does so every update) keeps it.
    manager.OpenNotice();
    Frame();
    EXPECT_TRUE(Notice().shown);
    EXPECT_EQ(requested, -1);

    Click(Notice(), NoticeWindowId::OK);
    EXPECT_EQ(requested, 1);
    EXPECT_FALSE(Notice().shown);
    EXPECT_TRUE(Clicked());
}

TEST_F(ConnectionFormsTest, ThePasswordDialogSendsWhatWasTypedWhenItFitsAndTheEmptyPasswordOtherwise)
{
    const struct {
        const char* what;
        std::string typed;
        int32_t button;
        std::string sent;
    } cases[] = {
        {"a password", "secret", PasswordDialogId::LOGIN, "secret"},
        {"twenty letters", Letters(20), PasswordDialogId::LOGIN, Letters(20)},
        {"twenty-one letters", Letters(21), PasswordDialogId::LOGIN, ""},
        {"ten Chinese characters, twenty wide", Letters(10, true), PasswordDialogId::LOGIN, Letters(10, true)},
        {"eleven Chinese characters", Letters(11, true), PasswordDialogId::LOGIN, ""},
        {"nothing typed", "", PasswordDialogId::LOGIN, ""},
        {"cancelled", "secret", PasswordDialogId::CANCEL, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        passwords.clear();
        manager.OpenPasswordDialog();
        Frame();
        ASSERT_TRUE(Password().shown);
        // Each opening starts empty, whatever the last one left.
        EXPECT_EQ(Text(Password(), PasswordDialogId::PASSWORD), "");
        if (!c.typed.empty()) Type(Password(), PasswordDialogId::PASSWORD, c.typed);
        EXPECT_EQ(Text(Password(), PasswordDialogId::PASSWORD), c.typed);
        Clicked();
        Click(Password(), c.button);
        ASSERT_EQ(passwords.size(), 1u);
        EXPECT_EQ(passwords[0], c.sent);
        EXPECT_FALSE(Password().shown);
        EXPECT_TRUE(Clicked());
    }
    EXPECT_TRUE(registrations.empty());
    EXPECT_EQ(PasswordToSend(Letters(20) + "\xE5\xAF\x86"), "");
}

TEST_F(ConnectionFormsTest, TheRegistrationMessageFollowsEveryChangeOfEitherEntry)
{
    const struct {
        std::string password, repeat;
        int32_t message;
    } rules[] = {
        {"", "", LANG_REGISTER_INFO_PASSWORD_NOT_EMPTY},
        {"", "abc", LANG_REGISTER_INFO_PASSWORD_NOT_EMPTY},
        {Letters(21), Letters(21), LANG_REGISTER_INFO_PASSWORD_WRONG_LENGTH},
        {Letters(11, true), Letters(11, true), LANG_REGISTER_INFO_PASSWORD_WRONG_LENGTH},
        {"abc", "abd", LANG_REGISTER_INFO_PASSWORD_NOT_MATCH},
        {"abc", "ABC", LANG_REGISTER_INFO_PASSWORD_NOT_MATCH},
        {"abc", "abc ", LANG_REGISTER_INFO_PASSWORD_NOT_MATCH},
        {"abc", "", LANG_REGISTER_INFO_PASSWORD_NOT_MATCH},
        {Letters(20), Letters(20), LANG_NOTHING},
        {Letters(10, true), Letters(10, true), LANG_NOTHING},
    };
    for (const auto& r : rules) {
        EXPECT_EQ(RegisterMessage(r.password, r.repeat), r.message) << r.password << " / " << r.repeat;
        EXPECT_EQ(IsAcceptableRegistration(r.password, r.repeat), r.message == LANG_NOTHING);
    }

    manager.OpenRegisterDialog();
    Frame();
    ASSERT_TRUE(Register().shown);
    EXPECT_EQ(RegisterMessageShown(), LANG_REGISTER_INFO_PASSWORD_NOT_EMPTY);
    // Typing into the first box: the message follows each character.
    Click(Register(), RegisterDialogId::PASSWORD);
    input.typedChars[0] = 'x';
    input.typedCount = 1;
    input.hasTypedText = true;
    Frame();
    EXPECT_EQ(RegisterMessageShown(), LANG_REGISTER_INFO_PASSWORD_NOT_MATCH);
    Type(Register(), RegisterDialogId::REPEAT, "x");
    EXPECT_EQ(RegisterMessageShown(), LANG_NOTHING);
    Type(Register(), RegisterDialogId::REPEAT, "xy");
    EXPECT_EQ(RegisterMessageShown(), LANG_REGISTER_INFO_PASSWORD_NOT_MATCH);
    Type(Register(), RegisterDialogId::PASSWORD, "xy");
    EXPECT_EQ(RegisterMessageShown(), LANG_NOTHING);
    Type(Register(), RegisterDialogId::PASSWORD, Letters(21));
    EXPECT_EQ(RegisterMessageShown(), LANG_REGISTER_INFO_PASSWORD_WRONG_LENGTH);
    // No click sound for typing.
    Clicked();
    Frame();
    EXPECT_FALSE(Clicked());
    EXPECT_TRUE(registrations.empty());
}

TEST_F(ConnectionFormsTest, TheRegistrationSendsOnlyAnAcceptablePasswordAndCancelsWithTheEmptyOne)
{
    manager.OpenRegisterDialog();
    Frame();
    // Two equal passwords of 21 characters: nothing is sent, the dialog stays, the click sounds.
    Type(Register(), RegisterDialogId::PASSWORD, Letters(21));
    Type(Register(), RegisterDialogId::REPEAT, Letters(21));
    Clicked();
    Click(Register(), RegisterDialogId::REGISTER);
    EXPECT_TRUE(registrations.empty());
    EXPECT_TRUE(Register().shown);
    EXPECT_TRUE(Clicked());
    EXPECT_EQ(RegisterMessageShown(), LANG_REGISTER_INFO_PASSWORD_WRONG_LENGTH);
    // Two that differ: nothing either.
    Type(Register(), RegisterDialogId::PASSWORD, "hunter2");
    Type(Register(), RegisterDialogId::REPEAT, "hunter3");
    Click(Register(), RegisterDialogId::REGISTER);
    EXPECT_TRUE(registrations.empty());
    EXPECT_TRUE(Register().shown);
    // Equal and short enough: sent once, and the dialog closes.
    Type(Register(), RegisterDialogId::REPEAT, "hunter2");
    Click(Register(), RegisterDialogId::REGISTER);
    ASSERT_EQ(registrations, std::vector<std::string>{"hunter2"});
    EXPECT_FALSE(Register().shown);
    EXPECT_TRUE(Clicked());

    // The next opening starts empty with its first message; cancel sends the empty password.
    manager.OpenRegisterDialog();
    Frame();
    EXPECT_EQ(Text(Register(), RegisterDialogId::PASSWORD), "");
    EXPECT_EQ(Text(Register(), RegisterDialogId::REPEAT), "");
    EXPECT_EQ(RegisterMessageShown(), LANG_REGISTER_INFO_PASSWORD_NOT_EMPTY);
    Type(Register(), RegisterDialogId::PASSWORD, "typed");
    Click(Register(), RegisterDialogId::CANCEL);
    ASSERT_EQ(registrations, (std::vector<std::string>{"hunter2", ""}));
    EXPECT_FALSE(Register().shown);
    EXPECT_TRUE(Clicked());
    EXPECT_TRUE(passwords.empty());
}

// Both dialogs are centred and 32 lower; the registration dialog has its tinted frame, both their
// title plates.
TEST_F(ConnectionFormsTest, TheDialogsSitCentredAndLower)
{
    for (GuiBase* form : {&Register(), &Password()}) {
        form->Open();
        Frame();
        EXPECT_EQ(form->x, 1080 / 2 - form->width / 2);
        EXPECT_EQ(form->y, 540 / 2 - form->height / 2 + 32 + (form == &Password() ? -2 : 0))
            << "the password dialog's message line keeps the pages' margin above the bottom";
        const PictureBox* plate =
            form->FindAs<PictureBox>(form == &Register() ? int32_t{RegisterDialogId::PLATE} : int32_t{PasswordDialogId::PLATE});
        ASSERT_NE(plate, nullptr);
        EXPECT_EQ(plate->colour, 0xC8FFFFFFu);
        EXPECT_TRUE(plate->nineSlice);
        EXPECT_EQ(plate->y, -48);
    }
    EXPECT_TRUE(Register().hasBackground);
    EXPECT_EQ(Register().backgroundColour, RegisterDialogId::TINT);
    EXPECT_EQ(Register().backgroundTexture, manager.NamedTexture("base"));
    EXPECT_FALSE(Password().hasBackground);
    EXPECT_EQ(Register().height, 102);
    EXPECT_EQ(Password().height, 64);
}

// The pause page: centred, blocking the game's input while shown; back closes it, the settings
// button is disabled while the game has no settings page, and "Save and quit" closes the page
// before it asks for the leaving screen (4), each with the click.
TEST_F(ConnectionFormsTest, ThePausePageGoesBackToTheGameOrClosesAndLeaves)
{
    ASSERT_NE(manager.pause, nullptr);
    GuiBase& pause = *manager.pause;
    EXPECT_EQ(pause.width, PauseDialogId::WIDTH);
    EXPECT_EQ(pause.height, PauseDialogId::HEIGHT);
    EXPECT_EQ(pause.x, 1080 / 2 - PauseDialogId::WIDTH / 2);
    EXPECT_EQ(pause.y, 540 / 2 - PauseDialogId::HEIGHT / 2);
    const Label* title = pause.FindAs<Label>(PauseDialogId::TITLE);
    ASSERT_NE(title, nullptr);
    EXPECT_EQ(title->ShownText().Str(), "Pause");
    const struct {
        int32_t id, text, y;
    } buttons[] = {{PauseDialogId::BACK, LANG_BACK_TO_GAME, 0},
                   {PauseDialogId::SETTINGS, LANG_SETTING, 60},
                   {PauseDialogId::SAVE_AND_QUIT, LANG_SAVE_AND_QUIT, 120}};
    for (const auto& b : buttons) {
        const Button* c = pause.FindAs<Button>(b.id);
        ASSERT_NE(c, nullptr) << b.id;
        EXPECT_EQ(c->textId, b.text) << b.id;
        EXPECT_EQ(c->y, b.y) << b.id;
        EXPECT_EQ(c->width, PauseDialogId::WIDTH) << b.id;
    }

    EXPECT_TRUE(input.gameInputAllowed);
    pause.Open();
    Frame();
    ASSERT_TRUE(pause.shown);
    Frame(); // the capture of the next update sees it
    EXPECT_FALSE(input.gameInputAllowed);
    // Settings leads to the settings window, whose OK comes back to the pause page.
    ASSERT_TRUE(pause.Find(PauseDialogId::SETTINGS)->enabled);
    Click(pause, PauseDialogId::SETTINGS);
    EXPECT_FALSE(pause.shown);
    ASSERT_TRUE(manager.settings->shown);
    EXPECT_TRUE(Clicked());
    Click(*manager.settings, SettingsWindowId::OK);
    EXPECT_FALSE(manager.settings->shown);
    ASSERT_TRUE(pause.shown);
    EXPECT_TRUE(Clicked());

    Click(pause, PauseDialogId::BACK);
    EXPECT_FALSE(pause.shown);
    EXPECT_TRUE(Clicked());
    EXPECT_EQ(requested, -1);
    Frame();
    EXPECT_TRUE(input.gameInputAllowed);

    pause.Open();
    Frame();
    Click(pause, PauseDialogId::SAVE_AND_QUIT);
    EXPECT_FALSE(pause.shown);
    EXPECT_EQ(requested, PauseDialogId::LEAVING_STATE);
    EXPECT_TRUE(Clicked());
}
