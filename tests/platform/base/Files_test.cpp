#include "platform/base/Cp1251.h"
#include "platform/base/Files.h"
#include "platform/base/Paths.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <vector>

#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/wait.h>
#include <unistd.h>

#include "tests/support/TempDir.h"
#include "tests/support/UnreadableFiles.h"

namespace fs = std::filesystem;

namespace {

void WriteFile(const fs::path& p, const std::string& bytes) {
    fs::create_directories(p.parent_path());
    std::ofstream(p, std::ios::binary) << bytes;
}

class ScopedEnv {
public:
    ScopedEnv(const char* name, const char* value) : m_name(name) {
        if (const char* old = std::getenv(name))
            m_old = old;
        if (value)
            ::setenv(name, value, 1);
        else
            ::unsetenv(name);
    }
    ~ScopedEnv() {
        if (m_old)
            ::setenv(m_name, m_old->c_str(), 1);
        else
            ::unsetenv(m_name);
    }

private:
    const char* m_name;
    std::optional<std::string> m_old;
};

} // namespace

TEST(Paths, ProgramFolderHoldsTheRunningExecutable) {
    EXPECT_TRUE(plat::FileExists(plat::ProgramFolder() + "/platform_base_tests"));
}

// Installed, the game is started through a link in another folder; its content is beside the
// real file. The case above, run through such a link, must still find the executable.
TEST(Paths, ProgramFolderIsTheRealFileFolderWhenStartedThroughALink) {
    TempDir dir;
    const fs::path self = fs::read_symlink("/proc/self/exe");
    fs::create_symlink(self, dir.Path() + "/launcher");
    const std::string command = "'" + dir.Path() + "/launcher'" +
                                " --gtest_filter=Paths.ProgramFolderHoldsTheRunningExecutable" +
                                " > /dev/null 2>&1";
    EXPECT_EQ(std::system(command.c_str()), 0);
}

TEST(Paths, DataAndConfigFoldersFollowTheEnvironment) {
    ScopedEnv home("HOME", "/home/p");
    {
        ScopedEnv data("VELMORIN_DATA_DIR", "/d/own/");
        ScopedEnv xdg("XDG_DATA_HOME", "/x");
        EXPECT_EQ(plat::DataFolder(), "/d/own");
    }
    {
        ScopedEnv data("VELMORIN_DATA_DIR", nullptr);
        ScopedEnv xdg("XDG_DATA_HOME", "/x");
        EXPECT_EQ(plat::DataFolder(), "/x/velmorin");
    }
    {
        ScopedEnv data("VELMORIN_DATA_DIR", nullptr);
        ScopedEnv xdg("XDG_DATA_HOME", "relative"); // not absolute: ignored, as XDG says
        EXPECT_EQ(plat::DataFolder(), "/home/p/.local/share/velmorin");
    }
    {
        ScopedEnv cfg("XDG_CONFIG_HOME", "/c");
        EXPECT_EQ(plat::ConfigFolder(), "/c/velmorin");
    }
    {
        ScopedEnv cfg("XDG_CONFIG_HOME", nullptr);
        EXPECT_EQ(plat::ConfigFolder(), "/home/p/.config/velmorin");
    }
}

TEST(Paths, EnginePathsResolveCaseInsensitivelyAndInUtf8) {
    TempDir dir;
    const std::string cyr = plat::Utf8ToCp1251("Синий.god"); // the engine's own bytes
    WriteFile(fs::path(dir.Path()) / "SRC_Resource" / "Forms" / "Main.frm", "x");
    WriteFile(fs::path(dir.Path()) / "SRC_Resource" / "Objects" / "Синий.god", "y");

    EXPECT_EQ(plat::EngineToDiskPath(dir.Path(), "src_resource\\FORMS\\main.FRM"),
              dir.Path() + "/SRC_Resource/Forms/Main.frm");
    EXPECT_EQ(plat::EngineToDiskPath(dir.Path(), "SRC_Resource\\Objects\\" + cyr),
              dir.Path() + "/SRC_Resource/Objects/Синий.god");
    // Cyrillic letters do not fold: a different case is a different (missing) name.
    EXPECT_EQ(plat::EngineToDiskPath(dir.Path(),
                                     "SRC_Resource\\objects\\" + plat::Utf8ToCp1251("СИНИЙ.god")),
              dir.Path() + "/SRC_Resource/Objects/СИНИЙ.god");
    // A missing component is kept as written, and so is everything below it.
    EXPECT_EQ(plat::EngineToDiskPath(dir.Path(), "SRC_Resource\\New\\a.bin"),
              dir.Path() + "/SRC_Resource/New/a.bin");
}

