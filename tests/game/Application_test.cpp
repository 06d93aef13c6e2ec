// The application: start-up order, a window that cannot be made, the message loop and the
// order of shutdown.
#include <algorithm>

#include <gtest/gtest.h>

#include "tests/game/support/FakeSystem.h"
#include "Kernel/input/RV_DirectInput.h"
#include "Kernel/core/RV_Exeption.h"
#include "Kernel/core/RV_Log.h"
#include "Kernel/core/RV_Timer.h"
#include "game/RV_Application.h"
#include "game/RV_GameMainFrame.h"
#include "game/RV_Program.h"
#include "tests/game/support/TestSupport.h"
#include "platform/base/Clock.h"

namespace {

// A frame that records the operations the application calls, and runs frames on a manual clock.
class RecordingFrame final : public CRV_GameMainFrame_Child {
public:
    // The log is the fake system's own list, so frame entries interleave with window and cursor
    // entries, and their relative order can be checked.
    RecordingFrame(CRV_Application* app, CallLog& log, bool windowed)
        : CRV_GameMainFrame_Child(app), m_log(log), m_bStartWindowed(windowed) {}
    ~RecordingFrame() override { m_log.push_back("frame.destroy"); }

    // The mode comes from the constructor argument instead of stored settings. It is set only
    // here, so an application that made its window before calling this would not see the requested
    // mode.
    void LoadSettings() override {
        m_log.push_back("frame.LoadSettings");
        m_bWindowed = m_bStartWindowed;
    }
    void SetupRenderStates() override { m_log.push_back("frame.SetupRenderStates"); }
    void Init() override {
        m_log.push_back("frame.Init");
        // Captured at the moment of the call: the flag stays false if the application runs Init
        // before it has created the input object.
        m_bInputReady = m_pDirectInput != nullptr;
    }
    void Start() override {
        m_log.push_back("frame.Start");
        m_pFrameTimer = std::make_unique<CRV_FrameTimer>(m_clock);
        // The callback holds a bare pointer to the frame. That works because the frame owns the
        // timer, so the callback goes away with the frame.
        m_pFrameTimer->m_pfnUpdate = [this](int32_t active, float ms) {
            CRV_GameMainFrame::UpdateThunk(this, active, ms);
        };
        m_pFrameTimer->Start();
    }
    void Update(int32_t active, float ms) override {
        // The manual clock moves only when told to, so each update advances it by one and the
        // timer sees time pass between frames without real waiting.
        m_clock.Advance(1);
        m_log.push_back("frame.Update " + std::to_string(active));
        if (m_onUpdate)
            m_onUpdate();
    }
    void OnKeyDown(CRV_GameMainFrame*, uint32_t key, int32_t, uint32_t) override {
        m_log.push_back("frame.key " + std::to_string(key));
    }

    // Held by reference and written to even from the destructor, so the log has to outlive the
    // frame.
    CallLog& m_log;
    bool m_bStartWindowed;
    bool m_bInputReady = false;
    plat::ManualClock m_clock{100};
    std::function<void()> m_onUpdate;
};

class ApplicationTest : public ::testing::Test {
protected:
    void SetUp() override { g_szAppName = "velmorin"; }
    // The application calls the factory with itself and takes ownership of the frame; the fixture
    // keeps only a raw pointer. The factory also captures the fixture, so the application must be
    // gone before the fixture is. Tests ensure this by holding it in a local variable.
    std::unique_ptr<CRV_Application> Make(bool windowed) {
        return std::make_unique<CRV_Application>(m_system, [this, windowed](CRV_Application* a) {
            auto f = std::make_unique<RecordingFrame>(a, m_system.m_log, windowed);
            m_pFrame = f.get();
            return f;
        });
    }
    plat::WinMessage KeyDown(uint32_t vk) { return {plat::WM_KEYDOWN, vk, 1, 0}; }

