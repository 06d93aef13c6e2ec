// The main frame's start-up, frames and shutdown: the language, the window geometry, the command
// line, the physics accumulator, the clock texts, broken packs, a whole Init and Start on a small
// pack with the null backends, the self-check of looked-up names, level switches and the ends of
// won and lost levels.
#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <limits>
#include <map>

#include "Kernel/core/RV_Exeption.h"
#include "Kernel/core/RV_Log.h"
#include "Kernel/core/RV_Messages.h"
#include "Kernel/input/RV_DirectInput.h"
#include "Kernel/input/RV_InputState.h"
#include "Kernel/scene/RV_GameObject.h"
#include "Kernel/scene/RV_GameObjectServer.h"
#include "Kernel/forms/RV_CommandServer.h"
#include "Kernel/forms/RV_Form.h"
#include "Kernel/forms/RV_FormManager.h"
#include "Kernel/forms/RV_Labels.h"
#include "Kernel/scene/RV_ObjectList.h"
#include "Kernel/scene/RV_TriggerServer.h"
#include "content/ContentBuilder.h"
#include "content/Description.h"
#include "content/FormWriters.h"
#include "content/LevelWriter.h"
#include "content/SceneWriters.h"
#include "game/RV_Application.h"
#include "game/RV_GameMainFrame.h"
#include "game/RV_LookedUpNames.h"
#include "game/RV_NameCheck.h"
#include "game/RV_Program.h"
#include "game/automats/RV_BallAutomat.h"
#include "game/automats/RV_EffectAutomats.h"
#include "game/automats/RV_InterfaceAutomats.h"
#include "game/automats/RV_SpawnAutomat.h"
#include "game/automats/RV_SpecialBallAutomats.h"
#include "game/level/RV_Level.h"
#include "game/players/RV_Players.h"
#include "game/players/RV_UserRecord.h"
#include "game/physics/RV_PhysicsWorld.h"
#include "platform/audio/Audio.h"
#include "tests/game/support/FakeSystem.h"
#include "tests/game/support/GameFrameFixture.h"
#include "tests/support/ContentFixture.h"
#include "tests/game/support/StartupPack.h"
#include "tests/game/support/TestSupport.h"

namespace {

TEST(Startup, LanguageTable) {
    struct Case {
        const char* what;
        const char* file; // null: no "Language.dat"
        const char* lcAll;
        const char* lang;
        int32_t expected;
    } cases[] = {
        {"419", "419", nullptr, nullptr, 1049},
        {"only three characters count", "4190", nullptr, nullptr, 1049},
        {"409", "409", nullptr, nullptr, 1033},
        {"not a number", "abc", nullptr, nullptr, 1033},
        {"empty file", "", nullptr, nullptr, 1033},
        {"the file beats the locale", "409", "ru_RU.UTF-8", nullptr, 1033},
        {"no file, LANG Russian", nullptr, nullptr, "ru_RU.UTF-8", 1049},
        {"no file, LC_ALL before LANG", nullptr, "en_GB.UTF-8", "ru_RU.UTF-8", 1033},
        {"no file, nothing set", nullptr, nullptr, nullptr, 1033},
        {"no file, German", nullptr, nullptr, "de_DE", 1033},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TempDir dir;
        if (c.file)
            std::ofstream(dir / "Language.dat", std::ios::binary) << c.file;
        EXPECT_EQ(ChooseLanguage(dir.Path(), c.lcAll, nullptr, c.lang), c.expected);
    }
}

TEST(Startup, WindowGeometryTable) {
    struct Case {
        int32_t sw, sh, fw, fh, caption;
        RV_WindowGeometry expected;
    } cases[] = {
        {1024, 768, 3, 3, 19, {109, 71, 806, 625}},
        {800, 600, 0, 0, 0, {0, 0, 800, 600}},
        {1920, 1080, 0, 0, 0, {560, 240, 800, 600}},
        // A screen smaller than the window: the shift rounds toward minus infinity.
        {640, 480, 3, 3, 19, {-83, -73, 806, 625}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.sw) + "x" + std::to_string(c.sh));
        const RV_WindowGeometry g = ComputeWindowGeometry(c.sw, c.sh, c.fw, c.fh, c.caption);
        EXPECT_EQ(g.x, c.expected.x);
        EXPECT_EQ(g.y, c.expected.y);
        EXPECT_EQ(g.width, c.expected.width);
        EXPECT_EQ(g.height, c.expected.height);
    }
}

TEST(Startup, PhysicsAccumulatorTable) {
    struct Case {
        const char* what;
        std::vector<float> frames;
        std::vector<float> steps; // seconds per frame, 0: no step
    } cases[] = {
        {"2 ms frames step every second frame", {2, 2, 2, 2}, {0, 0.004f, 0, 0.004f}},
        {"a 50 ms frame steps once with 10 ms", {50}, {0.010f}},
        {"exactly 3.84 waits", {3.84f, 0.5f}, {0, 0.00434f}},
        {"short frames merge", {1, 1, 1, 1}, {0, 0, 0, 0.004f}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        float accum = 0;
        for (size_t i = 0; i < c.frames.size(); ++i)
            EXPECT_NEAR(AccumulatePhysics(accum, c.frames[i]), c.steps[i], 1e-6f) << i;
    }
}

// Frames of a display's refresh keep the world at real time; a stall does not come back at once.
TEST(Startup, PhysicsStepsPerFrameTable) {
    struct Case {
        const char* what;
        std::vector<float> frames;
        std::vector<std::vector<float>> steps; // ms of each step, per frame
        float carried;                         // gathered time left after the last frame
    } cases[] = {
        {"60 Hz frames step twice, losing nothing",
         {17, 16, 17},
         {{10, 7}, {10, 6}, {10, 7}},
         0},
        {"a short frame still steps once at most", {8}, {{8}}, 0},
        {"gathered time fills the first step, the rest carries over",
         {3, 16},
         {{}, {10, 9}},
         0},
        {"2 ms frames step every second frame", {2, 2, 2}, {{}, {4}, {}}, 2},
        {"a long stall steps four times and drops the rest", {100}, {{10, 10, 10, 10}}, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        float accum = 0;
        float stepped = 0, lived = 0;
        for (size_t i = 0; i < c.frames.size(); ++i) {
            std::vector<float> got;
            const int n = StepPhysicsForFrame(accum, c.frames[i],
                                              [&](float s) { got.push_back(s * 1000.0f); });
            EXPECT_EQ(n, int(got.size())) << i;
            ASSERT_EQ(got.size(), c.steps[i].size()) << i;
            for (size_t k = 0; k < got.size(); ++k)
                EXPECT_NEAR(got[k], c.steps[i][k], 1e-3f) << i << " step " << k;
            for (float g : got)
                stepped += g;
            lived += c.frames[i];
        }
        EXPECT_NEAR(accum, c.carried, 1e-3f);
        if (c.frames.size() > 1 || c.frames[0] <= 40) {
            EXPECT_NEAR(stepped + accum, lived, 1e-3f) << "no time lost below the cap";
        }
    }
}

TEST(Startup, ClockTextTable) {
    struct Case {
        float level, total;
        const char* levelText;
        const char* totalText;
    } cases[] = {
        {0, 0, "00:00", "00:00:00"},
        {61.5f, 3725.2f, "01:01", "01:02:05"},
        {3599, 86399, "59:59", "23:59:59"},
        {-5, -1, "00:00", "00:00:00"},
        {std::nanf(""), std::nanf(""), "00:00", "00:00:00"},
        {1e12f, 1e12f, "5999:59", "99:59:59"},
        {std::numeric_limits<float>::infinity(), 400000, "5999:59", "99:59:59"},
        // Just under a whole minute the seconds of the total never read 60.
        {std::nextafter(60.0f, 0.0f), std::nextafter(60.0f, 0.0f), "01:00", "00:00:59"},
        {std::nextafter(3600.0f, 0.0f), std::nextafter(3600.0f, 0.0f), "60:00", "00:59:59"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.level) + " / " + std::to_string(c.total));
        char level[10], total[10];
        FormatClockTexts(c.level, c.total, level, total);
        EXPECT_STREQ(level, c.levelText);
        EXPECT_STREQ(total, c.totalText);
    }
}

TEST(Startup, CommandLineTable) {
    struct Case {
        const char* what;
        std::vector<std::string> args;
        uint8_t puzzleEdit, fps;
    } cases[] = {
        {"nothing", {}, 0, 0},
        {"P:", {"P:"}, 1, 0},
        {"P: inside an argument", {"-xP:1"}, 1, 0},
        {"lower case p:", {"p:"}, 0, 0},
        {"FPS", {"FPS"}, 0, 1},
        {"both and others", {"FULL", "F:font", "FPS", "P:"}, 1, 1},
        {"a long value is cut", {"L:" + std::string(5000, 'x')}, 0, 0},
    };
    FakeSystem system;
    CRV_Application app(system);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        CRV_GameMainFrame_Child frame(&app);
        frame.ParseCommandLine(c.args);
        EXPECT_EQ(frame.m_bPuzzleEdit, c.puzzleEdit);
        EXPECT_EQ(frame.m_bShowFps, c.fps);
        EXPECT_LE(frame.m_szLevelArgument.size(), CRV_GameMainFrame_Child::kMaxArgumentValue);
    }
}

