// The demo played headless from its logo, as a player plays it: window messages for the mouse and
// the keys, frames on a clock the test drives, the null backends, the real demo content. The
// player clicks the buttons where the forms show them, types a name, drags balls into chains and
// puzzle pieces into place, and the test watches the forms and the level's flags.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <functional>
#include <map>
#include <set>

#include "Kernel/forms/RV_CommandServer.h"
#include "Kernel/forms/RV_Control.h"
#include "Kernel/forms/RV_Form.h"
#include "Kernel/forms/RV_FormManager.h"
#include "Kernel/forms/RV_Labels.h"
#include "Kernel/input/RV_InputState.h"
#include "Kernel/core/RV_Log.h"
#include "Kernel/resource/RV_NameServer.h"
#include "Kernel/scene/RV_GameObject.h"
#include "Kernel/scene/RV_GameObjectServer.h"
#include "Kernel/scene/RV_ObjectList.h"
#include "Kernel/scene/RV_TriggerServer.h" // g_bReloadAllowed
#include "content/ContentBuilder.h"
#include "content/Description.h"
#include "game/RV_Application.h"
#include "game/RV_GameMainFrame.h"
#include "game/RV_Program.h"
#include "game/level/RV_Level.h"
#include "platform/audio/Audio.h"
#include "platform/base/Random.h"
#include "platform/render/null/NullRenderDevice.h"
#include "platform/window/Messages.h"
#include "tests/game/support/GameFrameFixture.h"
#include "tests/game/support/TestSupport.h"

namespace {

// One frame of a 50-frames-a-second game.
constexpr float kFrameMs = 20;
constexpr int kFramesPerSecond = 50;
constexpr uint32_t kVkEscape = 0x1B;
constexpr int32_t kStateLive = 0;
constexpr float kFieldHalfWidth = 240; // the walls stand at x = -240 and 240

// The demo content, built once for the tests that play it.
const std::string& PlayDemoPack() {
    static const std::string pack =
        content::BuildPack(content::LoadDescription(VELMORIN_DEMO_DESCRIPTION).content);
    return pack;
}

class PlayDemo : public GameFrameFixture {
protected:
    void SetUp() override {
        g_fEndSequenceMs = 0;
        g_bLogoFading = 0;
        // Every play starts from the same draws, whatever ran before it.
        plat::EngineRandom().Seed(1);
        plat::EngineRandom().ClearScript();
        setenv("VELMORIN_DATA_DIR", m_dir.Path().c_str(), 1);
        GameFrameFixture::SetUp();
        if (HasFatalFailure())
            return;
        WritePack(PlayDemoPack());
        if (Draws()) {
            ASSERT_EQ(m_frame->CreateDevice(), 0);
        }
        m_frame->Init();
        m_frame->Start();
    }
    void TearDown() override {
        GameFrameFixture::TearDown();
        unsetenv("VELMORIN_DATA_DIR");
    }
    // Whether the frames draw, on the recording device.
    virtual bool Draws() const { return false; }

    // --- the clock and the player's hands ---