    FakeSystem m_system;
    // Set when the factory from Make runs, and dangling once the application releases its frame.
    // Tests that supply their own factory leave it null.
    RecordingFrame* m_pFrame = nullptr;
};

TEST_F(ApplicationTest, InitRunsInOrderWindowedAndFullScreen) {
    // The expected warp is the middle of the picture in screen coordinates. Full screen with no
    // viewport gives 800/2, 600/2 = 400,300. The letterboxed picture starts at x 240 and is 1440
    // wide, so 240 + 1440/2 = 960 and 1080/2 = 540.
    struct Case {
        bool windowed;
        plat::ClientViewport viewport;
        const char* warp;
    } cases[] = {
        {true, {}, "cursor.warp 960,540"},                    // the screen's centre
        {false, {}, "cursor.warp 400,300"},                   // an 800x600 display mode
        {false, {240, 0, 1440, 1080}, "cursor.warp 960,540"}, // letterboxed on the desktop
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.warp);
        // All cases share one fake system, so entries from the previous case would otherwise
        // satisfy this one's searches.
        m_system.m_log.clear();
        m_system.m_viewport = c.viewport;
        auto app = Make(c.windowed);
        app->Init(false);
        // The window has the mode the settings ask for, is shown with the game's own cursor at
        // the centre of the picture, and frames begin only once all of that is ready.
        const CallLog& log = m_system.m_log;
        // Gives the index of the first matching entry, or the log's size when there is none. "Less
        // than the size" therefore means "was called", and a missing call can never count as
        // earlier than one that is present.
        auto at = [&](const std::string& call) {
            return std::find(log.begin(), log.end(), call) - log.begin();
        };
        const std::string create = c.windowed ? "window.create windowed" : "window.create full";
        ASSERT_LT(at(create), std::ssize(log));
        EXPECT_LT(at("frame.LoadSettings"), at(create));
        EXPECT_LT(at("window.show"), std::ssize(log));
        EXPECT_LT(at("cursor.hide"), std::ssize(log));
        EXPECT_LT(at(c.warp), std::ssize(log));
        // Being the last entry also proves that Init returns without running a frame: an update
        // would have logged after it.
        EXPECT_EQ(log.back(), "frame.Start");
        EXPECT_EQ(m_system.m_lastParams.title, "velmorin");
        EXPECT_EQ(m_system.m_lastParams.width, 800);
        EXPECT_EQ(m_system.m_lastParams.height, 600);
        EXPECT_EQ(m_system.m_lastParams.x, CRV_WindowParams::kCentered);
        EXPECT_EQ(m_system.m_lastParams.y, CRV_WindowParams::kCentered);
        ASSERT_NE(app->m_pMainFrame, nullptr);
        EXPECT_EQ(m_system.m_pump.m_viewport.width, c.viewport.width);
        // The full-screen pointer is mapped through the picture's place (one to one when drawn
        // one to one).
        ASSERT_NE(m_system.m_pInput, nullptr);
        EXPECT_EQ(m_system.m_pInput->m_viewport.width, c.viewport.width);
        EXPECT_EQ(m_system.m_pInput->m_viewport.logicalWidth, 800);
        EXPECT_TRUE(m_pFrame->m_bInputReady);
        const CRV_DirectInput& di = *app->m_pMainFrame->m_pDirectInput;
        // Input works in the game's 800x600 coordinates in every case, even where the picture is
        // drawn 1440 wide. The position starts at 0,0 although the system pointer was warped to
        // the centre.
        EXPECT_EQ(di.m_rcBounds.right, 800);
        EXPECT_EQ(di.m_rcBounds.bottom, 600);
        EXPECT_EQ(di.m_nCursorX, 0);
        EXPECT_EQ(di.m_nCursorY, 0);
        app->Shutdown();
    }
}

