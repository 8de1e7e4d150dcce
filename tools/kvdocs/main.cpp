// Writes the generated parts of the documentation from what the program really holds:
//
//   kvdocs --out <folder>
//
// "lua-api.md": the game's four Lua machines (client, server, set-up, world generation) are
// started over the loaded base mod, without running any mod's entry script, and every table they
// hold is walked. "commands.md": the commands the base mod declares, as the game's command loader
// read them, with their English help texts. It runs from the folder that holds the asset store
// ("assets"), like the game; the per-user data folder is XDG_DATA_HOME's, as for the game.
#include <cstdio>
#include <exception>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "apimarkdown.h"
#include "apiwalk.h"
#include "commandsdoc.h"
#include "content/languagestore.h"
#include "content/loadingprogress.h"
#include "content/mod.h"
#include "integrate/app/kvgame.h"
#include "loader/gamedata.h"
#include "platform/kvmessagebox.h"
#include "script/luavirtualmachine.h"
#include "scripting/gamevm.h"

namespace {

int Usage()
{
    std::fprintf(stderr, "usage: kvdocs --out <folder>\n");
    return 2;
}

// Through a temporary file beside the target, renamed over it.
bool WriteText(const std::filesystem::path& path, const std::string& text)
{
    const std::filesystem::path temporary = path.string() + ".tmp";
    {
        std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
        out << text;
        if (!out.flush()) return false;
    }
    std::error_code error;
    std::filesystem::rename(temporary, path, error);
    return !error;
}

std::vector<ApiDoc::MachineWalk> WalkMachines()
{
    // No mod's entry script runs: the reference lists what the program registers, not what a mod
    // adds to its own machine.
    ModList noMods;
    const std::pair<GameVM::VMIndex, const char*> machines[] = {
        {GameVM::CLIENT, "client"}, {GameVM::SERVER, "server"}, {GameVM::SETUP, "setup"}, {GameVM::WORLDGEN, "worldgen"}};
    std::vector<ApiDoc::MachineWalk> walks;
    GameVM& vms = GameVM::GetInstance();
    for (const auto& machine : machines) {
        vms.Start(machine.first, &noMods);
        walks.emplace_back(machine.second, ApiDoc::WalkState(vms.GetVM(machine.first)->GetState()));
        vms.Stop(machine.first);
    }
    return walks;
}

int Generate(const std::filesystem::path& folder)
{
    LoadingProgress progress;
    {
        GameData data(progress);
        data.Start();
        data.Join();
        if (!data.Succeeded()) {
            std::fprintf(stderr, "kvdocs: the game's content did not load: %s\n", progress.FailureText().c_str());
            return 1;
        }
    }
    LanguageStore::GetInstance().Select(LANGUAGE_ENGLISH);
    const std::string commands = CommandDoc::CommandsMarkdown(CommandDoc::LoadedCommands(), CommandDoc::LoadedNames());
    const std::string api = ApiDoc::LuaApiMarkdown(WalkMachines());
    for (const auto& file : {std::make_pair("commands.md", &commands), std::make_pair("lua-api.md", &api)}) {
        if (!WriteText(folder / file.first, *file.second)) {
            std::fprintf(stderr, "kvdocs: cannot write %s\n", (folder / file.first).string().c_str());
            return 1;
        }
        std::printf("wrote %s\n", (folder / file.first).string().c_str());
    }
    return 0;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc != 3 || std::string(argv[1]) != "--out") return Usage();
    const std::filesystem::path folder = argv[2];
    if (!std::filesystem::is_directory(folder)) {
        std::fprintf(stderr, "kvdocs: %s is not a folder\n", argv[2]);
        return 2;
    }
    Kelvane::SetMessageBoxMode(Kelvane::MessageBoxMode::LogOnly);
    Kelvane::Game::Start("Grovanthel", "Grovanthel Developers", true);
    int rc = 1;
    try {
        rc = Generate(folder);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "kvdocs: %s\n", e.what());
        rc = 1;
    }
    ReleaseGameData();
    Kelvane::Game::Exit();
    return rc;
}