    void Frames(int n, float ms = kFrameMs) {
        for (int i = 0; i < n; ++i)
            m_frame->Update(1, ms);
        m_nFrames += n;
    }
    // Runs frames until `done` holds, at most `seconds` of game time; whether it came.
    bool FramesUntil(const std::function<bool()>& done, double seconds) {
        for (int i = 0; i < int(seconds * kFramesPerSecond); ++i) {
            if (done())
                return true;
            Frames(1);
        }
        return done();
    }
    void Send(uint32_t message, uintptr_t wParam, intptr_t lParam) {
        plat::WinMessage m{message, wParam, lParam, 0};
        m_frame->WndProc(m);
    }
    void PointerTo(int x, int y) {
        m_nHeld ? Send(plat::WM_MOUSEMOVE, plat::MK_LBUTTON, plat::MakeLParam(x, y))
                : Send(plat::WM_MOUSEMOVE, 0, plat::MakeLParam(x, y));
        m_nX = x;
        m_nY = y;
        Frames(1);
    }
    void Press() {
        m_nHeld = 1;
        Send(plat::WM_LBUTTONDOWN, plat::MK_LBUTTON, plat::MakeLParam(m_nX, m_nY));
        Frames(2);
    }
    void Release() {
        m_nHeld = 0;
        Send(plat::WM_LBUTTONUP, 0, plat::MakeLParam(m_nX, m_nY));
        Frames(2);
    }
    void Click(int x, int y) {
        PointerTo(x, y);
        Press();
        Release();
    }
    // Takes hold at `from`, moves in small steps to `to` and lets go.
    void Drag(float fromX, float fromY, float toX, float toY) {
        PointerTo(int(fromX), int(fromY));
        Press();
        const int steps = std::max(1, int(std::hypot(toX - fromX, toY - fromY) / 8));
        for (int i = 1; i <= steps; ++i)
            PointerTo(int(fromX + (toX - fromX) * float(i) / float(steps)),
                      int(fromY + (toY - fromY) * float(i) / float(steps)));
        Frames(10);
        Release();
    }
    void Key(uint32_t vk) {
        Send(plat::WM_KEYDOWN, vk, 1);
        Frames(1);
        Send(plat::WM_KEYUP, vk, static_cast<intptr_t>(0xC0000001u));
        Frames(1);
    }
    // Types letters and digits as a keyboard does: a key press (with Shift for a capital) and
    // its character, a key a frame.
    void Type(const std::string& text) {
        for (char c : text) {
            const bool capital = c >= 'A' && c <= 'Z';
            const uint32_t vk = c >= 'a' && c <= 'z' ? uint32_t(c - 'a' + 'A') : uint32_t(c);
            const uint32_t mods = capital ? plat::kModShift : 0;
            m_frame->WndProc(plat::WinMessage{plat::WM_KEYDOWN, vk, 1, mods});
            m_frame->WndProc(plat::WinMessage{plat::WM_CHAR, static_cast<unsigned char>(c), 1, mods});
            Frames(1);
            m_frame->WndProc(
                plat::WinMessage{plat::WM_KEYUP, vk, static_cast<intptr_t>(0xC0000001u), mods});
            Frames(1);
        }
    }

    // --- what the player sees ---

    CRV_NameServer& Names() { return *m_frame->GetNameServer(); }
    std::string NameOf(ResourceID id) {
        const char* name = Names().GetName(id);
        return name ? name : "none";
    }
    std::string Top() {
        const CRV_Form* f = m_frame->GetFormManager()->GetTopForm();
        return f ? NameOf(const_cast<CRV_Form*>(f)->GetFormID()) : "none";
    }
    std::string Level() { return NameOf(m_frame->CurrentLevelID()); }
    // The commands of `names` that have no handler.
    std::string Missing(std::initializer_list<const char*> names) {
        std::string missing;
        for (const char* n : names)
            if (!m_frame->GetCommandServer()->GetHandler(Names().GetIDByName(n)))
                missing += std::string(missing.empty() ? "" : ", ") + n;
        return missing;
    }
    // Clicks the top form's button that runs `command`, where the form shows it; false when the
    // top form has no such button.
    bool ClickCommand(const char* command) {
        CRV_Form* form = m_frame->GetFormManager()->GetTopForm();
        const ResourceID id = Names().GetIDByName(command);
        if (!form || id == RV_NONE_ID)
            return false;
        for (int i = 0; i < form->GetChildCount(); ++i) {
            CRV_Control* c = form->GetChild(i);
            if (ResourceID(c->GetBlockWord(CRV_Control::W_CLICK_COMMAND)) != id || c->IsHidden() ||
                c->IsDisabled())
                continue;
            const plat::Vec3 at = c->GetAbsolutePosition();
            const int x = int(at.x) + c->GetBlockInt(CRV_Control::W_HIT_RECT) +
                          c->GetBlockInt(CRV_Control::W_HIT_RECT + 2) / 2;
            const int y = int(at.y) + c->GetBlockInt(CRV_Control::W_HIT_RECT + 1) +
                          c->GetBlockInt(CRV_Control::W_HIT_RECT + 3) / 2;
            Click(x, y);
            return true;
        }
        return false;
    }

    // What the step needs and the game or its content lacks yet; empty when nothing is missing.
    std::string Lacks(std::initializer_list<const char*> commands,
                      std::initializer_list<const char*> names) {
        std::string missing = Missing(commands);
        for (const char* n : names)
            if (Names().GetIDByName(n) == RV_NONE_ID)
                missing += std::string(missing.empty() ? "" : ", ") + n;
        return missing;
    }

    // --- the balls ---

