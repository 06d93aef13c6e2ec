// Program entry: names from the executable path, the top level's handling of engine
// exceptions, one copy per user, and whole runs of the entry that end in a crash, an engine
// exception or normally.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstdlib>
#include <fstream>
#include <functional>
#include <new>

#include "Kernel/core/RV_Exeption.h"
#include "Kernel/core/RV_Log.h"
#include "Kernel/core/RV_Messages.h"
#include "game/RV_Application.h"
#include "game/RV_Program.h"
#include "tests/game/support/StartupPack.h"
#include "tests/game/support/TestSupport.h"

#include <filesystem>
#include "platform/dialogs/MessageBox.h"
#include "platform/process/SingleInstance.h"
#include "platform/process/Spawn.h"
#include "tests/game/support/FakeSystem.h"
#include "tests/game/support/TestSupport.h"

namespace {

struct PathCase {
    const char* path;
    const char* appName;
    const char* folder;
};

TEST(ProgramNames, AppNameAndFolderFromTheExecutablePath) {
    // A quote in front of the path is dropped even when no closing quote follows. The ending .exe
    // is cut only at the very end, so velm.exe.old keeps its whole name, and a file called just
    // .exe keeps its name too rather than ending up with an empty one. A file directly under the
    // root gives the folder "/", and a bare name without a slash gives ".".
    const PathCase cases[] = {
        {"/opt/velmorin/velmorin", "velmorin", "/opt/velmorin"},
        {"/opt/velmorin/velmorin.exe", "velmorin", "/opt/velmorin"},
        {"\"/opt/velmorin/velmorin", "velmorin", "/opt/velmorin"},
        {"\"/opt/velmorin/velmorin.exe\"", "velmorin", "/opt/velmorin"},
        {"/opt/velmorin/velm.exe.old", "velm.exe.old", "/opt/velmorin"},
        {"/opt/velmorin/.exe", ".exe", "/opt/velmorin"},
        {"/velmorin", "velmorin", "/"},
        {"velmorin", "velmorin", "."},
    };
    for (const PathCase& c : cases) {
        EXPECT_EQ(AppNameFromPath(c.path), c.appName) << c.path;
        EXPECT_EQ(BaseFolderFromPath(c.path), c.folder) << c.path;
    }
}

// Dialogs, spawner and cursor of the process replaced for one test.
class TopLevel : public ::testing::Test {
protected:
    void SetUp() override {
        setenv("VELMORIN_DATA_DIR", m_dir.Path().c_str(), 1);
        // The tests below depend on these two values: the box caption "velmorin Exception" and the
        // sender's path /opt/velmorin/crashpost are built from them. TearDown does not put the old
        // values back, so each test relies on them being set here again.
        g_szAppName = "velmorin";
        g_szBaseFolder = "/opt/velmorin";
    }
    void TearDown() override {
        // The log lies in m_dir, which is destroyed only after TearDown, so it is closed while its
        // folder still exists. Tests that read the log after RunGame have closed it already, so
        // this can be a second call.
        CloseSessionLog();
        unsetenv("VELMORIN_DATA_DIR");
    }
    std::string Log() const { return ReadFile(m_dir / "Exception.log"); }

