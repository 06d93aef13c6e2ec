// The program on an output that another run writes at the same time, and on file systems
// without locks or without room: the fault shim (FaultShim.cpp) slows its locks and flushes
// down or makes them fail.
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <gtest/gtest.h>
#include <sched.h>
#include <spawn.h>
#include <string>
#include <thread>
#include <vector>

#include "tests/converter/Support.h"
#include "tools/converter/WaveWriter.h"
#include "tools/converter/Worker.h"

namespace tollvane {
namespace {

using test::Bytes;

// The environment that preloads the fault shim with `settings` ("NAME=value").
std::vector<std::string> WithShim(std::vector<std::string> settings) {
    settings.push_back(std::string("LD_PRELOAD=") + TOLLVANE_FAULT_SHIM);
    // An instrumented program wants its sanitizer's library loaded first; the shim comes before.
    const char* asan = std::getenv("ASAN_OPTIONS");
    settings.push_back("ASAN_OPTIONS=" + (asan != nullptr ? std::string(asan) + ":" : "") +
                       "verify_asan_link_order=0");
    return settings;
}

// This process, and the programs it starts, on its first core only, until destroyed: the
// program then writes every group on one thread.
class OneCore {
public:
    OneCore() {
        ::sched_getaffinity(0, sizeof m_all, &m_all);
        cpu_set_t one;
        CPU_ZERO(&one);
        for (int cpu = 0; cpu < CPU_SETSIZE; ++cpu) {
            if (CPU_ISSET(cpu, &m_all)) {
                CPU_SET(cpu, &one);
                break;
            }
        }
        ::sched_setaffinity(0, sizeof one, &one);
    }
    ~OneCore() { ::sched_setaffinity(0, sizeof m_all, &m_all); }
    OneCore(const OneCore&) = delete;
    OneCore& operator=(const OneCore&) = delete;

private:
    cpu_set_t m_all;
};

class SharedOutput : public ::testing::Test {
protected:
    // A list converting `input` into `output`, written as `name`.
    std::string List(const std::string& name, const std::string& output, const std::string& input) {
        test::WriteText(dir / name, "wav==========\n" + output + "\n" + input + "\nend==========\n");
        return (dir / name).string();
    }
    // The WAVE file a run alone makes of `input`.
    Bytes Reference(const std::string& input) {
        const std::string wav = (dir / "reference.wav").string();
        EXPECT_EQ(test::RunProgram({List("reference.txt", wav, input)}).status, 0);
        const Bytes bytes = test::ReadBytes(wav);
        std::filesystem::remove(wav);
        return bytes;
    }
    // Starts the program on `list` with its standard streams on /dev/null.
    static pid_t Start(const std::string& list, const std::vector<std::string>& env) {
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        for (int fd = 0; fd < 3; ++fd) {
            posix_spawn_file_actions_addopen(&actions, fd, "/dev/null",
                                             fd == 0 ? O_RDONLY : O_WRONLY, 0);
        }
        const pid_t pid = test::StartProgram({list}, &actions, false, env);
        posix_spawn_file_actions_destroy(&actions);
        return pid;
    }