    static bool IsLiveBall(const CRV_GameObject* o) {
        return o && o->IsActive() && o->IsVisible() && o->m_nState == kStateLive && o->m_pDesc;
    }
    std::vector<CRV_GameObject*> Balls() {
        std::vector<CRV_GameObject*> out;
        CRV_ObjectList* list = m_frame->GetObjectList(m_frame->m_nBallNation);
        for (size_t i = 0; list && i < list->GetCount(); ++i)
            if (IsLiveBall(list->GetAt(i)))
                out.push_back(list->GetAt(i));
        return out;
    }
    // A point of game space on the 800 x 600 picture.
    static int PixelX(float x) { return int(std::lround(x + 400)); }
    static int PixelY(float y) { return int(std::lround(300 - y)); }
    // Takes the ball by its middle and lets it go at (x, y) of game space; then lets it settle.
    void Move(const CRV_GameObject* ball, float x, float y) {
        const plat::Vec3 at = ball->GetPosition();
        Drag(float(PixelX(at.x)), float(PixelY(at.y)), float(PixelX(x)), float(PixelY(y)));
    }
    // The live ball nearest to (x, y) within `reach`; null when none.
    CRV_GameObject* BallAt(float x, float y, float reach) {
        CRV_GameObject* found = nullptr;
        for (CRV_GameObject* b : Balls()) {
            const plat::Vec3 at = b->GetPosition();
            const float distance = std::hypot(at.x - x, at.y - y);
            if (distance < reach) {
                reach = distance;
                found = b;
            }
        }
        return found;
    }
    // Plays as a person who drags: takes the colour with the most plain balls, picks one of them
    // as the start of a chain (side by side for balls whose halves lie left and right, else one
    // above the other) where the fewest places need clearing, lifts the other balls out of those
    // places to the far side of the field and drags balls of the colour into them. Until the
    // level is won or `seconds` of game time have passed; whether it was won.
    bool PlayForAWin(double seconds) {
        const int h = m_frame->m_pLevel->Header().nComboLength;
        const int end = m_nFrames + int(seconds * kFramesPerSecond);
        while (!m_frame->m_bLevelWon && m_nFrames < end) {
            std::map<std::pair<int32_t, int32_t>, std::vector<CRV_GameObject*>> plain;
            for (CRV_GameObject* b : Balls()) {
                const GameObjectDescHeader& d = b->m_pDesc->m_Header;
                if (d.nBallKind == 0 && d.nColour1 == d.nColour2)
                    plain[{d.nColour1, d.nOrientation}].push_back(b);
            }
            const auto group = std::max_element(plain.begin(), plain.end(), [](const auto& a, const auto& b) {
                return a.second.size() < b.second.size();
            });
            if (group == plain.end() || int(group->second.size()) < h) {
                // Not enough of one colour yet: the level's spawners bring more.
                Frames(kFramesPerSecond / 2);
                continue;
            }
            const std::vector<CRV_GameObject*>& same = group->second;
            const float d = same[0]->m_pDesc->m_Header.fDiameter;
            const bool sideways = group->first.second != 0;
            auto isSame = [&](const CRV_GameObject* b) {
                return std::find(same.begin(), same.end(), b) != same.end();
            };
            // The k-th place of a chain from `base` in direction `dir`.
            auto place = [&](const plat::Vec3& base, float dir, int k) {
                return sideways ? std::pair{base.x + dir * float(k) * d, base.y}
                                : std::pair{base.x, base.y + float(k) * d};
            };
            // The cheapest start: a place already holding the colour costs nothing, a free one
            // a drag, a taken one two; never a place beyond a wall.
            CRV_GameObject* base = nullptr;
            float dir = 1;
            int cheapest = 1 << 30;
            for (CRV_GameObject* b : same) {
                for (float side : {1.0f, -1.0f}) {
                    int cost = 0;
                    for (int k = 1; k < h; ++k) {
                        const auto [x, y] = place(b->GetPosition(), side, k);
                        if (std::abs(x) > kFieldHalfWidth - d * 0.5f + 1) {
                            cost = 1 << 30;
                            break;
                        }
                        const CRV_GameObject* at = BallAt(x, y, d * 0.6f);
                        cost += !at ? 1 : isSame(at) ? 0 : 2;
                    }
                    if (cost < cheapest) {
                        cheapest = cost;
                        base = b;
                        dir = side;
                    }
                }
            }
            if (!base) {
                Frames(kFramesPerSecond / 2);
                continue;
            }
            std::vector<const CRV_GameObject*> chain = {base};
            const plat::Vec3 from = base->GetPosition();
            // Lifted balls go to the half of the field the chain leaves free.
            const float away = from.x + dir * float(h - 1) * d * 0.5f < 0 ? 160.0f : -160.0f;
            for (int k = 1; k < h && !m_frame->m_bLevelWon; ++k) {
                const auto [x, y] = place(from, dir, k);
                CRV_GameObject* at = BallAt(x, y, d * 0.6f);
                if (at && isSame(at)) {
                    chain.push_back(at);
                    continue;
                }
                if (at) {
                    Move(at, away, 100);
                    Frames(kFramesPerSecond / 4);
                }
                const auto next = std::find_if(same.begin(), same.end(), [&](const CRV_GameObject* b) {
                    return IsLiveBall(b) && std::find(chain.begin(), chain.end(), b) == chain.end();
                });
                if (next == same.end())
                    break;
                chain.push_back(*next);
                Move(*next, x, y + d * 0.25f);
                Frames(kFramesPerSecond / 4);
            }
            FramesUntil([&] { return m_frame->m_bLevelWon != 0; }, 1);
        }
        return m_frame->m_bLevelWon != 0;
    }

