#include "integrate/app/kvgame.h"

#include <clocale>

#include "audio/kvaudio.h"
#include "ecs/kvecsentitymanager.h"
#include "graphics/graphicsdevice.h"
#include "graphics/renderthread.h"
#include "input/kvjoystick.h"
#include "integrate/kvintegratedenv.h"
#include "platform/kvsignals.h"
#include "script/luainterrupt.h"
#include "utils/kvapplication.h"
#include "utils/kvassetmanager.h"
#include "utils/kvcompressor.h"
#include "utils/kvfile.h"
#include "utils/kvlog.h"

namespace Kelvane {

void Game::Start(const IString& appName, const IString& companyName, bool isClient)
{
    // Character classification follows the user's locale; numbers stay in the C locale.
    std::setlocale(LC_CTYPE, "");

    if (&appName != &g_application.appName) g_application.appName = appName;
    if (&companyName != &g_application.companyName) g_application.companyName = companyName;

    // The first calls fix both folders for the life of the process (and make the data folder).
    File::GetPersistentDataPath();
    File::GetDataPath();

    Compressor::StartCompressEnv();

    if (isClient) {
        IntegratedEnv::SetCurrentClientThread();
        // Falls back to a silent device (with a warning) when no audio device opens.
        g_audio.BeginAudioEnv();
        // Joysticks are optional: a failure only leaves them unsupported.
        Joystick::BeginEnv();
    } else {
        IntegratedEnv::SetCurrentServerThread();
    }

    AssetManager::Init();
    // A stop signal also stops the scripts running at that moment, wherever they run: one stuck in
    // an endless loop would otherwise keep its thread, and the exit, from ever coming back.
    Platform::SetStopSignalListener(&LuaInterrupt::RequestStop);
    Log::Info("Kelvane Engine Start");
}

void Game::Exit()
{
    ECS::EntityManager::EndEnv();
    if (g_pGraphicsDevice != nullptr) {
        g_renderThread.GetPool().Stop();
        // Releases every OpenGL object while the context lives, then closes the window and ends
        // the window library.
        g_pGraphicsDevice->OnEnd();
        delete g_pGraphicsDevice;
        g_pGraphicsDevice = nullptr;
    }
    g_audio.EndAudioEnv();
    Platform::SetStopSignalListener(nullptr);
    Log::Info("Kelvane Engine Exit");
}

} // namespace Kelvane
