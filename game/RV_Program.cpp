#include "game/RV_Program.h"

#include "game/RV_GameMainFrame.h"

#include <cstdio>
#include <cstdlib>
#include <new>

#include "Kernel/core/RV_Exeption.h"
#include "Kernel/core/RV_Log.h"
#include "Kernel/sound/RV_SoundFlags.h"
#include "game/RV_Application.h"
#include "game/RV_GameWindow.h"
#include "game/players/RV_Players.h"
#include "platform/base/Clock.h"
#include "platform/base/Files.h"
#include "platform/base/Paths.h"
#include "platform/base/Random.h"
#include "platform/base/StartupHeap.h"
#include "platform/dialogs/MessageBox.h"
#include "platform/process/CrashGuard.h"
#include "platform/process/SingleInstance.h"
#include "platform/process/Spawn.h"
#include "platform/window/Cursor.h"

std::string g_szAppName;
std::string g_szBaseFolder;
const char* g_szCrashMessage = nullptr;

const char* const g_szScoreRequestPath = "/cgi-bin/velm_hof_add.pl?eml=%s&sc=%d&lvl=%d&hall=%s";
const char* const g_szSignUpRequestPath =
    "/cgi-bin/serv_reg.pl?NEW=1&PROECT=velmorin&EMAIL=%s&FIRST_NAME=%s&LAST_NAME=%s&COUNTRY=%s&"
    "CITY=%s";

namespace {

const char kInternalError[] = "Internal runtime error";
const char kCrashCaption[] = "Application error";
const char kCrashHeading[] = "An error occured while running the game:";
const char kCrashQuestion[] =
    "Would you like a bug report to be composed and sent to the developer of the game?";

constexpr int kEngineExceptionExit = 255; // the entry's -1
constexpr int kCrashReportExit = 3;

std::unique_ptr<CRV_Log> s_pLog;

std::string_view DropLeadingQuote(std::string_view path) {
    if (!path.empty() && path.front() == '"')
        path.remove_prefix(1);
    return path;
}

// The log is opened only when it is a regular file of its own: a link could make the game write
// over (or empty) another file, a FIFO would stop the start while the one-copy lock is held. The
// game then runs without a log and says so where the player who set it up will look.
void OpenSessionLog() {
    s_pLog = std::make_unique<CRV_Log>(WritableDataFolder() + "/" + kLogName);
    s_pLog->Open();
    if (!s_pLog->IsOpen())
        std::fprintf(stderr, "%s: the session log %s is not used (%s); this run keeps no log\n",
                     g_szAppName.c_str(), s_pLog->GetPath().c_str(),
                     s_pLog->GetOpenError().c_str());
    plat::CrashGuard::SetReportFd(s_pLog->GetFd());
}

// A save killed half-way (the game ended by the system, a power cut) leaves its temporary file;
// nothing else would ever remove it.
void RemoveLeftoverSaves() {
    for (const std::string& path : RV_KeptFilePaths())
        for (const std::string& removed : plat::RemoveLeftoverTemporaries(path))
            RV_GetLog()
                .Write("INFO: Removed ")
                .Write(removed)
                .Write(", left by a save that did not end\n");
}

} // namespace

void CloseSessionLog() {
    plat::CrashGuard::SetReportFd(-1);
    s_pLog.reset();
    g_pLog = nullptr;
}

std::string AppNameFromPath(std::string_view exePath) {
    std::string_view path = DropLeadingQuote(exePath);
    if (!path.empty() && path.back() == '"')
        path.remove_suffix(1);
    const size_t slash = path.rfind('/');
    std::string_view name = slash == std::string_view::npos ? path : path.substr(slash + 1);
    if (name.size() > 4 && name.substr(name.size() - 4) == ".exe")
        name.remove_suffix(4);
    return std::string(name);
}

std::string BaseFolderFromPath(std::string_view exePath) {
    const std::string_view path = DropLeadingQuote(exePath);
    const size_t slash = path.rfind('/');
    if (slash == std::string_view::npos)
        return ".";
    if (slash == 0)
        return "/";
    return std::string(path.substr(0, slash));
}

std::string WritableDataFolder() {
    const std::string folder = plat::DataFolder();
    plat::CreateFolders(folder, true);
    return folder;
}

void OnOutOfMemory(size_t requested) {
    throw CRV_FatalExeption("RV_Main.cpp", static_cast<int>(requested), "Error memory allocation\n",
                            nullptr, true, false);
}

void LogFlag(uint8_t flag, const char* name) {
    RV_GetLog().Write(name).Write(" = ").Write(flag ? "true\n" : "false\n");
}

void LogSoundFlags() {
    LogFlag(GlobalDirectSoundEnabled, "GlobalDirectSoundEnabled");
    LogFlag(GlobalSoundEnabled, "GlobalSoundEnabled");
    LogFlag(GlobalDirectMusicEnabled, "GlobalDirectMusicEnabled");
    LogFlag(GlobalMusicEnabled, "GlobalMusicEnabled");
}

bool StartCrashPost() {
    const std::string path = g_szBaseFolder + "/" + kCrashPostName;
    const bool started = plat::GetSpawner().Spawn(path, {}, g_szBaseFolder);
    if (!started)
        RV_GetLog().Write("ERROR: cannot start the bug-report sender ").Write(path).Write("\n");
    return started;
}