    TempDir m_dir;
    plat::RecordingDialogs m_dialogs;
    plat::RecordingSpawner m_spawner;
    plat::RecordingCursor m_cursor;
    // Members are destroyed in reverse order, so the three replacements end before the recorders
    // they were given go away. Keep them declared after the recorders.
    plat::ScopedService<plat::Dialogs> m_useDialogs{m_dialogs};
    plat::ScopedService<plat::Spawner> m_useSpawner{m_spawner};
    plat::ScopedService<plat::Cursor> m_useCursor{m_cursor};
};

// One exception and the reaction expected to it. The field answer is what the recorded dialog
// returns and matters only when a question is asked; shown may be null only when neither box nor
// question is set, as it is not read then.
struct ReportCase {
    const char* userText;
    bool report;
    bool answer;
    bool box;          // a message box, no question
    bool question;     // the bug-report question
    const char* shown; // a part of the text shown
    size_t spawns;     // crashpost starts
};

TEST_F(TopLevel, EngineExceptionIsLoggedThenShownOrOfferedForAReport) {
    // The report flag decides between box and question, and the sender starts only after a
    // question answered with yes. In the last row there is neither a text nor a report, so nothing
    // is shown and the prepared yes starts nothing.
    const ReportCase cases[] = {
        {"Pack gone.", false, true, true, false, "Pack gone.", 0},
        {"Pack gone.", true, false, false, true, "Pack gone.", 0},
        {"Pack gone.", true, true, false, true, "Pack gone.", 1},
        // Without a text for the player, the technical message (which names the file that
        // failed) follows.
        {nullptr, true, true, false, true, "Internal runtime error\nno pack here\n", 1},
        {nullptr, true, false, false, true, "Internal runtime error\nno pack here\n", 0},
        {nullptr, false, true, false, false, nullptr, 0},
    };
    int n = 0;
    for (const ReportCase& c : cases) {
        SCOPED_TRACE(n++);
        CRV_Log log(m_dir / "Exception.log", std::nullopt);
        log.Open();
        // The recorders live as long as the whole test, so calls from the row before must go: the
        // checks below count the calls and look at index 0.
        m_dialogs.m_calls.clear();
        m_dialogs.m_bAnswer = c.answer;
        m_spawner.m_calls.clear();
        m_cursor.m_calls.clear();
        const CRV_FatalExeption e("src\\game\\RV_GameMainFrame_Child.cpp", 77, "no pack here",
                                  c.userText, c.report, false);
        ReportEngineException(e);
        log.Close();

        const std::string text = Log();
        // This is one unbroken string, so nothing may be written between the message, the four
        // sound flags and the end line. END SESSION is in the file only because the log was closed
        // before it was read.
        EXPECT_NE(text.find("Line 77 in module RV_GameMainFrame_Child.cpp throw exception:\n"
                            "no pack here\nGlobalDirectSoundEnabled = true\n"
                            "GlobalSoundEnabled = true\nGlobalDirectMusicEnabled = true\n"
                            "GlobalMusicEnabled = false\nEND SESSION"),
                  std::string::npos)
            << text;
        // The next row must start with no file, or its search could be satisfied by the text this
        // row left behind.
        std::filesystem::remove(m_dir / "Exception.log");

        // An ASSERT rather than an EXPECT, because m_calls[0] below would be out of range if no
        // dialog had been recorded.
        ASSERT_EQ(m_dialogs.m_calls.size(), (c.box || c.question) ? 1u : 0u);
        if (c.box || c.question) {
            const plat::RecordingDialogs::Call& call = m_dialogs.m_calls[0];
            EXPECT_EQ(call.question, c.question);
            EXPECT_EQ(call.caption, c.box ? "velmorin Exception" : "Application error");
            EXPECT_EQ(call.icon, plat::MessageIcon::Error);
            EXPECT_NE(call.text.find(c.shown), std::string::npos) << call.text;
            if (c.question) {
                // Searching backwards from position 0 can match only at the very start, so this
                // checks that the text begins with the sentence.
                EXPECT_EQ(call.text.rfind("An error occured while running the game:\n", 0), 0u);
                EXPECT_NE(call.text.find("Would you like a bug report to be composed and sent to "
                                         "the developer of the game?"),
                          std::string::npos);
                // The game hides the cursor; the question needs it.
                ASSERT_FALSE(m_cursor.m_calls.empty());
                EXPECT_EQ(m_cursor.m_calls[0], plat::RecordingCursor::Call::Show);
            }
        }
        ASSERT_EQ(m_spawner.m_calls.size(), c.spawns);
        if (c.spawns) {
            EXPECT_EQ(m_spawner.m_calls[0].path, "/opt/velmorin/crashpost");
            EXPECT_TRUE(m_spawner.m_calls[0].args.empty());
            EXPECT_EQ(m_spawner.m_calls[0].workDir, "/opt/velmorin");
        }
    }
}

TEST_F(TopLevel, AFailedStartOfTheSenderIsLogged) {
    CRV_Log log(m_dir / "Exception.log", std::nullopt);
    log.Open();
    m_dialogs.m_bAnswer = true;
    // The replaced spawner reports failure. The exception asks for a report and the question is
    // answered with yes, so the start is really tried.
    m_spawner.m_bResult = false;
    ReportEngineException(CRV_FatalExeption("RV_X.cpp", 1, "boom", nullptr, true, false));
    log.Close();
    EXPECT_NE(Log().find("ERROR: cannot start the bug-report sender /opt/velmorin/crashpost\n"),
              std::string::npos)
        << Log();
}

TEST_F(TopLevel, RunGameReportsExhaustedMemoryAsAnInternalError) {
    class Starving final : public CRV_Application {
    public:
        using CRV_Application::CRV_Application;
        // Throws a standard exception in place of the engine's own start, so RunGame has to turn
        // something that is not an engine exception into the same kind of report.
        void Init(bool) override { throw std::bad_alloc(); }
    };
    FakeSystem system;
    EXPECT_FALSE(RunGame(system, [](CRV_System& s) { return std::make_unique<Starving>(s); }));
    CloseSessionLog();
    const std::string text = Log();
    EXPECT_NE(text.find("BEGIN DEMO SESSION"), std::string::npos);
    EXPECT_NE(text.find("Line 0 in module RV_Main.cpp throw exception:\nError memory allocation\n"),
              std::string::npos)
        << text;
    ASSERT_EQ(m_dialogs.m_calls.size(), 1u);
    EXPECT_TRUE(m_dialogs.m_calls[0].question);
    EXPECT_NE(m_dialogs.m_calls[0].text.find("Internal runtime error"), std::string::npos);
    // After a failed run g_pApplication still points at the application, whereas a normal run
    // leaves it null. The test frees the object and clears the pointer so that a later test does
    // not meet a dangling one.
    delete g_pApplication; // the program would end here
    g_pApplication = nullptr;
}

TEST_F(TopLevel, RunGameEndsNormallyAfterTheLoop) {
    WriteStartupPack(m_dir.Path());
    FakeSystem system;
    // The quit message is queued before the run begins, so the loop finds it waiting; nothing else
    // in this test asks the loop to end.
    system.m_pump.PostQuitMessage(0);
    // The game runs beside the pack in the test's folder.
    EXPECT_TRUE(RunGame(system, [this](CRV_System& s) {
        // Replaces the folder from SetUp before the application is constructed, since the startup
        // pack was written to the test's own folder.
        g_szBaseFolder = m_dir.Path();
        return std::make_unique<CRV_Application>(s);
    }));
    CloseSessionLog();
    const std::string text = Log();
    EXPECT_EQ(text.find("throw exception"), std::string::npos) << text;
    EXPECT_NE(text.find("BEGIN DEMO SESSION"), std::string::npos);
    EXPECT_NE(text.find("END SESSION"), std::string::npos);
    EXPECT_TRUE(m_dialogs.m_calls.empty());
    EXPECT_EQ(g_pApplication, nullptr);
    // Checked while the fake system is still in scope, so a count of zero cannot come from its
    // destruction.
    EXPECT_EQ(FakeWindow::s_nAlive, 0);
}

TEST_F(TopLevel, EngineExceptionHidesTheWindowBeforeTheBox) {
    class FailingStart final : public CRV_Application {
    public:
        using CRV_Application::CRV_Application;
        // Unlike Starving, this runs the real start first and fails after it. The report argument
        // is false and a text for the player is given, which leads to the plain box and not the
        // question.
        void Init(bool r) override {
            CRV_Application::Init(r);
            RV_THROW_FATAL("bad pack", g_szInterfaceFileUserText, false, false);
        }
    };
    FakeSystem system;
    EXPECT_FALSE(RunGame(system, [](CRV_System& s) { return std::make_unique<FailingStart>(s); }));
    CloseSessionLog();
    ASSERT_FALSE(system.m_log.empty());
    EXPECT_EQ(system.m_log.back(), "window.hide");
    ASSERT_EQ(m_dialogs.m_calls.size(), 1u);
    EXPECT_FALSE(m_dialogs.m_calls[0].question);
    EXPECT_EQ(m_dialogs.m_calls[0].text, g_szInterfaceFileUserText);
    // The application is left to the end of the process, as the program ends at once.
    delete g_pApplication;
    g_pApplication = nullptr;
}

// --- whole runs of the entry (the probe program) ---

// The probe runs from a copy beside a small pack, as the game runs beside its pack.
class ProgramRun : public ::testing::Test {
protected:
    void SetUp() override {
        // copy_file does not create missing folders, so bin has to exist before the probe is
        // copied into it.
        std::filesystem::create_directories(m_dir / "bin");
        std::filesystem::copy_file(VELMORIN_PROBE, m_probe);
        WriteStartupPack(m_dir / "bin");
    }
    // The prefix goes in front of the whole command and needs its own trailing space, as in
    // "timeout 30 ". The variables are set through env, so they reach the probe without changing
    // the test's own environment. Each run overwrites the stderr file, so Stderr() shows the
    // latest run only. The tests read the result as a shell exit status, such as 128 + 11 for a
    // program ended by signal 11.
    int Run(const std::string& kind, const std::string& prefix = {}) {
        const std::string command = prefix + "env VELMORIN_DATA_DIR=" + Quote(m_dir.Path()) +
                                    " XDG_CONFIG_HOME=" + Quote(m_dir / "config") +
                                    " XDG_RUNTIME_DIR=" + Quote(m_runtimeDir) +
                                    " VELMORIN_NO_DIALOGS=1 " + Quote(m_probe) + " " + kind +
                                    " 2>" + Quote(m_dir / "stderr");
        return RunCommand(command);
    }
    std::string LogPath() const { return m_dir / "Exception.log"; }
    std::string Stderr() const { return ReadFile(m_dir / "stderr"); }

