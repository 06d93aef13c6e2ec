#include "platform/base/Files.h"
#include "platform/settings/SettingsStore.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "tests/support/TempDir.h"
#include "tests/support/UnreadableFiles.h"

namespace fs = std::filesystem;
using Kind = plat::SettingsStore::Kind;

namespace {

class SettingsStoreTest : public ::testing::Test {
protected:
    TempDir m_folder;
    const std::string m_path = m_folder / "velmorin/registry.ini";
};

} // namespace

TEST_F(SettingsStoreTest, ValuesSurviveAReloadByteForByte) {
    std::string every;
    for (int b = 0; b < 256; ++b)
        every.push_back(static_cast<char>(b));
    const std::string injected = "me@x.org\n[Other]\nFullScreen = bin:01000000";
    {
        plat::SettingsStore store(m_path);
        ASSERT_TRUE(store.SetValue("Software\\Brenwick\\Velmorin\\", "Email", Kind::String,
                                   injected + std::string(1, '\0')));
        ASSERT_TRUE(store.SetValue("Software\\Brenwick\\Velmorin\\", "All", Kind::Binary, every));
        ASSERT_TRUE(store.SetValue("K", "odd = name [x]\n%", Kind::Binary, ""));
    }
    EXPECT_EQ(fs::status(m_path).permissions() & fs::perms::all,
              fs::perms::owner_read | fs::perms::owner_write);

    plat::SettingsStore again(m_path);
    auto email = again.GetValue("SOFTWARE\\brenwick\\velmorin\\", "email");
    ASSERT_TRUE(email);
    EXPECT_EQ(email->kind, Kind::String);
    EXPECT_EQ(email->bytes, injected + std::string(1, '\0'));
    EXPECT_FALSE(again.KeyExists("Other")); // the newline did not start a section
    EXPECT_EQ(again.GetValue("Software\\Brenwick\\Velmorin\\", "All")->bytes, every);
    EXPECT_EQ(again.GetValue("k", "ODD = NAME [X]\n%")->bytes, "");
    EXPECT_FALSE(again.GetValue("K", "missing"));
    EXPECT_FALSE(again.GetValue("Missing", "All"));
}

TEST_F(SettingsStoreTest, ADamagedFileGivesDefaultsAndIsRewrittenClean) {
    fs::create_directories(fs::path(m_path).parent_path());
    std::ofstream(m_path, std::ios::binary)
        << "\x01garbage\n= sz:41\nLost = sz:41\n[Key]\nA = bin:0\nB = xx:00\nC = bin:zz\n"
           "D bin:01\n[Unclosed\nE = bin:02\n[Key]\nGood = bin:0102\n";
    plat::SettingsStore store(m_path);
    for (const char* name : {"A", "B", "C", "D", "E", "Lost"})
        EXPECT_FALSE(store.GetValue("Key", name)) << name;
    EXPECT_EQ(store.GetValue("Key", "Good")->bytes, "\x01\x02");

    ASSERT_TRUE(store.SetValue("Key", "New", Kind::Binary, "\x07"));
    plat::SettingsStore clean(m_path);
    EXPECT_EQ(plat::ReadWholeFile(m_path), store.Serialize());
    EXPECT_EQ(clean.Serialize(), store.Serialize());
}

TEST_F(SettingsStoreTest, KeysAreCreatedAndDeleted) {
    plat::SettingsStore store(m_path);
    EXPECT_FALSE(store.KeyExists("A\\B"));
    EXPECT_TRUE(store.CreateKey("A\\B"));
    EXPECT_TRUE(store.KeyExists("a\\b"));
    EXPECT_TRUE(store.DeleteKey("A\\b"));
    EXPECT_FALSE(store.DeleteKey("A\\B"));
}

TEST_F(SettingsStoreTest, AFailedSaveIsReported) {
    fs::create_directories(m_path); // a folder where the file should be
    plat::SettingsStore store(m_path);
    EXPECT_FALSE(store.SetValue("K", "V", Kind::Binary, "x"));
    EXPECT_FALSE(store.Flush());
    EXPECT_FALSE(store.SaveError().empty());

    // A plain file where its folder should be: the reason is kept for the player to be told, and
    // a save that works again clears it.
    const std::string plain = m_folder / "plain";
    std::ofstream(plain) << "x";
    plat::SettingsStore blocked(plain + "/registry.ini");
    EXPECT_FALSE(blocked.SetValue("K", "V", Kind::Binary, "x"));
    EXPECT_NE(blocked.SaveError().find("Not a directory"), std::string::npos) << blocked.SaveError();
    fs::remove(plain);
    EXPECT_TRUE(blocked.Flush());
    EXPECT_EQ(blocked.SaveError(), "");
}

