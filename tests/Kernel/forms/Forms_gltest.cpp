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

TEST(FormsGl, ButtonAndLabelDirectlyAndThroughARenderTarget) {
    if (!std::getenv("DISPLAY"))
        GTEST_SKIP() << "needs a display (run under xvfb-run)";
    std::string error;
    auto window = plat::Window::Create(plat::WindowDesc{"forms test", 800, 600, false}, &error);
    ASSERT_TRUE(window) << error;
    auto device = plat::GlRenderDevice::Create(*window, plat::PresentParameters(), &error);
    ASSERT_TRUE(device) << error;

    FormContent fc;
    auto host = std::make_unique<FormHost>(fc.c, true);
    host->Start();
    g_pDevice = g_pSprite = device.get();

    // The button's sheet: one frame, red over blue; the font's glyphs: solid green.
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
    TextureEntry& button = g.AddTexture(1, {}, 1);
    button.frames.push_back(sheet);
    TextureEntry& font = g.AddTexture(2, {}, 1);
    font.frames.push_back(glyphs);
    auto metric = MetricFont();
    metric->SetBlockWord(CRV_Sprite::W_TEXTURE_ID, 2);
    metric->BuildFrames(&g);

    CRV_Form form(nullptr, &host->input, host.get());
    form.SetPosition({0, 0, 0});
    *form.GetWidth() = 200;
    *form.GetHeight() = 100;
    auto b = form.CreateControl(CT_BUTTON);
    b->SetPosition({10, 10, 0});
    *b->GetWidth() = 64;
    *b->GetHeight() = 32;
    *b->GetFrameCount() = 1;
    b->SetBlockWord(CRV_Sprite::W_TEXTURE_ID, 1);
    form.AddChild(std::move(b));
    auto l = std::make_unique<CRV_StringLabel>(&form, &host->input, nullptr);
    l->SetPosition({100, 10, 0});
    *l->GetWidth() = 50;
    *l->GetHeight() = 20;
    l->m_pStringVar = "A";
    l->m_pFont = metric.get();
    form.AddChild(std::move(l));
    form.BuildFrames(&g);

    // Under the form manager's camera, as its Render draws the stacked forms.
    auto drawn = [&](const plat::Vec3& at) {
        form.SetPosition(at);
        device->BeginScene();
        device->Clear(0xFF000000);
        device->SetTransform(plat::TransformType::View, host->forms->GetView());
        device->SetTransform(plat::TransformType::Projection, host->forms->GetProjection());
        form.Draw();
        device->EndScene();
        plat::Image out;
        EXPECT_TRUE(device->ReadBackBuffer(out));
        return out;
    };

    // Directly: in screen pixels from (100, 100).
    plat::Image direct = drawn({100, 100, 0});
    EXPECT_PRED2(Near, direct.At(140, 115), kRed) << Hex(direct.At(140, 115));
    EXPECT_PRED2(Near, direct.At(140, 135), kBlue) << Hex(direct.At(140, 135));
    EXPECT_PRED2(Near, direct.At(203, 120), kGreen) << Hex(direct.At(203, 120));
    EXPECT_PRED2(Near, direct.At(90, 90), 0xFF000000);

    // Through the target: the 200 x 100 texture on a 100 x 50 quad at the origin, which the
    // camera (150 units away, 45 degrees wide) shows 644 x 322 pixels around the centre, so a
    // texture pixel (u, v) lands near (78 + 3.22 u, 139 + 3.22 v).
    form.SetBlockWord(CRV_Control::W_FLAGS, 1);
    form.m_pRenderTarget = host->AddRenderTarget(200, 100);
    plat::Image through = drawn({0, 0, 0});
    auto at = [](float u, float v) {
        return std::pair{uint32_t(78 + 3.2206f * u), uint32_t(139 + 3.2206f * v)};
    };
    const auto [rx, ry] = at(40, 15);
    const auto [bx, by] = at(40, 37);
    const auto [gx, gy] = at(104, 20);
    const auto [ox, oy] = at(150, 80);
    EXPECT_PRED2(Near, through.At(rx, ry), kRed) << Hex(through.At(rx, ry));
    EXPECT_PRED2(Near, through.At(bx, by), kBlue) << Hex(through.At(bx, by));
    EXPECT_PRED2(Near, through.At(gx, gy), kGreen) << Hex(through.At(gx, gy));
    EXPECT_PRED2(Near, through.At(ox, oy), 0xFF000000) << "the target's clear is transparent";
    EXPECT_PRED2(Near, through.At(40, 300), 0xFF000000) << "outside the quad";

    host->RemoveRenderTarget(form.m_pRenderTarget);
    form.m_pRenderTarget = nullptr;
    host.reset();
    CRV_Form::ReleaseSharedQuad();
    g_pDevice = g_pSprite = nullptr;
}

} // namespace
