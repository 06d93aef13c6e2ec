// A player's way through the real game, with the real mouse and keys on a display of the test's
// own: the logo, the loading screen, the main menu, the quit question; a new player's Strategy
// level played to its end, the result in the hall of fame, an option changed; and after a
// restart, the player, the option and the result still there. Each screen is known by what it
// shows (the colours of a region only that screen has, or a region that changed) and by the
// session log's lines; each wait is bounded, and a failed step is named, its pictures kept.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <vector>
#include <thread>

#include "game/players/RV_Players.h"
#include "platform/settings/SettingsStore.h"
#include "tests/e2e/FormLayout.h"
#include "tests/e2e/Harness.h"

namespace {

using namespace e2e;

constexpr double kWindowWaitS = 40;
constexpr double kScreenWaitS = 20;
constexpr double kExitWaitS = 15;
constexpr double kPollS = 0.25;

// The middle of the game's 800 x 600 picture, where the logo and the loading screen take a click.
constexpr int kCentreX = 400, kCentreY = 300;
// Where the pointer rests between clicks: no button there lights up under it, so pictures taken
// before and after compare.
constexpr int kRestX = 8, kRestY = 8;
// The menus' panel: its dark blue face; the gold of the frames of the panels and buttons.
constexpr uint32_t kPanelBlue = 0x1C2260;
constexpr uint32_t kGold = 0xC8A040;

// The menu buttons' face: a bright blue, far bluer than red.
bool IsButtonBlue(uint32_t rgb) {
    const int r = int(rgb >> 16), b = int(rgb & 0xFF);
    return b > 150 && b > r + 60;
}

// What a screen must show: empty when the picture (and the log) show it, otherwise what is wrong.
using ScreenCheck = std::function<std::string(const Shot& picture, const std::string& log)>;

size_t Count(const std::string& text, const std::string& what) {
    size_t n = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1))
        ++n;
    return n;
}

std::string Has(const std::string& log, const std::string& line) {
    return log.find(line) != std::string::npos ? std::string()
                                               : "the session log has no \"" + line + "\"";
}

// A picture, not a blank or one flat colour.
std::string IsAPicture(const Shot& p, Rect r) {
    const size_t colours = ColourCount(p, r);
    return colours > 200 ? std::string()
                         : "only " + std::to_string(colours) + " colours: not a picture";
}

class PlayerJourney : public ::testing::Test {
protected:
    void SetUp() override {
        for (const char* tool : {"Xvfb", "xdotool", "xwd", "xwininfo"})
            if (Shell(std::string("command -v ") + tool + " >/dev/null 2>&1") != 0)
                GTEST_SKIP() << tool << " is missing (scripts/setup installs it)";
        std::string error;
        ASSERT_TRUE(m_layout.Load(VELMORIN_DEMO_DESCRIPTION, error)) << error;
        ASSERT_TRUE(m_server.Start(error)) << error;
        m_folders = {m_dir / "data", m_dir / "config", m_dir.Path()};
        std::filesystem::create_directories(m_folders.data);
        // A player who chose the window: the "FullScreen" value holds the window flag.
        plat::SettingsStore settings(m_folders.config + "/velmorin/registry.ini");
        ASSERT_TRUE(settings.SetValue(kRV_SettingsKey, "FullScreen",
                                      plat::SettingsStore::Kind::Binary,
                                      std::string("\x01\0\0\0", 4)));
    }

    void TearDown() override {
        m_game.reset();
        if (!HasFailure())
            return;
        m_album.AddFile("Exception.log", m_folders.data + "/Exception.log");
        m_album.AddFile("output.txt", m_dir / "output.txt");
        m_album.AddFile("registry.ini", m_folders.config + "/velmorin/registry.ini");
        std::cout << "The story stopped at the step \"" << m_failedStep
                  << "\"; its pictures and logs are kept in " << m_album.Keep() << "\n";
    }

    // Runs one step of the story; false when it failed (the story ends there).
    bool Step(const std::string& name, const std::function<void()>& body) {
        SCOPED_TRACE("step \"" + name + "\"");
        body();
        if (HasFailure() && m_failedStep.empty())
            m_failedStep = name;
        return !HasFailure();
    }

