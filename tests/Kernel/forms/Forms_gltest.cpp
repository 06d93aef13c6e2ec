// A form with a button and a label on the GL device, drawn directly and through a render target
// under the form manager's camera: the colours keep their order (ARGB) and the picture its
// orientation (the button's red half above its blue half, the label right of the button).
#include <gtest/gtest.h>

#include <cstdlib>

#include "Kernel/forms/RV_Labels.h"
#include "tests/Kernel/forms/FormTestSupport.h"
#include "platform/render/gl/GlRenderDevice.h"

using namespace formtest;

namespace {

constexpr uint32_t kRed = 0xFFFF0000, kBlue = 0xFF0000FF, kGreen = 0xFF00FF00;

bool Near(uint32_t a, uint32_t b) {
    for (int s = 0; s < 24; s += 8)
        if (std::abs(int((a >> s) & 0xFF) - int((b >> s) & 0xFF)) > 8)
            return false;
    return true;
}

std::string Hex(uint32_t v) {
    char t[16];
    std::snprintf(t, sizeof t, "%08X", v);
    return t;
}

// A 200 x 100 form with a 64 x 32 button at (10, 10), its sheet red over blue, and a string
// label "A" at (100, 10) in solid green glyphs, on a fresh window's GL device.
class FormOnGl {
public:
    bool Open(std::string& error) {
        window = plat::Window::Create(plat::WindowDesc{"forms test", 800, 600, false}, &error);
        if (!window)
            return false;
        device = plat::GlRenderDevice::Create(*window, plat::PresentParameters(), &error);
        if (!device)
            return false;
        host = std::make_unique<FormHost>(fc.c, true);
        host->Start();
        g_pDevice = g_pSprite = device.get();

        std::shared_ptr<plat::Texture> sheet, glyphs;
        device->CreateTexture(64, 32, 1, false, plat::Format::A8R8G8B8, sheet);
        plat::Image img(64, 32, kRed);
        for (uint32_t y = 16; y < 32; ++y)
            for (uint32_t x = 0; x < 64; ++x)
                img.At(x, y) = kBlue;
        sheet->SetLevel(0, img);
        device->CreateTexture(128, 320, 1, false, plat::Format::A8R8G8B8, glyphs);
        glyphs->SetLevel(0, plat::Image(128, 320, kGreen));
        FakeGraphics& g = host->graphics;
        g.AddTexture(kSheetTexture, {}, 1).frames.push_back(sheet);
        g.AddTexture(kGlyphTexture, {}, 1).frames.push_back(glyphs);
        metric = MetricFont();
        metric->SetBlockWord(CRV_Sprite::W_TEXTURE_ID, kGlyphTexture);
        metric->BuildFrames(&g);

        form = std::make_unique<CRV_Form>(nullptr, &host->input, host.get());
        form->SetPosition({0, 0, 0});
        *form->GetWidth() = 200;
        *form->GetHeight() = 100;
        AddButton({10, 10, 0}, kSheetTexture);
        auto l = std::make_unique<CRV_StringLabel>(form.get(), &host->input, nullptr);
        l->SetPosition({100, 10, 0});
        *l->GetWidth() = 50;
        *l->GetHeight() = 20;
        l->m_pStringVar = "A";
        l->m_pFont = metric.get();
        form->AddChild(std::move(l));
        return true;
    }

    ~FormOnGl() {
        if (form && form->m_pRenderTarget)
            host->RemoveRenderTarget(form->m_pRenderTarget);
        form.reset();
        metric.reset();
        host.reset();
        CRV_Form::ReleaseSharedQuad();
        g_pDevice = g_pSprite = nullptr;
    }

    CRV_Control& AddButton(const plat::Vec3& at, uint32_t texture) {
        auto b = form->CreateControl(CT_BUTTON);
        b->SetPosition(at);
        *b->GetWidth() = 64;
        *b->GetHeight() = 32;
        *b->GetFrameCount() = 1;
        b->SetBlockWord(CRV_Sprite::W_TEXTURE_ID, texture);
        CRV_Control& added = *b;
        form->AddChild(std::move(b));
        return added;
    }

    // From now on the form is drawn through a render target of its size.
    void ThroughATarget() {
        form->SetBlockWord(CRV_Control::W_FLAGS, 1);
        form->m_pRenderTarget = host->AddRenderTarget(200, 100);
    }

    // The form at `at` under the form manager's camera, as its Render draws the stacked forms,
    // over a frame cleared to `background`.
    plat::Image Drawn(const plat::Vec3& at, uint32_t background = 0xFF000000) {
        form->SetPosition(at);
        device->BeginScene();
        device->Clear(background);
        device->SetTransform(plat::TransformType::View, host->forms->GetView());
        device->SetTransform(plat::TransformType::Projection, host->forms->GetProjection());
        form->Draw();
        device->EndScene();
        plat::Image out;
        EXPECT_TRUE(device->ReadBackBuffer(out));
        return out;
    }

