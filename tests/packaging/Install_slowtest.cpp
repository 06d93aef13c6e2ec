// The installed tree, as a player or a package gets it: `cmake --install` of this build into a
// temporary prefix, then the installed programs started from unrelated folders. The game must
// find its content through the launcher link, and write nothing outside its data folder.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "tests/converter/Support.h"
#include "game/players/RV_Players.h"
#include "platform/render/Image.h"
#include "platform/settings/SettingsStore.h"
#include "tests/game/support/ScreenDump.h"
#include "tests/game/support/TestSupport.h"

namespace {

namespace fs = std::filesystem;

std::string DesktopKey(const std::string& desktop, const std::string& key) {
    std::istringstream in(desktop);
    for (std::string line; std::getline(in, line);)
        if (line.rfind(key + "=", 0) == 0)
            return line.substr(key.size() + 1);
    return {};
}

bool IsEmptyFolder(const std::string& path) {
    return fs::is_directory(path) && fs::is_empty(path);
}

class Installed : public ::testing::Test {
protected:
    void SetUp() override {
        const int code = RunCommand(std::string(VELMORIN_CMAKE) + " --install " +
                                    Quote(VELMORIN_BUILD_DIR) + " --prefix " + Quote(m_prefix) +
                                    " > " + Quote(m_dir / "install.log") + " 2>&1");
        ASSERT_EQ(code, 0) << ReadFile(m_dir / "install.log");
    }

    // Runs a command line, its output kept for the failure message.
    int Run(const std::string& command, std::string& output) {
        const int code = RunCommand(command + " > " + Quote(m_dir / "run.out") + " 2>&1");
        output = ReadFile(m_dir / "run.out");
        return code;
    }

