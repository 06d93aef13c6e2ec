#include "Kernel/core/RV_Log.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <future>
#include <sys/stat.h>
#include <iterator>
#include <optional>
#include <regex>
#include <string>

#include "tests/support/TempDir.h"

namespace {

namespace fs = std::filesystem;

const std::string kRule = std::string(57, '-') + "\n";

class Log : public testing::Test {
protected:
    void TearDown() override {
        EXPECT_EQ(g_pLog, nullptr); // every log in a test has been destroyed
    }

    void Put(const std::string& bytes) { std::ofstream(m_path, std::ios::binary) << bytes; }
    std::string Get() const {
        std::ifstream f(m_path, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(f), {});
    }

    TempDir m_dir;
    std::string m_path = m_dir / "Exception.log";
};

TEST_F(Log, AFileOfAtMost100000BytesIsAppendedToALargerOneEmptied) {
    struct Case {
        std::optional<size_t> existing; // none: no file yet
        bool kept;
    } cases[] = {{std::nullopt, false}, {0, true}, {100000, true}, {100001, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.existing ? std::to_string(*c.existing) : "no file");
        fs::remove(m_path);
        const std::string old = c.existing ? std::string(*c.existing, 'x') : std::string();
        if (c.existing)
            Put(old);
        {
            CRV_Log log(m_path, std::nullopt);
            log.Open();
            EXPECT_TRUE(log.IsOpen());
        }
        const std::string text = Get();
        const std::string expectedStart = (c.kept ? old : std::string()) + kRule + "BEGIN ";
        EXPECT_EQ(text.compare(0, expectedStart.size(), expectedStart), 0);
        if (!c.kept) {
            EXPECT_EQ(text.find('x'), std::string::npos);
        }
    }
}

TEST_F(Log, AWritePastTheLimitRestartsTheFileWithItsOwnText) {
    // Appended to (99990 bytes), the session's opening lines carry it past 100000 bytes.
    Put(std::string(99990, 'x'));
    {
        CRV_Log log(m_path, std::nullopt);
        log.Open();
        ASSERT_GT(fs::file_size(m_path), 100000u);
        log.Write("first line\n").Write("second\n");
        EXPECT_EQ(Get(), "first line\nsecond\n"); // no header after the restart
    }
    const std::string text = Get();
    EXPECT_EQ(text.rfind("first line\nsecond\nEND SESSION: ", 0), 0u) << text;
}

TEST_F(Log, AFileOfExactly100000BytesTakesOneMoreWriteBeforeItRestarts) {
    CRV_Log log(m_path, std::nullopt);
    log.Open();
    const size_t header = fs::file_size(m_path);
    log.Write(std::string(100000 - header, 'x'));
    ASSERT_EQ(fs::file_size(m_path), 100000u);
    log.Write("at the limit\n"); // not past it: appended
    EXPECT_EQ(fs::file_size(m_path), 100000u + 13);
    log.Write("past it\n");
    EXPECT_EQ(Get(), "past it\n");
}

TEST_F(Log, ClosingPastTheLimitKeepsTheLastLines) {
    // What stands before END (a crash report) survives even when it took the file past the limit.
    const std::string report(100001, 'r');
    {
        CRV_Log log(m_path, std::nullopt);
        log.Open();
        log.Write(report);
    }
    const std::string text = Get();
    EXPECT_EQ(text.rfind(kRule + "BEGIN DEMO SESSION: ", 0), 0u);
    EXPECT_NE(text.find(report + "END SESSION: "), std::string::npos);
}

TEST_F(Log, WritesAreVerbatimAndTypedWritersFormatNumbers) {
    {
        CRV_Log log(m_path, std::nullopt);
        log.Open();
        EXPECT_EQ(g_pLog, &log);
        EXPECT_GE(log.GetFd(), 0);
        const size_t before = Get().size();
        log.Write("name %d %s %n 100%\n")
            .Write(nullptr)
            .WriteInt(-1)
            .Write(" ")
            .WriteHex(-1)
            .Write(" ")
            .WriteHex(255)
            .Write(" ")
            .WriteFloat(1.5f)
            .Write(std::string("\n"));
        // Each write is flushed at once: the file has it before the log is closed.
        EXPECT_EQ(Get().substr(before), "name %d %s %n 100%\n-1 0xffffffff 0xff 1.500\n");
    }
}

TEST_F(Log, SessionLinesWithAndWithoutVersion) {
    const std::string when = "[^\n]+   [^\n]+"; // date, three blanks, time
    struct Case {
        std::optional<std::string> version;
        std::string pattern;
    } cases[] = {
        {"1.0.9.1312", kRule + "BEGIN DEMO SESSION: 1\\.0\\.9\\.1312 " + when +
                           "   \\(Build:111\\)\n" + "body\n" + "END SESSION: 1\\.0\\.9\\.1312 " +
                           when + "\n" + kRule},
        {std::nullopt, kRule + "BEGIN DEMO SESSION: " + when + "\n" + "body\n" +
                           "END SESSION: " + when + "\n" + kRule},
    };
    for (const Case& c : cases) {
        fs::remove(m_path);
        {
            CRV_Log log(m_path, c.version);
            log.Open();
            log.Write("body\n");
            log.Close();
            EXPECT_FALSE(log.IsOpen());
            log.Close(); // a second close (and the destructor's) writes nothing more
        }
        const std::string text = Get();
        EXPECT_TRUE(std::regex_match(text, std::regex(c.pattern))) << text;
        EXPECT_EQ(text.find("BEGIN DEMO SESSION:  "), std::string::npos);
    }
}

TEST_F(Log, ABuiltLogCarriesTheProgramVersion) {
    CRV_Log log(m_path);
    ASSERT_TRUE(log.GetVersion());
    EXPECT_TRUE(std::regex_match(*log.GetVersion(), std::regex("\\d+\\.\\d+\\.\\d+\\.\\d+")));
}

TEST_F(Log, AFileThatCannotBeOpenedLeavesTheLogSilent) {
    const std::string nowhere = m_dir / "no-such-folder/Exception.log";
    {
        CRV_Log log(nowhere, std::nullopt);
        log.Open();
        EXPECT_FALSE(log.IsOpen());
        EXPECT_EQ(log.GetFd(), -1);
        log.Write("lost\n").WriteInt(3);
    }
    EXPECT_FALSE(fs::exists(nowhere));
}

// A link in the log's place must not let the game empty or grow the file it points to (a big
// file behind it would be emptied as "past the limit"), and a FIFO must not stop the start
// waiting for a reader. Both leave the log closed with a reason; the crash-report run's reopening
// is held to the same rule.
TEST_F(Log, ALinkOrAFifoInItsPlaceIsLeftAloneAtOnce) {
    const std::string target = m_dir / "big.dat";
    const std::string bigText(300000, 'b');
    std::ofstream(target, std::ios::binary) << bigText;
    struct Case {
        const char* name;
        void (*make)(const std::string& log, const std::string& target);
    } cases[] = {
        {"link to a big file",
         [](const std::string& log, const std::string& t) { fs::create_symlink(t, log); }},
        {"link to nothing",
         [](const std::string& log, const std::string& t) {
             fs::create_symlink(t + ".missing", log);
         }},
        {"fifo", [](const std::string& log, const std::string&) {
             ASSERT_EQ(mkfifo(log.c_str(), 0600), 0);
         }},
        {"folder", [](const std::string& log, const std::string&) { fs::create_directory(log); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove_all(m_path);
        c.make(m_path, target);
        for (bool toEnd : {false, true}) {
            auto opened = std::async(std::launch::async, [&] {
                CRV_Log log(m_path, std::nullopt);
                toEnd ? log.OpenToEnd() : log.Open();
                const bool open = log.IsOpen();
                const std::string why = log.GetOpenError();
                log.Write(std::string(200000, 'w'));
                return std::make_pair(open, why);
            });
            ASSERT_EQ(opened.wait_for(std::chrono::seconds(5)), std::future_status::ready);
            const auto [open, why] = opened.get();
            EXPECT_FALSE(open);
            EXPECT_FALSE(why.empty());
        }
        EXPECT_EQ(fs::file_size(target), bigText.size());
        EXPECT_FALSE(fs::exists(target + ".missing"));
    }
}

} // namespace