// An application whose frame runs Init against a program folder the test fills.
class StartupFixture : public GameFrameFixture {};

TEST_F(StartupFixture, BrokenPackTable) {
    MiniPack mini;
    const std::string good = content::BuildPack(mini.c);
    std::string offsetPastEnd = good;
    const uint32_t far = uint32_t(good.size() + 100);
    std::memcpy(offsetPastEnd.data() + 4, &far, 4);
    std::string damagedTable = good;
    damagedTable.resize(damagedTable.size() - 5);
    std::string lower = good;
    std::memcpy(lower.data(), "gres", 4);
    struct Case {
        const char* what;
        bool write;
        std::string bytes;
        const char* message; // null: start-up goes on
    } cases[] = {
        {"missing", false, "", "Невозможно открыть файл"},
        {"wrong signature", true, "XXXX" + good.substr(4), "signature is falied \nResource file:"},
        {"three bytes", true, "GRE", "signature is falied"},
        {"seven bytes", true, good.substr(0, 7), "is corrupted"},
        {"offset past the end", true, offsetPastEnd, "File Resource.tdf is corrupted"},
        {"damaged name table", true, damagedTable, "File Resource.tdf is corrupted"},
        {"lower-case signature", true, lower, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::filesystem::remove_all(m_dir / "RESOURCE");
        if (c.write)
            WritePack(c.bytes);
        m_app = std::make_unique<CRV_Application>(m_system);
        m_app->m_pMainFrame = std::make_unique<CRV_GameMainFrame_Child>(m_app.get());
        m_frame = static_cast<CRV_GameMainFrame_Child*>(m_app->m_pMainFrame.get());
        ASSERT_TRUE(m_frame->CreateMainWindow("velmorin", true, 0, 0, 800, 600));
        m_system.m_log.clear();
        try {
            m_frame->Init();
            EXPECT_EQ(c.message, nullptr) << "no failure";
        } catch (const CRV_FatalExeption& e) {
            ASSERT_NE(c.message, nullptr) << *e.m_szMessage;
            EXPECT_NE(e.m_szMessage->find(c.message), std::string::npos) << *e.m_szMessage;
            EXPECT_STREQ(e.m_szUserText, g_szInterfaceFileUserText);
            EXPECT_EQ(e.m_bReport, 0);
            EXPECT_EQ(m_frame->m_bHidden, 1);
            EXPECT_NE(std::find(m_system.m_log.begin(), m_system.m_log.end(), "window.hide"),
                      m_system.m_log.end());
        }
    }
}

TEST_F(StartupFixture, InitStartFramesAndShutdownOnASmallPack) {
    MiniPack mini;
    WritePack(content::BuildPack(mini.c));
    m_frame->Init();
    EXPECT_EQ(m_frame->m_idLogoLevel, mini.logo);
    EXPECT_EQ(m_frame->m_idFirstStrategyLevel, mini.strategy1);
    EXPECT_EQ(m_frame->m_idFirstPuzzleLevel, RV_NONE_ID);
    EXPECT_EQ(m_frame->m_nBallNation, 1);
    EXPECT_EQ(m_frame->GetObjectListCount(), 2);
    EXPECT_EQ(m_frame->GetAutomatCount(), 1);
    EXPECT_EQ(m_frame->m_bIsSoundCard, 0) << "no sound device: no sound card";
    // Exactly one hidden "Digit.god" waits in its nation's list.
    CRV_ObjectList* prizes = m_frame->GetObjectList(0);
    ASSERT_EQ(prizes->GetCount(), 1u);
    EXPECT_FALSE(prizes->GetAt(0)->IsVisible());
    EXPECT_FALSE(prizes->GetAt(0)->IsActive());
    // The self-check named what the small pack lacks, once each.
    const std::string log = Log();
    EXPECT_EQ(Count(log, "ERROR: the name table: p_Level01.lvl is missing"), 1u);
    EXPECT_EQ(Count(log, "ERROR: the name table: testLogo.lvl"), 0u);
    EXPECT_EQ(Count(log, "GetIDByName(p_Level01.lvl)"), 0u);

    m_frame->Start();
    ASSERT_NE(m_frame->m_pLevel, nullptr);
    EXPECT_EQ(m_frame->CurrentLevelID(), mini.logo);
    EXPECT_EQ(g_bPaused, 1);
    ASSERT_NE(m_frame->m_pCursorObject, nullptr);
    EXPECT_EQ(m_frame->m_pCursorObject->m_pList, nullptr);
    // Without its form the logo has nothing to wait for: the loading screen comes, unpaused.
    m_frame->Update(1, 100);
    EXPECT_EQ(m_frame->CurrentLevelID(), mini.loading);
    m_frame->Update(1, 10);
    EXPECT_EQ(g_bPaused, 0);
    // Destruction runs with the application (under ASan/LSan: nothing leaks, nothing dangles).
}

// Each automat name of the objects' descriptions drives its own kind of object, wherever the name
// stands in the automat group; a name the game knows no automat of gets none.
TEST_F(StartupFixture, EachAutomatNameGetsItsOwnAutomat) {
    struct Case {
        const char* name;
        const std::type_info* type; // null: no automat
    };
    const Case cases[] = {
        {"EyeAutomat", &typeid(CRV_EyeAutomat)},
        {"BallArrowAutomat", &typeid(CRV_BallArrowAutomat)},
        {"SmokeAutomat", &typeid(CRV_SmokeAutomat)},
        {"LoadingAutomat", &typeid(CRV_LoadingAutomat)},
        {"FlowerKrugAutomat", &typeid(CRV_FlowerKrugAutomat)},
        {"FlowerAutomat", &typeid(CRV_FlowerAutomat)},
        {"BlickAutomat", &typeid(CRV_BlickAutomat)},
        {"StarAutomat", &typeid(CRV_StarAutomat)},
        {"ShurikenAutomat", &typeid(CRV_ShurikenAutomat)},
        {"ColorAutomat", &typeid(CRV_ColorAutomat)},
        {"CombaScoreAutomat", &typeid(CRV_CombaScoreAutomat)},
        {"ProgressBarAutomat", &typeid(CRV_ProgressBarAutomat)},
        {"SpawnAutomat", &typeid(CRV_SpawnAutomat)},
        {"StoneAutomat", &typeid(CRV_StoneAutomat)},
        {"BombAutomat", &typeid(CRV_BombAutomat)},
        {"ExplosionAutomat", &typeid(CRV_ExplosionAutomat)},
        {"BallStarAutomat", &typeid(CRV_BallStarAutomat)},
        {"ColorStarAutomat", &typeid(CRV_ColorStarAutomat)},
        {"TimeBallAutomat", &typeid(CRV_TimeBallAutomat)},
        {"ClockAutomat", &typeid(CRV_ClockAutomat)},
        {"VolnaAutomat", &typeid(CRV_VolnaAutomat)},
        {"TimeAutomat", &typeid(CRV_TimeAutomat)},
        {"UnknownAutomat", nullptr},
        {"BallAutomat", &typeid(CRV_BallAutomat)}, // the pack's first automat
    };
    MiniPack mini;
    for (const Case& c : cases)
        if (std::string_view(c.name) != "BallAutomat")
            mini.c.AddEntry(mini.automats, c.name);
    WritePack(content::BuildPack(mini.c));
    m_frame->Init();
    ASSERT_EQ(m_frame->GetAutomatCount(), int32_t(std::size(cases)));
    const CRV_NameServer& names = *m_frame->GetNameServer();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CRV_Automat* a = m_frame->GetAutomat(names.GetFlatIndex(names.GetIDByName(c.name)));
        if (!c.type) {
            EXPECT_EQ(a, nullptr);
            continue;
        }
        ASSERT_NE(a, nullptr);
        EXPECT_EQ(typeid(*a), *c.type);
    }
}