TEST_F(ApplicationTest, AWindowThatCannotBeMadeIsAFatalDeviceError) {
    TempDir dir;
    CRV_Log log(dir / "Exception.log", std::nullopt);
    log.Open();
    m_system.m_bFailWindow = true;
    auto app = Make(true);
    try {
        app->Init(false);
        // FAIL records the failure and returns without throwing, so the handler below does not
        // catch it. An exception of another type would escape and also fail the test.
        FAIL() << "no exception";
    } catch (const CRV_Exeption& e) {
        ASSERT_TRUE(e.m_szMessage);
        EXPECT_EQ(*e.m_szMessage, "Can't create the window of aplication");
        EXPECT_STREQ(e.m_szUserText, "Unable to initialize DirectX drivers.");
        EXPECT_EQ(e.m_bReport, 1) << "the player is offered to send a report";
        EXPECT_EQ(e.m_bFatal, 1) << "the game ends";
    }
    // Nothing may follow the failed attempt: no show, no cursor call and no frame start. The
    // application is still alive here, so its destructor has added nothing yet.
    EXPECT_EQ(m_system.m_log.back(), "window.create windowed");
    // Closed before reading so that text still buffered reaches the file. The newlines around the
    // searched text require the message to stand on a line of its own.
    log.Close();
    EXPECT_NE(ReadFile(dir / "Exception.log").find("\nCreateWindow failed......\n"),
              std::string::npos);
}

// Mouse and keyboard that cannot be started end the game with the drivers' message and a report,
// before any frame runs.
TEST_F(ApplicationTest, InputThatCannotStartIsAFatalDeviceError) {
    const struct {
        plat::InputInitResult result;
        const char* message;
    } cases[] = {
        {plat::InputInitResult::NoLibrary, "Can't load DInput8.DLL"},
        {plat::InputInitResult::NoEntryPoint, "Can't find proc address DirectInput8Create"},
        {plat::InputInitResult::CreateFailed, "Can't create and initialize DirectInput"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.message);
        m_system.m_inputInit = c.result;
        m_system.m_log.clear();
        auto app = Make(true);
        try {
            app->Init(false);
            // Unlike FAIL, this does not return, so the remaining cases still run.
            ADD_FAILURE() << "no exception";
        } catch (const CRV_Exeption& e) {
            ASSERT_TRUE(e.m_szMessage);
            EXPECT_EQ(*e.m_szMessage, c.message);
            EXPECT_STREQ(e.m_szUserText, "Unable to initialize DirectX drivers.");
            EXPECT_EQ(e.m_bReport, 1);
            EXPECT_EQ(e.m_bFatal, 1);
        }
        const CallLog& log = m_system.m_log;
        // The recording frame creates and starts its timer in Start, so without that entry there
        // is no timer to drive an update.
        EXPECT_EQ(std::find(log.begin(), log.end(), "frame.Start"), log.end());
    }
}

// After an engine error the program ends without the shutdown: the frame still goes before the
// window it draws into.
TEST_F(ApplicationTest, AnApplicationEndedWithoutShutdownReleasesTheFrameBeforeTheWindow) {
    auto app = Make(true);
    app->Init(false);
    m_system.m_log.clear();
    // Destroys the application with no call to Shutdown, leaving the release order to its
    // destructor.
    app.reset();
    const CallLog& log = m_system.m_log;
    const auto frameGone = std::find(log.begin(), log.end(), "frame.destroy");
    ASSERT_NE(frameGone, log.end());
    // The search starts at the frame's own entry, so a window destroyed earlier would not be found
    // and the check would fail.
    EXPECT_NE(std::find(frameGone, log.end(), "window.destroy"), log.end());
    EXPECT_EQ(FakeWindow::s_nAlive, 0);
}

