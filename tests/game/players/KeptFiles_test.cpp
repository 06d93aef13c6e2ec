// The kept files as the game saves them (players, a hall, the settings): a file that is a link
// stays one, and a save that fails is said once and keeps the file that was there.
#include <gtest/gtest.h>

#include <sys/resource.h>

#include <csignal>
#include <cstring>
#include <filesystem>
#include <fstream>

#include "Kernel/core/RV_Log.h"
#include "game/players/RV_HallOfFame.h"
#include "game/players/RV_Players.h"
#include "platform/dialogs/MessageBox.h"
#include "tests/game/players/PlayersFixture.h"
#include "tests/game/support/TestSupport.h"

namespace {

namespace fs = std::filesystem;

// Writes that would take a file past `bytes` fail (EFBIG), as on a disk with no more room; the
// signal the system sends with them is ignored meanwhile.
class FileSizeLimit {
public:
    explicit FileSizeLimit(rlim_t bytes) {
        ::getrlimit(RLIMIT_FSIZE, &m_old);
        m_oldHandler = std::signal(SIGXFSZ, SIG_IGN);
        const rlimit limit{bytes, m_old.rlim_max};
        ::setrlimit(RLIMIT_FSIZE, &limit);
    }
    ~FileSizeLimit() {
        ::setrlimit(RLIMIT_FSIZE, &m_old);
        std::signal(SIGXFSZ, m_oldHandler);
    }
    FileSizeLimit(const FileSizeLimit&) = delete;
    FileSizeLimit& operator=(const FileSizeLimit&) = delete;

private:
    rlimit m_old{};
    void (*m_oldHandler)(int) = SIG_DFL;
};

// Far below what any of the three files takes once it holds the change.
constexpr rlim_t kNoRoom = 100;

struct KeptKind {
    const char* what;
    const char* name;
    bool inSettingsFolder; // else the data folder
    // A valid file that holds none of the change.
    std::string (*initial)();
    // Changes something the file keeps and saves it.
    void (*save)(CRV_GameMainFrame_Child& frame);
    // Whether the file at the path holds the change.
    bool (*holdsChange)(const std::string& path);
};

const KeptKind kKeptKinds[] = {
    {"the players", kRV_PlayersFileName, false,
     [] { return RV_SerializePlayersFile({}); },
     [](CRV_GameMainFrame_Child& frame) {
         frame.m_nCurrentUser = RV_AddPlayer(frame, "Ann");
         frame.SaveUsers();
     },
     [](const std::string& path) {
         return RV_ParsePlayersFile(ReadFile(path)).names == std::vector<std::string>{"Ann"};
     }},
    {"a hall", "Strategy.hof", false,
     [] { return RV_SerializeHallFile(RV_Hall{}, RV_GameMode::Strategy); },
     [](CRV_GameMainFrame_Child& frame) {
         frame.m_HallLevel[0] = 7;
         std::strcpy(frame.m_HallName[0], "Ann");
         RV_WriteHall(frame, RV_GameMode::Strategy);
     },
     [](const std::string& path) {
         RV_Hall rows;
         RV_ParseHallFile(ReadFile(path), RV_GameMode::Strategy, rows);
         return rows[0].nLevel == 7 && std::string(rows[0].szName) == "Ann";
     }},
    {"the settings", "registry.ini", true, [] { return std::string(); },
     [](CRV_GameMainFrame_Child& frame) {
         frame.m_nMusicVolume = 33;
         frame.SaveSettings();
     },
     [](const std::string& path) {
         const auto volume = plat::SettingsStore(path).GetValue(kRV_SettingsKey, "MusicVolume");
         return volume && volume->bytes == std::string("\x21\0\0\0", 4);
     }},
};

class KeptFiles : public PlayersFixture {
protected:
    // The folders of a run: the data folder, and the settings file's folder.
    void UseFolders(const std::string& data, const std::string& settings) {
        setenv("VELMORIN_DATA_DIR", data.c_str(), 1);
        m_settingsFolder = settings;
    }
    std::string PathOf(const KeptKind& kind) const {
        return (kind.inSettingsFolder ? m_settingsFolder : std::string(getenv("VELMORIN_DATA_DIR"))) +
               "/" + kind.name;
    }
    // A new run over the folders: the settings read again, a fresh frame that loads them and
    // the players, as the game starts.
    void StartRun() {
        m_pFrame.reset();
        m_pUseStore.reset();
        m_pStore = std::make_unique<plat::SettingsStore>(m_settingsFolder + "/registry.ini");
        m_pUseStore = std::make_unique<plat::ScopedService<plat::SettingsStore>>(*m_pStore);
        m_pFrame = std::make_unique<CRV_GameMainFrame_Child>(nullptr);
        m_pFrame->LoadSettings();
        m_pFrame->LoadUsers();
    }