TEST(Paths, EnginePathsNeverLeaveTheirBase) {
    const std::string nul("a\0b", 3);
    for (const std::string& bad :
         std::vector<std::string>{"..\\x", "SRC_Resource\\..\\..\\etc\\passwd", "a/../b",
                                  "C:\\Windows\\x", "dir\\c:x", nul}) {
        EXPECT_FALSE(plat::EngineToDiskPath("/base", bad).has_value()) << bad;
    }
    EXPECT_EQ(plat::EngineToDiskPath("/nonexistent-base", "\\\\a\\.\\b"), "/nonexistent-base/a/b");
}

TEST(Files, ResourceReaderStaysInsideItsRange) {
    auto file = plat::ReadOnlyFile::FromMemory("AAAABBBBCCCC");
    plat::ResourceReader middle(file, 4, 4);
    char buf[16] = {};
    EXPECT_EQ(middle.Read(buf, 3), 3u);
    EXPECT_EQ(std::string(buf, 3), "BBB");
    EXPECT_EQ(middle.Read(buf, 10), 1u); // only what is left of the resource, never "CCCC"
    EXPECT_EQ(buf[0], 'B');
    EXPECT_EQ(middle.Read(buf, 1), 0u);
    EXPECT_FALSE(middle.Seek(5));
    EXPECT_TRUE(middle.Seek(0));
    EXPECT_EQ(middle.ReadAll(), "BBBB");

    // A range that runs past the file's end reads only what exists.
    plat::ResourceReader tail(file, 10, 8);
    EXPECT_EQ(tail.Read(buf, 8), 2u);
    EXPECT_FALSE(plat::ResourceReader());
}

TEST(Files, ReadOnlyFileReadsAtOffsetsAndRefusesFolders) {
    TempDir dir;
    WriteFile(fs::path(dir.Path()) / "f.bin", "0123456789");
    auto file = plat::ReadOnlyFile::Open(dir.Path() + "/f.bin");
    ASSERT_TRUE(file);
    EXPECT_EQ(file->Size(), 10u);
    char buf[4] = {};
    EXPECT_EQ(file->ReadAt(7, buf, 4), 3u);
    EXPECT_EQ(std::string(buf, 3), "789");
    EXPECT_FALSE(plat::ReadOnlyFile::Open(dir.Path()));
    EXPECT_FALSE(plat::ReadOnlyFile::Open(dir.Path() + "/missing"));
}

TEST(Files, AtomicReplacementWritesWholeFilesWithTheirMode) {
    TempDir dir;
    const std::string path = dir.Path() + "/players.dat";
    WriteFile(path, "old contents");
    ASSERT_TRUE(plat::ReplaceFileAtomically(path, "new", 0600));
    EXPECT_EQ(plat::ReadWholeFile(path), "new");
    EXPECT_EQ(fs::status(path).permissions() & fs::perms::all,
              fs::perms::owner_read | fs::perms::owner_write);
    // Nothing but the file itself is left in the folder.
    EXPECT_EQ(std::distance(fs::directory_iterator(dir.Path()), fs::directory_iterator()), 1);

    std::string error;
    EXPECT_FALSE(plat::ReplaceFileAtomically(dir.Path() + "/missing/x.dat", "x", 0644, &error));
    EXPECT_FALSE(error.empty());
    // A target that cannot be replaced (a folder) keeps what it had and leaves no temporary.
    fs::create_directory(dir.Path() + "/busy");
    WriteFile(dir.Path() + "/busy/inner", "keep");
    EXPECT_FALSE(plat::ReplaceFileAtomically(dir.Path() + "/busy", "x"));
    EXPECT_EQ(plat::ReadWholeFile(dir.Path() + "/busy/inner"), "keep");
    EXPECT_EQ(std::distance(fs::directory_iterator(dir.Path()), fs::directory_iterator()), 2);
}

