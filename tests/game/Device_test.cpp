// The main frame's drawing device on the recording backend: display formats, device creation,
// render states, camera, gamma ramp, render targets, mode switches and the version text.
#include <gtest/gtest.h>

#include <cmath>

#include "tests/game/support/FakeSystem.h"
#include "Kernel/draw/RV_Device.h"
#include "Kernel/input/RV_DirectInput.h"
#include "Kernel/core/RV_Exeption.h"
#include "Kernel/input/RV_InputState.h"
#include "Kernel/core/RV_Log.h"
#include "game/RV_Application.h"
#include "game/RV_GameMainFrame.h"
#include "tests/game/support/TestSupport.h"
#include "platform/render/null/NullRenderDevice.h"

namespace {

using plat::Format;

// Answers the level camera query with a fixed camera, so a test can tell when the frame has asked
// for it: its field of view of 0.5 gives a horizontal projection scale of 1 / tan(0.25), about
// 3.92.
class CameraFrame : public CRV_GameMainFrame_Child {
public:
    using CRV_GameMainFrame_Child::CRV_GameMainFrame_Child;
    bool GetLevelCamera(plat::Vec3& eye, plat::Vec3& at, plat::Vec3& up, float& fov) override {
        eye = {0, 0, 10}, at = {0, 0, 0}, up = {0, 1, 0}, fov = 0.5f;
        return true;
    }
};

// Builds an application, its window and its frame over a fake system and a recording render
// system, but makes no device: each drawing test calls CreateDevice itself. The application owns
// the frame, and m_frame only borrows it.
class DeviceFixture : public ::testing::Test {
protected:
    // The log is opened before anything can write to it, and the pause flag is a global, so it is
    // reset here to keep one test's mode switch from reaching the next.
    void SetUp() override {
        m_log.Open();
        g_bPaused = 0;
        m_app = std::make_unique<CRV_Application>(m_system);
        m_app->m_pMainFrame = std::make_unique<CameraFrame>(m_app.get());
        m_frame = static_cast<CameraFrame*>(m_app->m_pMainFrame.get());
        ASSERT_TRUE(m_frame->CreateMainWindow("velmorin", true, 0, 0, plat::kPictureWidth,
                                              plat::kPictureHeight));
        m_frame->m_pInputState = std::make_unique<CRV_InputState>(m_frame, nullptr);
        g_pDirect3D = &m_adapter;
    }
    // Runs before the members are destroyed, so the drawing objects go while the adapter still
    // exists. The global is then cleared, since it points at a member of this fixture.
    void TearDown() override {
        ReleaseDrawingObjects();
        g_pDirect3D = nullptr;
    }
    // Reads the whole file anew, so the text grows through a test and holds the lines of earlier
    // steps too.
    std::string Log() const { return ReadFile(m_dir / "Exception.log"); }
    // Valid only after a CreateDevice that succeeded; it follows the newest device when a test
    // makes several.
    plat::NullRenderDevice& Device() { return *m_adapter.lastDevice; }
    // For calls that must fail: checks the text meant for the user and returns the inner message.
    // Without an exception it returns a marker that matches no expected message, and the flag
    // keeps its old value.
    std::string ThrowText(bool* second = nullptr) {
        try {
            m_frame->CreateDevice();
        } catch (const CRV_FatalExeption& e) {
            EXPECT_EQ(std::string(e.m_szUserText ? e.m_szUserText : ""),
                      "Unable to initialize DirectX drivers.");
            if (second)
                *second = e.m_bSecondFlag != 0;
            return *e.m_szMessage;
        }
        return "<no throw>";
    }

