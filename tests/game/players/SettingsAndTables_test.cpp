// The option settings through the registry stand-in, and the level tables.
#include <gtest/gtest.h>

#include <sys/inotify.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <fstream>

#include "Kernel/core/RV_Registry.h"
#include "Kernel/resource/RV_NameServer.h"
#include "game/players/RV_LevelTable.h"
#include "game/players/RV_Players.h"
#include "tests/game/players/PlayersFixture.h"
#include "tests/support/ContentFixture.h"
#include "tests/support/UnreadableFiles.h"
#include "platform/dialogs/MessageBox.h"

namespace {

using Settings = PlayersFixture;

uint32_t TableEntry(uint8_t a, uint8_t b, uint8_t c, uint8_t d) {
    return a | b << 8 | c << 16 | static_cast<uint32_t>(d) << 24;
}

// How many times a file of the folder was put in place by a rename while `run` ran. The renames
// are counted by the temporary files they move away (each has its own name), as successive
// identical events of the target's name would be merged into one.
int CountReplacements(const std::string& folder, const std::function<void()>& run) {
    const int fd = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    if (fd < 0 || inotify_add_watch(fd, folder.c_str(), IN_MOVED_FROM) < 0)
        return -1;
    run();
    int count = 0;
    alignas(inotify_event) char buffer[4096];
    for (ssize_t n; (n = read(fd, buffer, sizeof buffer)) > 0;)
        for (char* p = buffer; p < buffer + n;) {
            const auto* e = reinterpret_cast<const inotify_event*>(p);
            count += (e->mask & IN_MOVED_FROM) != 0;
            p += sizeof(inotify_event) + e->len;
        }
    close(fd);
    return count;
}

} // namespace

// One OK of the options is one replacement of the settings file: an end in between can never
// leave some choices old and some new.
TEST_F(Settings, SavingTheOptionsReplacesTheFileOnce) {
    m_pFrame->SaveSettings(); // the folder exists from here on
    m_pFrame->m_nMusicVolume = 10;
    m_pFrame->m_bArrows = 0;
    const int replaced = CountReplacements(m_dir / "config", [&] { m_pFrame->SaveSettings(); });
    EXPECT_EQ(replaced, 1);
    plat::SettingsStore reread(m_pStore->Path());
    EXPECT_EQ(reread.GetValue(kRV_SettingsKey, "MusicVolume")->bytes, std::string("\x0A\0\0\0", 4));
    EXPECT_EQ(reread.GetValue(kRV_SettingsKey, "Arrows")->bytes, std::string(1, '\0'));
}

// A settings file that exists but cannot be read is said once, its values give way to the
// defaults for this run, and saving the options does not write over it: whatever it holds that
// the game did not set (the online server, the e-mail, the window mode) stays.
TEST_F(Settings, AnUnreadableFileIsReportedAndKept) {
    plat::RecordingDialogs dialogs;
    plat::ScopedService<plat::Dialogs> useDialogs(dialogs);
    const std::string path = m_dir / "kept/registry.ini";
    std::filesystem::create_directories(m_dir / "kept");
    for (const UnreadableKind& kind : UnreadableKinds()) {
        SCOPED_TRACE(kind.name);
        std::filesystem::remove_all(path);
        ASSERT_TRUE(kind.make(path));
        const std::string before = Identity(path);
        dialogs.m_calls.clear();
        plat::SettingsStore store(path);
        plat::ScopedService<plat::SettingsStore> use(store);
        CRV_GameMainFrame_Child frame(nullptr);
        frame.LoadSettings();
        EXPECT_EQ(frame.m_nMusicVolume, 80);
        frame.m_nMusicVolume = 20;
        frame.SaveSettings();
        EXPECT_EQ(Identity(path), before);
        ASSERT_EQ(dialogs.m_calls.size(), 1u);
        EXPECT_NE(dialogs.m_calls[0].text.find(path), std::string::npos);
    }
}

