// Text on the GL device: a glyph atlas rendered with FreeType, loaded through the graphics server
// and drawn by a font, comes out pixel for pixel (no blur, no offset) over a black background.
#include <gtest/gtest.h>

#include <cstdlib>

#include "content/DrawWriters.h"
#include "Kernel/draw/RV_Device.h"
#include "Kernel/draw/RV_Font.h"
#include "Kernel/resource/RV_ResourceServers.h"
#include "tests/support/ContentFixture.h"
#include "platform/render/gl/GlRenderDevice.h"

namespace {

// Packs a font atlas into in-memory content, lets the resource and font servers load it, draws two
// glyphs in white and compares the back buffer with the atlas alpha, pixel by pixel. The device
// globals are set before the servers are made and cleared after the servers' scope has closed. The
// frame is read back once the scene has ended.
TEST(TextGl, GlyphsArePixelExact) {
    if (!std::getenv("DISPLAY"))
        GTEST_SKIP() << "needs a display (run under xvfb-run)";
    std::string error;
    auto window = plat::Window::Create(plat::WindowDesc{"text test", 800, 600, false}, &error);
    ASSERT_TRUE(window) << error;
    auto device = plat::GlRenderDevice::Create(*window, plat::PresentParameters(), &error);
    ASSERT_TRUE(device) << error;
    g_pDevice = g_pSprite = device.get();

    const content::FontAtlas atlas = content::RenderFontAtlas(content::DefaultFontPath(), 24);
    content::Content c;
    const int images = c.AddGroup("Images", 20, "\\Images\\");
    const int textures = c.AddGroup("Textures", NT_TEXTURE, "\\Textures\\");
    const int fonts = c.AddGroup("Fonts", NT_FONT, "\\Fonts\\");
    const ResourceID fontID = content::AddRenderedFont(c, images, textures, fonts, "Sans", atlas);
    auto fx = content::testing::MakePackFixture(c);
    {
        CRV_ResourceServers servers(nullptr, fx->io.get(), 1049);
        CRV_FontServer fontServer(&servers);
        CRV_Font* font = fontServer.GetFont(fontID);
        ASSERT_TRUE(font && font->GetTexture() && font->GetTexture()->Frame(0));

        // Unsigned because the loop below indexes the glyph table with them; 0xC6 held in a signed
        // char would be -58.
        const unsigned char zhe = 0xC6, a = 'a';
        const char text[] = {char(zhe), char(a), 0};
        ASSERT_EQ(device->BeginScene(), plat::Result::Ok);
        device->Clear(0xFF000000);
        font->DrawText(100, 200, 0, 0, text, 0, 0, 0, 0, 0xFFFFFFFF);
        device->EndScene();
        plat::Image shot;
        ASSERT_TRUE(device->ReadBackBuffer(shot));

        const uint16_t h = atlas.glyphs.lineHeight;
        int x0 = 100, mismatches = 0, ink = 0;
        for (unsigned char ch : {zhe, a}) {
            // Used as left, top and right edges in the atlas, so g[2] - g[0] is the cell width.
            const auto& g = atlas.glyphs.glyphs[ch];
            for (int y = 0; y < h; ++y)
                for (int x = 0; x < g[2] - g[0]; ++x) {
                    const uint32_t coverage =
                        atlas.image.At(uint32_t(g[0] + x), uint32_t(g[1] + y)) >> 24;
                    const uint32_t red =
                        (shot.At(uint32_t(x0 + x), uint32_t(200 + y)) >> 16) & 0xFF;
                    // Counts strongly covered pixels, so that an empty atlas matching an empty
                    // screen cannot pass.
                    ink += coverage > 200;
                    // White blended over black by the glyph's alpha gives the coverage back.
                    mismatches += std::abs(int(red) - int(coverage)) > 2;
                }
            // The next glyph is expected right after this cell, with no extra spacing.
            x0 += g[2] - g[0];
        }
        EXPECT_GT(ink, 20);
        EXPECT_EQ(mismatches, 0);
        EXPECT_EQ(shot.At(99, 200) & 0xFFFFFF, 0u);
        // x0 is now the right edge of the last cell; two pixels beyond it must still be
        // background.
        EXPECT_EQ(shot.At(uint32_t(x0 + 2), 200 + h / 2) & 0xFFFFFF, 0u);
    }
    g_pDevice = g_pSprite = nullptr;
}

} // namespace