TEST_F(SettingsStoreTest, CharactersOfTheLineStructureAreEscapedInNames) {
    // Written raw, each of these would end a name, start a section or a comment, or be taken for
    // an escape; a hand-written file that holds one raw in a name is refused, not guessed at.
    const struct {
        char raw;
        const char* escaped;
    } cases[] = {{'[', "%5b"}, {']', "%5d"}, {'=', "%3d"}, {'#', "%23"},
                 {'%', "%25"}, {' ', "%20"}, {'\n', "%0a"}};
    for (const auto& k : cases) {
        SCOPED_TRACE(std::string("character ") + std::to_string(int(k.raw)));
        const std::string name = std::string(1, k.raw) + "n" + k.raw;
        const std::string escaped = std::string(k.escaped) + "n" + k.escaped;
        fs::remove_all(m_folder / "velmorin");
        {
            plat::SettingsStore store(m_path);
            ASSERT_TRUE(store.SetValue(name, name, Kind::Binary, "\x01"));
            ASSERT_TRUE(store.SetValue(name, "after", Kind::Binary, "\x02"));
            const std::string text = store.Serialize();
            EXPECT_NE(text.find("\n[" + escaped + "]\n"), std::string::npos) << text;
            EXPECT_NE(text.find("\n" + escaped + " = bin:01\n"), std::string::npos) << text;
        }
        plat::SettingsStore again(m_path);
        EXPECT_EQ(again.GetValue(name, name)->bytes, "\x01");
        EXPECT_EQ(again.GetValue(name, "after")->bytes, "\x02");

        if (k.raw == '\n')
            continue;
        std::ofstream(m_path, std::ios::binary)
            << "[K]\na" << k.raw << "b = bin:01\nGood = bin:02\n[K" << k.raw << "]\nV = bin:03\n";
        plat::SettingsStore hand(m_path);
        EXPECT_FALSE(hand.GetValue("K", std::string("a") + k.raw + "b"));
        EXPECT_FALSE(hand.KeyExists(std::string("K") + k.raw));
        EXPECT_EQ(hand.GetValue("K", "Good")->bytes, "\x02");
    }
}

// A settings file that exists but cannot be read gives no values, and no change in this run
// writes over it: the values the run never set (a server address, an e-mail) stay in it.
TEST_F(SettingsStoreTest, AnUnreadableFileIsNeverWrittenOver) {
    fs::create_directories(fs::path(m_path).parent_path());
    for (const UnreadableKind& kind : UnreadableKinds()) {
        SCOPED_TRACE(kind.name);
        fs::remove_all(m_path);
        ASSERT_TRUE(kind.make(m_path));
        const std::string before = Identity(m_path);
        plat::SettingsStore store(m_path);
        EXPECT_FALSE(store.UnreadableReason().empty());
        EXPECT_FALSE(store.GetValue("K", "V"));
        EXPECT_FALSE(store.SetValue("K", "V", Kind::Binary, "x"));
        EXPECT_FALSE(store.Flush());
        {
            plat::SettingsStore::Batch batch(store);
            store.SetValue("K", "W", Kind::Binary, "y");
            EXPECT_FALSE(batch.Commit());
        }
        EXPECT_EQ(Identity(m_path), before);
        // Only this file's own folder entries: no temporary left behind.
        EXPECT_EQ(std::distance(fs::directory_iterator(fs::path(m_path).parent_path()),
                                fs::directory_iterator()),
                  1);
    }
}

// The changes of a batch reach the file together when the outermost batch ends, never one by one.
TEST_F(SettingsStoreTest, ABatchIsSavedOnceWhenItEnds) {
    plat::SettingsStore store(m_path);
    ASSERT_TRUE(store.SetValue("K", "A", Kind::Binary, "1"));
    const std::string before = *plat::ReadWholeFile(m_path);
    {
        plat::SettingsStore::Batch outer(store);
        EXPECT_TRUE(store.SetValue("K", "A", Kind::Binary, "2"));
        {
            plat::SettingsStore::Batch inner(store);
            EXPECT_TRUE(store.SetValue("K", "B", Kind::Binary, "3"));
            EXPECT_TRUE(inner.Commit());
        }
        EXPECT_EQ(plat::ReadWholeFile(m_path), before);
        EXPECT_TRUE(outer.Commit());
        EXPECT_EQ(plat::ReadWholeFile(m_path), store.Serialize());
    }
    plat::SettingsStore again(m_path);
    EXPECT_EQ(again.GetValue("K", "A")->bytes, "2");
    EXPECT_EQ(again.GetValue("K", "B")->bytes, "3");
    // A batch left without Commit still saves what it changed.
    {
        plat::SettingsStore::Batch batch(store);
        store.SetValue("K", "C", Kind::Binary, "4");
    }
    EXPECT_EQ(plat::SettingsStore(m_path).GetValue("K", "C")->bytes, "4");
}