    test::TempDir dir;
};

// Two runs on one output, the first one's steps held open by slow locks and the second one's
// by a slow flush before its rename, started at many offsets: a run that says it converted has
// its own sound in the output, and the sound in the output is that of a run that said so. (The
// first once took the second's unfinished .part for a dead run's leftover, wrote into a file
// with no name, renamed the second's .part into place and said it had converted.)
TEST_F(SharedOutput, TwoRunsOnOneOutputNeverReportEachOthersSound) {
    const std::string a = (dir / "a.ogg").string();
    const std::string b = (dir / "b.ogg").string();
    test::WriteBytes(a, test::MakeOgg(1, 22050, 22050));
    test::WriteBytes(b, test::MakeOgg(2, 44100, 2 * 44100));
    const Bytes soundA = Reference(a);
    const Bytes soundB = Reference(b);
    const std::string out = (dir / "out.wav").string();
    const std::string listA = List("a.txt", out, a);
    const std::string listB = List("b.txt", out, b);
    // Also where the file system has no unnamed files: the .part is then made under its name.
    for (const bool unnamed : {true, false}) {
    const std::string tmpfile = unnamed ? "" : "1";
    const auto slowLocks =
        WithShim({"TOLLVANE_SHIM_FLOCK_DELAY_MS=200", "TOLLVANE_SHIM_NO_TMPFILE=" + tmpfile});
    const auto slowFlush =
        WithShim({"TOLLVANE_SHIM_FSYNC_DELAY_MS=300", "TOLLVANE_SHIM_NO_TMPFILE=" + tmpfile});
    for (const bool oneCore : {true, false}) {
        std::unique_ptr<OneCore> pinned = oneCore ? std::make_unique<OneCore>() : nullptr;
        for (const int offsetMs : {0, 60, 120}) {
            SCOPED_TRACE(std::string(unnamed ? "" : "no unnamed files, ") +
                         (oneCore ? "one core, second run after " : "all cores, second run after ") +
                         std::to_string(offsetMs) + " ms");
            std::filesystem::remove(out);
            const pid_t first = Start(listA, slowLocks);
            std::this_thread::sleep_for(std::chrono::milliseconds(offsetMs));
            const pid_t second = Start(listB, slowFlush);
            const bool saidA = test::WaitForProgram(first, std::chrono::seconds(60)) == 0;
            const bool saidB = test::WaitForProgram(second, std::chrono::seconds(60)) == 0;
            const Bytes written = std::filesystem::exists(out) ? test::ReadBytes(out) : Bytes{};
            if (saidA && saidB) {
                EXPECT_TRUE(written == soundA || written == soundB);
            } else if (saidA) {
                EXPECT_EQ(written, soundA) << "the first said it converted";
            } else if (saidB) {
                EXPECT_EQ(written, soundB) << "the second said it converted";
            } else {
                EXPECT_TRUE(written.empty()) << "neither said it converted";
            }
            EXPECT_FALSE(std::filesystem::exists(out + ".part"));
        }
    }
    }
}

// Where the file system has no locks (a network file system without its lock service: every
// lock fails with ENOLCK), a run converts without one and leaves no .part; a .part it finds
// there is left alone, and the message says why rather than blaming a run that may not exist.
TEST_F(SharedOutput, WithoutLocksARunConvertsAndLeavesNoPart) {
    const std::string a = (dir / "a.ogg").string();
    test::WriteBytes(a, test::MakeOgg(2, 44100, 44100));
    const Bytes sound = Reference(a);
    const std::string out = (dir / "out.wav").string();
    const std::string list = List("list.txt", out, a);
    for (const bool unnamed : {true, false}) {
    const auto noLocks = WithShim({"TOLLVANE_SHIM_FLOCK_ERRNO=" + std::to_string(ENOLCK),
                                   std::string("TOLLVANE_SHIM_NO_TMPFILE=") + (unnamed ? "" : "1")});
    for (const bool oneCore : {true, false}) {
        SCOPED_TRACE(std::string(unnamed ? "" : "no unnamed files, ") +
                     (oneCore ? "one core" : "all cores"));
        std::unique_ptr<OneCore> pinned = oneCore ? std::make_unique<OneCore>() : nullptr;
        std::filesystem::remove(out);
        const test::RunResult converted = test::RunProgram({list}, std::chrono::seconds(60), noLocks);
        EXPECT_EQ(converted.status, 0);
        EXPECT_EQ(converted.err, "");
        EXPECT_EQ(test::ReadBytes(out), sound);
        EXPECT_FALSE(std::filesystem::exists(out + ".part"));

        const auto h = UnfinishedWaveHeader(WaveFormat{2, 44100, 176400, 4});
        const Bytes leftOver(h.begin(), h.end());
        test::WriteBytes(out + ".part", leftOver);
        const test::RunResult refused = test::RunProgram({list}, std::chrono::seconds(60), noLocks);
        EXPECT_EQ(refused.status, 1);
        EXPECT_EQ(refused.err, "Error: " + FormatMessage(kPartUnknown, out) + "\n");
        EXPECT_EQ(test::ReadBytes(out + ".part"), leftOver);
        EXPECT_EQ(test::ReadBytes(out), sound);
        std::filesystem::remove(out + ".part");
    }
    }
}

// A full disk is said with the system's reason, and leaves neither the output nor its .part.
TEST_F(SharedOutput, AFullDiskIsSaidWithItsReason) {
    const std::string a = (dir / "a.ogg").string();
    test::WriteBytes(a, test::MakeOgg(2, 44100, 44100));
    const std::string out = (dir / "out.wav").string();
    for (const char* unnamed : {"", "1"}) {
        SCOPED_TRACE(*unnamed != '\0' ? "no unnamed files" : "unnamed files");
        const test::RunResult r =
            test::RunProgram({List("list.txt", out, a)}, std::chrono::seconds(60),
                             WithShim({"TOLLVANE_SHIM_WRITE_ERRNO=" + std::to_string(ENOSPC),
                                       std::string("TOLLVANE_SHIM_NO_TMPFILE=") + unnamed}));
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.err, "Error: can't write file " + out + ": No space left on device\n");
        EXPECT_FALSE(std::filesystem::exists(out));
        EXPECT_FALSE(std::filesystem::exists(out + ".part"));
    }
}

// The file is flushed before its rename, and the rename itself (its folder) after it, so that a
// power cut cannot undo a file the run said it wrote.
TEST_F(SharedOutput, TheRenameIsFlushedBeforeTheRunEnds) {
    const std::string a = (dir / "a.ogg").string();
    test::WriteBytes(a, test::MakeOgg(2, 44100, 44100));
    const std::string log = (dir / "sync.log").string();
    const test::RunResult r =
        test::RunProgram({List("list.txt", (dir / "out.wav").string(), a)},
                         std::chrono::seconds(60), WithShim({"TOLLVANE_SHIM_SYNC_LOG=" + log}));
    EXPECT_EQ(r.status, 0);
    const Bytes noted = test::ReadBytes(log);
    EXPECT_EQ(std::string(noted.begin(), noted.end()), "fsync file\nrename\nfsync folder\n");
}

} // namespace
} // namespace tollvane