    // Types a new player's name into the name editor that the main menu opens for a first
    // player, and closes the player list.
    void CreatePlayer(const std::string& name) {
        ASSERT_EQ(Top(), "EditName.frm") << "the main menu opens the name editor for a first player";
        Type(name);
        ASSERT_TRUE(ClickCommand("ClickOkEditName"));
        EXPECT_NE(ReadFile(m_dir / "Exception.log").find("INFO: Added new user - " + name + " as 0"),
                  std::string::npos);
        ASSERT_EQ(Top(), "Autorization.frm");
        ASSERT_TRUE(ClickCommand("CloseAutorization"));
        ASSERT_EQ(m_frame->m_nCurrentUser, 0);
        EXPECT_EQ(Top(), "MainScreen.frm");
    }
    // New game, the mode's button, its first stage, and "Play!" on the level's start form.
    void StartFirstStage(const char* modeCommand, const char* stageForm, const char* level) {
        ASSERT_TRUE(ClickCommand("ClickNewGame"));
        ASSERT_EQ(Top(), "NewGameForm.frm");
        ASSERT_TRUE(ClickCommand(modeCommand)) << modeCommand;
        ASSERT_EQ(Top(), stageForm);
        ASSERT_TRUE(ClickCommand("StartStage1"));
        ASSERT_EQ(Level(), level);
        EXPECT_EQ(m_frame->m_bLevelStartPending, 1);
        EXPECT_EQ(g_bPaused, 1) << "paused behind its start form";
        ASSERT_TRUE(ClickCommand("ClickStartLevel")) << Top() << " has no start button";
        EXPECT_EQ(m_frame->m_bLevelStartPending, 0);
        EXPECT_EQ(g_bPaused, 0);
    }

    // From the logo to the main menu: a click on each of the first two screens.
    void ToTheMainMenu() {
        ASSERT_EQ(Top(), "Logo.frm");
        Frames(5);
        Click(400, 300);
        ASSERT_TRUE(FramesUntil([&] { return m_frame->CurrentLevelID() == m_frame->m_idLoadingLevel; }, 2))
            << "the logo took the click";
        // The loading bar fills in three seconds, then opens the form that takes the click.
        ASSERT_TRUE(FramesUntil([&] { return Top() == "Loading.frm"; }, 5)) << Top() << " is on top";
        Click(400, 300);
        ASSERT_TRUE(FramesUntil([&] { return m_frame->CurrentLevelID() == m_frame->m_idMainMenuLevel; }, 2))
            << "the loading screen took the click";
    }

