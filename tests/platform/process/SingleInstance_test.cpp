/*
 * Checks that one holder at a time gets the lock for an application name in a folder, both between
 * objects of one process and between processes, and that the lock ends with Release or with the
 * holder's death. The last test covers the choice of the default folder from the environment.
 * Locks are taken in temporary folders, apart from those of a running program.
 */
#include "platform/process/SingleInstance.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "tests/support/TempDir.h"

namespace plat {
namespace {

// Both objects live in one process and the second must still be refused. Classic fcntl record
// locks would not do that, as they never conflict within a process.
TEST(SingleInstance, SecondAcquisitionFailsUntilTheHolderIsGone) {
    TempDir dir;
    SingleInstance first;
    ASSERT_EQ(first.Acquire("velmorin", dir.Path()), SingleInstance::Result::Acquired);
    EXPECT_EQ(first.Path(), dir / "velmorin AllVersion.lock");
    EXPECT_TRUE(fcntl(first.Fd(), F_GETFD) & FD_CLOEXEC);

    SingleInstance second;
    EXPECT_EQ(second.Acquire("velmorin", dir.Path()), SingleInstance::Result::AlreadyRunning);
    EXPECT_FALSE(second.IsHeld());
    // Another application name is another instance.
    SingleInstance other;
    EXPECT_EQ(other.Acquire("velmorin2", dir.Path()), SingleInstance::Result::Acquired);

    first.Release();
    EXPECT_EQ(second.Acquire("velmorin", dir.Path()), SingleInstance::Result::Acquired);
}

TEST(SingleInstance, LockDiesWithAKilledHolder) {
    TempDir dir;
    int ready[2];
    ASSERT_EQ(pipe(ready), 0);
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        SingleInstance holder;
        const char c =
            holder.Acquire("velmorin", dir.Path()) == SingleInstance::Result::Acquired ? 'y' : 'n';
        if (write(ready[1], &c, 1) != 1)
            _exit(2);
        // The child must not return into the test runner. It also never destroys holder, so the
        // lock can end only through the kill.
        for (;;)
            pause();
    }
    // With the parent's write end closed, read returns 0 if the child dies early instead of
    // blocking forever.
    close(ready[1]);
    char c = 0;
    ASSERT_EQ(read(ready[0], &c, 1), 1);
    close(ready[0]);
    ASSERT_EQ(c, 'y');

    SingleInstance me;
    EXPECT_EQ(me.Acquire("velmorin", dir.Path()), SingleInstance::Result::AlreadyRunning);
    kill(child, SIGKILL);
    // kill only sends the signal; after waitpid the child is gone and its descriptors are closed.
    waitpid(child, nullptr, 0);
    EXPECT_EQ(me.Acquire("velmorin", dir.Path()), SingleInstance::Result::Acquired);
}

TEST(SingleInstance, FolderChoiceAndFailure) {
    TempDir dir;
    const char* oldRuntime = getenv("XDG_RUNTIME_DIR");
    // Copied because setenv may invalidate the pointer from getenv. The pointer is later tested
    // only for null, to tell an unset variable from an empty one.
    const std::string savedRuntime = oldRuntime ? oldRuntime : "";
    const char* oldCache = getenv("XDG_CACHE_HOME");
    const std::string savedCache = oldCache ? oldCache : "";

    setenv("XDG_RUNTIME_DIR", dir.Path().c_str(), 1);
    EXPECT_EQ(SingleInstance::DefaultFolder(), dir.Path());
    setenv("XDG_RUNTIME_DIR", "relative/run", 1); // not a valid runtime folder
    setenv("XDG_CACHE_HOME", (dir / "cache").c_str(), 1);
    EXPECT_EQ(SingleInstance::DefaultFolder(), dir / "cache");
    EXPECT_TRUE(std::filesystem::is_directory(dir / "cache"));

    SingleInstance s;
    EXPECT_EQ(s.Acquire("velmorin", dir / "missing"), SingleInstance::Result::Failed);

    if (oldRuntime)
        setenv("XDG_RUNTIME_DIR", savedRuntime.c_str(), 1);
    else
        unsetenv("XDG_RUNTIME_DIR");
    if (oldCache)
        setenv("XDG_CACHE_HOME", savedCache.c_str(), 1);
    else
        unsetenv("XDG_CACHE_HOME");
}

} // namespace
} // namespace plat