// The saved total play time comes back at start-up, so the next save keeps it. A start at a level
// by "L:" then plays, but keeps nothing: the players file (progress, stages) stays byte for byte
// and no hall row is written, however the run goes on.
TEST_F(StartupFixture, TheTotalTimeComesBackAndAStartAtALevelKeepsNothing) {
    setenv("VELMORIN_DATA_DIR", m_dir.Path().c_str(), 1);
    MiniPack mini;
    WritePack(content::BuildPack(mini.c));
    RV_PlayersData players;
    players.names = {"Ann"};
    players.records = {RV_NewUserRecord()};
    players.records[0].fTotalGameTime = 5000.5f;
    players.nCurrent = 0;
    const std::string stored = RV_SerializePlayersFile(players);
    std::ofstream(m_dir / "UserData.dat", std::ios::binary) << stored;

    m_frame->ParseCommandLine({"L:s_Level02.lvl"});
    m_frame->Init();
    EXPECT_FLOAT_EQ(m_frame->m_fTotalGameTime, 5000.5f);
    m_frame->Start();
    EXPECT_EQ(m_frame->CurrentLevelID(), mini.strategy1 + 1);
    m_frame->m_bLevelStartPending = 0;
    m_frame->Update(1, 20);
    m_frame->m_nMode = RV_GameMode::Strategy;
    m_frame->m_nGameScore = 300;
    m_frame->m_bInsertIntoHall = 1; // as leaving the game for the menu sets it
    m_frame->LoadLevel(mini.menu, true);
    m_frame->Update(1, 20);
    m_frame->LoadLevel(mini.strategy1, true);
    m_frame->SaveUsers();
    EXPECT_EQ(ReadFile(m_dir / "UserData.dat"), stored);
    EXPECT_FALSE(std::filesystem::exists(m_dir / "Strategy.hof"));
    unsetenv("VELMORIN_DATA_DIR");
}

TEST_F(StartupFixture, TwoSwitchesInARowRebuildTheSceneAndTheCursor) {
    MiniPack mini;
    WritePack(content::BuildPack(mini.c));
    m_frame->Init();
    m_frame->Start();
    m_frame->LoadLevel(mini.strategy1, false);
    CRV_ObjectList* balls = m_frame->GetObjectList(1);
    EXPECT_EQ(balls->GetCount(), 3u) << "the level's three balls; the digit went with the logo";
    EXPECT_EQ(m_frame->m_nLevelNumber, 1);
    EXPECT_EQ(m_frame->m_bLevelStartPending, 1);
    EXPECT_EQ(g_bPaused, 1);
    // A contact and a push still pending at a switch, naming an object that outlives it (so no
    // ball's end forgets them): the switch forgets them.
    auto pendingContact = [&] {
        BallContactState& s = g_BallContactState;
        s.pFirst = s.pSecond = s.pPushFirst = s.pPushSecond = m_frame->m_pCursorObject;
        s.fMaxNormalSpeed = 500;
        s.vPush[0] = 10000;
        s.bPushPending = s.bFirstPushed = 1;
    };
    auto expectNoContact = [] {
        const BallContactState& s = g_BallContactState;
        EXPECT_EQ(s.pFirst, nullptr);
        EXPECT_EQ(s.pSecond, nullptr);
        EXPECT_EQ(s.pPushFirst, nullptr);
        EXPECT_EQ(s.pPushSecond, nullptr);
        EXPECT_EQ(s.fMaxNormalSpeed, 0.0f);
        EXPECT_EQ(s.vPush[0], 0.0f);
        EXPECT_EQ(s.bPushPending, 0);
        EXPECT_EQ(s.bFirstPushed, 0);
        EXPECT_EQ(s.bSecondPushed, 0);
    };
    ASSERT_NE(m_frame->m_pCursorObject, nullptr);
    pendingContact();
    m_frame->LoadLevel(mini.strategy1 + 1, true);
    expectNoContact();
    EXPECT_EQ(m_frame->m_nLevelNumber, 2);
    EXPECT_EQ(balls->GetCount(), 0u);
    ASSERT_NE(m_frame->m_pCursorObject, nullptr);
    pendingContact();
    m_frame->LoadLevel(mini.menu, false);
    expectNoContact();
    EXPECT_EQ(g_bPaused, 0);
}