    std::string m_settingsFolder;
    plat::RecordingDialogs m_dialogs;
    plat::ScopedService<plat::Dialogs> m_useDialogs{m_dialogs};
};

} // namespace

// A kept file may be a link into a synced or backed-up folder. Saving writes the file it leads
// to and the link stays, so that folder goes on being kept up to date.
TEST_F(KeptFiles, ALinkStaysALinkAndTheFileItLeadsToHoldsTheSave) {
    UseFolders(m_dir / "data", m_dir / "config");
    for (const KeptKind& kind : kKeptKinds) {
        SCOPED_TRACE(kind.what);
        const std::string path = PathOf(kind);
        const std::string target = m_dir / ("sync/" + std::string(kind.name));
        fs::create_directories(fs::path(path).parent_path());
        fs::create_directories(m_dir / "sync");
        std::ofstream(target, std::ios::binary) << kind.initial();
        const fs::path linkText = fs::relative(target, fs::path(path).parent_path());
        fs::create_symlink(linkText, path);

        StartRun();
        kind.save(*m_pFrame);
        ASSERT_TRUE(fs::is_symlink(path));
        EXPECT_EQ(fs::read_symlink(path), linkText);
        EXPECT_TRUE(kind.holdsChange(target));
        EXPECT_TRUE(m_dialogs.m_calls.empty());
        // No temporary is left beside the targets of this kind and the ones before.
        EXPECT_EQ(std::distance(fs::directory_iterator(m_dir / "sync"), fs::directory_iterator()),
                  &kind - kKeptKinds + 1);
    }
}

// A save that fails (a full disk, a folder the game may not write) keeps the file that was there,
// and the player is told: once per file and run, in the log when it can be written and in a box
// naming the file and the reason, however often the game saves again.
TEST_F(KeptFiles, AFailedSaveIsSaidOnceAndKeepsTheFileThatWasThere) {
    enum class Failure { FolderCannotBeMade, NoRoom };
    for (const Failure failure : {Failure::FolderCannotBeMade, Failure::NoRoom}) {
        for (const KeptKind& kind : kKeptKinds) {
            const bool noRoom = failure == Failure::NoRoom;
            SCOPED_TRACE(std::string(kind.what) + (noRoom ? ", no room" : ", no folder"));
            const std::string base = m_dir / (std::string(kind.name) + (noRoom ? "-full" : ""));
            fs::create_directories(base);
            std::string reason;
            if (noRoom) {
                // The folders are there and hold the file of an earlier run.
                UseFolders(base + "/data", base + "/config");
                fs::create_directories(base + "/data");
                fs::create_directories(base + "/config");
                std::ofstream(PathOf(kind), std::ios::binary) << kind.initial();
                reason = "File too large";
            } else {
                // A plain file where the folders should be made.
                std::ofstream(base + "/plain") << "x";
                UseFolders(base + "/plain/data", base + "/plain/config");
                reason = "Not a directory";
            }
            const std::string path = PathOf(kind);
            const std::string before = noRoom ? ReadFile(path) : std::string();
            const std::string logPath = base + "/Exception.log";
            m_dialogs.m_calls.clear();
            {
                CRV_Log log(logPath, std::nullopt);
                log.Open();
                StartRun();
                std::optional<FileSizeLimit> limit;
                if (noRoom)
                    limit.emplace(kNoRoom);
                for (int save = 0; save < 3; ++save)
                    kind.save(*m_pFrame);
            }
            if (noRoom)
                EXPECT_EQ(ReadFile(path), before);
            else
                EXPECT_FALSE(fs::exists(path));
            ASSERT_EQ(m_dialogs.m_calls.size(), 1u);
            const std::string& text = m_dialogs.m_calls[0].text;
            EXPECT_NE(text.find(path + " could not be saved ("), std::string::npos) << text;
            EXPECT_NE(text.find(reason), std::string::npos) << text;
            // With no room the log cannot take the line either, as the log would be on the same
            // full disk in a real run.
            if (!noRoom) {
                const std::string logged = ReadFile(logPath);
                EXPECT_EQ(Count(logged, "ERROR: The file " + path + " could not be saved"), 1u)
                    << logged;
            }
        }
    }
}

namespace {

// How many of the boxes shown name `path`.
size_t BoxesNaming(const plat::RecordingDialogs& dialogs, const std::string& path) {
    return static_cast<size_t>(std::count_if(
        dialogs.m_calls.begin(), dialogs.m_calls.end(),
        [&](const plat::RecordingDialogs::Call& call) { return call.text.find(path) != std::string::npos; }));
}

} // namespace