    int m_nX = 0, m_nY = 0, m_nHeld = 0;
    int m_nFrames = 0; // frames run since the start
};

// The same plays with every frame drawn on the recording device, for what the player sees.
class PlayDemoDrawn : public PlayDemo {
protected:
    bool Draws() const override { return true; }
};

TEST_F(PlayDemo, TwoClicksLeadFromTheLogoToTheMainMenu) {
    ToTheMainMenu();
    if (HasFatalFailure())
        return;
    EXPECT_EQ(Level(), "testInterface.lvl");
    // The main menu's own form is at the bottom of whatever it opened for a player.
    EXPECT_NE(m_frame->GetFormManager()->FindForm(Names().GetIDByName("MainScreen.frm")), nullptr);
    // Escape on the main menu asks whether to quit; its "No" keeps the game.
    if (Top() == "MainScreen.frm") {
        Key(kVkEscape);
        EXPECT_EQ(Top(), "QuitForm.frm");
        EXPECT_TRUE(ClickCommand("CloseTopForm"));
        EXPECT_EQ(Top(), "MainScreen.frm");
        EXPECT_FALSE(m_app->m_bQuit);
    }
}

// A new player types a name, chooses Strategy and its first stage, and drags balls into chains
// until the level is won; the level's end form comes and the score grew.
TEST_F(PlayDemo, ANewPlayerWinsTheFirstStrategyLevel) {
    if (const std::string lacks = Lacks({"ClickNewGame", "ClickOkEditName", "CloseAutorization",
                                         "StartStrategy", "StartStage1"},
                                        {"NewGameForm.frm", "SelectStrategyStage.frm"});
        !lacks.empty())
        GTEST_SKIP() << "waits for the menu commands and forms: " << lacks;
    ToTheMainMenu();
    CreatePlayer("Ada");
    if (HasFatalFailure())
        return;
    StartFirstStage("StartStrategy", "SelectStrategyStage.frm", "s_Level01.lvl");
    if (HasFatalFailure())
        return;
    if (m_frame->m_pLevel->Header().nScoreTarget <= 0 ||
        Names().GetIDByName("ProgressBarAutomat") == RV_NONE_ID)
        GTEST_SKIP() << "waits for a first Strategy level with a score target and its score bar";
    EXPECT_TRUE(PlayForAWin(120)) << "score " << m_frame->m_nLevelScore << " of "
                                  << m_frame->m_pLevel->Header().nScoreTarget;
    EXPECT_TRUE(FramesUntil([&] { return m_frame->m_bEndFormShown != 0; }, 30))
        << "the won level's end sequence ends with its form";
    EXPECT_EQ(Top(), "StatisticForm.frm");
    EXPECT_GE(m_frame->m_nLevelScore, m_frame->m_pLevel->Header().nScoreTarget);
    EXPECT_GT(m_frame->m_nGameScore, 0);
}

// The first stages do not play themselves: a level left alone for a minute scores well under a
// fifth of its target from the chains the falling balls make on their own, while a player who
// drags wins the first level (above).
TEST_F(PlayDemo, EarlyLevelsLeftAloneScoreFarBelowTheirTargets) {
    if (const std::string lacks = Lacks({"ClickOkEditName", "CloseAutorization", "ClickStartLevel"},
                                        {"s_Level01.lvl", "a_Levels01.lvl"});
        !lacks.empty())
        GTEST_SKIP() << "waits for the menu commands and levels: " << lacks;
    ToTheMainMenu();
    CreatePlayer("Di");
    if (HasFatalFailure())
        return;
    constexpr int kAloneSeconds = 60;
    // The launchers draw from the engine's generator: a few fixed seeds, a few different
    // minutes, and their mean counts.
    constexpr uint32_t kSeeds[] = {1, 7, 13};
    for (const char* name : {"s_Level01.lvl", "s_Level02.lvl", "s_Level06.lvl", "s_Level07.lvl",
                             "s_Level12.lvl", "a_Levels01.lvl"}) {
        SCOPED_TRACE(name);
        int32_t points = 0, target = 0;
        std::string each;
        for (const uint32_t seed : kSeeds) {
            plat::EngineRandom().Seed(seed);
            m_frame->LoadLevel(Names().GetIDByName(name), false);
            ASSERT_EQ(Level(), name);
            ASSERT_TRUE(ClickCommand("ClickStartLevel")) << Top() << " has no start button";
            Frames(kAloneSeconds * kFramesPerSecond);
            target = m_frame->m_pLevel->Header().nScoreTarget;
            points += m_frame->m_nLevelScore;
            each += " " + std::to_string(m_frame->m_nLevelScore);
            EXPECT_EQ(m_frame->m_bLevelWon, 0) << "seed " << seed;
        }
        EXPECT_LT(points * 5, target * int32_t(std::size(kSeeds)))
            << "alone:" << each << " points of " << target;
    }
}

// Leaving a game with points puts the player into the empty Strategy hall: the first row shows
// its place, level and score in the colour of the row just put in, and the nine empty rows show
// nothing, no "0" for a level or a score.
TEST_F(PlayDemoDrawn, TheHallShowsOnlyTheRowsThatHoldAPlayer) {
    if (const std::string lacks = Lacks({"ClickNewGame", "ClickOkEditName", "CloseAutorization",
                                         "StartStrategy", "StartStage1", "ExitToMainMenu"},
                                        {"ExitToMainMenu.frm", "StrategyHallofFame.frm"});
        !lacks.empty())
        GTEST_SKIP() << "waits for the menu commands and forms: " << lacks;
    ToTheMainMenu();
    CreatePlayer("Eve");
    if (HasFatalFailure())
        return;
    StartFirstStage("StartStrategy", "SelectStrategyStage.frm", "s_Level01.lvl");
    if (HasFatalFailure())
        return;
    m_frame->m_nGameScore = 150;
    Key(kVkEscape);
    ASSERT_EQ(Top(), "ExitToMainMenu.frm");
    ASSERT_TRUE(ClickCommand("ExitToMainMenu"));
    ASSERT_TRUE(FramesUntil([&] { return Top() == "StrategyHallofFame.frm"; }, 2)) << Top();
    ASSERT_EQ(m_frame->m_HallLevel[0], 1);
    ASSERT_EQ(m_frame->m_HallLevel[1], 0);

    auto* device = dynamic_cast<plat::NullRenderDevice*>(m_frame->m_pDevice);
    ASSERT_NE(device, nullptr);
    device->ClearRecords();
    Frames(1);
    // The glyphs drawn inside each number label of the hall, by its variable's name.
    CRV_Form* hall = m_frame->GetFormManager()->GetTopForm();
    std::map<std::string, size_t> glyphs;
    std::map<std::string, std::set<uint32_t>> colours;
    for (int i = 0; i < hall->GetChildCount(); ++i) {
        CRV_Control* c = hall->GetChild(i);
        if (c->GetControlType() != CT_NUMBER_LABEL)
            continue;
        const plat::Vec3 at = c->GetAbsolutePosition();
        const float w = float(*c->GetWidth()), h = float(*c->GetHeight());
        const std::string name = NameOf(ResourceID(c->GetBlockWord(CRV_NumberLabel::W_VALUE_VAR)));
        size_t& n = glyphs[name];
        for (const plat::NullSpriteRecord& r : device->sprites) {
            const plat::Vec2 t = r.sprite.translation;
            if (t.x >= at.x && t.x < at.x + w && t.y >= at.y && t.y < at.y + h) {
                ++n;
                colours[name].insert(r.sprite.color);
            }
        }
    }
    for (int row = 1; row <= 10; ++row) {
        for (const char* column : {"n", "l", "s"}) {
            const std::string name = column + std::to_string(row);
            SCOPED_TRACE(name);
            ASSERT_EQ(glyphs.count(name), 1u) << "the hall shows " << name;
            if (row == 1) {
                EXPECT_GT(glyphs[name], 0u);
                EXPECT_EQ(colours[name], std::set<uint32_t>{kDisabledLabelColour}) << "the new row";
            } else {
                EXPECT_EQ(glyphs[name], 0u);
            }
        }
    }
}

// The other side of the first stage's pace: a player who drags wins its first levels in about a
// minute. The player here gathers three of a colour as a person does, clumsier than most (a
// ball it drops on a slope rolls away), so a minute and a half on average over a few seeds.
TEST_F(PlayDemo, EarlyLevelsAreWonInAboutAMinuteByAPlayerWhoDrags) {
    if (const std::string lacks = Lacks({"ClickOkEditName", "CloseAutorization", "ClickStartLevel"},
                                        {"s_Level01.lvl", "s_Level02.lvl"});
        !lacks.empty())
        GTEST_SKIP() << "waits for the menu commands and levels: " << lacks;
    ToTheMainMenu();
    CreatePlayer("Ed");
    if (HasFatalFailure())
        return;
    // A newcomer plays the first level once its tutorial's page has turned (the page keeps its
    // ball out of chains until then, and dragging that ball to the right wall turns it).
    const uint8_t reloadAllowed = g_bReloadAllowed;
    g_bReloadAllowed = 0;
    constexpr double kMeanSeconds = 90, kLongestSeconds = 150;
    constexpr uint32_t kSeeds[] = {1, 7, 13};
    for (const char* name : {"s_Level01.lvl", "s_Level02.lvl"}) {
        SCOPED_TRACE(name);
        double total = 0;
        std::string each;
        for (const uint32_t seed : kSeeds) {
            plat::EngineRandom().Seed(seed);
            m_frame->LoadLevel(Names().GetIDByName(name), false);
            ASSERT_EQ(Level(), name);
            ASSERT_TRUE(ClickCommand("ClickStartLevel")) << Top() << " has no start button";
            const int start = m_nFrames;
            EXPECT_TRUE(PlayForAWin(kLongestSeconds))
                << "seed " << seed << ": " << m_frame->m_nLevelScore << " points of "
                << m_frame->m_pLevel->Header().nScoreTarget;
            const double seconds = double(m_nFrames - start) / kFramesPerSecond;
            total += seconds;
            each += " " + std::to_string(int(seconds));
        }
        EXPECT_LT(total / double(std::size(kSeeds)), kMeanSeconds) << "won in" << each << " s";
    }
    g_bReloadAllowed = reloadAllowed;
}

// An Arcade level left alone: its clock runs out, its balls turn to stone and it starts again.
TEST_F(PlayDemo, AnArcadeLevelLeftAloneIsLostWhenItsTimeRunsOut) {
    if (const std::string lacks = Lacks({"ClickNewGame", "ClickOkEditName", "CloseAutorization",
                                         "StartArcade", "StartStage1"},
                                        {"NewGameForm.frm", "SelectArcadeStage.frm"});
        !lacks.empty())
        GTEST_SKIP() << "waits for the menu commands and forms: " << lacks;
    ToTheMainMenu();
    CreatePlayer("Bo");
    if (HasFatalFailure())
        return;
    StartFirstStage("StartArcade", "SelectArcadeStage.frm", "a_Levels01.lvl");
    if (HasFatalFailure())
        return;
    const int32_t limit = m_frame->m_pLevel->Header().nTimeLimit;
    if (limit <= 0 || Names().GetIDByName("TimeAutomat") == RV_NONE_ID)
        GTEST_SKIP() << "waits for a first Arcade level with a time limit and its clock";
    const ResourceID level = m_frame->CurrentLevelID();
    EXPECT_TRUE(FramesUntil([&] { return m_frame->m_bLevelLost != 0; }, limit + 5))
        << "no defeat " << limit << " s into the level";
    EXPECT_EQ(m_frame->m_bLevelWon, 0);
    // The defeat turns the balls to stone, then the level starts again behind its start form.
    EXPECT_TRUE(FramesUntil([&] { return m_frame->m_bLevelLost == 0; }, 60));
    EXPECT_EQ(m_frame->CurrentLevelID(), level);
    EXPECT_EQ(m_frame->m_bLevelStartPending, 1);
}

// In a level Escape asks whether to leave; Escape again answers no: the question closes and stays
// closed (the same press does not ask it again), and the level goes on. A third Escape asks again.
TEST_F(PlayDemo, EscapeAnswersNoToTheQuestionInALevel) {
    if (const std::string lacks = Lacks({"ClickNewGame", "ClickOkEditName", "CloseAutorization",
                                         "StartStrategy", "StartStage1", "ShowDialogExit",
                                         "ClickNoExitToMainMenu"},
                                        {"ExitToMainMenu.frm"});
        !lacks.empty())
        GTEST_SKIP() << "waits for the menu commands and forms: " << lacks;
    ToTheMainMenu();
    CreatePlayer("Flo");
    if (HasFatalFailure())
        return;
    StartFirstStage("StartStrategy", "SelectStrategyStage.frm", "s_Level01.lvl");
    if (HasFatalFailure())
        return;
    const std::string play = Top();
    Frames(kFramesPerSecond);
    Key(kVkEscape);
    ASSERT_EQ(Top(), "ExitToMainMenu.frm");
    EXPECT_EQ(m_frame->m_bExitQuestion, 1);
    const float asked = m_frame->m_fLevelTime;
    Frames(kFramesPerSecond / 2);
    EXPECT_EQ(m_frame->m_fLevelTime, asked) << "the level waits for the answer";

    Key(kVkEscape);
    EXPECT_EQ(Top(), play);
    EXPECT_EQ(m_frame->GetFormManager()->FindForm(Names().GetIDByName("ExitToMainMenu.frm")),
              nullptr);
    EXPECT_EQ(m_frame->m_bExitQuestion, 0);
    EXPECT_EQ(Level(), "s_Level01.lvl");
    Frames(kFramesPerSecond);
    EXPECT_GT(m_frame->m_fLevelTime, asked + 0.5f) << "the level goes on";
    EXPECT_EQ(Top(), play);

    Key(kVkEscape);
    EXPECT_EQ(Top(), "ExitToMainMenu.frm") << "Escape still asks";
}

// Every question of the menus takes Escape for its "No": the box closes, the screen under it
// takes its place again, and nothing the "Yes" would do happens.
TEST_F(PlayDemo, EscapeAnswersNoToTheMenusQuestions) {
    if (const std::string lacks = Lacks({"ClickNewGame", "ClickOkEditName", "CloseAutorization",
                                         "ClickAutorization", "DeletePlayer", "StartStrategy",
                                         "continueNo"},
                                        {"QuitForm.frm", "DeleteUserForm.frm",
                                         "ContinueGame.frm"});
        !lacks.empty())
        GTEST_SKIP() << "waits for the menu commands and forms: " << lacks;
    ToTheMainMenu();
    CreatePlayer("Gus");
    if (HasFatalFailure())
        return;
    const struct {
        const char* question;
        std::function<void()> ask;
        const char* after; // the top form once Escape answered
    } cases[] = {
        {"QuitForm.frm", [&] { Key(kVkEscape); }, "MainScreen.frm"},
        {"DeleteUserForm.frm",
         [&] {
             ASSERT_TRUE(ClickCommand("ClickNewGame"));
             ASSERT_TRUE(ClickCommand("ClickAutorization"));
             ASSERT_TRUE(ClickCommand("DeletePlayer"));
         },
         "Autorization.frm"},
        {"ContinueGame.frm",
         [&] {
             m_frame->m_pUserRecords->GetAt(0)->nStrategyLevel = 3;
             ASSERT_TRUE(ClickCommand("ClickNewGame"));
             ASSERT_TRUE(ClickCommand("StartStrategy"));
         },
         "SelectStrategyStage.frm"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.question);
        m_frame->LoadLevel(m_frame->m_idMainMenuLevel, false);
        ASSERT_EQ(Top(), "MainScreen.frm");
        c.ask();
        if (HasFatalFailure())
            return;
        ASSERT_EQ(Top(), c.question);
        Key(kVkEscape);
        EXPECT_EQ(Top(), c.after);
        EXPECT_FALSE(m_app->m_bQuit);
        EXPECT_EQ(m_frame->m_pUserNames->GetCount(), 1) << "the player is kept";
        EXPECT_EQ(Level(), "testInterface.lvl");
    }
}

// The first Puzzle level: each piece dragged to its place around the anchor, from the bottom
// up, solves it; the end form comes.
TEST_F(PlayDemo, APuzzleIsSolvedByDraggingItsPiecesIntoPlace) {
    if (const std::string lacks = Lacks({"ClickNewGame", "ClickOkEditName", "CloseAutorization",
                                         "StartPuzzle", "StartStage1"},
                                        {"NewGameForm.frm", "SelectPuzzleStage.frm"});
        !lacks.empty())
        GTEST_SKIP() << "waits for the menu commands and forms: " << lacks;
    ToTheMainMenu();
    CreatePlayer("Cy");
    if (HasFatalFailure())
        return;
    StartFirstStage("StartPuzzle", "SelectPuzzleStage.frm", "p_Level01.lvl");
    if (HasFatalFailure())
        return;
    const std::vector<PuzzlePiece>* pieces = m_frame->m_pLevel->PuzzlePieces();
    if (!pieces || pieces->size() < 2)
        GTEST_SKIP() << "waits for a first Puzzle level with its pieces";
    Frames(kFramesPerSecond);
    for (int pass = 0; pass < 3 && !m_frame->m_bLevelWon; ++pass) {
        // The anchor stays where it lies; every other piece goes to its offset from it.
        const std::vector<CRV_GameObject*> balls = Balls();
        const auto anchor = std::find_if(balls.begin(), balls.end(), [&](auto* b) {
            return ResourceID(b->GetBlockWord(CRV_GameObject::W_DESC_ID)) == (*pieces)[0].nObjectID;
        });
        ASSERT_NE(anchor, balls.end()) << "no anchor piece in the level";
        const plat::Vec3 a = (*anchor)->GetPosition();
        std::vector<size_t> order;
        for (size_t e = 1; e < pieces->size(); ++e)
            order.push_back(e);
        std::sort(order.begin(), order.end(),
                  [&](size_t l, size_t r) { return (*pieces)[l].y < (*pieces)[r].y; });
        std::vector<const CRV_GameObject*> used = {*anchor};
        for (size_t e : order) {
            const PuzzlePiece& p = (*pieces)[e];
            const auto piece = std::find_if(balls.begin(), balls.end(), [&](auto* b) {
                return ResourceID(b->GetBlockWord(CRV_GameObject::W_DESC_ID)) == p.nObjectID &&
                       std::find(used.begin(), used.end(), b) == used.end();
            });
            ASSERT_NE(piece, balls.end()) << "no ball for piece " << e;
            used.push_back(*piece);
            Move(*piece, a.x - float((*pieces)[0].x - p.x), a.y - float((*pieces)[0].y - p.y));
            Frames(kFramesPerSecond / 2);
        }
        FramesUntil([&] { return m_frame->m_bLevelWon != 0; }, 3);
    }
    EXPECT_EQ(m_frame->m_bLevelWon, 1) << "the pieces lie in place";
    EXPECT_TRUE(FramesUntil([&] { return m_frame->m_bEndFormShown != 0; }, 10));
    EXPECT_EQ(Top(), "EndPuzzle.frm");
}

} // namespace
