#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <pty.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <thread>

#include "tests/converter/Support.h"

extern char** environ;

namespace tollvane {
namespace {

class Program : public ::testing::Test {
protected:
    void SetUp() override {
        test::WriteBytes(dir / "a b.ogg", test::MakeOgg(1, 22050, 2205));
        // A list whose name holds blanks, converting one good input.
        test::WriteText(dir / "my list.txt", "wav==========\r\n" + (dir / "out.wav").string() +
                                                 "\r\n" + (dir / "a b.ogg").string() +
                                                 "\r\nend==========\r\n");
    }
    test::TempDir dir;
};

TEST_F(Program, CommandLines) {
    const std::string list = (dir / "my list.txt").string();
    const std::string dirPart = dir.path().string();
    const std::string fifo = (dir / "fifo").string();
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    const auto notAFile = [](const std::string& path) {
        return "Error: the list " + path + " is not a regular file\n";
    };
    const struct {
        const char* name;
        std::vector<std::string> args;
        int status;
        bool converts;
        std::string err;
    } cases[] = {
        {"no argument", {}, 1, false, ""},
        {"one empty argument", {""}, 1, false, ""},
        {"path with blanks, unquoted, split in arguments", {dirPart + "/my", "list.txt"}, 0, true,
         ""},
        {"path with blanks as one argument", {list}, 0, true, ""},
        {"path in literal quotes", {"\"" + list + "\""}, 1, false, ""},
        {"missing list", {dirPart + "/none.txt"}, 1, false, ""},
        // Only a regular file is read as a list: a folder, a device that never ends, a FIFO
        // with no writer.
        {"a folder", {dirPart}, 1, false, notAFile(dirPart)},
        {"/dev/zero", {"/dev/zero"}, 1, false, notAFile("/dev/zero")},
        {"a FIFO with no writer", {fifo}, 1, false, notAFile(fifo)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::filesystem::remove(dir / "out.wav");
        const test::RunResult r = test::RunProgram(c.args, std::chrono::seconds(20));
        EXPECT_EQ(r.status, c.status);
        EXPECT_EQ(std::filesystem::exists(dir / "out.wav"), c.converts);
        if (!c.converts) {
            // A failed start shows no view, and says only why the list is not read.
            EXPECT_EQ(r.out, "");
            EXPECT_EQ(r.err, c.err);
        }
    }
}

TEST_F(Program, PlainProgressLinesWhenOutputIsNotATerminal) {
    const std::string out = (dir / "out.wav").string();
    const std::string missing = (dir / "missing.ogg").string();
    test::WriteText(dir / "list.txt", "wav==========\n" + out + "\n" + (dir / "a b.ogg").string() +
                                          "\n" + missing + "\nend==========\n");
    const test::RunResult r = test::RunProgram({(dir / "list.txt").string()});
    EXPECT_EQ(r.status, 1); // an error was shown
    EXPECT_EQ(r.out, "Tollvane\n0% " + out + "\n50% " + out + "\n100% " + out + "\n");
    EXPECT_EQ(r.err, "Error: can't open file " + missing + "\n");
    EXPECT_TRUE(std::filesystem::exists(out));
}

// A list that yields no group converts nothing, and says so.
TEST_F(Program, AListWithNoGroupWarns) {
    test::WriteText(dir / "notes.txt", "just notes\nwav ==========\n");
    const test::RunResult r = test::RunProgram({(dir / "notes.txt").string()});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, "Tollvane\n");
    EXPECT_EQ(r.err, "Warning: the list holds no group to convert\n");
}

// Ctrl-C or a TERM signal while a group is written removes its .part (and writes nothing under
// its name); the program ends by that signal, as a shell expects.
TEST_F(Program, AnEndingSignalRemovesThePartBeingWritten) {
    // Long enough to be caught while its file is written.
    test::WriteBytes(dir / "long.ogg", test::MakeOgg(2, 44100, 44100 * 5));
    std::string inputs;
    for (int i = 0; i < 60; ++i) {
        inputs += (dir / "long.ogg").string() + "\n";
    }
    const std::string wav = (dir / "w.wav").string();
    test::WriteText(dir / "long.txt", "wav==========\n" + wav + "\n" + inputs + "end==========\n");
    for (const int signal : {SIGINT, SIGTERM}) {
        SCOPED_TRACE(signal);
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        for (int fd = 0; fd < 3; ++fd) {
            posix_spawn_file_actions_addopen(&actions, fd, "/dev/null", fd == 0 ? O_RDONLY : O_WRONLY,
                                             0);
        }
        const pid_t pid = test::StartProgram({(dir / "long.txt").string()}, &actions);
        posix_spawn_file_actions_destroy(&actions);
        bool seen = false;
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        while (!seen && std::chrono::steady_clock::now() < deadline) {
            seen = std::filesystem::exists(wav + ".part");
            if (!seen) {
                std::this_thread::sleep_for(std::chrono::microseconds(200));
            }
        }
        ::kill(pid, signal);
        int status = 0;
        ASSERT_EQ(::waitpid(pid, &status, 0), pid);
        ASSERT_TRUE(seen) << "no .part appeared";
        ASSERT_TRUE(WIFSIGNALED(status)) << "ended before the signal came";
        EXPECT_EQ(WTERMSIG(status), signal);
        EXPECT_FALSE(std::filesystem::exists(wav));
        EXPECT_FALSE(std::filesystem::exists(wav + ".part"));
        std::filesystem::remove(wav);
    }
}

// Runs the program with its three standard streams on a pseudo-terminal; returns its status
// and everything it wrote there.
int RunOnTerminal(const std::vector<std::string>& args, std::string& screen) {
    int master = -1;
    int slave = -1;
    struct winsize size {};
    size.ws_col = 60;
    size.ws_row = 24;
    if (::openpty(&master, &slave, nullptr, nullptr, &size) != 0) {
        return -2;
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    for (int fd = 0; fd < 3; ++fd) {
        posix_spawn_file_actions_adddup2(&actions, slave, fd);
    }
    posix_spawn_file_actions_addclose(&actions, master);
    pid_t pid = -1;
    try {
        pid = test::StartProgram(args, &actions);
    } catch (const std::runtime_error&) {
    }
    posix_spawn_file_actions_destroy(&actions);
    ::close(slave);
    if (pid < 0) {
        ::close(master);
        return -2;
    }
    // Read until the program has closed its side (EIO on Linux once no writer is left).
    char buffer[4096];
    while (true) {
        const ssize_t n = ::read(master, buffer, sizeof buffer);
        if (n > 0) {
            screen.append(buffer, static_cast<std::size_t>(n));
        } else if (n < 0 && errno == EINTR) {
            continue;
        } else {
            break;
        }
    }
    ::close(master);
    int status = 0;
    ::waitpid(pid, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

TEST_F(Program, TerminalViewRedrawsPathAndBarInPlace) {
    const std::string out = (dir / (std::string(70, 'w') + ".wav")).string();
    const std::string missing = (dir / "missing\x1b[2J.ogg").string();
    test::WriteText(dir / "list.txt", "wav==========\n" + out + "\n" + missing + "\n" +
                                          (dir / "a b.ogg").string() + "\nend==========\n");
    std::string screen;
    EXPECT_EQ(RunOnTerminal({(dir / "list.txt").string()}, screen), 1);
    // The terminal turns each LF into CR LF.
    EXPECT_EQ(screen.rfind("Tollvane\r\n", 0), 0u) << screen;
    EXPECT_NE(screen.find("[" + std::string(40, '-') + "]   0%"), std::string::npos) << screen;
    EXPECT_NE(screen.find("\r\x1b[2K[####################--------------------]  50%"),
              std::string::npos)
        << screen;
    EXPECT_NE(screen.find("\r\x1b[2K[########################################] 100%\r\n"),
              std::string::npos)
        << screen;
    // The error scrolls above the cleared path and bar; the control sequence in its path is
    // made harmless.
    EXPECT_NE(screen.find("\r\x1b[2K\x1b[1A\x1b[2KError: can't open file " + dir.path().string() +
                          "/missing?[2J.ogg\r\n"),
              std::string::npos)
        << screen;
    // Wider than the 60 columns: the path is shown by its tail.
    EXPECT_EQ(screen.find(out), std::string::npos);
    EXPECT_NE(screen.find("..." + std::string(52, 'w') + ".wav\r\n"), std::string::npos) << screen;
    EXPECT_TRUE(std::filesystem::exists(out));
}

} // namespace
} // namespace tollvane