bool ShowCrashDialog(const char* text) {
    g_szCrashMessage = text;
    plat::GetCursor().ShowCursor(true); // the game hides it
    std::string body = kCrashHeading;
    body += "\n";
    body += text ? text : "";
    body += "\n\n";
    body += kCrashQuestion;
    const bool yes = plat::GetDialogs().AskYesNo(kCrashCaption, body, plat::MessageIcon::Error);
    if (yes)
        StartCrashPost();
    return yes;
}

void ReportEngineException(const CRV_Exeption& e) {
    RV_GetLog().Write(e.GetText()).Write("\n");
    LogSoundFlags();
    // A full-screen window would cover the box.
    if (g_pApplication && g_pApplication->m_hWnd)
        g_pApplication->m_hWnd->Hide();
    if (e.m_szUserText && !e.m_bReport) {
        plat::GetDialogs().MessageBox(g_szAppName + " Exception", e.m_szUserText,
                                      plat::MessageIcon::Error);
    } else if (e.m_bReport) {
        if (e.m_szUserText) {
            ShowCrashDialog(e.m_szUserText);
        } else {
            // The player sees what failed (a damaged file is named), not only that something did.
            static std::string text;
            text = kInternalError;
            if (e.m_szMessage && !e.m_szMessage->empty())
                text += "\n" + *e.m_szMessage;
            ShowCrashDialog(text.c_str());
        }
    }
}

void InstallCrashFilter() {
    plat::CrashGuard::Install();
    plat::CrashGuard::AddFlag("GlobalDirectSoundEnabled", &GlobalDirectSoundEnabled);
    plat::CrashGuard::AddFlag("GlobalSoundEnabled", &GlobalSoundEnabled);
    plat::CrashGuard::AddFlag("GlobalDirectMusicEnabled", &GlobalDirectMusicEnabled);
    plat::CrashGuard::AddFlag("GlobalMusicEnabled", &GlobalMusicEnabled);
    plat::CrashGuard::SetReportProgram(plat::ExecutablePath(), {});
}

int RunCrashReport(const std::string& exceptionName) {
    CRV_Log log(WritableDataFolder() + "/" + kLogName);
    log.OpenToEnd();
    ShowCrashDialog(exceptionName.c_str());
    log.Close();
    g_pLog = nullptr;
    return kCrashReportExit;
}

bool RunGame(CRV_System& system, const ApplicationFactory& makeApplication,
             LeftoverSaves leftovers) {
    g_szBaseFolder = BaseFolderFromPath(plat::ExecutablePath());
    OpenSessionLog();
    if (leftovers == LeftoverSaves::Remove)
        RemoveLeftoverSaves();
    std::unique_ptr<CRV_Application> app;
    try {
        try {
            app = makeApplication ? makeApplication(system)
                                  : std::make_unique<CRV_Application>(system);
            g_pApplication = app.get();
            app->Run();
        } catch (const std::bad_alloc&) {
            OnOutOfMemory(0);
        }
    } catch (const CRV_Exeption& e) {
        ReportEngineException(e);
        // The application, its window and devices are left to the system: the program ends.
        (void)app.release();
        return false;
    }
    g_pApplication = nullptr;
    app.reset();
    return true;
}

int GameMain(int argc, char** argv, const ApplicationFactory& makeApplication,
             const SystemFactory& makeSystem) {
    plat::PrepareStartupHeap();
    const std::string exe = plat::ExecutablePath();
    g_szAppName = AppNameFromPath(exe.empty() && argc > 0 ? argv[0] : exe);
    g_szBaseFolder = BaseFolderFromPath(exe);
    g_aProgramArgs.assign(argv + (argc > 0 ? 1 : 0), argv + (argc > 0 ? argc : 0));

    if (const std::optional<std::string> crash = plat::TakeCrashReportRequest()) {
        // The crashed run's lock is held here until the player has answered.
        plat::KeepInheritedDescriptorsToSelf();
        return RunCrashReport(*crash);
    }

    plat::SingleInstance instance;
    const plat::SingleInstance::Result lock = instance.Acquire(g_szAppName);
    if (lock == plat::SingleInstance::Result::AlreadyRunning)
        return 0;

    plat::EngineRandom().Seed(plat::GetClock().NowMs());
    InstallCrashFilter();
    plat::CrashGuard::KeepForReport(instance.Fd());

    std::unique_ptr<CRV_System> system = makeSystem ? makeSystem() : CreateSdlSystem();
    // Without the lock (its file could not be made) another copy may be saving right now.
    const LeftoverSaves leftovers = lock == plat::SingleInstance::Result::Acquired
                                        ? LeftoverSaves::Remove
                                        : LeftoverSaves::Keep;
    if (!RunGame(*system, makeApplication, leftovers)) {
        // Nothing may run after this while other threads of the game might: no static
        // destructor, no exit handler.
        CloseSessionLog();
        std::fflush(nullptr);
        std::_Exit(kEngineExceptionExit);
    }
    CloseSessionLog();
    return 0;
}