// A kept file is read only when it is a regular file within its format's limit; anything else
// that exists is unreadable (with its reason), which the game must tell from absent. A FIFO is
// refused without waiting for a writer.
TEST(Files, KeptFilesTellAbsentFromUnreadable) {
    TempDir dir;
    const std::string path = dir / "kept.dat";
    EXPECT_EQ(plat::ReadKeptFile(path, 100).state, plat::KeptFileState::Absent);
    EXPECT_EQ(plat::ReadKeptFile(dir / "no-folder/kept.dat", 100).state,
              plat::KeptFileState::Absent);

    WriteFile(path, std::string(100, 'k'));
    const plat::KeptFile atLimit = plat::ReadKeptFile(path, 100);
    EXPECT_EQ(atLimit.state, plat::KeptFileState::Read);
    EXPECT_EQ(atLimit.bytes, std::string(100, 'k'));
    const plat::KeptFile overLimit = plat::ReadKeptFile(path, 99);
    EXPECT_EQ(overLimit.state, plat::KeptFileState::Unreadable);
    EXPECT_TRUE(overLimit.bytes.empty());
    EXPECT_NE(overLimit.reason.find("larger than 99 bytes"), std::string::npos);

    std::vector<UnreadableKind> kinds = UnreadableKinds();
    kinds.push_back({"a folder", [](const std::string& p) { return fs::create_directory(p); }});
    for (const UnreadableKind& kind : kinds) {
        SCOPED_TRACE(kind.name);
        fs::remove_all(path);
        ASSERT_TRUE(kind.make(path));
        const plat::KeptFile file = plat::ReadKeptFile(path, 1 << 20);
        EXPECT_EQ(file.state, plat::KeptFileState::Unreadable);
        EXPECT_FALSE(file.reason.empty());
        EXPECT_TRUE(file.bytes.empty());
    }
}

namespace {

size_t EntryCount(const std::string& folder) {
    return static_cast<size_t>(
        std::distance(fs::directory_iterator(folder), fs::directory_iterator()));
}

// Links made in order: each is (where, what it holds), under the test's folder.
using Links = std::vector<std::pair<std::string, std::string>>;

// "./" `times` times: a link text that says the same as none, only longer.
std::string RepeatedDots(int times) {
    std::string text;
    for (int i = 0; i < times; ++i)
        text += "./";
    return text;
}

} // namespace