TEST_F(StartupFixture, AWonLevelCashesInABallPer250MsThenEnds) {
    MiniPack mini;
    WritePack(content::BuildPack(mini.c));
    m_frame->Init();
    m_frame->Start();
    m_frame->LoadLevel(mini.strategy1, false);
    m_frame->m_bLevelStartPending = 0;
    m_frame->m_nGameScore = 100;
    m_frame->m_bLevelWon = 1;
    g_fEndSequenceMs = 0;
    int tick = 0;
    while (!m_frame->m_bEndFormShown && tick < 10) {
        for (int i = 0; i < 5; ++i)
            m_frame->Update(1, 50);
        ++tick;
    }
    EXPECT_EQ(tick, 4) << "three balls, then the end at the fourth tick";
    EXPECT_EQ(m_frame->m_nGameScore, 115);
    EXPECT_EQ(m_frame->m_bClockStopped, 1);
}

// A switch between a window and full screen resets the drawing device; the level is still seen
// from its own camera afterwards.
TEST_F(StartupFixture, AModeSwitchKeepsTheLevelsCamera) {
    MiniPack mini;
    // A camera looking at a point off the centre, each of its coordinates its own.
    content::LevelSpec offCentre;
    offCentre.header.eye[0] = 40;
    offCentre.header.eye[1] = -25;
    offCentre.header.target[0] = 30;
    offCentre.header.target[1] = -20;
    offCentre.header.target[2] = 5;
    const ResourceID aside = content::AddLevel(mini.c, mini.levels, "s_Aside.lvl", offCentre);
    WritePack(content::BuildPack(mini.c));
    m_frame->Init();
    ASSERT_EQ(m_frame->CreateDevice(), 0);
    m_frame->Start();
    for (const ResourceID level : {mini.strategy1, aside}) {
        SCOPED_TRACE(level == aside ? "off the centre" : "the first level");
        m_frame->LoadLevel(level, false);
        plat::RenderDevice& device = *m_frame->GetDevice();
        const plat::Mat4 view = device.GetTransform(plat::TransformType::View);
        ASSERT_NE(view, plat::Mat4()) << "the level's camera stands away from the origin";
        m_frame->SetFullscreen();
        EXPECT_EQ(device.GetTransform(plat::TransformType::View), view);
        m_frame->SetWindowed();
        EXPECT_EQ(device.GetTransform(plat::TransformType::View), view);
    }
}

// A start form with fewer places than the level has texts for still opens the level: the texts
// it has room for are shown, the rest are left out.
TEST_F(StartupFixture, AStartFormWithFewerPlacesStillOpensTheLevel) {
    for (const int places : {4, 7, 8}) {
        SCOPED_TRACE(std::to_string(places) + " places");
        MiniPack mini;
        const int forms = mini.c.AddGroup("Forms", NT_FORM, "\\Forms\\");
        CRV_Form form(nullptr, nullptr, nullptr);
        for (int i = 0; i < places; ++i)
            form.AddChild(std::make_unique<CRV_TextLabel>(&form, nullptr, nullptr, nullptr));
        const ResourceID formID = content::AddForm(mini.c, forms, "StartLevelForm2.frm", form);
        WritePack(content::BuildPack(mini.c));
        m_app = std::make_unique<CRV_Application>(m_system);
        m_app->m_pMainFrame = std::make_unique<CRV_GameMainFrame_Child>(m_app.get());
        m_frame = static_cast<CRV_GameMainFrame_Child*>(m_app->m_pMainFrame.get());
        ASSERT_TRUE(m_frame->CreateMainWindow("velmorin", true, 0, 0, 800, 600));
        m_frame->Init();
        m_frame->Start();
        m_frame->LoadLevel(mini.strategy1, false);
        EXPECT_EQ(m_frame->CurrentLevelID(), mini.strategy1);
        const CRV_Form* top = m_frame->GetFormManager()->GetTopForm();
        ASSERT_NE(top, nullptr);
        EXPECT_EQ(const_cast<CRV_Form*>(top)->GetFormID(), formID);
        EXPECT_EQ(m_frame->m_bLevelStartPending, 1);
    }
}

// The win cashes in only the ordinary balls still in play: a special ball and a ball out of sight
// stay. Each cashed-in ball leaves a popup reading "5" where it was.
TEST_F(StartupFixture, AWonLevelCashesInOnlyTheOrdinaryBallsInPlay) {
    MiniPack mini;
    CRV_GameObjectDesc special;
    special.m_Header.nNationID = mini.c.FindID("BallNation");
    special.m_Header.nBallKind = 1;
    const ResourceID bombID = content::AddDescription(mini.c, mini.objects, "Bomb.god", special);
    WritePack(content::BuildPack(mini.c));
    m_frame->Init();
    m_frame->Start();
    m_frame->LoadLevel(mini.strategy1, false);
    m_frame->m_bLevelStartPending = 0;
    m_frame->m_bPhysicsRunning = 0; // the balls stay where they are
    CRV_ObjectList* balls = m_frame->GetObjectList(1);
    ASSERT_EQ(balls->GetCount(), 3u);
    CRV_GameObject* hidden = balls->GetAt(0);
    hidden->SetVisible(false);
    CRV_GameObject* bomb = m_frame->GetGameObjectServer()->CreateObject(bombID, nullptr, nullptr);
    ASSERT_NE(bomb, nullptr);
    ASSERT_EQ(bomb->m_pList, balls);
    std::vector<float> expectedAt = {balls->GetAt(1)->GetPosition().x,
                                     balls->GetAt(2)->GetPosition().x};
    m_frame->m_nGameScore = 100;
    m_frame->m_bLevelWon = 1;
    g_fEndSequenceMs = 0;
    for (int i = 0; i < 40 && !m_frame->m_bEndFormShown; ++i)
        m_frame->Update(1, 50);
    EXPECT_EQ(m_frame->m_nGameScore, 110);
    constexpr int32_t kDying = 5; // a ball's state once it is cashed in
    EXPECT_NE(hidden->m_nState, kDying);
    EXPECT_NE(bomb->m_nState, kDying);
    CRV_ObjectList* popups = m_frame->GetObjectList(0);
    std::vector<float> popupAt;
    for (size_t i = 0; i < popups->GetCount(); ++i) {
        CRV_GameObject* digit = popups->GetAt(i);
        char text[100] = {};
        CRV_CombaScoreAutomat::FormatPoints(text, digit->m_nPopupPoints, digit->m_nPopupMultiplier);
        EXPECT_STREQ(text, "5");
        popupAt.push_back(digit->GetPosition().x);
    }
    EXPECT_EQ(popupAt, expectedAt);
}