TEST_F(ApplicationTest, LoopTakesEveryWaitingMessageBeforeAFrameAndEndsAtQuit) {
    FakePump& pump = m_system.m_pump;
    int frames = 0;
    std::vector<size_t> waitingAtFrame;
    // The first frame queues two messages; the third queues one, the quit and one more.
    auto app = std::make_unique<CRV_Application>(m_system, [&](CRV_Application* a) {
        auto f = std::make_unique<RecordingFrame>(a, m_system.m_log, true);
        f->m_onUpdate = [&] {
            // Records how many messages are still queued as each frame begins. Zero every time
            // means the loop emptied the queue first, including the two messages queued by the
            // first frame.
            waitingAtFrame.push_back(pump.m_queue.size());
            ++frames;
            if (frames == 1) {
                pump.PostMessage(KeyDown('C'));
                pump.PostMessage(KeyDown('D'));
            } else if (frames == 3) {
                // E is queued ahead of the quit and is still delivered as key 69. F is behind it
                // and must never reach the frame, so the expected list ends at 69.
                pump.PostMessage(KeyDown('E'));
                pump.PostQuitMessage(0);
                pump.PostMessage(KeyDown('F'));
            }
        };
        return f;
    });
    // Queued before Run has created the window or the frame, so both keys must survive start-up
    // and arrive ahead of the first update.
    pump.PostMessage(KeyDown('A'));
    pump.PostMessage(KeyDown('B'));
    app->Run();

    EXPECT_EQ(frames, 3);
    EXPECT_EQ(waitingAtFrame, (std::vector<size_t>{0, 0, 0}));
    EXPECT_EQ(app->m_bQuit, 1);
    CallLog keysAndFrames;
    // Start-up and shutdown entries are dropped, leaving just the interleaving of keys and
    // updates. Searching backwards from position 0 is a prefix test.
    for (const std::string& s : m_system.m_log)
        if (s.rfind("frame.key", 0) == 0 || s.rfind("frame.Update", 0) == 0)
            keysAndFrames.push_back(s);
    EXPECT_EQ(keysAndFrames,
              (CallLog{"frame.key 65", "frame.key 66", "frame.Update 1", "frame.key 67",
                       "frame.key 68", "frame.Update 1", "frame.Update 1", "frame.key 69"}));
    EXPECT_EQ(app->m_pMainFrame, nullptr); // shut down
}

TEST_F(ApplicationTest, InactiveWindowWaitsForMessagesBetweenSteps) {
    FakePump& pump = m_system.m_pump;
    int frames = 0;
    auto app = std::make_unique<CRV_Application>(m_system, [&](CRV_Application* a) {
        auto f = std::make_unique<RecordingFrame>(a, m_system.m_log, true);
        f->m_onUpdate = [&] {
            // The pause's own frame, then two after activation, then the game quits.
            if (++frames == 3)
                pump.PostQuitMessage(0);
        };
        return f;
    });
    pump.PostMessage({plat::WM_ACTIVATE, plat::WA_INACTIVE, 0, 0});
    int wakes = 0;
    // Runs on each wait and supplies the message that ends it. The first two wakes bring a key,
    // which must not resume frames; the third activates the window. Two more updates then bring
    // the count to three, where the quit is posted.
    pump.m_onWait = [&] {
        ++wakes;
        if (wakes < 3)
            pump.PostMessage(KeyDown('X'));
        else if (wakes == 3)
            pump.PostMessage({plat::WM_ACTIVATE, plat::WA_ACTIVE, 0, 0});
    };
    app->Run();
    EXPECT_EQ(pump.m_nWaits, 3); // one wait after each idle step while inactive
    EXPECT_EQ(frames, 3);
    EXPECT_EQ(wakes, 3);
}

TEST_F(ApplicationTest, ShutdownReleasesTheFrameBeforeTheWindowAndDestroysItOnce) {
    auto app = Make(true);
    // No quit message is posted by the test, so Run returning at all shows that closing and
    // destroying the window ends the loop.
    m_system.m_pump.PostMessage({plat::WM_CLOSE, 0, 0, 0});
    m_system.m_pump.PostMessage({plat::WM_DESTROY, 0, 0, 0});
    // Clears only the record of calls; the two messages stay in the pump's queue.
    m_system.m_log.clear();
    app->Run();
    // The frame (and the device it holds) goes before its window, and the window goes once.
    const CallLog& log = m_system.m_log;
    const auto frameGone = std::find(log.begin(), log.end(), "frame.destroy");
    ASSERT_NE(frameGone, log.end());
    // The window could be torn down both by the close messages and by the shutdown that follows,
    // so the exact count guards against a second destroy.
    EXPECT_EQ(std::count(log.begin(), log.end(), "window.destroy"), 1);
    EXPECT_NE(std::find(frameGone, log.end(), "window.destroy"), log.end());
    EXPECT_EQ(FakeWindow::s_nAlive, 0);
    EXPECT_EQ(app->m_pMainFrame, nullptr);
    EXPECT_EQ(app->m_hWnd, nullptr);
}

} // namespace