// A kept file may be a link into a folder that is synced or backed up: it is read through the
// link, and replacing it writes the file at the end of the chain, beside that file, and leaves
// every link as it was. A link that leads nowhere (a drive not mounted) is refused, not made a
// plain file, and so is a loop.
TEST(Files, ReplacingALinkWritesTheFileItLeadsToAndKeepsTheLink) {
    struct Case {
        const char* what;
        Links links;          // the first is the kept file's own
        const char* target;   // where the chain ends, "" for a chain that must be refused
        const char* refusal;  // a part of the reason for a refused chain
    };
    TempDir dir;
    const std::string keep = dir / "keep/UserData.dat";
    const Case cases[] = {
        {"an absolute link", {{"keep/UserData.dat", dir / "sync/real.dat"}}, "sync/real.dat", ""},
        {"a relative link", {{"keep/UserData.dat", "../sync/real.dat"}}, "sync/real.dat", ""},
        {"a chain of relative and absolute links",
         {{"keep/UserData.dat", "hop"}, {"keep/hop", dir / "mid/hop"}, {"mid/hop", "../sync/real.dat"}},
         "sync/real.dat", ""},
        {"a link whose text is longer than a first guess",
         {{"keep/UserData.dat", RepeatedDots(150) + "../sync/real.dat"}}, "sync/real.dat", ""},
        {"a link to nothing", {{"keep/UserData.dat", "../sync/none.dat"}}, "",
         "sync/none.dat, which does not exist"},
        {"a loop", {{"keep/UserData.dat", "hop"}, {"keep/hop", "UserData.dat"}}, "", "levels"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        for (const char* folder : {"keep", "mid", "sync"}) {
            fs::remove_all(dir / folder);
            fs::create_directories(dir / folder);
        }
        for (const auto& [where, text] : c.links)
            fs::create_symlink(text, dir / where);
        const std::string linkText = fs::read_symlink(keep).string();
        std::string error;
        if (*c.target) {
            const std::string target = dir / c.target;
            WriteFile(target, "old");
            EXPECT_TRUE(fs::equivalent(plat::FollowLinks(keep).value_or(""), target));
            EXPECT_EQ(plat::ReadKeptFile(keep, 100).bytes, "old");
            ASSERT_TRUE(plat::ReplaceFileAtomically(keep, "new", 0600, &error)) << error;
            EXPECT_EQ(plat::ReadWholeFile(target), "new");
            EXPECT_EQ(EntryCount(dir / "sync"), 1u) << "no temporary is left beside the target";
        } else {
            const plat::KeptFile read = plat::ReadKeptFile(keep, 100);
            EXPECT_EQ(read.state, plat::KeptFileState::Unreadable);
            EXPECT_NE(read.reason.find(c.refusal), std::string::npos) << read.reason;
            EXPECT_FALSE(plat::ReplaceFileAtomically(keep, "new", 0600, &error));
            EXPECT_NE(error.find(c.refusal), std::string::npos) << error;
            EXPECT_EQ(EntryCount(dir / "sync"), 0u) << "nothing is made where the link leads";
            EXPECT_TRUE(plat::RemoveLeftoverTemporaries(keep).empty());
        }
        ASSERT_TRUE(fs::is_symlink(keep));
        EXPECT_EQ(fs::read_symlink(keep).string(), linkText);
        EXPECT_EQ(EntryCount(dir / "keep"),
                  std::count_if(c.links.begin(), c.links.end(),
                                [](const auto& link) { return link.first.starts_with("keep/"); }));
    }
}

// The system's guard for shared folders, decided from owners and modes alone: a link another user
// made in a folder that is both sticky and writable by all (/tmp) is not followed, not even by
// root; in every other case it is.
TEST(Files, LinksAreFollowedOnlyWhereTheSystemWouldFollowThem) {
    constexpr uint32_t kSelf = 1000, kOther = 1001, kRoot = 0;
    struct Case {
        const char* what;
        uint32_t linkUid;
        uint32_t folderMode;
        uint32_t folderUid;
        uint32_t euid;
        bool followed;
    };
    const Case cases[] = {
        {"one's own link in a shared folder", kSelf, S_IFDIR | 01777, kRoot, kSelf, true},
        {"another user's link in a shared folder", kOther, S_IFDIR | 01777, kRoot, kSelf, false},
        {"another user's link followed by root", kOther, S_IFDIR | 01777, kRoot, kRoot, false},
        {"another user's link in a shared folder of that user's", kOther, S_IFDIR | 01777, kOther,
         kSelf, true},
        {"another user's link in a sticky folder only its owner writes", kOther, S_IFDIR | 01755,
         kRoot, kSelf, true},
        {"another user's link in a sticky folder its group writes", kOther, S_IFDIR | 01775,
         kRoot, kSelf, true},
        {"another user's link in a folder all may write to, not sticky", kOther, S_IFDIR | 0777,
         kRoot, kSelf, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(plat::MayFollowLink(c.linkUid, c.folderMode, c.folderUid, c.euid), c.followed);
    }
}

// A kept file's folder can be set to a shared one. There a link of one's own is written through,
// while a link another user planted (to a file of ours that user may not write) is refused at
// every hop of a chain: reading it is unreadable, saving fails naming the link, and the link and
// the file it leads to stay as they were. Other users' links need root to make.
TEST(Files, AnotherUsersLinkInASharedFolderIsNeitherReadNorWrittenThrough) {
    constexpr uid_t kOther = 65534;
    struct Link {
        const char* where;
        const char* text;
        bool other; // made another user's
    };
    struct Case {
        const char* what;
        std::vector<Link> links;   // the first is the kept file
        bool sharedIsOthers;       // the shared folder belongs to that other user
        const char* refusedLink;   // the link named in the refusal, "" when it is followed
    };
    const std::vector<Case> cases = {
        {"one's own link in a shared folder", {{"shared/UserData.dat", "../secret.dat", false}},
         false, ""},
        {"another user's link in a shared folder", {{"shared/UserData.dat", "../secret.dat", true}},
         false, "shared/UserData.dat"},
        {"another user's link in a shared folder of that user's",
         {{"shared/UserData.dat", "../secret.dat", true}}, true, ""},
        {"another user's link in a folder only its owner writes",
         {{"private/UserData.dat", "../secret.dat", true}}, false, ""},
        {"a chain through another user's link in a shared folder",
         {{"private/UserData.dat", "../shared/hop", false}, {"shared/hop", "../secret.dat", true}},
         false, "shared/hop"},
    };
    const bool root = ::geteuid() == 0;
    for (const Case& c : cases) {
        const bool needsRoot = c.sharedIsOthers || std::any_of(c.links.begin(), c.links.end(),
                                                              [](const Link& l) { return l.other; });
        if (needsRoot && !root)
            continue;
        SCOPED_TRACE(c.what);
        TempDir dir;
        fs::create_directories(dir / "shared");
        fs::create_directories(dir / "private");
        ASSERT_EQ(::chmod((dir / "shared").c_str(), 01777), 0);
        if (c.sharedIsOthers) {
            ASSERT_EQ(::chown((dir / "shared").c_str(), kOther, kOther), 0);
        }
        const std::string secret = dir / "secret.dat";
        WriteFile(secret, "secret");
        ASSERT_EQ(::chmod(secret.c_str(), 0600), 0);
        for (const Link& link : c.links) {
            fs::create_symlink(link.text, dir / link.where);
            if (link.other) {
                ASSERT_EQ(::lchown((dir / link.where).c_str(), kOther, kOther), 0);
            }
        }
        const std::string kept = dir / c.links.front().where;
        const std::string secretBefore = Identity(secret);

        const plat::KeptFile read = plat::ReadKeptFile(kept, 100);
        std::string error;
        const bool saved = plat::ReplaceFileAtomically(kept, "new", 0644, &error);
        if (!*c.refusedLink) {
            EXPECT_EQ(read.bytes, "secret");
            EXPECT_TRUE(saved) << error;
            EXPECT_EQ(plat::ReadWholeFile(secret), "new");
            continue;
        }
        // Named as it was reached, which for a hop of a chain may hold "..".
        const std::string refused = std::string("/") + c.refusedLink + " belongs to another user";
        EXPECT_EQ(read.state, plat::KeptFileState::Unreadable);
        EXPECT_NE(read.reason.find(refused), std::string::npos) << read.reason;
        EXPECT_FALSE(saved);
        EXPECT_NE(error.find(refused), std::string::npos) << error;
        EXPECT_EQ(Identity(secret), secretBefore);
        EXPECT_EQ(plat::ReadWholeFile(secret), "secret");
        EXPECT_TRUE(plat::RemoveLeftoverTemporaries(kept).empty());
        for (const Link& link : c.links)
            EXPECT_EQ(fs::read_symlink(dir / link.where).string(), link.text) << link.where;
        EXPECT_EQ(EntryCount(dir.Path()), 3u) << "no temporary beside the file it leads to";
    }
}

// A FIFO, a socket, a folder or a device that appeared at a kept file, or at its link's end, is
// not swapped for a plain file: the save fails, says why and leaves it (and the link) as it was.
// A device node needs root to make.
TEST(Files, OnlyARegularFileIsReplaced) {
    std::vector<UnreadableKind> kinds = {
        {"a FIFO", [](const std::string& p) { return ::mkfifo(p.c_str(), 0600) == 0; }},
        {"a socket", [](const std::string& p) { return ::mknod(p.c_str(), S_IFSOCK | 0600, 0) == 0; }},
        {"a folder", [](const std::string& p) { return fs::create_directory(p); }},
    };
    if (::geteuid() == 0)
        kinds.push_back({"a device node", [](const std::string& p) {
                             return ::mknod(p.c_str(), S_IFCHR | 0600, makedev(1, 3)) == 0;
                         }});
    TempDir dir;
    for (const UnreadableKind& kind : kinds) {
        for (const bool throughLink : {false, true}) {
            SCOPED_TRACE(std::string(kind.name) + (throughLink ? " through a link" : ""));
            fs::remove_all(dir / "data");
            fs::create_directories(dir / "data");
            const std::string kept = dir / "data/UserData.dat";
            const std::string thing = throughLink ? dir / "data/real" : kept;
            ASSERT_TRUE(kind.make(thing));
            if (throughLink)
                fs::create_symlink("real", kept);
            const std::string before = Identity(thing);
            std::string error;
            EXPECT_FALSE(plat::ReplaceFileAtomically(kept, "new", 0600, &error));
            EXPECT_NE(error.find("not a regular file"), std::string::npos) << error;
            if (throughLink) {
                EXPECT_NE(error.find(thing), std::string::npos) << error;
            }
            EXPECT_EQ(Identity(thing), before);
            EXPECT_EQ(fs::is_symlink(kept), throughLink);
            EXPECT_EQ(EntryCount(dir / "data"), throughLink ? 2u : 1u) << "no temporary is left";
        }
    }
}

// A folder on a kept file's way that is a link to nothing (a drive not mounted now) is no first
// run: the file is unreadable, naming that link, and a save makes nothing, neither through it
// nor where it leads (the drive's empty mount point stays empty). A link to a folder that is
// there is used as before.
TEST(Files, AFolderThatIsALinkToNothingKeepsNothingAndMakesNothing) {
    struct Case {
        const char* what;
        Links links;
        const char* kept;
        const char* dangling; // the link named, "" when the folder is there
    };
    TempDir dir;
    const Case cases[] = {
        {"the file's folder", {{"data", dir / "drive/velmorin"}}, "data/UserData.dat", "data"},
        {"a folder above it", {{"home", "drive/home"}}, "home/share/velmorin/UserData.dat",
         "home"},
        {"a chain of links", {{"data", "hop"}, {"hop", "drive/velmorin"}}, "data/UserData.dat",
         "data"},
        {"a folder that is there", {{"data", "drive"}}, "data/UserData.dat", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        for (const char* entry : {"drive", "data", "hop", "home"})
            fs::remove_all(dir / entry);
        fs::create_directories(dir / "drive");
        for (const auto& [where, text] : c.links)
            fs::create_symlink(text, dir / where);
        const std::string kept = dir / c.kept;
        const plat::KeptFile read = plat::ReadKeptFile(kept, 100);
        std::string error;
        const bool saved = plat::ReplaceFileAtomically(kept, "new", 0600, &error);
        if (!*c.dangling) {
            EXPECT_EQ(read.state, plat::KeptFileState::Absent);
            EXPECT_TRUE(saved) << error;
            EXPECT_EQ(plat::ReadWholeFile(dir / "drive/UserData.dat"), "new");
            continue;
        }
        const std::string link = dir / c.dangling;
        EXPECT_EQ(read.state, plat::KeptFileState::Unreadable);
        EXPECT_NE(read.reason.find("the folder " + link + " is a symbolic link"),
                  std::string::npos)
            << read.reason;
        EXPECT_FALSE(saved);
        EXPECT_NE(error.find(link), std::string::npos) << error;
        EXPECT_FALSE(plat::CreateFolders(fs::path(kept).parent_path().string(), true));
        EXPECT_EQ(EntryCount(dir / "drive"), 0u) << "nothing is made on the bare mount point";
        for (const auto& [where, text] : c.links)
            EXPECT_EQ(fs::read_symlink(dir / where).string(), text);
    }
}

// A save killed half-way leaves its temporary, beside the file the kept file's link leads to.
// At the next start exactly such temporaries go: the kept file's name and six random letters or
// digits after the temporaries' own mark, regular files of this user, in the folder of the kept
// file or of its link's end. A player's own copy, another file's temporary, a link or a folder
// of that name, and a file of another user stay.
TEST(Files, LeftoverTemporariesOfKilledSavesAreRemovedAndNothingElse) {
    TempDir dir;
    const std::string kept = dir / "data/UserData.dat";
    fs::create_directories(dir / "data");
    WriteFile(dir / "sync/real.dat", "old");
    fs::create_symlink("../sync/real.dat", kept);

    // A real save killed while writing: the file size limit stops it with SIGXFSZ.
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        const rlimit limit{16, 16};
        ::setrlimit(RLIMIT_FSIZE, &limit);
        plat::ReplaceFileAtomically(kept, std::string(4096, 'n'), 0600);
        ::_exit(0);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGXFSZ) << status;
    ASSERT_EQ(EntryCount(dir / "sync"), 2u) << "the killed save left its temporary";
    std::string killed;
    for (const auto& entry : fs::directory_iterator(dir / "sync"))
        if (entry.path().filename() != "real.dat")
            killed = entry.path().string();

    enum class Kind { File, Link, Folder, OtherUser };
    struct Entry {
        const char* name;
        Kind kind;
        bool removed;
    };
    std::vector<Entry> entries = {
        {"data/UserData.dat.saving-a1B2c3", Kind::File, true},
        {"sync/real.dat.saving-ZZ0099", Kind::File, true},
        {"data/UserData.dat.saving-a1B2c", Kind::File, false},
        {"data/UserData.dat.saving-a1B2c34", Kind::File, false},
        {"data/UserData.dat.saving-a1B2c!", Kind::File, false},
        {"data/UserData.dat.a1B2c3", Kind::File, false},
        {"data/UserData.dat.backup", Kind::File, false},
        {"data/Arcade.hof.saving-a1B2c3", Kind::File, false},
        {"sync/UserData.dat.saving-a1B2c3", Kind::File, false},
        {"data/UserData.dat.saving-LINK00", Kind::Link, false},
        {"data/UserData.dat.saving-DIR000", Kind::Folder, false},
    };
    if (::geteuid() == 0)
        entries.push_back({"data/UserData.dat.saving-OTHER0", Kind::OtherUser, false});
    const std::string precious = dir / "precious";
    WriteFile(precious, "mine");
    for (const Entry& e : entries) {
        const std::string path = dir / e.name;
        if (e.kind == Kind::Link)
            fs::create_symlink(precious, path);
        else if (e.kind == Kind::Folder)
            fs::create_directory(path);
        else
            WriteFile(path, "x");
        if (e.kind == Kind::OtherUser) {
            ASSERT_EQ(::chown(path.c_str(), 65534, 65534), 0);
        }
    }

    // Removed paths name the link's end as the link does ("data/../sync/..."): compared by the
    // folder each is in, made canonical while the folders still exist.
    auto canonical = [](const std::string& path) {
        const fs::path p(path);
        return (fs::canonical(p.parent_path()) / p.filename()).string();
    };
    std::vector<std::string> expected = {canonical(killed)};
    for (const Entry& e : entries)
        if (e.removed)
            expected.push_back(canonical(dir / e.name));
    std::sort(expected.begin(), expected.end());
    std::vector<std::string> removed;
    for (const std::string& path : plat::RemoveLeftoverTemporaries(kept))
        removed.push_back(canonical(path));
    std::sort(removed.begin(), removed.end());
    EXPECT_EQ(removed, expected);
    for (const Entry& e : entries) {
        SCOPED_TRACE(e.name);
        EXPECT_EQ(fs::exists(fs::symlink_status(dir / e.name)), !e.removed);
    }
    EXPECT_FALSE(fs::exists(killed));
    EXPECT_EQ(plat::ReadWholeFile(precious), "mine");
    EXPECT_EQ(plat::ReadWholeFile(kept), "old");
    EXPECT_TRUE(fs::is_symlink(kept));
}