TEST_F(StartupFixture, ALostLevelPetrifiesABallPerTickThenStartsAgain) {
    MiniPack mini;
    WritePack(content::BuildPack(mini.c));
    m_frame->Init();
    m_frame->Start();
    m_frame->LoadLevel(mini.strategy1, false);
    m_frame->m_bLevelLost = 1;
    g_fEndSequenceMs = 0;
    CRV_ObjectList* balls = m_frame->GetObjectList(1);
    auto petrified = [&] {
        int n = 0;
        for (size_t i = 0; i < balls->GetCount(); ++i)
            n += balls->GetAt(i)->m_bPetrified ? 1 : 0;
        return n;
    };
    m_frame->Update(1, 200);
    EXPECT_EQ(petrified(), 0) << "nothing before the first 250 ms";
    m_frame->Update(1, 50);
    EXPECT_EQ(petrified(), 1);
    m_frame->Update(1, 250);
    m_frame->Update(1, 250);
    EXPECT_EQ(petrified(), 3);
    EXPECT_EQ(m_frame->m_nScoreAtLevelStart, m_frame->m_nGameScore) << "no points";
    m_frame->Update(1, 250);
    EXPECT_EQ(m_frame->m_bLevelLost, 0) << "the level started again";
    EXPECT_EQ(m_frame->CurrentLevelID(), mini.strategy1);
    EXPECT_EQ(petrified(), 0);
    EXPECT_EQ(m_frame->m_bEndFormShown, 0);
}

TEST(Startup, TheSelfCheckNamesEachMissingNameOnce) {
    content::Content c;
    std::map<int32_t, int> groups;
    auto group = [&](int32_t type) {
        if (!groups.count(type))
            groups[type] = c.AddGroup("G" + std::to_string(type), type, "\\G\\");
        return groups[type];
    };
    for (const RV_LookedUpName& n : g_aLookedUpNames)
        if (n.name != "Logo.frm" && n.name != "testLogo.lvl")
            c.AddEntry(group(n.type), std::string(n.name), "x");
    c.AddEntry(group(0), "Logo.frm", "x"); // in a group of another type
    CRV_NameServer names;
    content::FillNameTable(c, names, false);
    const std::vector<std::string> problems = FindMissingNames(names);
    auto has = [&](const std::string& what) {
        return std::count_if(problems.begin(), problems.end(), [&](const std::string& p) {
                   return p.rfind(what, 0) == 0;
               }) == 1;
    };
    EXPECT_TRUE(has("testLogo.lvl is missing"));
    EXPECT_TRUE(has("Logo.frm is in a group of type 0, not 8"));
    EXPECT_TRUE(has("n10 is missing"));
    EXPECT_TRUE(has("ls9 is missing"));
    EXPECT_FALSE(has("Digit.god"));
}

// Texts the game would show blank or in the other language are named at start-up, each once for
// what it lacks; other resources are not texts to it.
TEST(Startup, TheSelfCheckNamesTextsWithoutBothLanguages) {
    content::Content c;
    const int texts = c.AddGroup("Texts", NT_TEXT, "\\Texts\\");
    const int other = c.AddGroup("Data", 0, "\\Data\\");
    c.AddEntry(texts, "Both.msg", content::BuildMsg({{1049, "Да"}, {1033, "Yes"}}));
    c.AddEntry(texts, "Russian.msg", content::BuildMsg({{1049, "Да"}}));
    c.AddEntry(texts, "EmptyEnglish.msg", content::BuildMsg({{1033, ""}, {1049, "Да"}}));
    c.AddEntry(texts, "None.msg", content::BuildMsg({}));
    c.AddEntry(texts, "Short.msg", std::string("\x02\x00\x19\x04", 4));
    c.AddEntry(other, "Data.dat", "x");
    const auto fx = content::testing::MakePackFixture(c);
    EXPECT_EQ(FindTextsWithoutBothLanguages(*fx->io->GetNameServer(), *fx->io),
              (std::vector<std::string>{"Russian.msg has no text in language 1033",
                                        "EmptyEnglish.msg has no text in language 1033",
                                        "None.msg has no text in language 1049",
                                        "None.msg has no text in language 1033",
                                        "Short.msg cannot be read as a text"}));
}

// The level families the stages reach by offset: a missing level and one out of order are each
// named, and only they.
TEST(Startup, TheSelfCheckNamesAMissingStageLevelAndOneOutOfOrder) {
    content::Content c;
    const int levels = c.AddGroup("Levels", 0, "\\Levels\\");
    const int texts = c.AddGroup("Texts", NT_TEXT, "\\Texts\\");
    char name[32];
    for (const char* pattern : {"s_Level%02d.lvl", "p_Level%02d.lvl"})
        for (int i = 1; i <= 60; ++i) {
            std::snprintf(name, sizeof name, pattern, i);
            if (std::string(name) != "s_Level07.lvl")
                c.AddEntry(levels, name, "x");
        }
    for (int i : {1, 2, 4, 3})
        c.AddEntry(levels, "a_Levels0" + std::to_string(i) + ".lvl", "x");
    for (int i = 5; i <= 60; ++i) {
        std::snprintf(name, sizeof name, "a_Levels%02d.lvl", i);
        c.AddEntry(levels, name, "x");
    }
    for (const char* pattern : {"p_Level%02d.msg", "p_LevelName%02d.msg"})
        for (int i = 1; i <= 60; ++i) {
            std::snprintf(name, sizeof name, pattern, i);
            c.AddEntry(texts, name, "x");
        }
    CRV_NameServer names;
    content::FillNameTable(c, names, false);
    std::vector<std::string> levelProblems;
    for (const std::string& p : FindMissingNames(names))
        if (p.find("_Level") != std::string::npos)
            levelProblems.push_back(p);
    EXPECT_EQ(levelProblems,
              (std::vector<std::string>{
                  "s_Level07.lvl is missing (Strategy stages and next level)",
                  "a_Levels03.lvl is not 2 after the family's first name (Arcade stages and next level)",
                  "a_Levels04.lvl is not 3 after the family's first name (Arcade stages and next level)"}));
}

} // namespace