TEST_F(Settings, MissingValuesGiveTheDefaults) {
    m_pFrame->LoadSettings();
    EXPECT_EQ(m_pFrame->m_bEnableSound, 1);
    EXPECT_EQ(m_pFrame->m_bEnableMusic, 1);
    EXPECT_EQ(m_pFrame->m_nMusicVolume, 80);
    EXPECT_EQ(m_pFrame->m_nSoundVolume, 80);
    EXPECT_EQ(m_pFrame->m_nBrightness, 5000);
    EXPECT_EQ(m_pFrame->m_bWindowed, 0);
    EXPECT_EQ(m_pFrame->m_bCheckFullScreen, 1);
    EXPECT_EQ(m_pFrame->m_bArrows, 1);
}

TEST_F(Settings, SavedValuesComeBackInANewRunAndTheWindowFlagIsStoredAsIs) {
    m_pFrame->m_bEnableSound = 0;
    m_pFrame->m_bEnableMusic = 1;
    m_pFrame->m_nMusicVolume = 30;
    m_pFrame->m_nSoundVolume = 0;
    m_pFrame->m_nBrightness = 9100;
    m_pFrame->m_bWindowed = 1;
    m_pFrame->m_bArrows = 0;
    m_pFrame->SaveSettings();

    // Exact stored bytes: one byte for the switches, four little-endian bytes for the numbers.
    const auto bytes = [&](const char* name) {
        auto v = m_pStore->GetValue(kRV_SettingsKey, name);
        return v ? v->bytes : std::string("<missing>");
    };
    EXPECT_EQ(bytes("EnableSound"), std::string(1, '\0'));
    EXPECT_EQ(bytes("MusicVolume"), std::string("\x1E\0\0\0", 4));
    EXPECT_EQ(bytes("Brightness"), std::string("\x8C\x23\0\0", 4));
    EXPECT_EQ(bytes("FullScreen"), std::string("\x01\0\0\0", 4));

    // A new run reads the file the store wrote.
    plat::SettingsStore reread(m_pStore->Path());
    plat::ScopedService<plat::SettingsStore> use(reread);
    CRV_GameMainFrame_Child next(nullptr);
    next.LoadSettings();
    EXPECT_EQ(next.m_bEnableSound, 0);
    EXPECT_EQ(next.m_nMusicVolume, 30);
    EXPECT_EQ(next.m_nSoundVolume, 0);
    EXPECT_EQ(next.m_nBrightness, 9100);
    EXPECT_EQ(next.m_bWindowed, 1);
    EXPECT_EQ(next.m_bCheckFullScreen, 0);
    EXPECT_EQ(next.m_bArrows, 0);

    next.m_bWindowed = 0;
    next.SaveSettings();
    EXPECT_EQ(reread.GetValue(kRV_SettingsKey, "FullScreen")->bytes, std::string(4, '\0'));
}

TEST_F(Settings, StoredValuesOutsideTheirRangesAreClamped) {
    struct Case {
        const char* name;
        uint32_t stored;
        int32_t CRV_GameMainFrame::*member;
        int32_t expected;
    };
    const Case cases[] = {
        {"SoundVolume", 101, &CRV_GameMainFrame::m_nSoundVolume, 100},
        {"SoundVolume", 0xFFFFFFFFu, &CRV_GameMainFrame::m_nSoundVolume, 0},
        {"MusicVolume", 55, &CRV_GameMainFrame::m_nMusicVolume, 55},
        {"MusicVolume", 0x80000000u, &CRV_GameMainFrame::m_nMusicVolume, 0},
        {"Brightness", 0, &CRV_GameMainFrame::m_nBrightness, 2000},
        {"Brightness", 1999, &CRV_GameMainFrame::m_nBrightness, 2000},
        {"Brightness", 10001, &CRV_GameMainFrame::m_nBrightness, 10000},
        {"Brightness", 2000, &CRV_GameMainFrame::m_nBrightness, 2000},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.name) + " = " + std::to_string(c.stored));
        CRV_Registry key(RV_HKEY_CURRENT_USER, kRV_SettingsKey);
        ASSERT_TRUE(key.Open());
        ASSERT_TRUE(key.WriteDword(c.name, c.stored));
        m_pFrame->LoadSettings();
        EXPECT_EQ((*m_pFrame).*c.member, c.expected);
    }
}

