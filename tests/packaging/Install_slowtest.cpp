// The installed tree, as a player or a package gets it: `cmake --install` of this build into a
// temporary prefix, then the installed programs started from unrelated folders. The game must
// find its content through the launcher link, and write nothing outside its data folder.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "Support.h"
#include "platform/render/Image.h"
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

// The installed game, started as a desktop starts it, behaves as the game in the build folder
// with the same content: the install changes where it runs from, nothing else. Both run at once,
// each with its own data, settings and runtime folders.
TEST_F(Installed, GameStartsFromItsDesktopCommandInAnUnrelatedFolder) {
    if (!std::getenv("DISPLAY"))
        GTEST_SKIP() << "needs a display (run under xvfb-run)";
    const std::string command =
        DesktopKey(ReadFile(m_prefix + "/share/applications/org.velmorin.Velmorin.desktop"),
                   "Exec");
    ASSERT_FALSE(command.empty());
    const auto start = [&](const std::string& name, const std::string& game) {
        for (const char* sub : {"elsewhere", "home", "data", "config", "runtime"})
            fs::create_directories(m_dir / name + "/" + sub);
        const std::string d = m_dir / name;
        // By name on the PATH, from a folder that has nothing of the game.
        return "(cd " + Quote(d + "/elsewhere") + " && exec env PATH=" + Quote(m_prefix + "/bin") +
               ":\"$PATH\" HOME=" + Quote(d + "/home") + " VELMORIN_DATA_DIR=" +
               Quote(d + "/data") + " XDG_CONFIG_HOME=" + Quote(d + "/config") +
               " XDG_DATA_HOME=" + Quote(d + "/home") + " XDG_RUNTIME_DIR=" +
               Quote(d + "/runtime") + " VELMORIN_NO_DIALOGS=1 " + game + ") >" +
               Quote(d + "/output") + " 2>&1 & " + name + "=$!\n";
    };
    // Each: running or not 2 s after start-up began loading levels (the pack is
    // open by then), then closed (SIGTERM, as the window's close button); its exit code.
    const std::string watch = R"(watch() {
  pid=$1; d=$2
  for i in $(seq 300); do
    kill -0 $pid 2>/dev/null || break
    grep -q 'INFO: Loading Level' "$d/data/Exception.log" 2>/dev/null && break
    sleep 0.05
  done
  sleep 2
  if kill -0 $pid 2>/dev/null; then echo running; else echo ended; fi > "$d/alive"
  kill -TERM $pid 2>/dev/null
  for i in $(seq 200); do kill -0 $pid 2>/dev/null || break; sleep 0.05; done
  if kill -0 $pid 2>/dev/null; then kill -KILL $pid; fi
}
)";
    const std::string script = watch + start("installed", command) +
                               start("built", Quote(std::string(VELMORIN_BUILD_DIR) +
                                                    "/game/velmorin")) +
                               "watch $installed " + Quote(m_dir / "installed") + " & w1=$!\n" +
                               "watch $built " + Quote(m_dir / "built") + " & w2=$!\n" +
                               "wait $w1; wait $w2\n"
                               "wait $installed; echo $? > " + Quote(m_dir / "installed/code") +
                               "\nwait $built; echo $? > " + Quote(m_dir / "built/code") + "\n";
    std::ofstream(m_dir / "run.sh") << script;
    ASSERT_EQ(RunCommand("sh " + Quote(m_dir / "run.sh")), 0);

    const std::string log = ReadFile(m_dir / "installed/data/Exception.log");
    const std::string builtLog = ReadFile(m_dir / "built/data/Exception.log");
    EXPECT_EQ(Count(log, "BEGIN DEMO SESSION"), 1u) << log;
    EXPECT_EQ(Count(log, "END SESSION"), 1u) << log;
    EXPECT_LT(log.find("BEGIN DEMO SESSION"), log.find("END SESSION")) << log;
    // Start-up loads levels only once it has opened the pack beside the real executable.
    EXPECT_NE(log.find("INFO: Loading Level:"), std::string::npos) << log;
    EXPECT_EQ(ReadFile(m_dir / "installed/alive"), ReadFile(m_dir / "built/alive"))
        << log << "\nbuilt:\n" << builtLog;
    EXPECT_EQ(ReadFile(m_dir / "installed/code"), ReadFile(m_dir / "built/code"))
        << log << "\nbuilt:\n" << builtLog;
    EXPECT_EQ(ErrorLines(log), ErrorLines(builtLog)) << log << "\nbuilt:\n" << builtLog;
    if (ReadFile(m_dir / "installed/alive") == "running\n") {
        EXPECT_EQ(ReadFile(m_dir / "installed/code"), "0\n") << "closed, it ends cleanly";
    }
    // Writable files go to the data folder only.
    EXPECT_TRUE(IsEmptyFolder(m_dir / "installed/elsewhere"));
    EXPECT_TRUE(IsEmptyFolder(m_dir / "installed/home"));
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
}

} // namespace