    TempDir m_dir;
    // Built from m_dir, so m_dir must stay declared before it.
    std::string m_probe = m_dir / "bin/velmorin_probe";
    std::string m_runtimeDir = m_dir.Path(); // where the one-copy lock is taken
};

// A link in the session log's place (to a big file, or to nothing) is not followed and a FIFO
// there is not waited on: the game runs without a log, says so on its error stream, and the next
// start still finds the one-copy lock free.
TEST_F(ProgramRun, ALogThatIsALinkOrAFifoIsLeftAloneAndTheGameRuns) {
    namespace fs = std::filesystem;
    const std::string big = m_dir / "big.dat";
    const std::string bigText(3 << 20, 'b');
    // The temporary stream is closed at the end of this statement, so all 3 << 20 = 3145728 bytes
    // are written before the first run.
    std::ofstream(big, std::ios::binary) << bigText;
    const struct {
        const char* what;
        std::function<void()> make;
    } cases[] = {
        {"a link to a big file", [&] { fs::create_symlink(big, LogPath()); }},
        {"a link to nothing", [&] { fs::create_symlink(m_dir / "none.log", LogPath()); }},
        {"a FIFO", [&] { ASSERT_EQ(mkfifo(LogPath().c_str(), 0600), 0); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Removes the link itself and not the file it points to, so big.dat survives from one case
        // to the next. In the first case there is nothing to remove, which is not an error.
        fs::remove(LogPath());
        c.make();
        // A start that waited on the FIFO would be ended by the timeout (124).
        EXPECT_EQ(Run("quit", "timeout 30 "), 0);
        // Exit code 0 does not prove that the lock was free, because a second copy ends with 0 as
        // well. The check of the error stream below reads what this run wrote, which shows that it
        // got as far as the log.
        EXPECT_EQ(Run("quit", "timeout 30 "), 0);
        // An unchanged size shows that nothing was appended through the link and that the target
        // was not cut short.
        EXPECT_EQ(fs::file_size(big), bigText.size());
        EXPECT_FALSE(fs::exists(m_dir / "none.log"));
        EXPECT_TRUE(fs::is_symlink(LogPath()) || fs::is_fifo(LogPath()));
        EXPECT_NE(Stderr().find("the session log " + LogPath() + " is not used"), std::string::npos)
            << Stderr();
    }
}

TEST_F(ProgramRun, SecondCopyEndsAtOnceAndTheFirstCopyRuns) {
    // The holder below is given no folder, so the variable is set in the test process too, to the
    // same folder that Run passes to the probe. Both then compete for one lock.
    setenv("XDG_RUNTIME_DIR", m_dir.Path().c_str(), 1);
    {
        // The inner block limits how long the lock is held: it is given up at the closing brace,
        // so the second run can take it. The name has to be that of the probe's executable for the
        // two to collide.
        plat::SingleInstance holder;
        ASSERT_EQ(holder.Acquire("velmorin_probe"), plat::SingleInstance::Result::Acquired);
        EXPECT_EQ(Run("quit"), 0);
        EXPECT_FALSE(std::filesystem::exists(LogPath()));
    }
    EXPECT_EQ(Run("quit"), 0);
    const std::string text = ReadFile(LogPath());
    EXPECT_EQ(Count(text, "BEGIN DEMO SESSION"), 1u) << text;
    EXPECT_EQ(Count(text, "END SESSION"), 1u) << text;
    unsetenv("XDG_RUNTIME_DIR");
}

// What saves killed half-way left goes at the start, but only in the copy that holds the one-copy
// lock: without it (held by another copy, or its file cannot be made) another copy could be in
// the middle of a save whose temporary this one would take away.
TEST_F(ProgramRun, LeftoversOfKilledSavesGoOnlyWhenTheLockIsHeld) {
    namespace fs = std::filesystem;
    // Two leftovers lie in the data folder and one in the configuration folder, so both places
    // must be cleaned. Each ends in .saving- and six characters; the player's .backup file does
    // not, and has to survive every row.
    const std::vector<std::string> leftovers = {m_dir / "UserData.dat.saving-a1B2c3",
                                                m_dir / "Puzzle.hof.saving-000000",
                                                m_dir / "config/velmorin/registry.ini.saving-Zz9Zz9"};
    const std::string playersOwn = m_dir / "UserData.dat.backup";
    // An ordinary file that later stands in for the runtime folder. No file can be created beneath
    // it, so making the lock fails.
    std::ofstream(m_dir / "plain") << "x";
    enum class Lock { HeldByAnother, CannotBeMade, Free };
    const struct {
        const char* what;
        Lock lock;
    } cases[] = {{"another copy holds the lock", Lock::HeldByAnother},
                 {"the lock cannot be made", Lock::CannotBeMade},
                 {"the lock is free", Lock::Free}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        fs::create_directories(m_dir / "config/velmorin");
        // Written anew for each row, so the outcome does not depend on what an earlier row
        // removed.
        for (const std::string& path : leftovers)
            std::ofstream(path) << "half a save";
        std::ofstream(playersOwn) << "the player's own copy";
        fs::remove(LogPath());
        m_runtimeDir = c.lock == Lock::CannotBeMade ? m_dir / "plain" : m_dir.Path();
        // Declared inside the loop so that a lock taken in one row is released before the next row
        // starts.
        plat::SingleInstance other;
        if (c.lock == Lock::HeldByAnother) {
            // The folder is passed directly here, because this test leaves the environment of its
            // own process alone.
            ASSERT_EQ(other.Acquire("velmorin_probe", m_dir.Path()),
                      plat::SingleInstance::Result::Acquired);
        }
        // All three rows end with 0: a lock that cannot be made does not count as a failed run, it
        // only keeps the leftovers in place.
        EXPECT_EQ(Run("quit"), 0);
        const bool removed = c.lock == Lock::Free;
        const std::string logged = ReadFile(LogPath());
        for (const std::string& path : leftovers) {
            EXPECT_EQ(fs::exists(path), !removed) << path;
            // Compares two truths: the removal must be logged when it happened and must not be
            // logged when it did not.
            EXPECT_EQ(logged.find("INFO: Removed " + path) != std::string::npos, removed)
                << logged;
        }
        EXPECT_TRUE(fs::exists(playersOwn));
    }
}

struct RunCase {
    const char* kind;
    int exitCode;
    const char* logged; // a part of the log before the end line
    const char* shown;  // a part of what the dialog would show (stderr without a display)
    bool crash;         // a crash report with registers
};

// GoogleTest finds this by its name and the argument's type and uses it to print the parameter;
// otherwise it would show the raw bytes of the struct.
void PrintTo(const RunCase& c, std::ostream* os) {
    *os << c.kind;
}

// ProgramRun is already a test fixture, so only the parameter interface is added; TestWithParam
// would bring in a second Test base.
class ProgramEnd : public ProgramRun, public ::testing::WithParamInterface<RunCase> {};

TEST_P(ProgramEnd, LogsTheCauseEndsTheSessionAndExitsNonZero) {
    const RunCase& c = GetParam();
    EXPECT_EQ(Run(c.kind), c.exitCode);
    // After a crash the session is ended by the report run, which the crashed program starts.
    const std::string text = WaitForText(
        LogPath(), [](const std::string& t) { return t.find("END SESSION") != t.npos; });
    const size_t begin = text.find("BEGIN DEMO SESSION");
    const size_t cause = text.find(c.logged);
    const size_t end = text.find("END SESSION");
    ASSERT_NE(begin, std::string::npos) << text;
    ASSERT_NE(cause, std::string::npos) << text;
    ASSERT_NE(end, std::string::npos) << text;
    EXPECT_LT(begin, cause);
    EXPECT_LT(cause, end);
    // Exactly one end line, so the crashed program and its report run must not both end the
    // session.
    EXPECT_EQ(Count(text, "END SESSION"), 1u) << text;
    if (c.crash) {
        const size_t regs = text.find("Registers:");
        ASSERT_NE(regs, std::string::npos) << text;
        EXPECT_LT(regs, end);
        // The search starts at the registers, so the sound flags must come after them and not
        // merely somewhere in the log.
        EXPECT_NE(text.find("GlobalMusicEnabled = false\n", regs), std::string::npos) << text;
    }
    // Polled like the log, because Run can return while the report run is still writing.
    const std::string err = WaitForText(
        m_dir / "stderr", [&](const std::string& t) { return t.find(c.shown) != t.npos; });
    EXPECT_NE(err.find(c.shown), std::string::npos) << err;
}

// The first three endings are signals, reported as 128 plus the number: 11 for a bad memory access
// gives 139, 8 for an arithmetic fault 136 and 6 for an abort 134. The last two are caught by the
// program, exit with 255 and write no registers. The caption in the last row takes its name from
// the copied executable, velmorin_probe.
INSTANTIATE_TEST_SUITE_P(
    Ends, ProgramEnd,
    ::testing::Values(RunCase{"null-write", 128 + 11,
                              "Exception: Access violation\nAddress = ", "Access violation", true},
                      RunCase{"divide", 128 + 8, "Exception: Integer divide by zero\n",
                              "Integer divide by zero", true},
                      RunCase{"throw-other", 128 + 6, "Exception: Unhandled Exeption\n",
                              "Unhandled Exeption", true},
                      RunCase{"bad-alloc", 255, "throw exception:\nError memory allocation\n",
                              "Internal runtime error", false},
                      RunCase{"engine", 255, "throw exception:\nthe pack is missing\n",
                              "velmorin_probe Exception: Unable to locate interface file.", false}),
    [](const ::testing::TestParamInfo<RunCase>& p) {
        // Test names may hold only letters, digits and underscores, so null-write becomes
        // null_write.
        std::string name = p.param.kind;
        for (char& ch : name)
            if (ch == '-')
                ch = '_';
        return name;
    });

TEST_F(ProgramRun, AccessViolationNamesTheFaultAddressInHex) {
    EXPECT_EQ(Run("null-write"), 128 + 11);
    const std::string text = WaitForText(
        LogPath(), [](const std::string& t) { return t.find("END SESSION") != t.npos; });
    // One unbroken string again: the two parameters must stand directly before the registers, and
    // the address is expected without a 0x in front.
    EXPECT_NE(text.find("\nParameter 0 = 1\nParameter 1 = 1230\nRegisters:\n"), std::string::npos)
        << text;
}

} // namespace