// What leads a kept file where it must not go is no first run: the file is unreadable, said
// once (naming what is in the way) however often the game saves, and nothing is written, neither
// the file nor a folder on the way. A folder of the game's that is a link to nothing is a drive
// not mounted now: its bare mount point stays empty. A link another user put in a shared sticky
// folder (which the data folder may be) is not followed to a file of the player's; making it
// another user's needs root.
TEST_F(KeptFiles, WhatLeadsAKeptFileAstrayIsUnreadableSaidOnceAndNothingIsWritten) {
    enum class Astray { FolderLinksToNothing, OthersLinkInASharedFolder };
    for (const Astray astray : {Astray::FolderLinksToNothing, Astray::OthersLinkInASharedFolder}) {
        const bool dangling = astray == Astray::FolderLinksToNothing;
        if (!dangling && ::geteuid() != 0)
            continue;
        for (const KeptKind& kind : kKeptKinds) {
            SCOPED_TRACE(std::string(kind.what) + (dangling ? ", folder to nothing" : ", planted"));
            const std::string base = m_dir / (std::string(kind.name) + (dangling ? "-gone" : "-planted"));
            fs::create_directories(base + "/drive");
            UseFolders(base + "/data", base + "/config");
            const std::string folder = kind.inSettingsFolder ? base + "/config" : base + "/data";
            const std::string secret = base + "/secret";
            std::string named; // what the reason names
            if (dangling) {
                fs::create_symlink(base + "/drive/velmorin", folder);
                named = "the folder " + folder + " is a symbolic link to " + base + "/drive/velmorin";
            } else {
                fs::create_directories(folder);
                ASSERT_EQ(::chmod(folder.c_str(), 01777), 0);
                std::ofstream(secret, std::ios::binary) << kind.initial();
                ASSERT_EQ(::chmod(secret.c_str(), 0600), 0);
                fs::create_symlink(secret, PathOf(kind));
                ASSERT_EQ(::lchown(PathOf(kind).c_str(), 65534, 65534), 0);
                named = "the symbolic link " + PathOf(kind) + " belongs to another user";
            }
            const std::string path = PathOf(kind);
            const std::string secretBefore = dangling ? std::string() : ReadFile(secret);
            const std::string logPath = base + "/Exception.log";
            m_dialogs.m_calls.clear();
            {
                CRV_Log log(logPath, std::nullopt);
                log.Open();
                StartRun();
                // As a hall form does when it opens.
                RV_LoadHall(*m_pFrame, RV_GameMode::Strategy);
                for (int save = 0; save < 3; ++save)
                    kind.save(*m_pFrame);
            }
            ASSERT_EQ(BoxesNaming(m_dialogs, path), 1u);
            for (const plat::RecordingDialogs::Call& call : m_dialogs.m_calls)
                EXPECT_NE(call.text.find(named), std::string::npos) << call.text;
            const std::string logged = ReadFile(logPath);
            EXPECT_EQ(Count(logged, "ERROR: The file " + path + " exists but cannot be read"), 1u)
                << logged;
            EXPECT_EQ(std::distance(fs::directory_iterator(base + "/drive"), fs::directory_iterator()), 0);
            if (dangling) {
                EXPECT_EQ(fs::read_symlink(folder), base + "/drive/velmorin");
            } else {
                EXPECT_EQ(ReadFile(secret), secretBefore);
                EXPECT_EQ(fs::read_symlink(path), secret);
                EXPECT_EQ(std::distance(fs::directory_iterator(base), fs::directory_iterator()), 4)
                    << "the shared folder, the drive, the secret and the log: no temporary";
            }
        }
    }
}

// A FIFO put at a kept file's link's end after the start is not swapped for a plain file: the
// save fails and is said once, like any failed save, and the FIFO stays.
TEST_F(KeptFiles, AFifoThatAppearsWhereAKeptFileLeadsIsNotReplaced) {
    for (const KeptKind& kind : kKeptKinds) {
        SCOPED_TRACE(kind.what);
        const std::string base = m_dir / (std::string(kind.name) + "-fifo");
        UseFolders(base + "/data", base + "/config");
        const std::string path = PathOf(kind);
        const std::string target = base + "/sync/" + kind.name;
        fs::create_directories(fs::path(path).parent_path());
        fs::create_directories(base + "/sync");
        std::ofstream(target, std::ios::binary) << kind.initial();
        fs::create_symlink(target, path);
        m_dialogs.m_calls.clear();
        StartRun();
        fs::remove(target);
        ASSERT_EQ(::mkfifo(target.c_str(), 0600), 0);
        for (int save = 0; save < 3; ++save)
            kind.save(*m_pFrame);
        EXPECT_TRUE(fs::is_fifo(target));
        EXPECT_TRUE(fs::is_symlink(path));
        EXPECT_EQ(std::distance(fs::directory_iterator(base + "/sync"), fs::directory_iterator()), 1);
        ASSERT_EQ(m_dialogs.m_calls.size(), 1u);
        const std::string& text = m_dialogs.m_calls[0].text;
        EXPECT_NE(text.find(path + " could not be saved ("), std::string::npos) << text;
        EXPECT_NE(text.find(target + ", which is not a regular file"), std::string::npos) << text;
    }
}