    static constexpr uint32_t kSheetTexture = 1, kGlyphTexture = 2;
    FormContent fc;
    std::unique_ptr<plat::Window> window;
    std::unique_ptr<plat::GlRenderDevice> device;
    std::unique_ptr<FormHost> host;
    std::unique_ptr<CRV_Font> metric;
    std::unique_ptr<CRV_Form> form;
};

// Through the target the 200 x 100 texture lies on a 100 x 50 quad around the form's position,
// which the camera (150 units away, 45 degrees wide) shows 644 x 322 pixels around the centre:
// a texture pixel (u, v) of a form at the origin lands near (78 + 3.22 u, 139 + 3.22 v), and a
// form unit moves it by 6.44 pixels.
std::pair<uint32_t, uint32_t> ThroughAt(float u, float v, float formX = 0, float formY = 0) {
    constexpr float kPixelsPerTexel = 3.2206f, kPixelsPerUnit = 2 * kPixelsPerTexel;
    return {uint32_t(78 + kPixelsPerTexel * u + kPixelsPerUnit * formX),
            uint32_t(139 + kPixelsPerTexel * v - kPixelsPerUnit * formY)};
}

TEST(FormsGl, ButtonAndLabelDirectlyAndThroughARenderTarget) {
    if (!std::getenv("DISPLAY"))
        GTEST_SKIP() << "needs a display (run under xvfb-run)";
    FormOnGl f;
    std::string error;
    ASSERT_TRUE(f.Open(error)) << error;
    f.form->BuildFrames(&f.host->graphics);

    // Directly: in screen pixels from (100, 100).
    plat::Image direct = f.Drawn({100, 100, 0});
    EXPECT_PRED2(Near, direct.At(140, 115), kRed) << Hex(direct.At(140, 115));
    EXPECT_PRED2(Near, direct.At(140, 135), kBlue) << Hex(direct.At(140, 135));
    EXPECT_PRED2(Near, direct.At(203, 120), kGreen) << Hex(direct.At(203, 120));
    EXPECT_PRED2(Near, direct.At(90, 90), 0xFF000000);

    f.ThroughATarget();
    plat::Image through = f.Drawn({0, 0, 0});
    const auto [rx, ry] = ThroughAt(40, 15);
    const auto [bx, by] = ThroughAt(40, 37);
    const auto [gx, gy] = ThroughAt(104, 20);
    const auto [ox, oy] = ThroughAt(150, 80);
    EXPECT_PRED2(Near, through.At(rx, ry), kRed) << Hex(through.At(rx, ry));
    EXPECT_PRED2(Near, through.At(bx, by), kBlue) << Hex(through.At(bx, by));
    EXPECT_PRED2(Near, through.At(gx, gy), kGreen) << Hex(through.At(gx, gy));
    EXPECT_PRED2(Near, through.At(ox, oy), 0xFF000000) << "the target's clear is transparent";
    EXPECT_PRED2(Near, through.At(40, 300), 0xFF000000) << "outside the quad";
}

// A form drawn through its target frame after frame: it stays where it is placed, each frame
// shows only what the form holds now (a hidden button leaves nothing behind), a half-transparent
// control mixes with the one under it inside the target, and the target's empty parts let the
// scene behind show through.
TEST(FormsGl, ThroughARenderTargetFrameAfterFrame) {
    if (!std::getenv("DISPLAY"))
        GTEST_SKIP() << "needs a display (run under xvfb-run)";
    FormOnGl f;
    std::string error;
    ASSERT_TRUE(f.Open(error)) << error;
    // Half-transparent white over the lower half of the button's red (and its blue).
    constexpr uint32_t kVeil = 3;
    std::shared_ptr<plat::Texture> veil;
    f.device->CreateTexture(64, 32, 1, false, plat::Format::A8R8G8B8, veil);
    veil->SetLevel(0, plat::Image(64, 32, 0x80FFFFFFu));
    f.host->graphics.AddTexture(kVeil, {}, 1).frames.push_back(veil);
    f.AddButton({10, 18, 0}, kVeil);
    uint8_t buttonShown = 1;
    f.form->GetChild(0)->m_pVisibleVar = &buttonShown;
    f.form->BuildFrames(&f.host->graphics);
    f.ThroughATarget();

    constexpr uint32_t kGrey = 0xFF404040u;
    constexpr float kFormX = 20, kFormY = -10;
    const auto [rx, ry] = ThroughAt(40, 13, kFormX, kFormY);  // red alone
    const auto [mx, my] = ThroughAt(40, 22, kFormX, kFormY);  // the veil over the red
    const auto [ox, oy] = ThroughAt(150, 80, kFormX, kFormY); // nothing of the form
    const auto [sx, sy] = ThroughAt(40, 13);                  // where the form would be at 0, 0
    for (int frame = 0; frame < 2; ++frame) {
        SCOPED_TRACE(testing::Message() << "frame " << frame);
        const plat::Image shown = f.Drawn({kFormX, kFormY, 0}, kGrey);
        EXPECT_PRED2(Near, shown.At(rx, ry), kRed) << Hex(shown.At(rx, ry));
        const uint32_t mixed = shown.At(mx, my);
        EXPECT_GT(int((mixed >> 16) & 0xFF) - int((mixed >> 8) & 0xFF), 0x30)
            << Hex(mixed) << ": the veil replaced the red instead of mixing with it";
        EXPECT_PRED2(Near, shown.At(ox, oy), kGrey) << Hex(shown.At(ox, oy));
        EXPECT_PRED2(Near, shown.At(sx, sy), kGrey) << Hex(shown.At(sx, sy));
    }

    buttonShown = 0;
    const plat::Image hidden = f.Drawn({kFormX, kFormY, 0}, kGrey);
    EXPECT_PRED2(Near, hidden.At(rx, ry), kGrey) << Hex(hidden.At(rx, ry)) << ": the old button";
}

} // namespace
