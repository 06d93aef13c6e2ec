#pragma once
// The program's entry and top level: the application name and program folder, one copy per
// user, the session log, the only catch of engine exceptions, and crash handling.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

class CRV_Application;
class CRV_Exeption;
class CRV_System;

extern std::string g_szAppName;    // the executable's file name without ".exe"
extern std::string g_szBaseFolder; // the program folder, without a trailing '/'
extern const char* g_szCrashMessage;

// The online requests are these paths on the maker's server, whose address is a setting; with
// no address set the online features are off.
extern const char* const g_szScoreRequestPath;
extern const char* const g_szSignUpRequestPath;

// The bug-report sender, started from the program folder.
inline constexpr const char* kCrashPostName = "crashpost";
inline constexpr const char* kLogName = "Exception.log";

// The file name of an executable path with a trailing ".exe" removed (only when present).
std::string AppNameFromPath(std::string_view exePath);
// The folder of an executable path (a leading double quote is dropped first).
std::string BaseFolderFromPath(std::string_view exePath);
// The folder of the session log and the other writable files; created when missing.
std::string WritableDataFolder();

// Failed allocation: a fatal engine exception with the bug-report offer and no text for the
// player.
[[noreturn]] void OnOutOfMemory(size_t requested);

void LogFlag(uint8_t flag, const char* name);
void LogSoundFlags();

// Starts crashpost from the program folder without waiting; a failed start is logged.
bool StartCrashPost();
// The "Application error" question with `text`; on Yes crashpost is started. True for Yes.
bool ShowCrashDialog(const char* text);
// The top level's report of an engine exception that ended the game: the log, then a message
// box with the player's text, or the bug-report question.
void ReportEngineException(const CRV_Exeption& e);

// The crash guard: faults and exceptions nobody catches are written to the session log, and the
// program is run again to ask about the bug report.
void InstallCrashFilter();
// That second run: asks, then ends the crashed session's log. Returns the exit code.
int RunCrashReport(const std::string& exceptionName);

using ApplicationFactory = std::function<std::unique_ptr<CRV_Application>(CRV_System&)>;
using SystemFactory = std::function<std::unique_ptr<CRV_System>()>;

// Whether this run may clear what killed saves of the kept files left: only the holder of the
// one-copy lock may, as another copy could be in the middle of a save.
enum class LeftoverSaves { Keep, Remove };

// Opens the session log, removes (and logs) the temporaries killed saves left when asked, creates
// and runs the application. False when an engine exception (or an exhausted memory) ended it;
// the exception has then been reported.
bool RunGame(CRV_System& system, const ApplicationFactory& makeApplication = {},
             LeftoverSaves leftovers = LeftoverSaves::Keep);

// Writes the session's end line and closes the session log.
void CloseSessionLog();

// The whole program: exit code 0 after a normal end or when another copy runs. After a reported
// engine exception the program ends at once with status 255, a crash with 128 + the signal.
int GameMain(int argc, char** argv, const ApplicationFactory& makeApplication = {},
             const SystemFactory& makeSystem = {});