namespace {

// The demo content, built once for the tests that run it.
const std::string& StartupDemoPack() {
    static const std::string pack =
        content::BuildPack(content::LoadDescription(VELMORIN_DEMO_DESCRIPTION).content);
    return pack;
}

// The whole way a new player goes on the demo content, headless, with a clock the test drives:
// the logo for five seconds and its fade, the loading screen and its form, the main menu; then a
// first Strategy level whose balls fall once its start form is dismissed.
TEST_F(StartupFixture, TheDemoRunsFromTheLogoToTheMainMenuAndItsBallsFall) {
    WritePack(StartupDemoPack());
    m_frame->Init();
    CRV_NameServer& names = *m_frame->GetNameServer();
    EXPECT_EQ(FindMissingNames(names), std::vector<std::string>()) << "the self-check on the demo";
    EXPECT_EQ(FindTextsWithoutBothLanguages(names, *m_frame->GetIOManager()),
              std::vector<std::string>());
    CRV_FormManager* forms = m_frame->GetFormManager();
    ASSERT_NE(forms, nullptr);
    auto top = [&] {
        const CRV_Form* f = forms->GetTopForm();
        const char* name = f ? names.GetName(const_cast<CRV_Form*>(f)->GetFormID()) : nullptr;
        return std::string(name ? name : "none");
    };
    auto run = [&](const char* name) {
        const CRV_CommandHandler h = m_frame->GetCommandServer()->GetHandler(names.GetIDByName(name));
        ASSERT_TRUE(h) << name << " has no handler";
        h(nullptr);
    };

    m_frame->Start();
    EXPECT_EQ(m_frame->CurrentLevelID(), m_frame->m_idLogoLevel);
    EXPECT_EQ(top(), "Logo.frm");
    for (int i = 0; i < 50; ++i)
        m_frame->Update(1, 100);
    EXPECT_EQ(m_frame->CurrentLevelID(), m_frame->m_idLogoLevel) << "five seconds of logo";
    m_frame->Update(1, 100);
    EXPECT_EQ(g_bLogoFading, 1);
    int frames = 0;
    while (m_frame->CurrentLevelID() == m_frame->m_idLogoLevel && frames < 100) {
        m_frame->Update(1, 20);
        ++frames;
    }
    // The fade began in the 100-ms frame above and lasts half a second.
    EXPECT_GE(100 + frames * 20, 500) << "the logo fades out over half a second";
    EXPECT_EQ(m_frame->CurrentLevelID(), m_frame->m_idLoadingLevel);
    EXPECT_EQ(top(), "none") << "the loading level shows its filling bar, no form";
    // The bar is three units long and fills a unit a second; when full it opens the form that
    // takes the click, once.
    for (int i = 0; i < 29; ++i)
        m_frame->Update(1, 100);
    EXPECT_EQ(top(), "none") << "the bar is not full before three seconds";
    for (int i = 0; i < 3; ++i)
        m_frame->Update(1, 100);
    EXPECT_EQ(top(), "Loading.frm") << "opened by the full bar";
    EXPECT_EQ(forms->GetDepth(), 1);
    m_frame->Update(1, 100);
    EXPECT_EQ(forms->GetDepth(), 1) << "the full bar opens its form only once";
    EXPECT_EQ(g_bPaused, 0);

    run("ClickLoading");
    EXPECT_EQ(m_frame->CurrentLevelID(), m_frame->m_idMainMenuLevel);
    // No player yet: the player list and the name editor open over the menu.
    EXPECT_EQ(top(), "EditName.frm");
    EXPECT_EQ(forms->GetDepth(), 3);
    m_frame->Update(1, 20);
    EXPECT_EQ(m_frame->m_bEnableGameMenu, 1);

    // A click on the logo ends its wait at the next frame.
    m_frame->LoadLevel(m_frame->m_idLogoLevel, false);
    run("StartLoading");
    m_frame->Update(1, 20);
    EXPECT_EQ(g_bLogoFading, 1);

    // The first Strategy level: paused behind its start form until play begins; then its
    // launcher's balls fall under the level's gravity.
    m_frame->LoadLevel(m_frame->m_idFirstStrategyLevel, false);
    EXPECT_EQ(top(), "StartLevelForm1s.frm") << "the Strategy table gives the first level type 3";
    EXPECT_EQ(m_frame->m_bLevelStartPending, 1);
    CRV_ObjectList* balls = m_frame->GetObjectList(m_frame->m_nBallNation);
    ASSERT_GE(balls->GetCount(), 1u) << "the tutorial's ball";
    auto lowest = [&] {
        float y = 1e9f;
        for (size_t i = 0; i < balls->GetCount(); ++i)
            y = std::min(y, balls->GetAt(i)->GetPosition().y);
        return y;
    };
    for (int i = 0; i < 20; ++i)
        m_frame->Update(1, 10);
    EXPECT_EQ(balls->GetCount(), 1u) << "nothing is launched before play begins";
    // The start form's button, pressed and let go with the mouse, begins play.
    CRV_InputState* input = m_frame->GetInputState();
    input->SetPointer(400, 420);
    m_frame->Update(1, 10);
    input->SetButton(0, 1);
    m_frame->Update(1, 10);
    input->SetButton(0, 0);
    m_frame->Update(1, 10);
    EXPECT_EQ(forms->GetDepth(), 1);
    EXPECT_EQ(top(), "Tutorial1.frm") << "the first level's tutorial page stays";
    EXPECT_EQ(g_bPaused, 0);
    for (int i = 0; i < 400 && balls->GetCount() < 2; ++i)
        m_frame->Update(1, 10);
    ASSERT_GE(balls->GetCount(), 2u) << "the launcher's first ball";
    CRV_GameObject* launched = balls->GetAt(1);
    const float before = launched->GetPosition().y;
    for (int i = 0; i < 100; ++i)
        m_frame->Update(1, 10);
    EXPECT_LT(launched->GetPosition().y, before - 20) << "the ball fell";
    EXPECT_GT(lowest(), -300.0f) << "and stayed above the floor";

    // Paused, the level shows the pause form; unpaused, it is closed by its name.
    g_bPaused = 1;
    m_frame->Update(1, 10);
    EXPECT_EQ(top(), "PauseForm.frm");
    m_frame->m_bLevelWon = 1; // a won level runs unpaused
    m_frame->Update(1, 10);
    EXPECT_EQ(forms->FindForm(names.GetIDByName("PauseForm.frm")), nullptr);
    // Back to the menu: every form of the level closes; the switch twice in a row stays clean.
    m_frame->LoadLevel(m_frame->m_idMainMenuLevel, true);
    m_frame->LoadLevel(m_frame->m_idMainMenuLevel, false);
    EXPECT_EQ(forms->GetDepth(), 3);
    EXPECT_EQ(m_frame->m_bPauseFormShown, 0);
}

// A level's triggers go with it: none of the tutorial's runs on in the main menu.
TEST_F(StartupFixture, ALevelsTriggersGoWithIt) {
    WritePack(StartupDemoPack());
    m_frame->Init();
    m_frame->Start();
    CRV_TriggerServer* triggers = m_frame->GetTriggerServer();
    ASSERT_NE(triggers, nullptr);
    auto loaded = [&] {
        size_t n = 0;
        for (size_t i = 0; i < triggers->GetSlotCount(); ++i)
            n += triggers->GetSlot(i) != nullptr ? 1 : 0;
        return n;
    };
    m_frame->LoadLevel(m_frame->m_idFirstStrategyLevel, false);
    ASSERT_GT(loaded(), 0u) << "the tutorial's triggers";
    m_frame->LoadLevel(m_frame->m_idMainMenuLevel, false);
    EXPECT_EQ(loaded(), 0u);
}

// The tutorial of the first Strategy level, played with the mouse: the blue ball in the bottom
// left corner dragged to the right wall turns the page; the second page's button starts the
// first stage again, which is then played: the tutorial's page is no longer shown, balls come,
// and the page does not turn a second time.
TEST_F(StartupFixture, TheTutorialTurnsItsPageWhenTheBallIsDraggedToTheRightWall) {
    WritePack(StartupDemoPack());
    m_frame->Init();
    g_bReloadAllowed = 1;
    CRV_NameServer& names = *m_frame->GetNameServer();
    CRV_FormManager* forms = m_frame->GetFormManager();
    auto top = [&] {
        const CRV_Form* f = forms->GetTopForm();
        const char* name = f ? names.GetName(const_cast<CRV_Form*>(f)->GetFormID()) : nullptr;
        return std::string(name ? name : "none");
    };
    CRV_InputState* input = m_frame->GetInputState();
    auto click = [&](int32_t x, int32_t y) {
        input->SetPointer(x, y);
        m_frame->Update(1, 10);
        input->SetButton(0, 1);
        m_frame->Update(1, 10);
        input->SetButton(0, 0);
        m_frame->Update(1, 10);
    };
    constexpr int32_t kStartButton[2] = {400, 420}; // client pixels of the start forms' buttons
    m_frame->Start();
    m_frame->LoadLevel(m_frame->m_idFirstStrategyLevel, false);
    click(kStartButton[0], kStartButton[1]);
    ASSERT_EQ(top(), "Tutorial1.frm");
    // Every part of the page is drawn while the tutorial runs.
    auto pageShown = [&](CRV_Form* page) {
        std::vector<bool> shown{!page->IsHidden()};
        for (int i = 0; i < page->GetChildCount(); ++i)
            shown.push_back(!page->GetChild(i)->IsHidden());
        return shown;
    };
    CRV_Form* page = forms->GetTopForm();
    ASSERT_GE(page->GetChildCount(), 1);
    EXPECT_EQ(pageShown(page), std::vector<bool>(size_t(page->GetChildCount()) + 1, true));
    for (int i = 0; i < 150; ++i) // the balls are born and settle
        m_frame->Update(1, 10);
    CRV_GameObject* ball = m_frame->FindObjectByTag(1);
    ASSERT_NE(ball, nullptr);
    EXPECT_EQ(m_frame->CurrentLevelID(), m_frame->m_idFirstStrategyLevel) << "not before the drag";
    // Grab the ball where it lies (game units to client pixels) and pull it to the right wall;
    // a combo elsewhere lets go of the ball, and the player takes it again.
    const ResourceID first = m_frame->m_idFirstStrategyLevel;
    for (int step = 0; step < 400 && m_frame->CurrentLevelID() == first; ++step) {
        const int32_t y = int32_t(300 - ball->GetPosition().y);
        if (!m_frame->m_bBallHeld) {
            input->SetButton(0, 0);
            input->SetPointer(int32_t(ball->GetPosition().x + 400), y);
            m_frame->Update(1, 10);
            input->SetButton(0, 1);
        } else {
            input->SetPointer(int32_t(std::min(ball->GetPosition().x + 400 + 20, 640.0f)), y);
        }
        m_frame->Update(1, 10);
    }
    input->SetButton(0, 0);
    EXPECT_EQ(m_frame->CurrentLevelID(), names.GetIDByName("Tmp.lvl")) << "the page turned";
    EXPECT_EQ(top(), "Tutorial2.frm");
    EXPECT_EQ(forms->GetDepth(), 1) << "the first page went with its level";
    m_frame->Update(1, 10);
    // The second page's button starts the first stage of the mode.
    m_frame->m_nMode = RV_GameMode::Strategy;
    click(kStartButton[0], kStartButton[1]);
    EXPECT_EQ(m_frame->CurrentLevelID(), m_frame->m_idFirstStrategyLevel) << "the first stage";
    click(kStartButton[0], kStartButton[1]);
    // The level is played now: the page that asked for the drag stays out of sight (it would
    // send the player round the tutorial again), and the launcher brings balls.
    CRV_Form* pageAgain = forms->GetTopForm();
    ASSERT_NE(pageAgain, nullptr);
    EXPECT_EQ(top(), "Tutorial1.frm");
    EXPECT_EQ(pageShown(pageAgain),
              std::vector<bool>(size_t(pageAgain->GetChildCount()) + 1, false))
        << "the tutorial's page shows again";
    CRV_ObjectList* balls = m_frame->GetObjectList(m_frame->m_nBallNation);
    for (int i = 0; i < 1000 && balls->GetCount() < 3; ++i)
        m_frame->Update(1, 10);
    EXPECT_GE(balls->GetCount(), 3u) << "the level brings balls to play with";
    for (int i = 0; i < 150; ++i)
        m_frame->Update(1, 10);
    CRV_GameObject* again = m_frame->FindObjectByTag(1);
    ASSERT_NE(again, nullptr);
    again->SetPosition({215, again->GetPosition().y, 0});
    for (int i = 0; i < 10; ++i)
        m_frame->Update(1, 10);
    EXPECT_EQ(m_frame->CurrentLevelID(), m_frame->m_idFirstStrategyLevel)
        << "the page turns once a run";
}

// Blue balls laid beside the tutorial's blue ball make a chain of three. While the page that
// asks for the drag is up, the chain leaves the tutorial's ball alone (the page could never turn
// without it); once the page has turned in this run, the ball is an ordinary ball again.
TEST_F(StartupFixture, AChainLeavesTheTutorialsBallAloneWhileItsPageWaitsForIt) {
    WritePack(StartupDemoPack());
    m_frame->Init();
    m_frame->Start();
    CRV_NameServer& names = *m_frame->GetNameServer();
    const ResourceID blue = names.GetIDByName("Синий.god");
    ASSERT_NE(blue, RV_NONE_ID);
    for (const bool pageUp : {true, false}) {
        SCOPED_TRACE(pageUp ? "the page waits" : "the page has turned");
        g_bReloadAllowed = pageUp ? 1 : 0;
        m_frame->LoadLevel(m_frame->m_idFirstStrategyLevel, false);
        m_frame->GetCommandServer()->GetHandler(names.GetIDByName("ClickStartLevel"))(nullptr);
        // Still balls, so that the three stay where they are laid.
        m_frame->m_bPhysicsRunning = 0;
        CRV_GameObject* tutorial = m_frame->FindObjectByTag(1);
        ASSERT_NE(tutorial, nullptr);
        const plat::Vec3 at = tutorial->GetPosition();
        std::vector<CRV_GameObject*> row{tutorial};
        for (int i = 1; i <= 2; ++i) {
            CRV_GameObject* b = m_frame->GetGameObjectServer()->CreateObject(blue, nullptr, nullptr);
            ASSERT_NE(b, nullptr);
            b->SetPosition({at.x + 40.0f * float(i), at.y, at.z});
            row.push_back(b);
        }
        const int32_t before = m_frame->m_nLevelScore;
        for (int i = 0; i < 3; ++i)
            m_frame->Update(1, 10);
        for (CRV_GameObject* b : row)
            EXPECT_EQ(b->IsActive() && b->m_nState != STATE_DEATH, pageUp);
        EXPECT_EQ(m_frame->m_nLevelScore > before, !pageUp);
    }
}

// The question whether to leave for the menu holds the level still, as the pause does: no ball
// moves, no ball is launched and the clock stands; after "No" the level goes on from there.
TEST_F(StartupFixture, TheExitQuestionHoldsTheLevelStillAndNoGoesOn) {
    WritePack(StartupDemoPack());
    m_frame->Init();
    m_frame->Start();
    CRV_NameServer& names = *m_frame->GetNameServer();
    CRV_FormManager* forms = m_frame->GetFormManager();
    m_frame->LoadLevel(m_frame->m_idFirstStrategyLevel + 6, false); // a level with a clock
    m_frame->GetCommandServer()->GetHandler(names.GetIDByName("ClickStartLevel"))(nullptr);
    CRV_ObjectList* balls = m_frame->GetObjectList(m_frame->m_nBallNation);
    for (int i = 0; i < 300; ++i) // balls are launched and fall
        m_frame->Update(1, 10);
    auto places = [&] {
        std::vector<std::pair<float, float>> r;
        for (size_t i = 0; i < balls->GetCount(); ++i)
            if (balls->GetAt(i)->IsActive())
                r.emplace_back(balls->GetAt(i)->GetPosition().x, balls->GetAt(i)->GetPosition().y);
        return r;
    };
    m_frame->GetInputState()->SetKey(0x1B, 1);
    m_frame->Update(1, 10);
    const CRV_Form* top = forms->GetTopForm();
    ASSERT_NE(top, nullptr);
    ASSERT_EQ(const_cast<CRV_Form*>(top)->GetFormID(), names.GetIDByName("ExitToMainMenu.frm"));
    const auto asked = places();
    ASSERT_FALSE(asked.empty());
    const float clock = m_frame->m_fLevelTime;
    const int32_t clockMs = m_frame->m_nLevelTimeMs;
    for (int i = 0; i < 300; ++i)
        m_frame->Update(1, 10);
    EXPECT_EQ(places(), asked) << "the level went on behind the question";
    EXPECT_EQ(m_frame->m_fLevelTime, clock);
    EXPECT_EQ(m_frame->m_nLevelTimeMs, clockMs);
    m_frame->GetCommandServer()->GetHandler(names.GetIDByName("ClickNoExitToMainMenu"))(nullptr);
    for (int i = 0; i < 100; ++i)
        m_frame->Update(1, 10);
    EXPECT_GT(m_frame->m_fLevelTime, clock + 0.5f) << "the clock goes on after No";
    EXPECT_NE(places(), asked) << "the balls go on after No";
    EXPECT_EQ(m_frame->CurrentLevelID(), m_frame->m_idFirstStrategyLevel + 6);
}

} // namespace

