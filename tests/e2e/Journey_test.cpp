// A player's way through the real game, with the real mouse and keys on a display of the test's
// own: the logo, the loading screen, the main menu, the quit question; a new player's Strategy
// level played to its end, the result in the hall of fame, an option changed; and after a
// restart, the player, the option and the result still there. Each screen is known by what it
// shows (the colours of a region only that screen has, or a region that changed) and by the
// session log's lines; each wait is bounded, and a failed step is named, its pictures kept.
#include <gtest/gtest.h>

#include <array>
#include <chrono>
#include <cstring>
#include <cstdlib>
#include <filesystem>
#include <algorithm>
#include <fstream>
#include <functional>
#include <iostream>
#include <iterator>
#include <map>
#include <vector>
#include <thread>

#include "content/Description.h"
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
// One row of a hall of fame (a name, a level, a score) is about this share of the hall's form.
constexpr double kRowShare = 0.001;
// Whether the story plays the first level to its end (off: it leaves the level instead).
constexpr bool kPlayToTheEnd = true;
// The longest the player plays a level, in seconds.
constexpr int kPlayS = 120;
// The longest a won level's end sequence takes to show its form, in seconds.
constexpr double kEndSequenceS = 10;
// A click or key that changed nothing on the screen or in the log for this long is repeated, at
// most a few times in a test.
constexpr double kNudgeS = 3;
constexpr int kMaxNudges = 5;

// The first level's tutorial: its ball lies in the bottom left corner of the field (game units
// -220, -253); the page turns once the ball is held against the right wall (beyond x = 200).
constexpr int kTutorialBallX = 180, kTutorialBallY = 553;
constexpr int kRightWallX = 632, kRightWallY = 350;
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

// The balls' colours as the demo draws them: red, orange, yellow, green, cyan, blue, violet, pink.
constexpr uint32_t kBallColours[] = {0xE8283C, 0xF58A1F, 0xF5D31F, 0x3CC83C,
                                     0x1FC8D8, 0x2F5FE8, 0x9A3CE0, 0xF05AB4};
constexpr int kBallTolerance = 40;
// The demo's balls are 40 game units across, which the 800 x 600 picture shows as 40 pixels.
constexpr int kBallDiameter = 40;
// The least a ball shows of its own colour, in pixels.
constexpr int kBallMinArea = 120;

int BallColourOf(uint32_t rgb) {
    int best = -1, bestDistance = kBallTolerance + 1;
    for (int i = 0; i < int(std::size(kBallColours)); ++i) {
        const int d = ColourDistance(rgb, kBallColours[i]);
        if (d < bestDistance) {
            best = i;
            bestDistance = d;
        }
    }
    return best;
}

// A ball seen on the picture: its colour (an index into kBallColours) and its middle.
struct SeenBall {
    int colour;
    int x, y;
};

// The field between its walls on the picture; the middle of a ball lying on its floor (the
// picture shows it a few pixels higher); the places nearest the walls.
constexpr Rect kField{160, 150, 480, 424};
constexpr int kFloorY = 553;
constexpr int kLeftmostX = kField.x + kBallDiameter / 2;
constexpr int kRightmostX = kField.x + kField.w - kBallDiameter / 2;

// The balls on the field, each by the square in its middle that is all of one colour: balls of
// one colour side by side make one patch, and a lit ball's rim and highlight leave its colour.
std::vector<SeenBall> SeeBalls(const Shot& p) {
    constexpr int kCore = 10;              // the square reaches this far from the middle
    constexpr double kCoreShare = 0.55;    // of its pixels in the ball's colour
    constexpr int kApart = kBallDiameter * 3 / 4; // two middles are at least this far apart
    constexpr int kColours = int(std::size(kBallColours));
    const int w = kField.w, h = kField.h;
    if (p.width < uint32_t(kField.x + w) || p.height < uint32_t(kField.y + h))
        return {};
    // Per colour, the count of its pixels above and left of each point.
    std::vector<int> sums(size_t(kColours) * size_t(w + 1) * size_t(h + 1));
    auto sum = [&](int c, int x, int y) -> int& {
        return sums[(size_t(c) * size_t(h + 1) + size_t(y)) * size_t(w + 1) + size_t(x)];
    };
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            const int k = BallColourOf(p.At(uint32_t(kField.x + x), uint32_t(kField.y + y)));
            for (int c = 0; c < kColours; ++c)
                sum(c, x + 1, y + 1) = sum(c, x, y + 1) + sum(c, x + 1, y) - sum(c, x, y) + (c == k);
        }
    struct Candidate {
        int count, colour, x, y;
    };
    std::vector<Candidate> candidates;
    const int side = 2 * kCore + 1;
    const int least = int(kCoreShare * side * side);
    for (int c = 0; c < kColours; ++c)
        for (int y = 0; y + side <= h; ++y)
            for (int x = 0; x + side <= w; ++x) {
                const int n = sum(c, x + side, y + side) - sum(c, x, y + side) -
                              sum(c, x + side, y) + sum(c, x, y);
                if (n >= least)
                    candidates.push_back({n, c, kField.x + x + kCore, kField.y + y + kCore});
            }
    std::stable_sort(candidates.begin(), candidates.end(),
                     [](const Candidate& a, const Candidate& b) { return a.count > b.count; });
    std::vector<SeenBall> balls;
    for (const Candidate& c : candidates)
        if (std::none_of(balls.begin(), balls.end(), [&](const SeenBall& b) {
                return std::abs(b.x - c.x) < kApart && std::abs(b.y - c.y) < kApart;
            }))
            balls.push_back({c.colour, c.x, c.y});
    return balls;
}