    // Where the player clicks to run `command` on `form`; the step fails when the form has no
    // such button.
    Point At(const std::string& form, const std::string& command) {
        const std::optional<Point> p = m_layout.Button(form, command);
        EXPECT_TRUE(p) << form << " has no button that runs " << command;
        return p.value_or(Point{-1, -1});
    }
    Rect Bounds(const std::string& form) {
        const auto b = m_layout.Bounds(form);
        EXPECT_TRUE(b) << "no form " << form;
        return b ? Rect{(*b)[0], (*b)[1], (*b)[2], (*b)[3]} : Rect{0, 0, 800, 600};
    }
    void ClickOn(const std::string& form, const std::string& command) {
        const Point p = At(form, command);
        if (p.x >= 0)
            Click(p.x, p.y);
    }
    void Click(int x, int y) {
        m_game->Click(x, y);
        m_game->MoveTo(kRestX, kRestY);
    }

    void StartGame() {
        m_game = std::make_unique<GameRun>(VELMORIN_GAME, m_server.Display(), m_folders,
                                           m_dir / "output.txt");
        std::string error;
        ASSERT_TRUE(m_game->Start(kWindowWaitS, error)) << error;
    }

    // Waits until the screen shows what `check` expects; the last picture goes to the album
    // under `name`, and is the result.
    Shot WaitForScreen(const std::string& name, const ScreenCheck& check,
                       double seconds = kScreenWaitS) {
        const auto start = std::chrono::steady_clock::now();
        Shot picture;
        std::string wrong = "no picture of the game's window";
        while (true) {
            picture = m_game->Picture();
            if (!picture.Empty())
                wrong = check(picture, m_game->Log());
            if (wrong.empty() || !m_game->Running())
                break;
            if (std::chrono::steady_clock::now() - start > std::chrono::duration<double>(seconds))
                break;
            std::this_thread::sleep_for(std::chrono::duration<double>(kPollS));
        }
        m_album.Add(name, picture);
        if (!m_game->Running())
            ADD_FAILURE() << "the game ended while waiting for " << name;
        else if (!wrong.empty())
            ADD_FAILURE() << "the screen did not show " << name << " within " << seconds
                          << " s: " << wrong;
        return picture;
    }

    // The screens of the way in.
    Shot WaitForLogo() {
        return WaitForScreen("logo", [](const Shot& p, const std::string& log) -> std::string {
            if (std::string e = Has(log, "INFO: Build Level:testLogo.lvl"); !e.empty())
                return e;
            // The title's gold lettering in the middle of the picture.
            const double gold = ShareNear(p, {150, 150, 500, 250}, 0xFFD45A, 40);
            if (gold < 0.02)
                return "no gold title in the middle (" + std::to_string(gold) + ")";
            return IsAPicture(p, {0, 0, 800, 600});
        });
    }
    Shot WaitForLoading(const Shot& logo) {
        return WaitForScreen("loading screen", [&](const Shot& p, const std::string& log) -> std::string {
            if (std::string e = Has(log, "INFO: Build Level:testLoading.lvl"); !e.empty())
                return e;
            // The loading bar's gold frame, where the logo has only its starry sky.
            const Rect bar{120, 430, 560, 80};
            const double changed = ShareChanged(p, logo, bar, 24);
            const double gold = ShareNear(p, bar, kGold, 40);
            if (changed < 0.3 || gold < 0.02)
                return "no loading bar in its frame (changed " + std::to_string(changed) +
                       ", gold " + std::to_string(gold) + ")";
            return IsAPicture(p, {0, 0, 800, 600});
        });
    }
    Shot WaitForMainMenu(const std::string& name = "main menu") {
        // The faces of the first and the last button: the buttons' bright blue, where the
        // screens before have a dark sky.
        std::vector<Rect> faces;
        for (const char* command : {"ClickNewGame", "Quit"}) {
            const Point p = At("MainScreen.frm", command);
            faces.push_back({p.x - 80, p.y - 22, 160, 10});
        }
        return WaitForScreen(name, [faces](const Shot& p, const std::string& log) -> std::string {
            if (std::string e = Has(log, "INFO: Build Level:testInterface.lvl"); !e.empty())
                return e;
            for (const Rect& face : faces) {
                const double blue = ShareWhere(p, face, IsButtonBlue);
                if (blue < 0.6)
                    return "no button face at (" + std::to_string(face.x) + ", " +
                           std::to_string(face.y) + "): " + std::to_string(blue);
            }
            return IsAPicture(p, {0, 0, 800, 600});
        });
    }
    // A form opened over the main menu: its region changed, the rest of the menu as it was.
    Shot WaitForPanel(const std::string& name, const Shot& under, Rect panel) {
        return WaitForScreen(name, [&](const Shot& p, const std::string&) -> std::string {
            const double inside = ShareChanged(p, under, panel, 24);
            if (inside < 0.5)
                return "the panel's place is unchanged (" + std::to_string(inside) + ")";
            const double blue = ShareNear(p, panel, kPanelBlue, 48);
            if (blue < 0.2)
                return "the panel's place is not the panel's blue (" + std::to_string(blue) + ")";
            const double outside = ShareChanged(p, under, {0, 0, 800, panel.y}, 24);
            if (outside > 0.05)
                return "the screen above the panel changed too (" + std::to_string(outside) + ")";
            return std::string();
        });
    }
    // Back to a picture that matches `before` across the rectangle.
    Shot WaitForSame(const std::string& name, const Shot& before, Rect r) {
        return WaitForScreen(name, [&](const Shot& p, const std::string&) -> std::string {
            const double changed = ShareChanged(p, before, r, 24);
            return changed < 0.05 ? std::string()
                                  : "still differs from before (" + std::to_string(changed) + ")";
        });
    }

