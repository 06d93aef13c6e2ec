/*
 * Checks that programs are started by absolute path with their arguments untouched, and that web
 * addresses alone are handed to xdg-open. The argument test starts a real process and waits for
 * it, while the address test puts a recording spawner in place so that no browser opens.
 */
#include "platform/process/Spawn.h"

#include <sys/stat.h>
#include <sys/wait.h>

#include <gtest/gtest.h>

#include "tests/support/TempDir.h"

namespace plat {
namespace {

// Reaps the child and returns its exit code, or -1 if waiting fails or a signal ended it.
int WaitFor(int pid) {
    int status = 0;
    if (waitpid(pid, &status, 0) != pid)
        return -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

TEST(PosixSpawner, ArgumentsReachTheProgramVerbatimWithoutAShell) {
    TempDir dir;
    const std::string touch = FindProgramOnPath("touch");
    ASSERT_FALSE(touch.empty());
    PosixSpawner spawner;
    // A shell would split this at the blank and run the second command.
    const std::string name = "a b;touch pwned $(touch pwned2)";
    ASSERT_TRUE(spawner.Spawn(touch, {name}, dir.Path()));
    // The wait must come before the file checks, since Spawn does not itself show that touch has
    // finished.
    EXPECT_EQ(WaitFor(spawner.LastPid()), 0);
    EXPECT_TRUE(std::filesystem::exists(dir / name));
    EXPECT_FALSE(std::filesystem::exists(dir / "pwned"));
    EXPECT_FALSE(std::filesystem::exists(dir / "pwned2"));
}

TEST(PosixSpawner, RefusesWhatItCannotStart) {
    PosixSpawner spawner;
    EXPECT_FALSE(spawner.Spawn("touch", {"x"}));               // not absolute: no PATH search
    EXPECT_FALSE(spawner.Spawn("/nonexistent/crashpost", {})); // missing program
    EXPECT_FALSE(spawner.Spawn("", {}));
}

TEST(OpenUrl, OnlyWebAddressesGoToXdgOpen) {
    TempDir dir;
    const std::string fake = dir / "xdg-open";
    { std::ofstream(fake) << "#!/bin/true\n"; }
    chmod(fake.c_str(), 0755);
    const char* oldPath = getenv("PATH");
    const std::string saved = oldPath ? oldPath : "";
    setenv("PATH", ("relative:" + dir.Path()).c_str(), 1);

    RecordingSpawner recorder;
    {
        ScopedService<Spawner> useRecorder(recorder);
        EXPECT_TRUE(OpenUrl("https://example.org/a?b=1&c=2"));
        EXPECT_TRUE(OpenUrl("http://example.org/"));
        EXPECT_FALSE(OpenUrl("--help"));
        EXPECT_FALSE(OpenUrl("file:///etc/passwd"));
        EXPECT_FALSE(OpenUrl("/etc/passwd"));
    }
    setenv("PATH", saved.c_str(), 1);

    // Stops here on a wrong count, because the indexing below needs the entries. Two calls also
    // show that the three refused addresses never reached the spawner.
    ASSERT_EQ(recorder.m_calls.size(), 2u);
    EXPECT_EQ(recorder.m_calls[0].path, fake);
    EXPECT_EQ(recorder.m_calls[0].args, std::vector<std::string>{"https://example.org/a?b=1&c=2"});
}

TEST(ExecutablePath, IsAbsolute) {
    const std::string p = ExecutablePath();
    ASSERT_FALSE(p.empty());
    EXPECT_EQ(p[0], '/');
    // Tied to the name of the test executable: renaming that target means changing this text.
    EXPECT_NE(p.find("platform_process_tests"), std::string::npos);
}

} // namespace
} // namespace plat
