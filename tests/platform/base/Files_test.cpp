#include "platform/base/Cp1251.h"
#include "platform/base/Files.h"
#include "platform/base/Paths.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <vector>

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