    TempDir m_dir;
    const std::string m_prefix = m_dir / "prefix";
};

TEST_F(Installed, GameSitsBesideItsContentBehindALauncherWithValidDesktopFiles) {
    const fs::path launcher = m_prefix + "/bin/velmorin";
    const fs::path game = m_prefix + "/lib/velmorin/velmorin";
    ASSERT_TRUE(fs::is_symlink(launcher));
    // Relative, so that a staged tree (DESTDIR, the package) still works where it lands.
    EXPECT_TRUE(fs::read_symlink(launcher).is_relative()) << fs::read_symlink(launcher);
    EXPECT_EQ(fs::canonical(launcher), fs::canonical(game));
    EXPECT_EQ(ReadFile(m_prefix + "/lib/velmorin/RESOURCE/Resource.tdf"),
              ReadFile(std::string(VELMORIN_BUILD_DIR) + "/game/RESOURCE/Resource.tdf"));
    EXPECT_TRUE(fs::is_directory(m_prefix + "/lib/velmorin/SRC_Resource"));
    // The modules the game loads from beside itself: the toolkit's dialogs, the online features.
    for (const char* module : {"velmorin-gtk.so", "velmorin-curl.so"}) {
        SCOPED_TRACE(module);
        const std::string installed = ReadFile(m_prefix + "/lib/velmorin/" + module);
        EXPECT_FALSE(installed.empty()) << "not installed beside the game";
        EXPECT_TRUE(installed == ReadFile(std::string(VELMORIN_BUILD_DIR) + "/game/" + module))
            << "not the build's module";
    }
    for (const char* tool : {"tollvane", "velmorin-content"}) {
        const fs::path p = m_prefix + "/bin/" + tool;
        EXPECT_TRUE(fs::is_regular_file(p) && !fs::is_symlink(p)) << p;
        EXPECT_NE(fs::status(p).permissions() & fs::perms::owner_exec, fs::perms::none) << p;
    }

    const std::string desktopPath =
        m_prefix + "/share/applications/org.velmorin.Velmorin.desktop";
    const std::string metainfo = m_prefix + "/share/metainfo/org.velmorin.Velmorin.metainfo.xml";
    std::string out;
    EXPECT_EQ(Run("desktop-file-validate " + Quote(desktopPath), out), 0) << out;
    EXPECT_EQ(out, "");
    EXPECT_EQ(Run("appstreamcli validate --no-net " + Quote(metainfo), out), 0) << out;

    // The entry starts the launcher by name and shows the installed icon.
    const std::string desktop = ReadFile(desktopPath);
    EXPECT_EQ(DesktopKey(desktop, "Exec"), "velmorin");
    EXPECT_EQ(DesktopKey(desktop, "Icon"), "velmorin");
    // The icons the painter drew: the window icon's orange ball on nothing, at every size.
    for (const int size : {16, 22, 24, 32, 48, 64, 128, 256}) {
        const std::string dims = std::to_string(size) + "x" + std::to_string(size);
        const std::string bytes =
            ReadFile(m_prefix + "/share/icons/hicolor/" + dims + "/apps/velmorin.png");
        plat::Image icon;
        std::string error;
        ASSERT_TRUE(plat::DecodePng(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size(),
                                    icon, &error))
            << dims << ": " << error;
        ASSERT_EQ(icon.width, uint32_t(size));
        ASSERT_EQ(icon.height, uint32_t(size));
        EXPECT_EQ(icon.At(0, 0) >> 24, 0u) << dims;
        const uint32_t centre = icon.At(uint32_t(size / 2), uint32_t(size / 2));
        const uint32_t a = centre >> 24, r = centre >> 16 & 0xFF, g = centre >> 8 & 0xFF,
                       b = centre & 0xFF;
        EXPECT_EQ(a, 255u) << dims;
        EXPECT_TRUE(r > g && g > b) << dims << std::hex << " centre " << centre;
    }
}

// The engine's error lines ("Line N in module M throw exception:" and the message after it).
std::string ErrorLines(const std::string& log) {
    std::istringstream in(log);
    std::string out, line;
    while (std::getline(in, line)) {
        if (line.rfind("Line ", 0) != 0)
            continue;
        out += line + "\n";
        if (std::getline(in, line))
            out += line + "\n";
    }
    return out;
}

// Every file below `root`, relative to it.
std::vector<std::string> FilesUnder(const fs::path& root) {
    std::vector<std::string> names;
    for (const auto& e : fs::recursive_directory_iterator(root))
        if (!e.is_directory())
            names.push_back(fs::relative(e.path(), root).string());
    return names;
}

// The installed game as a new player first meets it: started by its desktop entry's command,
// found on the PATH, from a folder that has nothing of the game, with a home that has no data yet
// (only the setting that chooses the window: full screen on a display without a window manager
// is not the picture a player sees). Two clicks lead from the logo through the loading screen to
// the main menu, which is a picture, and closing the window ends it cleanly. It runs on a display
// of its own, so its clicks reach nothing else; every wait is bounded.
TEST_F(Installed, GameReachesTheMainMenuFromItsDesktopCommandInAnUnrelatedFolder) {
    const std::string command =
        DesktopKey(ReadFile(m_prefix + "/share/applications/org.velmorin.Velmorin.desktop"),
                   "Exec");
    ASSERT_FALSE(command.empty());
    const fs::path home = m_dir / "home", elsewhere = m_dir / "elsewhere",
                   runtime = m_dir / "runtime";
    for (const fs::path& d : {home, elsewhere, runtime})
        fs::create_directories(d);
    // The data and settings folders are those of the home: none of their variables is set.
    plat::SettingsStore settings((home / ".config/velmorin/registry.ini").string());
    ASSERT_TRUE(settings.SetValue(kRV_SettingsKey, "FullScreen", plat::SettingsStore::Kind::Binary,
                                  std::string("\x01\0\0\0", 4)));
    const std::string log = (home / ".local/share/velmorin/Exception.log").string();
    const std::string click =
        "xdotool mousemove 512 384 mousedown 1; sleep 0.2; xdotool mouseup 1\n";
    const std::string inner =
        "(cd " + Quote(elsewhere) + " && exec env -u VELMORIN_DATA_DIR -u XDG_DATA_HOME " +
        "-u XDG_CONFIG_HOME -u XDG_CACHE_HOME PATH=" + Quote(m_prefix + "/bin") +
        ":\"$PATH\" HOME=" + Quote(home) + " XDG_RUNTIME_DIR=" + Quote(runtime) +
        " VELMORIN_NO_DIALOGS=1 " + command + ") > " + Quote(m_dir / "game.out") +
        " 2>&1 &\npid=$!\n"
        "for i in $(seq 200); do\n"
        "  xwininfo -root -tree | grep -q '\"velmorin\": (\"velmorin\" \"velmorin\")' && break\n"
        "  sleep 0.05\n"
        "done\n"
        "sleep 1\n"
        // Each screen takes its click once it is built.
        "for i in $(seq 20); do\n"
        "  grep -q 'Build Level:testLoading.lvl' " + Quote(log) + " && break\n  " + click +
        "  sleep 0.5\n"
        "done\n"
        "for i in $(seq 20); do\n"
        "  grep -q 'Build Level:testInterface.lvl' " + Quote(log) + " && break\n"
        "  sleep 0.5\n  " + click +
        "done\n" +
        WaitForLogLine(log, "Shown Level:testInterface.lvl") +
        "sleep 1.5\n"
        "xwd -root -silent > " + Quote(m_dir / "menu.xwd") + "\n"
        "kill -TERM $pid\n"
        "for i in $(seq 200); do kill -0 $pid 2>/dev/null || break; sleep 0.05; done\n"
        "if kill -0 $pid 2>/dev/null; then kill -KILL $pid; fi\n"
        "wait $pid\n";
    std::ofstream(m_dir / "inner.sh") << inner;
    const int code =
        RunCommand("timeout -k 10 120 " + OnOwnDisplay("-screen 0 1024x768x24", m_dir / "inner.sh") +
                   " > " + Quote(m_dir / "xvfb.out") + " 2>&1");

    const std::string text = ReadFile(log);
    const std::string output = ReadFile(m_dir / "game.out");
    EXPECT_EQ(code, 0) << "the game's exit code once closed\n" << text << output;
    EXPECT_EQ(Count(text, "BEGIN DEMO SESSION"), 1u) << text << output;
    EXPECT_EQ(Count(text, "END SESSION"), 1u) << text;
    // It found the pack beside the real executable, through the link.
    EXPECT_NE(text.find("INFO: Build Level:testInterface.lvl"), std::string::npos)
        << text << output;
    EXPECT_EQ(ErrorLines(text), "") << text;
    // The 800 x 600 window stands centred on the 1024 x 768 screen.
    const std::string dump = ReadFile(m_dir / "menu.xwd");
    const std::vector<uint32_t> pixels = XwdPixels(dump, 112, 84, 800, 600);
    ASSERT_FALSE(pixels.empty()) << "no 24-bit screen dump of 1024 x 768 (" << dump.size()
                                 << " bytes)";
    const std::set<uint32_t> colours(pixels.begin(), pixels.end());
    EXPECT_GT(colours.size(), 500u) << "the main menu is (nearly) one flat colour";
    // What it keeps goes to the data and settings folders of the home; nothing elsewhere.
    EXPECT_TRUE(IsEmptyFolder(elsewhere));
    for (const std::string& file : FilesUnder(home))
        EXPECT_TRUE(file.rfind(".local/share/velmorin/", 0) == 0 ||
                    file.rfind(".config/velmorin/", 0) == 0)
            << file;
}

TEST_F(Installed, TollvaneConvertsAListFromTheWorkingFolder) {
    namespace tt = tollvane::test;
    const fs::path work = m_dir / "work";
    fs::create_directories(work / "music");
    const tt::Bytes first = tt::MakeOgg(1, 22050, 2205);
    const tt::Bytes second = tt::MakeOgg(1, 22050, 1000);
    tt::WriteBytes(work / "music/one.ogg", first);
    tt::WriteBytes(work / "music/two.ogg", second);
    tt::WriteText(work / "list.txt",
                  "wav==========\nout.wav\nmusic/one.ogg\nmusic/two.ogg\nend==========\n");
    std::string out;
    // Relative paths in the list are the working folder's; no display, so no window.
    ASSERT_EQ(Run("cd " + Quote(work.string()) + " && env -u DISPLAY " +
                      Quote(m_prefix + "/bin/tollvane") + " list.txt",
                  out),
              0)
        << out;
    tt::Bytes expected = tt::ReferenceDecode(first).pcm;
    const tt::Bytes more = tt::ReferenceDecode(second).pcm;
    expected.insert(expected.end(), more.begin(), more.end());
    const tt::Bytes wav = tt::ReadBytes(work / "out.wav");
    ASSERT_EQ(wav.size(), 44u + expected.size());
    EXPECT_EQ(std::string(wav.begin(), wav.begin() + 4), "RIFF");
    EXPECT_EQ(std::string(wav.begin() + 36, wav.begin() + 40), "data");
    EXPECT_EQ(tt::Le32(wav, 40), expected.size());
    EXPECT_TRUE(std::equal(expected.begin(), expected.end(), wav.begin() + 44));

    // On a terminal with a display, the installed program finds its window module: it prints
    // no progress (script gives it the terminal and passes on its exit status).
    fs::remove(work / "out.wav");
    ASSERT_EQ(Run("cd " + Quote(work.string()) + " && " + Quote(VELMORIN_OWN_DISPLAY) +
                      " '-screen 0 640x480x24' script -qec " +
                      Quote(Quote(m_prefix + "/bin/tollvane") + " list.txt") + " /dev/null",
                  out),
              0)
        << out;
    EXPECT_EQ(out.find('%'), std::string::npos) << "printed instead of a window: " << out;
    EXPECT_TRUE(fs::exists(work / "out.wav"));
}

} // namespace