namespace {

// Clicks on a machine that draws five frames a second, in full screen (the polled mouse) and in
// a window (the messages, taken in the pump's frame batches): the pointer rests on one button,
// then its move onto another button, the press and the release all fall within one frame. The
// click reaches the button under the pointer at the press, never the one it rested on, and a
// press and release within one frame is a click.
TEST_F(StartupFixture, AtFiveFramesASecondAClickReachesTheButtonUnderThePointerAtThePress) {
    constexpr float kFrameMs = 200;
    for (const bool fullScreen : {true, false}) {
        SCOPED_TRACE(fullScreen ? "full screen" : "window");
        // A fresh frame per mode, with a polled mouse the test feeds.
        m_app = std::make_unique<CRV_Application>(m_system);
        m_app->m_pMainFrame = std::make_unique<CRV_GameMainFrame_Child>(m_app.get());
        m_frame = static_cast<CRV_GameMainFrame_Child*>(m_app->m_pMainFrame.get());
        ASSERT_TRUE(m_frame->CreateMainWindow("velmorin", true, 0, 0, 800, 600));
        auto device = std::make_unique<plat::ScriptedPolledInput>();
        plat::ScriptedPolledInput& mouse = *device;
        m_frame->m_pDirectInput = std::make_unique<CRV_DirectInput>(std::move(device));
        m_frame->m_pDirectInput->CreateMouse();
        m_frame->m_pDirectInput->SetBounds(0, 0, 800, 600);
        WritePack(StartupDemoPack());
        m_frame->Init();
        m_frame->Start();
        CRV_InputState* input = m_frame->GetInputState();
        input->SetMessageMode(fullScreen ? 0 : 1);
        CRV_NameServer& names = *m_frame->GetNameServer();
        CRV_FormManager* forms = m_frame->GetFormManager();
        m_frame->LoadLevel(m_frame->m_idMainMenuLevel, false);
        forms->CloseAllForms();
        ASSERT_NE(forms->ShowForm(names.GetIDByName("NewGameForm.frm"), false, false), nullptr);

        // The middle of the hit rectangle of the top form's button that runs `command`.
        auto buttonAt = [&](const char* command) {
            const CRV_Form* form = forms->GetTopForm();
            const ResourceID id = names.GetIDByName(command);
            for (int i = 0; form && i < form->GetChildCount(); ++i) {
                CRV_Control* c = form->GetChild(i);
                if (c->GetBlockWord(CRV_Control::W_CLICK_COMMAND) != id)
                    continue;
                const plat::Vec3 at = c->GetAbsolutePosition();
                const auto word = [&](int k) {
                    return int32_t(c->GetBlockWord(CRV_Control::W_HIT_RECT + k));
                };
                return RV_Point{int32_t(at.x) + word(0) + word(2) / 2,
                                int32_t(at.y) + word(1) + word(3) / 2};
            }
            ADD_FAILURE() << "no button runs " << command;
            return RV_Point{-1, -1};
        };
        const RV_Point strategy = buttonAt("StartStrategy");
        const RV_Point arcade = buttonAt("StartArcade");

        // Everything the player does between two frames, as the window sends it.
        std::vector<plat::WinMessage> waiting;
        auto move = [&](RV_Point p) {
            if (fullScreen)
                mouse.Move(p.x, p.y);
            else
                waiting.push_back({plat::WM_MOUSEMOVE, 0, plat::MakeLParam(uint32_t(p.x), uint32_t(p.y)), 0});
        };
        auto button = [&](bool down, RV_Point p) {
            if (fullScreen)
                mouse.Button(0, down, p.x, p.y);
            else
                waiting.push_back({down ? plat::WM_LBUTTONDOWN : plat::WM_LBUTTONUP,
                                   down ? plat::MK_LBUTTON : 0u,
                                   plat::MakeLParam(uint32_t(p.x), uint32_t(p.y)), 0});
        };
        // One frame: the window's messages of one batch, then the update.
        auto frame = [&] {
            plat::FrameBatch batch;
            while (!waiting.empty() && !batch.EndsBefore(waiting.front())) {
                batch.Take(waiting.front());
                m_frame->WndProc(waiting.front());
                waiting.erase(waiting.begin());
            }
            m_frame->Update(1, kFrameMs);
        };
        const size_t logStart = Log().size();
        move(strategy);
        for (int i = 0; i < 3; ++i)
            frame();
        move(arcade);
        button(true, arcade);
        button(false, arcade);
        move(strategy); // and straight back, still within the frame
        for (int i = 0; i < 6; ++i)
            frame();
        const std::string log = Log().substr(logStart);
        EXPECT_NE(log.find("INFO: Select mode - Arcade"), std::string::npos) << log;
        EXPECT_EQ(log.find("INFO: Select mode - Strategy"), std::string::npos) << log;
        m_app.reset();
    }
}

} // namespace