TEST_F(Settings, AValueOfTheWrongSizeGivesTheDefault) {
    CRV_Registry key(RV_HKEY_CURRENT_USER, kRV_SettingsKey);
    ASSERT_TRUE(key.Open());
    ASSERT_TRUE(key.WriteDword("EnableSound", 0)); // four bytes where one is read
    ASSERT_TRUE(key.WriteByte("FullScreen", 1));   // one byte where four are read
    m_pFrame->LoadSettings();
    EXPECT_EQ(m_pFrame->m_bEnableSound, 1);
    EXPECT_EQ(m_pFrame->m_bWindowed, 1);
}

TEST(LevelTable, TextsGiveTheirEntries) {
    struct Case {
        const char* what;
        std::string text;
        std::vector<uint32_t> first; // the first entries; all others must be 0
    };
    const std::string sixty = [] {
        std::string s;
        for (int i = 0; i < 61; ++i)
            s += std::to_string(i) + ";1;2;3\r\n";
        return s;
    }();
    std::vector<uint32_t> sixtyEntries;
    for (int i = 0; i < 60; ++i)
        sixtyEntries.push_back(TableEntry(static_cast<uint8_t>(i), 1, 2, 3));
    const Case cases[] = {
        {"CR LF lines",
         "2;5;0;7\r\n3;1;12;4\r\n",
         {TableEntry(2, 5, 0, 7), TableEntry(3, 1, 12, 4)}},
        {"LF only is one long line", "2;5;0;7\n3;1;12;4\n", {TableEntry(2, 5, 0, 7)}},
        {"six numbers, the last two ignored",
         "3;1;2;4;9;9\r\n1\r\n",
         {TableEntry(3, 1, 2, 4), TableEntry(1, 0, 0, 0)}},
        {"a 20-digit number is cut to nine digits",
         "12345678901234567890;1\r\n",
         {TableEntry(123456789 & 0xFF, 1, 0, 0)}},
        {"signs and blanks", " -1; +7;x;  \r\n", {TableEntry(255, 7, 0, 0)}},
        {"no carriage return at the end",
         "2;5\r\n4;4",
         {TableEntry(2, 5, 0, 0), TableEntry(4, 4, 0, 0)}},
        {"empty lines", "\r\n\r\n9\r\n", {0, 0, TableEntry(9, 0, 0, 0)}},
        {"more than sixty lines", sixty, sixtyEntries},
        {"nothing", "", {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        uint32_t table[kRV_LevelsPerMode];
        std::fill(std::begin(table), std::end(table), 0xDEADBEEFu);
        RV_ParseLevelTable(c.text, table);
        for (int i = 0; i < kRV_LevelsPerMode; ++i) {
            const uint32_t want = i < static_cast<int>(c.first.size()) ? c.first[i] : 0;
            EXPECT_EQ(table[i], want) << "level " << i;
        }
    }
    EXPECT_EQ(RV_LevelTableByte(TableEntry(2, 5, 0, 7), RV_LevelTableField::ComboHint), 7);
    EXPECT_EQ(RV_LevelTableByte(TableEntry(2, 5, 0, 7), RV_LevelTableField::Object1), 5);
}

// In the pack the table's bytes are followed by the next resource's: the reader stops at the
// table's end, and a missing table leaves zeros.
TEST(LevelTable, ReadFromThePackNeverReachesTheNextResource) {
    content::Content c;
    const int texts = c.AddGroup("Texts", NT_TEXT, "\\Texts\\");
    c.AddEntry(texts, "Strategy.dat", "2;5;0;7\r\n1;1");
    c.AddEntry(texts, "Zebra.msg", ";9;9\r\n8;8;8;8\r\n");
    auto fx = content::testing::MakePackFixture(c);

    uint32_t table[kRV_LevelsPerMode];
    RV_LoadLevelTable(&fx->names, fx->io.get(), "Strategy.dat", table);
    EXPECT_EQ(table[0], TableEntry(2, 5, 0, 7));
    EXPECT_EQ(table[1], TableEntry(1, 1, 0, 0));
    EXPECT_EQ(table[2], 0u);

    RV_LoadLevelTable(&fx->names, fx->io.get(), "Arcade.dat", table);
    for (uint32_t e : table)
        EXPECT_EQ(e, 0u);
}