    // The order matters: the log's path is built from the directory, and the application, declared
    // after the system and the adapter, is destroyed before them.
    TempDir m_dir;
    CRV_Log m_log{m_dir / "Exception.log", std::nullopt};
    FakeSystem m_system;
    plat::NullRenderSystem m_adapter;
    std::unique_ptr<CRV_Application> m_app;
    CameraFrame* m_frame = nullptr;
};

TEST_F(DeviceFixture, DisplayFormatTable) {
    struct Row {
        std::vector<Format> modes; // all 800 x 600 unless Unknown marks a 640 x 480 mode
        // Pairs of a display format and a back buffer format the adapter accepts with it. The
        // result is the second of the pair: X1R5G5B5 with A1R5G5B5 yields A1R5G5B5.
        std::vector<std::pair<Format, Format>> backBuffers;
        Format expected;
        const char* logged;
    };
    // The first two rows differ only in their first mode: X8R8G8B8 lets the search go on to
    // R5G6B5, while A8R8G8B8 ends in Unknown although R5G6B5 follows.
    const Row rows[] = {
        {{Format::X8R8G8B8, Format::R5G6B5}, {}, Format::R5G6B5, "FF = 800X600 D3DFMT_R5G6B5 "},
        {{Format::A8R8G8B8, Format::R5G6B5}, {}, Format::Unknown, "D3DFMT_A8R8G8B8"},
        {{Format::Unknown, Format::X1R5G5B5},
         {{Format::X1R5G5B5, Format::X1R5G5B5}},
         Format::X1R5G5B5,
         "D3DFMT_X1R5G5B5"},
        {{Format::X1R5G5B5},
         {{Format::X1R5G5B5, Format::A1R5G5B5}},
         Format::A1R5G5B5,
         "D3DFMT_X1R5G5B5"},
        {{Format::X4R4G4B4},
         {{Format::X4R4G4B4, Format::A4R4G4B4}},
         Format::A4R4G4B4,
         "D3DFMT_X4R4G4B4"},
        {{Format::X4R4G4B4}, {{Format::R5G6B5, Format::R5G6B5}}, Format::Unknown, "X4R4G4B4"},
        {{Format::X8R8G8B8}, {}, Format::Unknown, "CDF: "},
        {{}, {}, Format::Unknown, "CDF: "},
    };
    for (const Row& row : rows) {
        m_adapter.modes.clear();
        // The 640 x 480 mode is itself R5G6B5, so the third row shows that size counts as well as
        // format: the result there is X1R5G5B5.
        for (Format f : row.modes)
            m_adapter.modes.push_back(f == Format::Unknown
                                          ? plat::DisplayModeInfo{640, 480, 60, Format::R5G6B5}
                                          : plat::DisplayModeInfo{800, 600, 60, f});
        m_adapter.acceptedBackBuffers = row.backBuffers;
        EXPECT_EQ(m_frame->ChooseDisplayFormat(), row.expected) << row.logged;
        EXPECT_NE(Log().rfind(row.logged), std::string::npos) << row.logged;
    }
}

TEST_F(DeviceFixture, CreationProbesAndFallbacks) {
    struct Row {
        std::vector<Format> textures;
        Format alpha;
    };
    // The preference is the frame's own, not the list's order: A4R4G4B4 wins over A1R5G5B5 though
    // it is listed second. Each row makes another device, which counts in the refusals below.
    for (const Row& row : {Row{{Format::A8R3G3B2, Format::A1R5G5B5}, Format::A8R3G3B2},
                           Row{{Format::A1R5G5B5, Format::A4R4G4B4}, Format::A4R4G4B4},
                           Row{{Format::A8R8G8B8}, Format::A8R8G8B8}}) {
        m_adapter.acceptedTextureFormats = row.textures;
        ASSERT_EQ(m_frame->CreateDevice(), 0);
        EXPECT_EQ(g_AlphaTextureFormat, row.alpha);
        // The opaque format is the same in each row, though none of the lists holds it.
        EXPECT_EQ(g_OpaqueTextureFormat, Format::R5G6B5);
        EXPECT_EQ(g_pDevice, m_adapter.lastDevice);
        EXPECT_EQ(g_pSprite, g_pDevice);
        EXPECT_EQ(Device().calls, (std::vector<std::string>{"Clear 0x00000000"}));
        EXPECT_TRUE(m_frame->m_WindowedParams.windowed);
        EXPECT_EQ(m_frame->m_WindowedParams.backBufferFormat, Format::X8R8G8B8); // desktop's
    }
    EXPECT_NE(Log().find("CDF: BBF=D3DFMT_UNKNOWN\nTTF: FS_PI=D3DPRESENT_INTERVAL_ONE\n"
                         "INFO: Create Windowed\n"),
              std::string::npos)
        << Log();

    // Full screen without any 16-bit mode still starts; the software retry follows a refusal.
    m_adapter.calls.clear();
    m_frame->m_bWindowed = 0;
    // Entries are matched to creation attempts counted from the start of the test, and clearing
    // the calls does not restart the count. The three rows above used the first three, so the
    // fourth refuses the hardware attempt; the software retry lies past the end and succeeds.
    m_adapter.createFailures = {false, false, false, true};
    ASSERT_EQ(m_frame->CreateDevice(), 0);
    EXPECT_EQ(m_adapter.calls, (std::vector<std::string>{"CreateDevice hardware fullscreen",
                                                         "CreateDevice software fullscreen"}));
    EXPECT_EQ(m_frame->m_FullscreenParams.presentationInterval, 1u);
    EXPECT_EQ(m_frame->m_WindowedParams.presentationInterval, 1u);
    EXPECT_NE(Log().find("INFO: Create Fullscreen\nATC 3DDevice: STC 3DDevice: "),
              std::string::npos);

    bool second = false;
    // Five attempts are behind us, so the sixth and seventh entries refuse both the hardware and
    // the software attempt, and nothing is left to try.
    m_adapter.createFailures = {false, false, false, false, false, true, true};
    EXPECT_EQ(ThrowText(&second), "Can't create and initialize Direct3D");
    EXPECT_TRUE(second);
    m_frame->m_bWindowed = 1;
    // Seven attempts are used up, so the eighth entry refuses the windowed one. A retry would run
    // past the list and succeed, so the exception also shows that a window gets a single attempt.
    m_adapter.createFailures.assign(8, true);
    m_adapter.failureReason = "no GL 3.3 context: BadMatch";
    EXPECT_EQ(ThrowText(&second), "Can't create and initialize Direct3D");
    EXPECT_FALSE(second) << "the windowed failure alone has the second flag 0";
    EXPECT_NE(Log().find("ERROR: The drawing device was not made: no GL 3.3 context: BadMatch\n"),
              std::string::npos)
        << "the driver's reason reaches the log";
    // The refusals are used up by now, so this failure comes from the missing display mode alone.
    m_adapter.displayModeAvailable = false;
    EXPECT_EQ(ThrowText(), "Can't create and initialize Direct3D");
}

TEST_F(DeviceFixture, RenderStatesAndCamera) {
    ASSERT_EQ(m_frame->CreateDevice(), 0);
    m_frame->SetupRenderStates();
    const plat::DeviceState& s = Device().State();
    EXPECT_EQ(s.Get(plat::RenderStateType::Lighting), 1u);
    EXPECT_EQ(s.Get(plat::RenderStateType::Ambient), 0xFFFFFFFFu);
    EXPECT_EQ(s.Get(plat::RenderStateType::AlphaBlendEnable), 0u);
    EXPECT_EQ(s.Get(plat::StageStateType::MinFilter), uint32_t(plat::TextureFilter::Linear));
    EXPECT_EQ(s.Get(plat::StageStateType::AlphaOp), uint32_t(plat::TextureOp::Modulate));
    EXPECT_EQ(s.Get(plat::StageStateType::AlphaArg1), uint32_t(plat::TextureArg::Texture));

    // The angle is horizontal, and the 4:3 picture divides the vertical scale by 0.75: about 2.37
    // across and 3.15 up. With near 2 and far 1000 the depth terms are about -1.002 and -2.004,
    // which map z = -2 to 0 and z = -1000 to 1 after the division by -z.
    const float fov = 0.8f, zn = 2, zf = 1000;
    m_frame->SetCamera({0, 0, 10}, {0, 0, 0}, {0, 1, 0}, fov, 1, zn, zf);
    const plat::Mat4& p = Device().GetTransform(plat::TransformType::Projection);
    EXPECT_NEAR(p.m[0][0], 1 / std::tan(fov / 2), 1e-5);
    EXPECT_NEAR(p.m[1][1], 1 / (0.75f * std::tan(fov / 2)), 1e-5);
    EXPECT_NEAR(p.m[2][2], zf / (zn - zf), 1e-5);
    EXPECT_NEAR(p.m[3][2], zn * zf / (zn - zf), 1e-3);
    EXPECT_EQ(p.m[2][3], -1.0f);
    // The eye on the z axis looking at the origin needs no rotation, so only the shift by -10
    // remains.
    const plat::Mat4& v = Device().GetTransform(plat::TransformType::View);
    EXPECT_EQ(v.m[0][0], 1.0f);
    EXPECT_EQ(v.m[1][1], 1.0f);
    EXPECT_EQ(v.m[2][2], 1.0f);
    EXPECT_EQ(v.m[3][2], -10.0f);

    // A zero in the fifth argument selects a parallel projection, and the fourth is then the
    // visible width in units instead of an angle: 800 wide, and 600 high by the same 4:3 shape.
    m_frame->SetCamera({0, 0, 10}, {0, 0, 0}, {0, 1, 0}, 800, 0, zn, zf);
    const plat::Mat4& o = Device().GetTransform(plat::TransformType::Projection);
    EXPECT_FLOAT_EQ(o.m[0][0], 2.0f / 800);
    EXPECT_FLOAT_EQ(o.m[1][1], 2.0f / 600);
    EXPECT_FLOAT_EQ(o.m[2][2], 1 / (zn - zf));
    EXPECT_FLOAT_EQ(o.m[3][2], zn / (zn - zf));
}

TEST_F(DeviceFixture, GammaRamp) {
    ASSERT_EQ(m_frame->CreateDevice(), 0);
    plat::GammaRamp r;
    // Fills the shared ramp as well as returning a copy, so the checks after a bare call read the
    // ramp just applied.
    auto ramp = [&](int32_t b) {
        m_frame->ApplyBrightness(b);
        Device().GetGammaRamp(r);
        return r;
    };
    // Each entry is i * 255 * brightness / 5000, so 5000 is the neutral slope of 255.
    ramp(5000);
    for (int i = 0; i < 256; ++i)
        ASSERT_EQ(r.red[i], i * 255) << i;
    // The slope doubles to 510: entry 128 is 65280, and entry 129 would be 65790, so it and the
    // rest stop at 65535.
    ramp(10000);
    for (int i = 0; i < 256; ++i)
        ASSERT_EQ(r.green[i], i < 129 ? i * 510 : 65535) << i;
    ramp(2000);
    for (int i = 0; i < 256; ++i)
        ASSERT_EQ(r.blue[i], i * 102) << i;
    // Values from an edited setting are clamped, never wrapped.
    for (int i = 0; i < 256; ++i)
        ASSERT_EQ(ramp(-400).red[i], i * 102) << i;
    EXPECT_EQ(ramp(30000).red[255], 65535);
    // 100 * 510, the slope of 10000: the brightness itself was clamped. Capping only the entries
    // would give 65535 here, as 30000 has a slope of 1530.
    EXPECT_EQ(r.red[100], 51000);
}

TEST_F(DeviceFixture, RenderTargetList) {
    ASSERT_EQ(m_frame->CreateDevice(), 0);
    RenderTargetEntry* a = m_frame->AddRenderTarget(256, 256);
    RenderTargetEntry* b = m_frame->AddRenderTarget(128, 64);
    RenderTargetEntry* c = m_frame->AddRenderTarget(64, 64);
    // A target without area is accepted into the list but never gets a texture, and this does not
    // count as a failure when the targets are restored.
    RenderTargetEntry* empty = m_frame->AddRenderTarget(0, 64);
    ASSERT_TRUE(a && b && c && empty);
    m_frame->RemoveRenderTarget(b);
    RenderTargetEntry stranger;
    // An entry that is not in the list is ignored: the count of 3 below is a, c and the empty one.
    m_frame->RemoveRenderTarget(&stranger);
    ASSERT_EQ(m_frame->m_pRenderTargets->GetCount(), 3);
    EXPECT_EQ(m_frame->m_pRenderTargets->GetAt(0), a);
    EXPECT_EQ(m_frame->m_pRenderTargets->GetAt(1), c);

    // Makes the next texture creation fail, which is that of the first entry.
    Device().failTextureCreationAt = 1;
    const int32_t code = m_frame->RestoreRenderTargets();
    EXPECT_NE(code, 0);
    EXPECT_FALSE(a->pTexture) << "the failed entry has no objects";
    EXPECT_FALSE(a->pRenderer);
    ASSERT_TRUE(c->pTexture) << "the entries after a failure are still made";
    EXPECT_TRUE(c->pTexture->IsRenderTarget());
    EXPECT_TRUE(c->pRenderer);
    EXPECT_FALSE(empty->pTexture);
    char warning[64];
    std::snprintf(warning, sizeof warning, "code %x\n", unsigned(code));
    EXPECT_NE(Log().find("WARNING: render target 0 of 256x256 not made, " + std::string(warning)),
              std::string::npos)
        << Log();

    // Releasing drops the textures and renderers but keeps the entries, so the next restore can
    // make them again from their sizes.
    EXPECT_EQ(m_frame->ReleaseRenderTargets(), 0);
    EXPECT_FALSE(c->pTexture);
    EXPECT_FALSE(c->pRenderer);
    EXPECT_EQ(m_frame->RestoreRenderTargets(), 0);
    EXPECT_TRUE(a->pTexture && c->pTexture);
}

TEST_F(DeviceFixture, ModeSwitchesRunTheResetSequence) {
    ASSERT_EQ(m_frame->CreateDevice(), 0);
    RenderTargetEntry* rt = m_frame->AddRenderTarget(64, 64);
    m_frame->RestoreRenderTargets();
    // A wrong value on purpose: finding it back at full white after the switch proves that the
    // render states were set up again.
    Device().SetRenderState(plat::RenderStateType::Ambient, 0);
    // Forgets the calls of the setup, so the list compared below holds those of the switch alone.
    Device().ClearRecords();
    m_system.m_log.clear();
    auto input = std::make_unique<plat::ScriptedPolledInput>();
    // Taken before the move below, which hands the object over to the input wrapper; the object
    // itself stays where it is.
    plat::ScriptedPolledInput& mouse = *input;
    m_frame->m_pDirectInput = std::make_unique<CRV_DirectInput>(std::move(input));
    // 1440 x 1080 is the picture scaled by 1.8, and 240 is half of what a desktop 1920 wide leaves
    // over.
    m_system.m_pWindow->m_viewport = {240, 0, 1440, 1080}; // letterboxed on the desktop

    m_frame->SetFullscreen();
    // Pointer positions, of the messages and of the polled mouse, follow the picture where it
    // now lies.
    EXPECT_EQ(m_system.m_pump.m_viewport.width, 1440);
    EXPECT_EQ(mouse.m_viewport.x, 240);
    EXPECT_EQ(mouse.m_viewport.width, 1440);
    EXPECT_EQ(mouse.m_viewport.logicalWidth, 800);
    EXPECT_EQ(m_frame->m_bWindowed, 0);
    // A switch leaves the game paused, so the flag is cleared again before the next one.
    EXPECT_EQ(g_bPaused, 1);
    // Full screen reads the polled mouse; a window goes back to messages.
    EXPECT_FALSE(m_frame->m_pInputState->IsMessageMode());
    // Targets released, the device reset, the targets made again.
    EXPECT_EQ(Device().calls,
              (std::vector<std::string>{"Reset fullscreen", "CreateTexture 64x64"}));
    EXPECT_FALSE(Device().GetPresentParameters().windowed);
    EXPECT_TRUE(rt->pTexture && rt->pRenderer);
    EXPECT_EQ(g_pSprite, g_pDevice);
    EXPECT_EQ(Device().GetRenderState(plat::RenderStateType::Ambient), 0xFFFFFFFFu);
    EXPECT_NEAR(Device().GetTransform(plat::TransformType::Projection).m[0][0], 1 / std::tan(0.25f),
                1e-5)
        << "the level camera is set again";

    g_bPaused = 0;
    m_system.m_pWindow->m_viewport = {};
    m_frame->SetWindowed();
    m_frame->SetWindowed(); // again while windowed: the whole switch runs again
    EXPECT_EQ(mouse.m_viewport.width, 0) << "one to one again";
    EXPECT_EQ(m_frame->m_bWindowed, 1);
    EXPECT_EQ(g_bPaused, 1);
    EXPECT_TRUE(m_frame->m_pInputState->IsMessageMode());
    EXPECT_EQ(std::count(Device().calls.begin(), Device().calls.end(), "Reset windowed"), 2);
    EXPECT_EQ(Count(Log(), "INFO: Set Windowed\n"), 2u);
    EXPECT_EQ(Count(Log(), "INFO: Set Fullscreen\n"), 1u);
    EXPECT_EQ(std::count(m_system.m_log.begin(), m_system.m_log.end(), "window.move"), 2);
    // Centred in the work area below the panel, not on the whole screen.
    auto* window = static_cast<FakeWindow*>(m_frame->m_hWnd);
    // (1920 - 800) / 2. The top is 20 lower than the 240 that the whole screen gives below.
    EXPECT_EQ(window->m_lastMoveX, 560);
    EXPECT_EQ(window->m_lastMoveY, 260);

    int32_t left = 0, top = 0;
    CenterInWorkArea(0, 0, 1920, 1080, 800, 600, left, top);
    EXPECT_EQ(left, 560);
    EXPECT_EQ(top, 240);
    // The middle of -5 and 0 is -2.5 and becomes -2, as integer division truncates; a shift would
    // give -3. The middle of 0 and 3 becomes 1.
    CenterInWorkArea(-5, 0, 0, 3, 0, 0, left, top);
    EXPECT_EQ(left, -2) << "halves round toward zero";
    EXPECT_EQ(top, 1);
}

// Needs no device. The text is spelled out here, so a change of the program's version has to be
// made here too.
TEST_F(DeviceFixture, FileVersion) {
    EXPECT_EQ(m_frame->FormatFileVersion(), "v. 1.0.9");
}

} // namespace