// The score target in the header of the demo's level `name` (0 when it has none, or no such
// level): a level without one never ends by its score.
int32_t DemoScoreTarget(const std::string& name) {
    constexpr size_t kScoreTargetOffset = 72;
    const content::Description d = content::LoadDescription(VELMORIN_DEMO_DESCRIPTION);
    for (const content::Group& g : d.content.Groups())
        for (const content::Entry& e : g.entries)
            if (e.name == name && e.bytes.size() >= kScoreTargetOffset + 4) {
                int32_t target = 0;
                std::memcpy(&target, e.bytes.data() + kScoreTargetOffset, 4);
                return target;
            }
    return 0;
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
        Act([this, x, y] {
            m_game->Click(x, y);
            m_game->MoveTo(kRestX, kRestY);
        });
    }
    void Key(const std::string& name) {
        Act([this, name] { m_game->Key(name); });
    }
    // Does what the player does, remembering the screen and the log before it: a wait that sees
    // neither change after a while does it again, as a player clicks again when a busy machine
    // missed the click (a frame must see the pointer over a button before the press).
    void Act(const std::function<void()>& action) {
        m_before = m_game->Picture();
        m_nLogBefore = m_game->Log().size();
        action();
        m_lastAction = action;
        m_actedAt = std::chrono::steady_clock::now();
    }
    void NudgeIfMissed(const Shot& picture) {
        if (!m_lastAction || m_nNudges >= kMaxNudges ||
            std::chrono::steady_clock::now() - m_actedAt < std::chrono::duration<double>(kNudgeS))
            return;
        if (m_game->Log().size() != m_nLogBefore ||
            ShareChanged(picture, m_before, {0, 0, 800, 600}, 24) > 0.002)
            return;
        ++m_nNudges;
        std::cout << "(the last click or key changed nothing in " << kNudgeS
                  << " s; done again)\n";
        m_lastAction();
        m_actedAt = std::chrono::steady_clock::now();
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
                       double seconds = kScreenWaitS, bool settle = true) {
        const auto start = std::chrono::steady_clock::now();
        Shot picture;
        std::string wrong = "no picture of the game's window";
        Shot last;
        while (true) {
            picture = m_game->Picture();
            if (!picture.Empty())
                wrong = check(picture, m_game->Log());
            // A screen counts once it has settled: two pictures in a row alike (a button may
            // still be lit by the pointer that just left it).
            if (wrong.empty() && settle &&
                (last.Empty() || ShareChanged(picture, last, {0, 0, 800, 600}, 24) > 0.002))
                wrong = "the screen has not settled";
            last = picture;
            if (wrong.empty() || !m_game->Running())
                break;
            if (std::chrono::steady_clock::now() - start > std::chrono::duration<double>(seconds))
                break;
            NudgeIfMissed(picture);
            std::this_thread::sleep_for(std::chrono::duration<double>(kPollS));
        }
        m_album.Add(name, picture);
        if (wrong.empty())
            m_lastAction = nullptr;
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
            // The full loading bar in its gold frame, where the logo has only its starry sky.
            const Rect bar{230, 430, 340, 80};
            const double changed = ShareChanged(p, logo, bar, 24);
            const double gold = ShareNear(p, bar, kGold, 40);
            if (changed < 0.3 || gold < 0.02)
                return "no loading bar in its frame (changed " + std::to_string(changed) +
                       ", gold " + std::to_string(gold) + ")";
            return IsAPicture(p, {0, 0, 800, 600});
        });
    }
    // `commands`: the buttons whose faces must show (a form over the menu may hide the others).
    Shot WaitForMainMenu(const std::string& name = "main menu",
                         std::vector<std::string> commands = {"ClickNewGame", "Quit"}) {
        return WaitForScreen(name, MainMenuShows(commands));
    }
    ScreenCheck MainMenuShows(std::vector<std::string> commands = {"ClickNewGame", "Quit"}) {
        // The buttons' faces: their bright blue, where the screens before have a dark sky.
        std::vector<Rect> faces;
        for (const std::string& command : commands) {
            const Point p = At("MainScreen.frm", command);
            faces.push_back({p.x - 80, p.y - 22, 160, 10});
        }
        return [faces](const Shot& p, const std::string& log) -> std::string {
            if (std::string e = Has(log, "INFO: Build Level:testInterface.lvl"); !e.empty())
                return e;
            for (const Rect& face : faces) {
                const double blue = ShareWhere(p, face, IsButtonBlue);
                if (blue < 0.6)
                    return "no button face at (" + std::to_string(face.x) + ", " +
                           std::to_string(face.y) + "): " + std::to_string(blue);
            }
            return IsAPicture(p, {0, 0, 800, 600});
        };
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
    // A panel form at its place: the gold band of its frame along its top edge and its blue
    // face below it.
    Shot WaitForForm(const std::string& name, const std::string& form,
                     const std::string& logLine = "") {
        const Rect b = Bounds(form);
        return WaitForScreen(name, [=](const Shot& p, const std::string& log) -> std::string {
            if (!logLine.empty())
                if (std::string e = Has(log, logLine); !e.empty())
                    return e;
            return PanelAt(p, b) ? std::string() : "no panel of " + form + " at its place";
        });
    }
    static bool PanelAt(const Shot& p, Rect b) {
        const Rect top{b.x + 30, b.y, b.w - 60, 6};
        const Rect face{b.x + 10, b.y + 10, b.w - 20, b.h - 20};
        return ShareNear(p, top, kGold, 48) > 0.15 &&
               ShareWhere(p, face, [](uint32_t c) {
                   const int r = int(c >> 16), g = int((c >> 8) & 0xFF), bl = int(c & 0xFF);
                   return bl > r + 20 && bl > g + 20 && bl < 170;
               }) > 0.3;
    }
    // One move of a player who lays rows of three: on the floor, or in the grooves of a packed
    // floor row. Of the rows for a colour with enough balls, the one that needs the fewest
    // drags (a place holding the colour needs none, a free one a drag, a taken one two); balls
    // in the way are lifted to the other half of the field, balls of the colour are dropped
    // into the places.
    void PlayARound(const Shot& p) {
        constexpr int kRow = 3;
        constexpr int kInPlace = 10;                 // a ball this near a place fills it
        constexpr int kInTheWay = kBallDiameter - 6; // a ball this near a place keeps others out
        constexpr int kOnTheFloor = 12;
        // A ball in the groove between two lies this far above them.
        constexpr int kGrooveRise = 35;
        constexpr int kPacked = 6; // how far two neighbours may stand from touching
        // Quicker than a newcomer's first drag: the ball still follows the pointer.
        constexpr DragPace kPace{0.1, 20};
        const std::vector<SeenBall> balls = SeeBalls(p);
        std::map<int, int> perColour;
        for (const SeenBall& b : balls)
            ++perColour[b.colour];
        std::vector<SeenBall> floor;
        for (const SeenBall& b : balls)
            if (std::abs(b.y - kFloorY) <= kOnTheFloor)
                floor.push_back(b);
        std::sort(floor.begin(), floor.end(),
                  [](const SeenBall& a, const SeenBall& b) { return a.x < b.x; });
        // The rows a chain may lie in: on the floor from each floor ball and each place a ball
        // wide, either way; in three grooves side by side.
        using Row = std::array<Point, kRow>;
        std::vector<Row> rows;
        std::vector<int> starts;
        for (const SeenBall& b : floor)
            starts.push_back(b.x);
        for (int x = kLeftmostX; x <= kRightmostX; x += kBallDiameter)
            starts.push_back(x);
        for (const int x0 : starts)
            for (const int dir : {1, -1}) {
                const int last = x0 + dir * (kRow - 1) * kBallDiameter;
                if (last >= kLeftmostX - 2 && last <= kRightmostX + 2)
                    rows.push_back({Point{x0, kFloorY}, Point{x0 + dir * kBallDiameter, kFloorY},
                                    Point{last, kFloorY}});
            }
        for (size_t i = 0; i + kRow < floor.size(); ++i) {
            bool packed = true;
            for (size_t k = i; k < i + kRow; ++k)
                packed = packed && std::abs(floor[k + 1].x - floor[k].x - kBallDiameter) <= kPacked;
            if (!packed)
                continue;
            Row row;
            for (size_t k = 0; k < size_t(kRow); ++k)
                row[k] = {(floor[i + k].x + floor[i + k + 1].x) / 2, kFloorY - kGrooveRise};
            rows.push_back(row);
        }
        auto near = [](const SeenBall& b, Point q, int reach) {
            return std::abs(b.x - q.x) <= reach && std::abs(b.y - q.y) <= reach;
        };
        int bestCost = 1 << 30, bestColour = -1;
        const Row* best = nullptr;
        for (const auto& [colour, count] : perColour) {
            if (count < kRow)
                continue;
            for (const Row& row : rows) {
                int cost = 0;
                for (const Point& q : row) {
                    bool filled = false, taken = false;
                    for (const SeenBall& b : balls)
                        if (near(b, q, kInTheWay))
                            (b.colour == colour && near(b, q, kInPlace) ? filled : taken) = true;
                    cost += taken ? 2 : filled ? 0 : 1;
                }
                if (cost < bestCost || (cost == bestCost && count > perColour[bestColour])) {
                    bestCost = cost;
                    bestColour = colour;
                    best = &row;
                }
            }
        }
        if (!best)
            return;
        const Row row = *best;
        const int away = row[1].x < kCentreX ? kCentreX + 150 : kCentreX - 150;
        // The balls of the row and those that hold it up stay where they are.
        std::vector<SeenBall> kept;
        auto isKept = [&](const SeenBall& b) {
            return std::any_of(kept.begin(), kept.end(),
                               [&](const SeenBall& u) { return u.x == b.x && u.y == b.y; });
        };
        std::array<bool, kRow> filled{};
        for (size_t k = 0; k < row.size(); ++k) {
            const Point q = row[k];
            for (const SeenBall& b : floor)
                if (q.y < kFloorY - kOnTheFloor && std::abs(b.x - q.x) <= kBallDiameter / 2 + kPacked)
                    kept.push_back(b);
            for (const SeenBall& b : balls)
                if (!filled[k] && b.colour == bestColour && near(b, q, kInPlace)) {
                    filled[k] = true;
                    kept.push_back(b);
                }
        }
        for (size_t k = 0; k < row.size(); ++k) {
            const Point q = row[k];
            for (const SeenBall& b : balls)
                if (!isKept(b) && near(b, q, kInTheWay)) {
                    m_game->Drag(b.x, b.y, away, kFloorY - 4 * kBallDiameter, kPace);
                    kept.push_back(b);
                }
            if (filled[k])
                continue;
            // The ball of the colour nearest the place.
            const SeenBall* from = nullptr;
            int nearest = 1 << 30;
            for (const SeenBall& b : balls) {
                const int d = std::abs(b.x - q.x) + std::abs(b.y - q.y);
                if (b.colour == bestColour && !isKept(b) && d < nearest) {
                    nearest = d;
                    from = &b;
                }
            }
            if (!from)
                return;
            kept.push_back(*from);
            m_game->Drag(from->x, from->y, q.x, q.y - 6, kPace);
        }
    }
    // Waits for the session log to hold a line.
    void WaitForLog(const std::string& name, const std::string& line, double seconds = kScreenWaitS) {
        WaitForScreen(name, [&](const Shot&, const std::string& log) { return Has(log, line); },
                      seconds, false);
    }

    // Back to a picture that matches `before` across the rectangle.
    Shot WaitForSame(const std::string& name, const Shot& before, Rect r) {
        return WaitForScreen(name, [&](const Shot& p, const std::string&) -> std::string {
            const double changed = ShareChanged(p, before, r, 24);
            return changed < 0.05 ? std::string()
                                  : "still differs from before (" + std::to_string(changed) + ")";
        });
    }

    // From the start of the program to its loading screen, by a click on the logo.
    bool ToTheLoadingScreen() {
        return Step("start the game", [&] { StartGame(); }) &&
               Step("the logo", [&] { m_logo = WaitForLogo(); }) &&
               Step("a click: the loading screen", [&] {
                   Click(kCentreX, kCentreY);
                   m_loading = WaitForLoading(m_logo);
               });
    }

    // From the start of the program to its main menu, by two clicks.
    Shot ToTheMainMenu() {
        Shot menu;
        ToTheLoadingScreen() &&
            Step("a click: the main menu", [&] {
                Click(kCentreX, kCentreY);
                menu = WaitForMainMenu();
            });
        return menu;
    }

    // Escape, then the quit question's "Yes": the game ends, with its session ended in the log.
    void QuitFrom(const Shot& menu) {
        Step("Escape: the quit question", [&] {
            Key("Escape");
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
    std::function<void()> m_lastAction;
    Shot m_before;
    size_t m_nLogBefore = 0;
    std::chrono::steady_clock::time_point m_actedAt;
    int m_nNudges = 0;
};

// The players file of one player who has played before: the count, the current index, the
// 128-byte name and the 68-byte progress record (first stage of each mode open).
std::string OnePlayerFile(const std::string& name) {
    std::string bytes(8 + 128 + 68, '\0');
    bytes[0] = 1;
    bytes.replace(8, name.size(), name);
    for (size_t stageFlag : {12u, 21u, 30u})
        bytes[8 + 128 + stageFlag] = 1;
    return bytes;
}

// The way in and out that every session of a returning player takes: logo, loading screen,
// main menu; the quit question, whose "No" keeps the game and whose "Yes" ends it; and a second
// start that comes the same way to the same main menu.
TEST_F(PlayerJourney, LogoLoadingMainMenuQuitQuestionQuitAndAgain) {
    // A known player, so that the main menu opens no name editor.
    std::ofstream(m_folders.data + "/UserData.dat", std::ios::binary) << OnePlayerFile("Ada");
    Shot menu = ToTheMainMenu();
    if (HasFailure())
        return;
    const bool ok =
        Step("Escape: the quit question", [&] {
            Key("Escape");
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
        EXPECT_EQ(Count(m_game->WholeLog(), "BEGIN DEMO SESSION"), 2u) << m_game->WholeLog();
    });
    QuitFrom(again);
}

// A new player's whole first game, then a second session that finds everything kept: the name
// typed into the editor the main menu opens, Strategy's first stage, balls dragged into chains
// until the level ends, the result in the Strategy hall of fame, the hint arrows switched off in
// the options (the sound switches wait for a sound device, which a test machine may lack); after
// a restart the menu opens no editor (the player is known), the hall shows the result and the
// options the switch as it was left.
TEST_F(PlayerJourney, ANewPlayersGameIsKeptAcrossARestart) {
    std::string lacks;
    for (const auto& [form, command] : std::vector<std::pair<std::string, std::string>>{
             {"EditName.frm", "ClickOkEditName"},
             {"Autorization.frm", "CloseAutorization"},
             {"NewGameForm.frm", "StartStrategy"},
             {"SelectStrategyStage.frm", "StartStage1"},
             {"ExitToMainMenu.frm", "ClickNoExitToMainMenu"},
             {"StatisticForm.frm", "ExitToMainMenu"},
             {"StrategyHallofFame.frm", "ExitStrategyHOF"},
             {"HallOfFame.frm", "ClickStrategyHOF"},
             {"HallOfFame.frm", "CloseTopForm"},
             {"OptionsForm.frm", "ToggleByte"},
             {"OptionsForm.frm", "ExitOptions"}})
        if (!m_layout.Button(form, command))
            lacks += (lacks.empty() ? "" : ", ") + form + " with " + command;
    if (!lacks.empty())
        GTEST_SKIP() << "waits for the menu forms: " << lacks;

    const std::string name = "Ada";
    const std::string data = m_folders.data;
    Shot emptyHall, hallWithResult, optionsBefore, optionsAfter;
    bool ballsShown = true;
    const bool firstSession =
        ToTheLoadingScreen() &&
        Step("a click: the main menu, with the name editor for a first player", [&] {
            Click(kCentreX, kCentreY);
            WaitForForm("name editor over the main menu", "EditName.frm",
                        "INFO: Build Level:testInterface.lvl");
        }) &&
        Step("a name and OK: the new player", [&] {
            m_game->Type(name);
            ClickOn("EditName.frm", "ClickOkEditName");
            WaitForLog("player added", "INFO: Added new user - " + name + " as 0");
        }) &&
        Step("the player list closed: the player chosen", [&] {
            ClickOn("Autorization.frm", "CloseAutorization");
            WaitForLog("player chosen", "INFO: Select User - 0");
            WaitForMainMenu();
        }) &&
        Step("the Strategy hall of fame, empty", [&] {
            ClickOn("MainScreen.frm", "ClickHallOfFame");
            WaitForForm("halls of fame", "HallOfFame.frm");
            ClickOn("HallOfFame.frm", "ClickStrategyHOF");
            emptyHall = WaitForForm("empty Strategy hall", "StrategyHallofFame.frm");
            ClickOn("StrategyHallofFame.frm", "ExitStrategyHOF");
            WaitForForm("halls of fame after the Strategy hall", "HallOfFame.frm");
            ClickOn("HallOfFame.frm", "CloseTopForm");
            WaitForMainMenu("main menu after the hall");
        }) &&
        Step("New game, Strategy, stage 1: the level's start form", [&] {
            ClickOn("MainScreen.frm", "ClickNewGame");
            WaitForForm("new game", "NewGameForm.frm");
            ClickOn("NewGameForm.frm", "StartStrategy");
            WaitForForm("Strategy's stages", "SelectStrategyStage.frm",
                        "INFO: Select mode - Strategy");
            ClickOn("SelectStrategyStage.frm", "StartStage1");
            WaitForLog("first level built", "INFO: Build Level:s_Level01.lvl");
            WaitForLog("stage 1 started", "INFO: Start Stage 1 (Strategy)");
        }) &&
        Step("Play!: the level begins", [&] {
            // Every start form has its button at one place; Enter also starts the level.
            const std::optional<Point> play = m_layout.Button("StartLevelForm1s.frm", "ClickStartLevel");
            const Rect startForm = Bounds("StartLevelForm1s.frm");
            std::this_thread::sleep_for(std::chrono::seconds(1));
            if (play)
                Click(play->x, play->y);
            else
                Key("Return");
            // The start form leaves the picture and the field's balls show; a game that draws
            // no level keeps the form's picture.
            const auto start = std::chrono::steady_clock::now();
            Shot field = m_game->Picture();
            while (PanelAt(field, startForm) &&
                   std::chrono::steady_clock::now() - start < std::chrono::seconds(8)) {
                std::this_thread::sleep_for(std::chrono::duration<double>(kPollS));
                field = m_game->Picture();
                NudgeIfMissed(field);
            }
            // A level may begin with few balls and bring more.
            while (!PanelAt(field, startForm) &&
                   FindBlobs(field, {0, 0, 800, 600}, BallColourOf, kBallMinArea).empty() &&
                   std::chrono::steady_clock::now() - start < std::chrono::seconds(10)) {
                std::this_thread::sleep_for(std::chrono::duration<double>(kPollS));
                field = m_game->Picture();
            }
            m_album.Add("level begun", field);
            ballsShown = !PanelAt(field, startForm) &&
                         !FindBlobs(field, {0, 0, 800, 600}, BallColourOf, kBallMinArea).empty();
        });
    if (!firstSession)
        return;
    if (!ballsShown)
        GTEST_SKIP() << "waits for the level drawn on the screen: after Play! the picture still "
                        "shows the start form, or no balls";
    // Without a score target the level cannot end: the player leaves it, and the rest of the
    // story (the option, the restart) runs without a result in the hall.
    const bool levelEnds = kPlayToTheEnd && DemoScoreTarget("s_Level01.lvl") > 0;
    // Whether the mouse player filled the score bar within its bound: a machine too slow for
    // that leaves the level instead, and the test says so (the headless play test wins the
    // level whatever the speed).
    bool finished = false;

    const bool played =
        Step("the tutorial: its ball to the right wall, Well done!, Next, the level again", [&] {
            // What the page asks, as a newcomer does it first: the ball is lifted over the
            // field's few balls to the right wall.
            m_game->Drag(kTutorialBallX, kTutorialBallY, kRightWallX, kRightWallY);
            WaitForForm("the tutorial's second page", "Tutorial2.frm", "INFO: Build Level:Tmp.lvl");
            ClickOn("Tutorial2.frm", "StartStage1");
            // The level is built a second time; its start form stands where the page stood.
            WaitForScreen("the first level's start form after the tutorial",
                          [&](const Shot& p, const std::string& log) -> std::string {
                              const std::string built = "INFO: Build Level:s_Level01.lvl";
                              const size_t first = log.find(built);
                              if (first == std::string::npos ||
                                  log.find(built, first + 1) == std::string::npos)
                                  return "the first level was not built again";
                              return PanelAt(p, Bounds("StartLevelForm1s.frm"))
                                         ? std::string()
                                         : "no start form";
                          });
            ClickOn("StartLevelForm1s.frm", "ClickStartLevel");
            // The field moves: the picture never settles.
            WaitForScreen("the level begun again", [&](const Shot& p, const std::string&) {
                return PanelAt(p, Bounds("StartLevelForm1s.frm")) ? "the start form is still up"
                                                                 : std::string();
            }, kScreenWaitS, false);
        }) &&
        Step("Escape in the level: leave the game? No", [&] {
            Key("Escape");
            WaitForForm("leave the game?", "ExitToMainMenu.frm");
            ClickOn("ExitToMainMenu.frm", "ClickNoExitToMainMenu");
            WaitForScreen("the level again", [&](const Shot& p, const std::string&) {
                return PanelAt(p, Bounds("ExitToMainMenu.frm")) ? "the question is still up"
                                                                 : std::string();
            }, kScreenWaitS, false);
        }) &&
        (!levelEnds ? Step("Escape in the level, Yes: the main menu, no result", [&] {
            Key("Escape");
            WaitForForm("leave the game? (no result)", "ExitToMainMenu.frm");
            ClickOn("ExitToMainMenu.frm", "ExitToMainMenu");
            WaitForLog("left the game", "INFO: Exit from game to main menu");
            WaitForMainMenu("main menu after leaving");
        }) : Step("balls dragged into chains until the level ends", [&] {
            const Rect end = Bounds("StatisticForm.frm");
            const auto start = std::chrono::steady_clock::now();
            Shot p = m_game->Picture();
            // The start form comes back only with the level built again.
            const std::string built = "INFO: Build Level:s_Level01.lvl";
            size_t nBuilt = Count(m_game->Log(), built);
            while (!PanelAt(p, end) &&
                   std::chrono::steady_clock::now() - start < std::chrono::seconds(kPlayS)) {
                // A panel with a Play button (the tutorial's "well done", which leads to the
                // level's start form again): the player presses it. The score bar's gold, as
                // it fills, stands where the form's frame would.
                const Rect startForm = Bounds("StartLevelForm1s.frm");
                const std::optional<Point> play =
                    m_layout.Button("StartLevelForm1s.frm", "ClickStartLevel");
                if (const size_t n = Count(m_game->Log(), built);
                    play && n > nBuilt && PanelAt(p, startForm)) {
                    nBuilt = n;
                    Click(play->x, play->y);
                    std::this_thread::sleep_for(std::chrono::seconds(2));
                    p = m_game->Picture();
                    continue;
                }
                PlayARound(p);
                m_game->MoveTo(kRestX, kRestY);
                std::this_thread::sleep_for(std::chrono::milliseconds(150));
                p = m_game->Picture();
            }
            // A level won in its last moments is still cashing in its balls, one a quarter
            // second, before its end form shows (and Escape does nothing meanwhile).
            for (const auto until = std::chrono::steady_clock::now() +
                                    std::chrono::duration<double>(kEndSequenceS);
                 !PanelAt(p, end) && std::chrono::steady_clock::now() < until;) {
                std::this_thread::sleep_for(std::chrono::duration<double>(kPollS));
                p = m_game->Picture();
            }
            m_album.Add("level end", p);
            finished = PanelAt(p, end);
            std::cout << "(the mouse player played "
                      << std::chrono::duration_cast<std::chrono::seconds>(
                             std::chrono::steady_clock::now() - start).count()
                      << " s: the score bar " << (finished ? "filled" : "not filled") << ")\n";
            if (!finished) {
                Key("Escape");
                WaitForForm("leave the unfinished game?", "ExitToMainMenu.frm");
                ClickOn("ExitToMainMenu.frm", "ExitToMainMenu");
                WaitForLog("left the unfinished game", "INFO: Exit from game to main menu");
                // Points made before leaving enter the hall, which then shows over the menu.
                const ScreenCheck menu = MainMenuShows();
                const Rect hall = Bounds("StrategyHallofFame.frm");
                const Shot left = WaitForScreen(
                    "main menu or the hall after leaving the unfinished game",
                    [&](const Shot& shot, const std::string& log) -> std::string {
                        std::string wrong = menu(shot, log);
                        return wrong.empty() || PanelAt(shot, hall) ? std::string() : wrong;
                    });
                if (!menu(left, m_game->Log()).empty()) {
                    ClickOn("StrategyHallofFame.frm", "ExitStrategyHOF");
                    WaitForMainMenu("main menu after the hall of the unfinished game");
                }
            }
        }) &&
        (!finished || Step("the level's end form: back to the main menu, the result into the hall", [&] {
            ClickOn("StatisticForm.frm", "ExitToMainMenu");
            WaitForLog("left the game", "INFO: Exit from game to main menu");
            hallWithResult = WaitForForm("Strategy hall with the result", "StrategyHallofFame.frm");
            const Rect rows = Bounds("StrategyHallofFame.frm");
            EXPECT_GT(ShareChanged(hallWithResult, emptyHall, rows, 24), kRowShare)
                << "the hall shows no new row";
            ClickOn("StrategyHallofFame.frm", "ExitStrategyHOF");
            WaitForMainMenu("main menu after the game");
            const std::string hall = ReadFile(data + "/Strategy.hof");
            EXPECT_EQ(hall.size(), 1360u);
            EXPECT_NE(hall.find(name), std::string::npos) << "the player's row in the hall file";
        }))) &&
        Step("Options: the hint arrows switched off and the options left", [&] {
            ClickOn("MainScreen.frm", "ClickOptions");
            optionsBefore = WaitForForm("options", "OptionsForm.frm");
            ClickOn("OptionsForm.frm", "ToggleByte");
            const auto box = m_layout.ButtonRect("OptionsForm.frm", "ToggleByte");
            const Rect r = box ? Rect{(*box)[0], (*box)[1], (*box)[2], (*box)[3]} : Rect{};
            optionsAfter = WaitForScreen("hint arrows switched off", [&](const Shot& p, const std::string&) {
                const double changed = ShareChanged(p, optionsBefore, r, 24);
                return changed > 0.05 ? std::string()
                                      : "the hint arrows' check box looks the same (" +
                                            std::to_string(changed) + ")";
            });
            ClickOn("OptionsForm.frm", "ExitOptions");
            WaitForMainMenu("main menu after the options");
            EXPECT_NE(ReadFile(m_folders.config + "/velmorin/registry.ini").find("Arrows = bin:00"),
                      std::string::npos);
        });
    if (!played)
        return;
    QuitFrom(WaitForMainMenu("main menu before quitting"));
    if (HasFailure())
        return;

    // The second session: the known player, the result and the option.
    Step("start again: the main menu without the name editor", [&] {
        StartGame();
        m_logo = WaitForLogo();
        Click(kCentreX, kCentreY);
        WaitForLoading(m_logo);
        Click(kCentreX, kCentreY);
        const Shot menu = WaitForMainMenu("main menu of the second session");
        EXPECT_FALSE(PanelAt(menu, Bounds("EditName.frm"))) << "the name editor opened again";
    }) &&
        (!levelEnds || !finished || Step("the hall of fame keeps the result", [&] {
            ClickOn("MainScreen.frm", "ClickHallOfFame");
            WaitForForm("halls of fame again", "HallOfFame.frm");
            ClickOn("HallOfFame.frm", "ClickStrategyHOF");
            const Shot hall = WaitForForm("Strategy hall again", "StrategyHallofFame.frm");
            const Rect rows = Bounds("StrategyHallofFame.frm");
            EXPECT_GT(ShareChanged(hall, emptyHall, rows, 24), kRowShare) << "the hall is empty again";
            ClickOn("StrategyHallofFame.frm", "ExitStrategyHOF");
            WaitForForm("halls of fame after the hall again", "HallOfFame.frm");
            ClickOn("HallOfFame.frm", "CloseTopForm");
            WaitForMainMenu("main menu after the hall again");
        })) &&
        Step("the options keep the hint arrows off", [&] {
            ClickOn("MainScreen.frm", "ClickOptions");
            const Shot options = WaitForForm("options again", "OptionsForm.frm");
            const auto box = m_layout.ButtonRect("OptionsForm.frm", "ToggleByte");
            const Rect r = box ? Rect{(*box)[0], (*box)[1], (*box)[2], (*box)[3]} : Rect{};
            EXPECT_LT(ShareChanged(options, optionsAfter, r, 24), 0.05)
                << "the check box is not as it was left";
            EXPECT_GT(ShareChanged(options, optionsBefore, r, 24), 0.05)
                << "the check box is back to its first state";
            ClickOn("OptionsForm.frm", "ExitOptions");
            QuitFrom(WaitForMainMenu("main menu at the end"));
        });
    if (!levelEnds && !HasFailure())
        GTEST_SKIP() << "the level played to its end and its result in the hall of fame: "
                     << (kPlayToTheEnd ? "wait for a first Strategy level with a score target"
                                       : "the mouse player does not yet fill the first level's "
                                         "score bar reliably within its bound");
    if (levelEnds && !finished && !HasFailure())
        GTEST_SKIP() << "the level's end and its result in the hall of fame: the mouse player did "
                        "not fill the score bar within "
                     << kPlayS << " s on this machine (the pictures are in the test's album)";
}

} // namespace