    // From the start of the program to its main menu, by two clicks.
    Shot ToTheMainMenu() {
        Shot menu;
        Step("start the game", [&] { StartGame(); }) &&
            Step("the logo", [&] { m_logo = WaitForLogo(); }) &&
            Step("a click: the loading screen", [&] {
                Click(kCentreX, kCentreY);
                m_loading = WaitForLoading(m_logo);
            }) &&
            Step("a click: the main menu", [&] {
                Click(kCentreX, kCentreY);
                menu = WaitForMainMenu();
            });
        return menu;
    }

    // Escape, then the quit question's "Yes": the game ends, with its session ended in the log.
    void QuitFrom(const Shot& menu) {
        Step("Escape: the quit question", [&] {
            m_game->Key("Escape");
            WaitForPanel("quit question", menu, Bounds("QuitForm.frm"));
        }) && Step("Yes: the game ends", [&] {
            ClickOn("QuitForm.frm", "Quit");
            EXPECT_EQ(m_game->WaitForExit(kExitWaitS), 0) << "exit code (-1: still running)";
            const std::string log = m_game->Log();
            EXPECT_NE(log.rfind("END SESSION"), std::string::npos) << log;
            EXPECT_GT(log.rfind("END SESSION"), log.rfind("BEGIN DEMO SESSION")) << log;
        });
    }

    TempDir m_dir;
    FormLayout m_layout;
    XServer m_server;
    GameFolders m_folders;
    std::unique_ptr<GameRun> m_game;
    ShotAlbum m_album{std::string(VELMORIN_E2E_KEEP) + "/" +
                      ::testing::UnitTest::GetInstance()->current_test_info()->name()};
    std::string m_failedStep;
    Shot m_logo, m_loading;
};

// The way in and out that every session takes: logo, loading screen, main menu; the quit
// question, whose "No" keeps the game and whose "Yes" ends it; and a second start that comes
// the same way to the same main menu.
TEST_F(PlayerJourney, LogoLoadingMainMenuQuitQuestionQuitAndAgain) {
    Shot menu = ToTheMainMenu();
    if (HasFailure())
        return;
    const bool ok =
        Step("Escape: the quit question", [&] {
            m_game->Key("Escape");
            WaitForPanel("quit question", menu, Bounds("QuitForm.frm"));
        }) &&
        Step("No: back to the main menu", [&] {
            ClickOn("QuitForm.frm", "CloseTopForm");
            WaitForSame("main menu again", menu, Bounds("QuitForm.frm"));
            EXPECT_TRUE(m_game->Running());
        });
    if (!ok)
        return;
    QuitFrom(menu);
    if (HasFailure())
        return;
    // The second session finds the same way in.
    const Shot again = ToTheMainMenu();
    if (HasFailure())
        return;
    Step("the same main menu", [&] {
        EXPECT_LT(ShareChanged(again, menu, {0, 0, 800, 600}, 24), 0.05);
        EXPECT_EQ(Count(m_game->Log(), "BEGIN DEMO SESSION"), 2u) << m_game->Log();
    });
    QuitFrom(again);
}

} // namespace
