// Pixel tests of the GL backend on whatever GL the display offers (Mesa llvmpipe under Xvfb in CI).
#include "platform/render/gl/GlRenderDevice.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <vector>

namespace {

using namespace plat;

std::unique_ptr<Window> g_window;
std::unique_ptr<GlRenderDevice> g_device;
std::string g_setUpError;

class GlDevice : public ::testing::Test {
protected:
    // A failure here would only mark the tests skipped: it is reported by each test instead.
    static void SetUpTestSuite() {
        if (!std::getenv("DISPLAY"))
            return;
        g_window = Window::Create(WindowDesc{"render test", 800, 600, false}, &g_setUpError);
        if (g_window)
            g_device = GlRenderDevice::Create(*g_window, PresentParameters(), &g_setUpError);
    }
    static void TearDownTestSuite() {
        g_device.reset();
        g_window.reset();
    }
    void SetUp() override {
        if (!std::getenv("DISPLAY"))
            GTEST_SKIP() << "needs a display (run under xvfb-run)";
        ASSERT_TRUE(g_device) << g_setUpError;
        d = g_device.get();
        ASSERT_EQ(d->Reset(PresentParameters()), Result::Ok);
        d->SetGammaRamp(IdentityGammaRamp());
        // The standard states and a camera that maps 800 x 600 game units to the screen 1:1.
        d->SetRenderState(RenderStateType::Lighting, 1);
        d->SetRenderState(RenderStateType::Ambient, 0xFFFFFFFF);
        d->SetTextureStageState(0, StageStateType::MinFilter, uint32_t(TextureFilter::Linear));
        d->SetTextureStageState(0, StageStateType::MagFilter, uint32_t(TextureFilter::Linear));
        d->SetTextureStageState(0, StageStateType::AlphaOp, uint32_t(TextureOp::Modulate));
        d->SetTransform(TransformType::Projection, MatOrthoRH(800, 600, 0, 1));
    }

    std::shared_ptr<Texture> MakeTexture(const Image& img, Format f = Format::A8R8G8B8) {
        std::shared_ptr<Texture> t;
        EXPECT_EQ(d->CreateTexture(img.width, img.height, 1, false, f, t), Result::Ok);
        EXPECT_EQ(t->SetLevel(0, img), Result::Ok);
        return t;
    }

    // The built-in 100 x 100 quad (position + uv), uv (0, 0) at its top-left.
    void BindQuad() {
        if (!quad) {
            ASSERT_EQ(d->CreateVertexBuffer(80, 0x102, quad), Result::Ok);
            const float v[20] = {-50, 50,  0, 0, 0, -50, -50, 0, 0, 1,
                                 50,  -50, 0, 1, 1, 50,  50,  0, 1, 0};
            uint8_t* p = nullptr;
            ASSERT_EQ(quad->Lock(0, 0, &p), Result::Ok);
            std::memcpy(p, v, sizeof v);
            quad->Unlock();
        }
        d->SetStreamSource(0, quad, 20);
        d->SetVertexShader(0x102);
    }

    // A buffer of positions only (x, y, z per vertex).
    std::shared_ptr<VertexBuffer> MakePositions(const std::vector<float>& xyz) {
        std::shared_ptr<VertexBuffer> vb;
        EXPECT_EQ(d->CreateVertexBuffer(uint32_t(xyz.size() * 4), 0x002, vb), Result::Ok);
        uint8_t* p = nullptr;
        EXPECT_EQ(vb->Lock(0, 0, &p), Result::Ok);
        std::memcpy(p, xyz.data(), xyz.size() * 4);
        vb->Unlock();
        return vb;
    }
    // Unlit-looking solid colour for position-only draws, culling as Direct3D's default.
    void SolidColour(float r, float g, float b) {
        Material m;
        m.emissive = {r, g, b, 0};
        m.diffuse.a = 1;
        d->SetMaterial(m);
        d->SetVertexShader(0x002);
        d->SetTexture(0, nullptr);
        d->SetRenderState(RenderStateType::CullMode, uint32_t(Cull::CCW));
    }

    static uint32_t Channel(uint32_t argb, int shift) { return (argb >> shift) & 0xFF; }
    static void ExpectRgb(uint32_t got, uint32_t want, int tol, const char* what) {
        for (int s : {16, 8, 0})
            EXPECT_NEAR(int(Channel(got, s)), int(Channel(want, s)), tol)
                << what << std::hex << " got 0x" << got << " want 0x" << want;
    }

    GlRenderDevice* d = nullptr;
    std::shared_ptr<VertexBuffer> quad;
};

TEST_F(GlDevice, TintedTexturedQuadBlendsWithHalfMaterialAlpha) {
    d->BeginScene();
    d->Clear(0xFF0000FF);
    auto tex = MakeTexture(Image(2, 2, 0xFF80FF40));
    BindQuad();
    Material m;
    m.emissive = {1.0f, 0.5f, 1.0f, 0};
    m.diffuse.a = 0.5f;
    d->SetMaterial(m);
    d->SetRenderState(RenderStateType::AlphaBlendEnable, 1);
    d->SetRenderState(RenderStateType::SrcBlend, uint32_t(Blend::SrcAlpha));
    d->SetRenderState(RenderStateType::DestBlend, uint32_t(Blend::InvSrcAlpha));
    d->SetRenderState(RenderStateType::CullMode, uint32_t(Cull::None));
    d->SetTexture(0, tex);
    // 200 x 200 at the centre.
    d->SetTransform(TransformType::World, MatScaling(2, 2, 1));
    ASSERT_EQ(d->DrawPrimitive(PrimitiveType::TriangleFan, 0, 2), Result::Ok);
    // No texture draws the material colour alone; blending stays on from before. 100 x 100
    // around game point (-250, 0), i.e. screen x 100..200.
    d->SetTexture(0, nullptr);
    d->SetTransform(TransformType::World, MatTranslation(-250, 0, 0));
    ASSERT_EQ(d->DrawPrimitive(PrimitiveType::TriangleFan, 0, 2), Result::Ok);
    d->EndScene();
    Image img;
    ASSERT_TRUE(d->ReadBackBuffer(img));
    // texture x colour = (128, 127.5, 64) at alpha 0.5 over blue.
    ExpectRgb(img.At(400, 300), 0x004040A0, 2, "textured centre");
    ExpectRgb(img.At(301, 201), 0x004040A0, 2, "textured corner");
    ExpectRgb(img.At(299, 300), 0x000000FF, 0, "outside");
    // white texture stand-in x (1, 0.5, 1) at 0.5 over blue.
    ExpectRgb(img.At(150, 300), 0x008040FF, 2, "untextured");
}

TEST_F(GlDevice, SpriteLandsOnExactPixelsWithoutBlur) {
    Image checker(4, 4);
    for (uint32_t y = 0; y < 4; ++y)
        for (uint32_t x = 0; x < 4; ++x)
            checker.At(x, y) = ((x + y) % 2) ? 0xFFFFFFFF : 0xFF000000;
    checker.At(0, 0) = 0xFFFF0000;
    auto tex = MakeTexture(checker);
    d->BeginScene();
    d->Clear(0xFF00FF00);
    const Vec2 pos{10, 20};
    ASSERT_EQ(d->DrawSprite(tex, nullptr, nullptr, nullptr, 0, &pos, 0xFFFFFFFF), Result::Ok);
    // Half-transparent colour fades the sprite.
    const Vec2 pos2{30, 20};
    ASSERT_EQ(d->DrawSprite(tex, nullptr, nullptr, nullptr, 0, &pos2, 0x80FFFFFF), Result::Ok);
    d->EndScene();
    Image img;
    ASSERT_TRUE(d->ReadBackBuffer(img));
    EXPECT_EQ(img.At(10, 20) & 0xFFFFFF, 0xFF0000u);
    EXPECT_EQ(img.At(11, 20) & 0xFFFFFF, 0xFFFFFFu);
    EXPECT_EQ(img.At(12, 20) & 0xFFFFFF, 0x000000u);
    EXPECT_EQ(img.At(13, 23) & 0xFFFFFF, 0x000000u);
    EXPECT_EQ(img.At(9, 20) & 0xFFFFFF, 0x00FF00u);
    EXPECT_EQ(img.At(14, 20) & 0xFFFFFF, 0x00FF00u);
    EXPECT_EQ(img.At(10, 24) & 0xFFFFFF, 0x00FF00u);
    ExpectRgb(img.At(31, 20), 0x80FF80, 1, "faded white over green");
}

TEST_F(GlDevice, RenderTargetContentComesOutTheRightWayUp) {
    Image halves(16, 16, 0xFFFF0000);
    for (uint32_t y = 8; y < 16; ++y)
        for (uint32_t x = 0; x < 16; ++x)
            halves.At(x, y) = 0xFF00FF00;
    auto picture = MakeTexture(halves);
    std::shared_ptr<Texture> target;
    ASSERT_EQ(d->CreateTexture(256, 256, 1, true, Format::A8R8G8B8, target), Result::Ok);
    std::unique_ptr<RenderToSurface> rts;
    ASSERT_EQ(d->CreateRenderToSurface(256, 256, Format::A8R8G8B8, rts), Result::Ok);

    ASSERT_EQ(rts->BeginScene(target), Result::Ok);
    d->Clear(0x00000000);
    const Vec2 at{0, 0}, scale{4, 4};
    d->DrawSprite(picture, nullptr, &scale, nullptr, 0, &at, 0xFFFFFFFF);
    ASSERT_EQ(rts->EndScene(), Result::Ok);

    Image rt;
    ASSERT_TRUE(d->ReadRenderTarget(*target, rt));
    EXPECT_EQ(rt.At(5, 5), 0xFFFF0000u);
    EXPECT_EQ(rt.At(5, 60), 0xFF00FF00u);
    EXPECT_EQ(rt.At(100, 100), 0x00000000u);

    d->BeginScene();
    d->Clear(0xFF000000);
    // As a sprite ...
    const Vec2 pos{100, 100};
    d->DrawSprite(target, nullptr, nullptr, nullptr, 0, &pos, 0xFFFFFFFF);
    // ... and on the form quad through the 3D path (uv 0,0 at its top-left), 256 x 256 at the
    // right half of the screen.
    BindQuad();
    Material qm;
    qm.emissive = {255, 255, 255, 255};
    qm.diffuse.a = 1;
    d->SetMaterial(qm);
    d->SetRenderState(RenderStateType::CullMode, uint32_t(Cull::None));
    d->SetRenderState(RenderStateType::AlphaBlendEnable, 1);
    d->SetRenderState(RenderStateType::SrcBlend, uint32_t(Blend::SrcAlpha));
    d->SetRenderState(RenderStateType::DestBlend, uint32_t(Blend::InvSrcAlpha));
    d->SetTexture(0, target);
    d->SetTransform(TransformType::World, MatScaling(2.56f, 2.56f, 1) * MatTranslation(200, 0, 0));
    ASSERT_EQ(d->DrawPrimitive(PrimitiveType::TriangleFan, 0, 2), Result::Ok);
    d->EndScene();

    Image img;
    ASSERT_TRUE(d->ReadBackBuffer(img));
    EXPECT_EQ(img.At(110, 105) & 0xFFFFFF, 0xFF0000u);
    EXPECT_EQ(img.At(110, 150) & 0xFFFFFF, 0x00FF00u);
    EXPECT_EQ(img.At(200, 200) & 0xFFFFFF, 0x000000u);
    // The quad's top-left is screen (472, 172).
    EXPECT_EQ(img.At(480, 180) & 0xFFFFFF, 0xFF0000u);
    EXPECT_EQ(img.At(480, 220) & 0xFFFFFF, 0x00FF00u);
    EXPECT_EQ(img.At(600, 400) & 0xFFFFFF, 0x000000u);

    if (const char* path = std::getenv("VELMORIN_RENDER_SCREENSHOT")) {
        Image shown;
        ASSERT_TRUE(d->ReadWindow(shown));
        std::vector<uint8_t> png;
        ASSERT_TRUE(WritePng(shown, png));
        FILE* f = std::fopen(path, "wb");
        ASSERT_TRUE(f);
        std::fwrite(png.data(), 1, png.size(), f);
        std::fclose(f);
    }
}

// Sprites and small 3D draws are merged into batches and large meshes are drawn directly; the
// picture must still come out in call order.
TEST_F(GlDevice, DrawOrderSurvivesBatching) {
    // A 60-triangle list (180 vertices through the batch) and a 120-triangle one (360 vertices,
    // drawn directly), both covering a 100 x 100 square of stripes.
    auto stripes = [&](int count, std::shared_ptr<VertexBuffer>& vb) {
        ASSERT_EQ(d->CreateVertexBuffer(uint32_t(count) * 3 * 12, 0x002, vb), Result::Ok);
        uint8_t* p = nullptr;
        ASSERT_EQ(vb->Lock(0, 0, &p), Result::Ok);
        std::vector<float> v;
        for (int i = 0; i < count / 2; ++i) {
            const float x0 = -50 + 100.0f * float(i) / float(count / 2);
            const float x1 = -50 + 100.0f * float(i + 1) / float(count / 2);
            const float quad[18] = {x0, 50, 0, x1, 50,  0, x0, -50, 0,
                                    x1, 50, 0, x1, -50, 0, x0, -50, 0};
            v.insert(v.end(), quad, quad + 18);
        }
        std::memcpy(p, v.data(), v.size() * 4);
        vb->Unlock();
    };
    std::shared_ptr<VertexBuffer> small, large;
    stripes(60, small);
    stripes(120, large);
    Image one(1, 1, 0xFFFFFFFF);
    auto white = MakeTexture(one);
    d->BeginScene();
    d->Clear(0xFF000000);
    d->SetRenderState(RenderStateType::CullMode, uint32_t(Cull::None));
    d->SetVertexShader(0x002);
    Material m;
    m.diffuse.a = 1;
    const Vec2 at{350, 250}, big{100, 100};
    // Red sprite, green small mesh over it, blue sprite over the middle, white large mesh on
    // the right half, red sprite last over the top-right corner.
    d->DrawSprite(white, nullptr, &big, nullptr, 0, &at, 0xFFFF0000);
    m.emissive = {0, 1, 0, 0};
    d->SetMaterial(m);
    d->SetStreamSource(0, small, 12);
    ASSERT_EQ(d->DrawPrimitive(PrimitiveType::TriangleList, 0, 60), Result::Ok);
    const Vec2 mid{390, 290}, quarter{20, 20};
    d->DrawSprite(white, nullptr, &quarter, nullptr, 0, &mid, 0xFF0000FF);
    m.emissive = {1, 1, 1, 0};
    d->SetMaterial(m);
    d->SetStreamSource(0, large, 12);
    d->SetTransform(TransformType::World, MatScaling(0.5f, 1, 1) * MatTranslation(25, 0, 0));
    ASSERT_EQ(d->DrawPrimitive(PrimitiveType::TriangleList, 0, 120), Result::Ok);
    const Vec2 corner{440, 250}, small10{10, 10};
    d->DrawSprite(white, nullptr, &small10, nullptr, 0, &corner, 0xFFFF0000);
    d->EndScene();
    Image img;
    ASSERT_TRUE(d->ReadBackBuffer(img));
    EXPECT_EQ(img.At(360, 300) & 0xFFFFFF, 0x00FF00u); // green over red
    EXPECT_EQ(img.At(395, 300) & 0xFFFFFF, 0x0000FFu); // blue over green
    EXPECT_EQ(img.At(420, 320) & 0xFFFFFF, 0xFFFFFFu); // large mesh over all
    EXPECT_EQ(img.At(445, 255) & 0xFFFFFF, 0xFF0000u); // last sprite on top
    EXPECT_EQ(img.At(345, 300) & 0xFFFFFF, 0x000000u);
}

// A form draws control by control: a label's picture, then its text from the font's atlas.
// Batches carry several textures, so such a run is a few GL draws, still in call order.
TEST_F(GlDevice, InterleavedPicturesAndTextShareBatchesInOrder) {
    constexpr int kLabels = 14;
    std::vector<std::shared_ptr<Texture>> pictures;
    for (int l = 0; l < kLabels; ++l)
        pictures.push_back(MakeTexture(Image(8, 8, 0xFF000000u | uint32_t(l + 1) << 16)));
    auto glyphs = MakeTexture(Image(4, 4, 0xFF00FF00));
    d->BeginScene();
    d->Clear(0xFF000000);
    const uint64_t before = d->DrawCallCount();
    for (int l = 0; l < kLabels; ++l) {
        const Vec2 at{float(l) * 10, 0};
        d->DrawSprite(pictures[size_t(l)], nullptr, nullptr, nullptr, 0, &at, 0xFFFFFFFF);
        // The text covers the picture's lower half.
        for (int g = 0; g < 2; ++g) {
            const Vec2 glyph{float(l) * 10 + float(g) * 4, 4};
            d->DrawSprite(glyphs, nullptr, nullptr, nullptr, 0, &glyph, 0xFFFFFFFF);
        }
    }
    d->EndScene();
    // Without several textures a batch: one draw per picture and one per text.
    EXPECT_LE(d->DrawCallCount() - before, 3u);
    Image img;
    ASSERT_TRUE(d->ReadBackBuffer(img));
    for (uint32_t l = 0; l < kLabels; ++l) {
        SCOPED_TRACE(l);
        EXPECT_EQ(img.At(l * 10 + 1, 1) & 0xFFFFFF, (l + 1) << 16);
        EXPECT_EQ(img.At(l * 10 + 1, 6) & 0xFFFFFF, 0x00FF00u);
    }
}

// Small sprites of several textures share a batch; a large one gets a batch of its own (a
// software rasteriser would run every texture's branch at each of its pixels), and a large
// opaque one, drawn without blending, gives the very pixels a blended one gives.
TEST_F(GlDevice, LargeSpritesAreBatchedAloneWithTheirPixels) {
    auto red = MakeTexture(Image(8, 8, 0xFFFF0000));
    auto green = MakeTexture(Image(8, 8, 0xFF00FF00));
    auto opaque = MakeTexture(Image(400, 300, 0xFF3366CC), Format::X8R8G8B8);
    auto seeThrough = MakeTexture(Image(400, 300, 0x80102030));
    const Vec2 scale{1, 1}, at{0, 0}, small1{500, 500}, small2{520, 500};
    struct Case {
        const char* what;
        std::shared_ptr<Texture> big;
        uint32_t colour;
        uint32_t expected; // at (10, 10), over the clear colour 0xFF808080
    } cases[] = {
        {"opaque texture", opaque, 0xFFFFFFFF, 0x3366CC},
        {"opaque texture, half-transparent colour", opaque, 0x80FFFFFF, 0x5973A6},
        {"texture with alpha", seeThrough, 0xFFFFFFFF, 0x485058},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        d->BeginScene();
        d->Clear(0xFF808080);
        uint64_t before = d->DrawCallCount();
        d->DrawSprite(red, nullptr, &scale, nullptr, 0, &small1, 0xFFFFFFFF);
        d->DrawSprite(green, nullptr, &scale, nullptr, 0, &small2, 0xFFFFFFFF);
        d->EndScene();
        EXPECT_EQ(d->DrawCallCount() - before, 1u) << "small sprites share one batch";
        d->BeginScene();
        before = d->DrawCallCount();
        d->DrawSprite(red, nullptr, &scale, nullptr, 0, &small1, 0xFFFFFFFF);
        d->DrawSprite(c.big, nullptr, &scale, nullptr, 0, &at, c.colour);
        d->DrawSprite(green, nullptr, &scale, nullptr, 0, &small2, 0xFFFFFFFF);
        d->EndScene();
        EXPECT_EQ(d->DrawCallCount() - before, 3u) << "the large sprite is drawn alone";
        Image img;
        ASSERT_TRUE(d->ReadBackBuffer(img));
        const uint32_t got = img.At(10, 10) & 0xFFFFFF;
        for (int ch = 0; ch < 3; ++ch) {
            const int g = int(got >> (8 * ch) & 0xFF), e = int(c.expected >> (8 * ch) & 0xFF);
            EXPECT_NEAR(g, e, 1) << "channel " << ch;
        }
        EXPECT_EQ(img.At(501, 501) & 0xFFFFFF, 0xFF0000u);
        EXPECT_EQ(img.At(521, 501) & 0xFFFFFF, 0x00FF00u);
    }
}

// Sprites draw with the pixels their texture had when they were drawn, as immediate draws do,
// even though a batch draws them later.
TEST_F(GlDevice, TextureChangedWithinABatchShowsFromTheNextSprite) {
    auto tex = MakeTexture(Image(4, 4, 0xFFFF0000));
    d->BeginScene();
    d->Clear(0xFF000000);
    const Vec2 first{10, 10}, second{20, 10};
    d->DrawSprite(tex, nullptr, nullptr, nullptr, 0, &first, 0xFFFFFFFF);
    ASSERT_EQ(tex->SetLevel(0, Image(4, 4, 0xFF0000FF)), Result::Ok);
    d->DrawSprite(tex, nullptr, nullptr, nullptr, 0, &second, 0xFFFFFFFF);
    d->EndScene();
    Image img;
    ASSERT_TRUE(d->ReadBackBuffer(img));
    EXPECT_EQ(img.At(11, 11) & 0xFFFFFF, 0xFF0000u);
    EXPECT_EQ(img.At(21, 11) & 0xFFFFFF, 0x0000FFu);

    // Changed after the last sprite, before the batch is drawn at the end of the scene.
    d->BeginScene();
    d->DrawSprite(tex, nullptr, nullptr, nullptr, 0, &first, 0xFFFFFFFF);
    ASSERT_EQ(tex->SetLevel(0, Image(4, 4, 0xFF00FF00)), Result::Ok);
    d->EndScene();
    ASSERT_TRUE(d->ReadBackBuffer(img));
    EXPECT_EQ(img.At(11, 11) & 0xFFFFFF, 0x0000FFu);
}

// Small sprite textures share atlas pages, each with a border repeating its edges: scaled,
// rotated or cut, a sprite must filter exactly as from a texture of its own (a render target,
// never put in a page), with no colour of its neighbours in the page.
TEST_F(GlDevice, AtlasedSpritesFilterLikeTexturesOfTheirOwn) {
    Image pattern(4, 4);
    for (uint32_t y = 0; y < 4; ++y)
        for (uint32_t x = 0; x < 4; ++x)
            pattern.At(x, y) = 0xFF000000u | (x * 0x50 + 0x20) << 16 | (y * 0x50 + 0x10) << 8 |
                               ((x + y) % 2 ? 0xC0u : 0x30u);
    // Neighbours in the page, of colours the pattern does not have.
    auto before = MakeTexture(Image(4, 4, 0xFFFF00FF));
    auto tex = MakeTexture(pattern);
    auto after = MakeTexture(Image(4, 4, 0xFF00FFFF));
    std::shared_ptr<Texture> own;
    ASSERT_EQ(d->CreateTexture(4, 4, 1, true, Format::A8R8G8B8, own), Result::Ok);
    std::unique_ptr<RenderToSurface> rts;
    ASSERT_EQ(d->CreateRenderToSurface(4, 4, Format::A8R8G8B8, rts), Result::Ok);
    ASSERT_EQ(rts->BeginScene(own), Result::Ok);
    d->Clear(0xFF000000);
    const Vec2 origin{0, 0};
    d->DrawSprite(tex, nullptr, nullptr, nullptr, 0, &origin, 0xFFFFFFFF);
    ASSERT_EQ(rts->EndScene(), Result::Ok);
    Image copy;
    ASSERT_TRUE(d->ReadRenderTarget(*own, copy));
    ASSERT_EQ(copy.pixels, pattern.pixels);

    struct Case {
        const char* what;
        Rect src;
        Vec2 scaling;
        float rotation;
        Vec2 offset; // within the 60 x 60 cell
    };
    const Case cases[] = {
        {"magnified at a fractional place", {0, 0, 4, 4}, {6.5f, 6.5f}, 0, {9.37f, 7.61f}},
        {"rotated", {0, 0, 4, 4}, {5, 5}, 0.7f, {20.2f, 20.4f}},
        {"cut at the right and bottom edges", {2, 1, 4, 4}, {9.3f, 7.1f}, 0, {10.5f, 10.25f}},
        {"cut at the left and top edges", {0, 0, 3, 2}, {9.3f, 11.7f}, 0, {10.5f, 10.25f}},
        {"minified", {0, 0, 4, 4}, {0.6f, 0.55f}, 0, {30.3f, 30.7f}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        d->BeginScene();
        d->Clear(0xFF000000);
        const Vec2 atA{100 + c.offset.x, 100 + c.offset.y}, atB{200 + c.offset.x, 100 + c.offset.y};
        const Vec2 centre{float(c.src.Width()) * 0.5f, float(c.src.Height()) * 0.5f};
        // Its neighbours drawn in the same batch, so that they share the page's unit.
        const Vec2 far{700, 500};
        d->DrawSprite(before, nullptr, nullptr, nullptr, 0, &far, 0xFFFFFFFF);
        d->DrawSprite(tex, &c.src, &c.scaling, &centre, c.rotation, &atA, 0xFFFFFFFF);
        d->DrawSprite(after, nullptr, nullptr, nullptr, 0, &far, 0xFFFFFFFF);
        d->DrawSprite(own, &c.src, &c.scaling, &centre, c.rotation, &atB, 0xFFFFFFFF);
        d->EndScene();
        Image img;
        ASSERT_TRUE(d->ReadBackBuffer(img));
        int covered = 0, differing = 0;
        for (uint32_t y = 100; y < 160; ++y)
            for (uint32_t x = 0; x < 60; ++x) {
                const uint32_t a = img.At(100 + x, y), b = img.At(200 + x, y);
                covered += (a & 0xFFFFFF) != 0;
                for (int sh : {16, 8, 0})
                    if (std::abs(int(Channel(a, sh)) - int(Channel(b, sh))) > 1) {
                        if (++differing <= 3)
                            ADD_FAILURE() << "at " << x << "," << y - 100 << std::hex << " 0x" << a
                                          << " vs 0x" << b;
                        break;
                    }
            }
        EXPECT_EQ(differing, 0);
        EXPECT_GT(covered, 0);
    }
}

// Atlas pages start short and grow as their shelves fill: sprites placed before a page grew, and
// still waiting in the batch when it did, show their own pixels as well as those placed after.
TEST_F(GlDevice, SpritesKeepTheirPixelsWhileTheirAtlasPageGrows) {
    // Enough of the largest atlas sprites to need several times a fresh page's rows.
    constexpr uint32_t kCount = 30, kSide = 256;
    std::vector<std::shared_ptr<Texture>> textures;
    std::vector<uint32_t> colours;
    for (uint32_t i = 0; i < kCount; ++i) {
        colours.push_back(0xFF000000u | (0x10 + i * 7) << 16 | (0xF0 - i * 5) << 8 | (i * 8));
        Image img(kSide, kSide, colours.back());
        // A corner of another colour: a sprite read from the wrong rows shows it.
        img.At(0, 0) = 0xFF000000;
        textures.push_back(MakeTexture(img));
    }
    const Vec2 scale{0.25f, 0.25f};
    for (int frame = 0; frame < 2; ++frame) {
        SCOPED_TRACE(frame == 0 ? "while the pages grow" : "after");
        d->BeginScene();
        d->Clear(0xFF000000);
        for (uint32_t i = 0; i < kCount; ++i) {
            const Vec2 at{float(i % 10) * 80, float(i / 10) * 80};
            d->DrawSprite(textures[i], nullptr, &scale, nullptr, 0, &at, 0xFFFFFFFF);
        }
        d->EndScene();
        Image img;
        ASSERT_TRUE(d->ReadBackBuffer(img));
        for (uint32_t i = 0; i < kCount; ++i) {
            SCOPED_TRACE(i);
            const uint32_t x = (i % 10) * 80, y = (i / 10) * 80;
            EXPECT_EQ(img.At(x + 32, y + 32), colours[i]);
            EXPECT_EQ(img.At(x + 60, y + 3), colours[i]);
            EXPECT_EQ(img.At(x + 3, y + 60), colours[i]);
        }
    }
}

// Sprites of textures too large for the atlas take texture units of their own; a batch draws
// with the program of the fewest units that holds them, and flushes when all eight are taken.
TEST_F(GlDevice, SpritesOfManyOwnTexturesKeepTheirPixels) {
    auto glyph = MakeTexture(Image(2, 2, 0xFFFFFFFF));
    for (const size_t count : {1u, 2u, 3u, 5u, 8u, 9u, 17u}) {
        SCOPED_TRACE(count);
        std::vector<std::shared_ptr<Texture>> large;
        std::vector<uint32_t> colours;
        for (size_t i = 0; i < count; ++i) {
            colours.push_back(0xFF000000u | uint32_t(0x1F + i * 11) << 16 |
                              uint32_t(0xF0 - i * 9) << 8 | uint32_t(0x40 + i * 7));
            large.push_back(MakeTexture(Image(300, 4, colours.back())));
        }
        d->BeginScene();
        d->Clear(0xFF000000);
        const Rect src{0, 0, 4, 4};
        for (size_t i = 0; i < count; ++i) {
            const Vec2 at{float(i) * 10, 50};
            d->DrawSprite(large[i], &src, nullptr, nullptr, 0, &at, 0xFFFFFFFF);
            // A glyph from the atlas over the sprite's lower right, tinted.
            const Vec2 over{float(i) * 10 + 2, 52};
            d->DrawSprite(glyph, nullptr, nullptr, nullptr, 0, &over, 0xFF102030u);
        }
        d->EndScene();
        Image img;
        ASSERT_TRUE(d->ReadBackBuffer(img));
        for (size_t i = 0; i < count; ++i) {
            SCOPED_TRACE(i);
            EXPECT_EQ(img.At(uint32_t(i) * 10, 50), colours[i] | 0xFF000000u);
            EXPECT_EQ(img.At(uint32_t(i) * 10 + 3, 53) & 0xFFFFFF, 0x102030u);
            EXPECT_EQ(img.At(uint32_t(i) * 10 + 5, 50) & 0xFFFFFF, 0u);
        }
    }
}

// Batched vertices go through one ring buffer reused across frames: frames that wrap it and a
// frame larger than the whole ring must still show every sprite of the last frame.
TEST_F(GlDevice, BatchedSpritesSurviveVertexRingWraps) {
    auto white = MakeTexture(Image(2, 2, 0xFFFFFFFF));
    // 2 x 2 sprites on a grid, coloured by frame; sprite i at ((i % 400) * 2, (i / 400) * 2).
    auto frame = [&](int sprites, uint32_t colour) {
        d->BeginScene();
        d->Clear(0xFF000000);
        for (int i = 0; i < sprites; ++i) {
            const Vec2 at{float(i % 400) * 2, float(i / 400) * 2};
            d->DrawSprite(white, nullptr, nullptr, nullptr, 0, &at, colour);
        }
        d->EndScene();
    };
    struct Case {
        int sprites, frames;
    };
    // 5000 sprites (840 KB of vertices) for 12 frames wrap the ring; 60000 overflow it at once.
    for (const Case c : {Case{5000, 12}, Case{60000, 2}}) {
        for (int f = 0; f < c.frames; ++f) {
            frame(c.sprites, 0xFF000000u | uint32_t(0x10 * (f + 1)) << 8);
            if (f + 1 < c.frames) {
                ASSERT_EQ(d->Present(), Result::Ok);
            }
        }
        Image img;
        ASSERT_TRUE(d->ReadBackBuffer(img));
        const uint32_t want = uint32_t(0x10 * c.frames) << 8;
        for (int i : {0, 1, 4095, 4096, c.sprites / 2, c.sprites - 1}) {
            const uint32_t x = uint32_t(i % 400) * 2, y = uint32_t(i / 400) * 2;
            EXPECT_EQ(img.At(x + 1, y + 1) & 0xFFFFFF, want) << c.sprites << " sprite " << i;
        }
        const int after = c.sprites;
        EXPECT_EQ(img.At(uint32_t(after % 400) * 2, uint32_t(after / 400) * 2) & 0xFFFFFF, 0u);
    }
}

// The backend skips GL state that has not changed; the present pass changes it behind the draws,
// so the first draws of the next frame must set it again.
TEST_F(GlDevice, DrawStateIsSetAgainAfterPresent) {
    BindQuad();
    auto white = MakeTexture(Image(1, 1, 0xFFFFFFFF));
    Material m;
    m.emissive = {1, 1, 1, 0};
    m.diffuse.a = 0.5f;
    d->SetMaterial(m);
    d->SetRenderState(RenderStateType::AlphaBlendEnable, 1);
    d->SetRenderState(RenderStateType::SrcBlend, uint32_t(Blend::SrcAlpha));
    d->SetRenderState(RenderStateType::DestBlend, uint32_t(Blend::InvSrcAlpha));
    d->SetRenderState(RenderStateType::CullMode, uint32_t(Cull::None));
    d->SetTexture(0, white);
    for (int f = 0; f < 2; ++f) {
        d->BeginScene();
        d->Clear(0xFF000000);
        // Blended through the batch, whose state the present pass changed in between.
        ASSERT_EQ(d->DrawPrimitive(PrimitiveType::TriangleFan, 0, 2), Result::Ok);
        d->EndScene();
        Image img;
        ASSERT_TRUE(d->ReadBackBuffer(img));
        ExpectRgb(img.At(400, 300), 0x808080, 1, f ? "after present" : "first frame");
        ASSERT_EQ(d->Present(), Result::Ok);
    }
}

TEST_F(GlDevice, ClockwiseCullingFollowsTheScreen) {
    std::shared_ptr<VertexBuffer> tri;
    ASSERT_EQ(d->CreateVertexBuffer(36, 0x002, tri), Result::Ok);
    // Top-left, top-right, bottom-left: clockwise as seen on the screen.
    const float v[9] = {-100, 100, 0, 100, 100, 0, -100, -100, 0};
    uint8_t* p = nullptr;
    ASSERT_EQ(tri->Lock(0, 0, &p), Result::Ok);
    std::memcpy(p, v, sizeof v);
    tri->Unlock();
    // The same triangle 100 times over: too many indices to be batched, so an indexed draw of
    // it is drawn from the buffers, and two in a row become instances of one draw.
    constexpr uint32_t kRepeats = 100;
    std::vector<uint16_t> idx;
    for (uint32_t i = 0; i < kRepeats; ++i)
        idx.insert(idx.end(), {0, 1, 2});
    std::shared_ptr<IndexBuffer> ib;
    ASSERT_EQ(d->CreateIndexBuffer(uint32_t(idx.size() * 2), ib), Result::Ok);
    ASSERT_EQ(ib->Lock(0, 0, &p), Result::Ok);
    std::memcpy(p, idx.data(), idx.size() * 2);
    ib->Unlock();
    d->SetStreamSource(0, tri, 12);
    d->SetIndices(ib, 0);
    d->SetVertexShader(0x002);
    Material m;
    m.emissive = {1, 1, 1, 0};
    m.diffuse.a = 1;
    d->SetMaterial(m);
    enum class Path { Small, Indexed, Instances };
    // Each draw of a case goes to its own place: x offset, and the pixel inside its triangle.
    constexpr float kOffsets[2] = {-200, 200};
    constexpr uint32_t kInsideX[2] = {120, 520}, kInsideY = 220;
    struct Case {
        Path path;
        Cull cull[2]; // of the first and second draw (Instances only has a second)
        bool drawn[2];
    };
    const Case cases[] = {
        {Path::Small, {Cull::CW}, {false}},
        {Path::Small, {Cull::CCW}, {true}},
        {Path::Small, {Cull::None}, {true}},
        {Path::Indexed, {Cull::CW}, {false}},
        {Path::Indexed, {Cull::CCW}, {true}},
        {Path::Indexed, {Cull::None}, {true}},
        {Path::Instances, {Cull::CW, Cull::CW}, {false, false}},
        {Path::Instances, {Cull::CCW, Cull::CCW}, {true, true}},
        {Path::Instances, {Cull::None, Cull::None}, {true, true}},
        // A draw that culls differently is not an instance of the one before.
        {Path::Instances, {Cull::CW, Cull::None}, {false, true}},
        {Path::Instances, {Cull::None, Cull::CW}, {true, false}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "path " << int(c.path) << ", cull " << int(c.cull[0])
                                        << " then " << int(c.cull[1]));
        const size_t draws = c.path == Path::Instances ? 2 : 1;
        d->BeginScene();
        d->Clear(0xFF000000);
        for (size_t i = 0; i < draws; ++i) {
            d->SetRenderState(RenderStateType::CullMode, uint32_t(c.cull[i]));
            d->SetTransform(TransformType::World, MatTranslation(kOffsets[i], 0, 0));
            if (c.path == Path::Small)
                ASSERT_EQ(d->DrawPrimitive(PrimitiveType::TriangleList, 0, 1), Result::Ok);
            else
                ASSERT_EQ(d->DrawIndexedPrimitive(PrimitiveType::TriangleList, 0, 3, 0, kRepeats),
                          Result::Ok);
        }
        d->EndScene();
        Image img;
        ASSERT_TRUE(d->ReadBackBuffer(img));
        for (size_t i = 0; i < draws; ++i)
            EXPECT_EQ(img.At(kInsideX[i], kInsideY) & 0xFFFFFF, c.drawn[i] ? 0xFFFFFFu : 0u)
                << "draw " << i;
    }
    d->SetTransform(TransformType::World, Mat4::Identity());
}

TEST_F(GlDevice, GammaRampIsAppliedWhenShown) {
    d->BeginScene();
    d->Clear(0xFF409020);
    d->EndScene();
    Image shown;
    ASSERT_TRUE(d->ReadWindow(shown));
    EXPECT_EQ(shown.At(400, 300) & 0xFFFFFF, 0x409020u); // identity ramp
    // Brightness 10000: entry i = i * 510, saturating from entry 129.
    GammaRamp ramp;
    for (int i = 0; i < 256; ++i)
        ramp.red[i] = ramp.green[i] = ramp.blue[i] = uint16_t(std::min(i * 510, 65535));
    d->SetGammaRamp(ramp);
    ASSERT_TRUE(d->ReadWindow(shown));
    // 0x40 * 510 / 65535 * 255 = 127; 0x90 saturates; 0x20 * 510 -> 63.5.
    ExpectRgb(shown.At(400, 300), 0x7FFF3F, 1, "bright");
    // The frame itself is unchanged: the ramp acts only on the way to the screen.
    Image frame;
    ASSERT_TRUE(d->ReadBackBuffer(frame));
    EXPECT_EQ(frame.At(400, 300) & 0xFFFFFF, 0x409020u);
    EXPECT_EQ(d->Present(), Result::Ok);
}

// Brightness as the game sets it: entry i = round(min(i x brightness x 0.0002 x 255, 65535)).
// The neutral 5000 shows every value as it is; 10000 doubles, 2000 takes four tenths.
TEST_F(GlDevice, BrightnessRampShowsValuesScaledAndNeutralUnchanged) {
    Image greys(256, 1);
    for (uint32_t i = 0; i < 256; ++i)
        greys.At(i, 0) = 0xFF000000u | i << 16 | i << 8 | i;
    auto tex = MakeTexture(greys);
    d->BeginScene();
    d->Clear(0xFF000000);
    const Vec2 at{0, 0}, tall{1, 4};
    ASSERT_EQ(d->DrawSprite(tex, nullptr, &tall, nullptr, 0, &at, 0xFFFFFFFF), Result::Ok);
    d->EndScene();
    auto rampFor = [](int brightness) {
        GammaRamp ramp;
        const float scale = float(brightness) * 0.0002f;
        for (int i = 0; i < 256; ++i)
            ramp.red[i] = ramp.green[i] = ramp.blue[i] =
                uint16_t(std::lround(std::min(float(i) * scale * 255.0f, 65535.0f)));
        return ramp;
    };
    Image shown;
    d->SetGammaRamp(rampFor(5000));
    ASSERT_TRUE(d->ReadWindow(shown));
    for (uint32_t i = 0; i < 256; ++i)
        ASSERT_EQ(shown.At(i, 2) & 0xFFFFFF, i << 16 | i << 8 | i) << "neutral, value " << i;
    struct Case {
        int brightness;
        uint32_t value, shown;
    };
    for (const Case c : {Case{10000, 0x40, 0x80}, Case{10000, 0x7F, 0xFE}, Case{10000, 0x90, 0xFF},
                         Case{2000, 0x64, 0x28}, Case{2000, 0xFF, 0x66}}) {
        SCOPED_TRACE(::testing::Message() << c.brightness << " value " << c.value);
        d->SetGammaRamp(rampFor(c.brightness));
        ASSERT_TRUE(d->ReadWindow(shown));
        EXPECT_EQ(shown.At(c.value, 2) & 0xFF, c.shown);
    }
}

// Meshes draw from an index buffer at a start index, counted from a base vertex; small ones go
// through the batch, large ones straight to GL. Ignoring either offset draws the decoy rows.
TEST_F(GlDevice, IndexedDrawsHonourStartIndexAndBaseVertex) {
    for (const uint32_t strips : {10u, 100u}) { // 30 and 300 indices
        SCOPED_TRACE(strips);
        constexpr uint32_t kBase = 4, kStart = 6;
        // Decoy vertices first: a square at the left (screen x 100..200).
        std::vector<float> xyz = {-300, 50, 0, -200, 50, 0, -300, -50, 0, -200, -50, 0};
        // Then a row of strip-corner pairs spanning screen x 350..450, y 250..350.
        for (uint32_t i = 0; i <= strips; ++i) {
            const float x = -50 + 100.0f * float(i) / float(strips);
            xyz.insert(xyz.end(), {x, 50, 0, x, -50, 0});
        }
        auto vb = MakePositions(xyz);
        // Decoy indices first (they draw the decoy square from the buffer's start).
        std::vector<uint16_t> idx = {0, 1, 2, 2, 1, 3};
        for (uint16_t i = 0; i < strips; ++i) {
            const uint16_t a = uint16_t(2 * i);
            idx.insert(idx.end(), {a, uint16_t(a + 2), uint16_t(a + 1), uint16_t(a + 1),
                                   uint16_t(a + 2), uint16_t(a + 3)});
        }
        std::shared_ptr<IndexBuffer> ib;
        ASSERT_EQ(d->CreateIndexBuffer(uint32_t(idx.size() * 2), ib), Result::Ok);
        uint8_t* p = nullptr;
        ASSERT_EQ(ib->Lock(0, 0, &p), Result::Ok);
        std::memcpy(p, idx.data(), idx.size() * 2);
        ib->Unlock();
        d->BeginScene();
        d->Clear(0xFF000000);
        SolidColour(0, 1, 0);
        d->SetRenderState(RenderStateType::CullMode, uint32_t(Cull::None));
        d->SetStreamSource(0, vb, 12);
        d->SetIndices(ib, kBase);
        ASSERT_EQ(d->DrawIndexedPrimitive(PrimitiveType::TriangleList, 0, 2 * (strips + 1), kStart,
                                          2 * strips),
                  Result::Ok);
        d->EndScene();
        Image img;
        ASSERT_TRUE(d->ReadBackBuffer(img));
        for (uint32_t x : {352u, 400u, 447u})
            EXPECT_EQ(img.At(x, 300) & 0xFFFFFF, 0x00FF00u) << x;
        EXPECT_EQ(img.At(150, 300) & 0xFFFFFF, 0u);
    }
}

// A buffer too large for the batch lives in GL; writing it again through a lock must reach the
// next draw.
TEST_F(GlDevice, LargeVertexBufferChangedThroughALockDrawsTheNewVertices) {
    constexpr uint32_t kTriangles = 100; // 300 vertices
    auto band = [](float left) {
        std::vector<float> xyz;
        for (uint32_t i = 0; i < kTriangles / 2; ++i) {
            const float x0 = left + 100.0f * float(i) / (kTriangles / 2);
            const float x1 = left + 100.0f * float(i + 1) / (kTriangles / 2);
            xyz.insert(xyz.end(),
                       {x0, 50, 0, x1, 50, 0, x0, -50, 0, x1, 50, 0, x1, -50, 0, x0, -50, 0});
        }
        return xyz;
    };
    auto vb = MakePositions(band(-300)); // screen x 100..200
    SolidColour(1, 1, 1);
    d->SetStreamSource(0, vb, 12);
    for (const float left : {-300.0f, 100.0f}) { // then screen x 500..600
        SCOPED_TRACE(left);
        const std::vector<float> xyz = band(left);
        uint8_t* p = nullptr;
        ASSERT_EQ(vb->Lock(0, 0, &p), Result::Ok);
        std::memcpy(p, xyz.data(), xyz.size() * 4);
        vb->Unlock();
        d->BeginScene();
        d->Clear(0xFF000000);
        ASSERT_EQ(d->DrawPrimitive(PrimitiveType::TriangleList, 0, kTriangles), Result::Ok);
        d->EndScene();
        Image img;
        ASSERT_TRUE(d->ReadBackBuffer(img));
        const bool left100 = left < 0;
        EXPECT_EQ(img.At(150, 300) & 0xFFFFFF, left100 ? 0xFFFFFFu : 0u);
        EXPECT_EQ(img.At(550, 300) & 0xFFFFFF, left100 ? 0u : 0xFFFFFFu);
    }
}

// Indexed meshes too large for the batch, drawn several in a row, become instances of one GL
// draw. The same draws each in a scene of its own (drawn one by one) must give the same
// picture: blended over each other in call order, each with its own transform, colour and
// texture (or none), a texture changed between them showing its new pixels only from then on,
// and a sprite between the meshes staying between them.
TEST_F(GlDevice, MeshDrawsInARowLookAsDrawnOneByOne) {
    // A 12 x 12 grid of 48 x 48 units (position, normal, uv), 864 indices, after four decoy
    // vertices and six decoy indices that only a wrong base vertex or start index would draw.
    constexpr int kCells = 12;
    std::vector<float> v;
    for (int i = 0; i < 4; ++i)
        v.insert(v.end(), {-400, 300, 0, 0, 0, 1, 0, 0});
    for (int y = 0; y <= kCells; ++y)
        for (int x = 0; x <= kCells; ++x)
            v.insert(v.end(), {-24 + 4.0f * float(x), 24 - 4.0f * float(y), 0, 0, 0, 1,
                               float(x) / kCells, float(y) / kCells});
    std::vector<uint16_t> idx = {0, 1, 2, 2, 1, 3};
    for (int y = 0; y < kCells; ++y)
        for (int x = 0; x < kCells; ++x) {
            const auto at = [](int r, int c) { return uint16_t(r * (kCells + 1) + c); };
            idx.insert(idx.end(), {at(y, x), at(y, x + 1), at(y + 1, x), at(y + 1, x),
                                   at(y, x + 1), at(y + 1, x + 1)});
        }
    std::shared_ptr<VertexBuffer> vb;
    ASSERT_EQ(d->CreateVertexBuffer(uint32_t(v.size() * 4), 0x112, vb), Result::Ok);
    std::shared_ptr<IndexBuffer> ib;
    ASSERT_EQ(d->CreateIndexBuffer(uint32_t(idx.size() * 2), ib), Result::Ok);
    uint8_t* p = nullptr;
    ASSERT_EQ(vb->Lock(0, 0, &p), Result::Ok);
    std::memcpy(p, v.data(), v.size() * 4);
    vb->Unlock();
    ASSERT_EQ(ib->Lock(0, 0, &p), Result::Ok);
    std::memcpy(p, idx.data(), idx.size() * 2);
    ib->Unlock();
    const uint32_t triangles = kCells * kCells * 2;

    // Three 2 x 2 textures of four colours each, so that a wrong uv shows.
    auto checker = [](uint32_t a, uint32_t b) {
        Image img(2, 2, a);
        img.At(1, 0) = img.At(0, 1) = b;
        return img;
    };
    std::vector<std::shared_ptr<Texture>> textures = {
        MakeTexture(checker(0xFFFF0000, 0xFF00FF00)), MakeTexture(checker(0xFF0000FF, 0xFFFFFF00)),
        MakeTexture(checker(0xFFFF00FF, 0xFF00FFFF)), nullptr};
    auto white = MakeTexture(Image(1, 1, 0xFFFFFFFF));

    auto mesh = [&](int i) {
        Material m;
        m.emissive = {0.4f + 0.1f * float(i % 5), 1.0f - 0.05f * float(i), 0.7f, 0};
        m.diffuse.a = i % 3 ? 0.6f : 1.0f;
        d->SetMaterial(m);
        d->SetTexture(0, textures[size_t(i % 4)]);
        d->SetTransform(TransformType::World,
                        MatScaling(1 + 0.1f * float(i % 4), 1, 1) * MatRotationZ(0.3f * float(i)) *
                            MatTranslation(i ? -150 + 22 * float(i) : -300, 10 * float(i % 3), 0));
        ASSERT_EQ(d->DrawIndexedPrimitive(PrimitiveType::TriangleList, 0, (kCells + 1) * (kCells + 1),
                                          6, triangles),
                  Result::Ok);
    };
    auto draw = [&](bool oneByOne) {
        auto step = [&](const std::function<void()>& f) {
            f();
            if (oneByOne) {
                d->EndScene();
                d->BeginScene();
            }
        };
        textures[0]->SetLevel(0, checker(0xFFFF0000, 0xFF00FF00));
        d->BeginScene();
        d->Clear(0xFF202020);
        d->SetRenderState(RenderStateType::AlphaBlendEnable, 1);
        d->SetRenderState(RenderStateType::SrcBlend, uint32_t(Blend::SrcAlpha));
        d->SetRenderState(RenderStateType::DestBlend, uint32_t(Blend::InvSrcAlpha));
        d->SetRenderState(RenderStateType::CullMode, uint32_t(Cull::None));
        d->SetStreamSource(0, vb, 32);
        d->SetIndices(ib, 4);
        d->SetVertexShader(0x112);
        for (int i = 0; i < 8; ++i)
            step([&] { mesh(i); });
        step([&] { textures[0]->SetLevel(0, checker(0xFF808080, 0xFFFFFFFF)); });
        for (int i = 8; i < 12; ++i)
            step([&] { mesh(i); });
        const Vec2 at{240, 270}, size{60, 60};
        step([&] { d->DrawSprite(white, nullptr, &size, nullptr, 0, &at, 0x80FF8000); });
        for (int i = 12; i < 16; ++i)
            step([&] { mesh(i); });
        d->EndScene();
    };

    const uint64_t before = d->DrawCallCount();
    draw(false);
    // Eight meshes, four after the texture changed, the sprite, four more.
    EXPECT_EQ(d->DrawCallCount() - before, 4u);
    Image batched, single;
    ASSERT_TRUE(d->ReadBackBuffer(batched));
    draw(true);
    ASSERT_TRUE(d->ReadBackBuffer(single));
    size_t differ = 0;
    for (uint32_t y = 0; y < 600; ++y)
        for (uint32_t x = 0; x < 800; ++x)
            if (batched.At(x, y) != single.At(x, y) && differ++ < 5)
                ADD_FAILURE() << "pixel " << x << ", " << y << std::hex << ": 0x"
                              << batched.At(x, y) << " batched, 0x" << single.At(x, y)
                              << " one by one";
    EXPECT_EQ(differ, 0u);
    // The decoys stay undrawn; the first mesh, opaque and alone at screen x 76..124, shows its
    // top-left texel (red) times its colour (0.4, 1, 0.7) near that texel's centre (a little of
    // its neighbours is filtered in).
    EXPECT_EQ(batched.At(2, 2) & 0xFFFFFF, 0x202020u);
    ExpectRgb(batched.At(100 - 12, 300 - 12), 0x660000, 12, "first mesh");
}

// Strips keep every triangle's winding, so none is culled; in the batch and straight to GL.
TEST_F(GlDevice, TriangleStripsDrawWholeUnderDefaultCulling) {
    for (const uint32_t pairs : {2u, 150u}) { // 4 and 300 vertices
        SCOPED_TRACE(pairs);
        std::vector<float> xyz;
        // Bottom then top corner, left to right: the first triangle is clockwise on the screen.
        for (uint32_t i = 0; i < pairs; ++i) {
            const float x = -100 + 200.0f * float(i) / float(pairs - 1);
            xyz.insert(xyz.end(), {x, -50, 0, x, 50, 0});
        }
        auto vb = MakePositions(xyz);
        d->BeginScene();
        d->Clear(0xFF000000);
        SolidColour(1, 0, 0);
        d->SetStreamSource(0, vb, 12);
        ASSERT_EQ(d->DrawPrimitive(PrimitiveType::TriangleStrip, 0, 2 * pairs - 2), Result::Ok);
        d->EndScene();
        Image img;
        ASSERT_TRUE(d->ReadBackBuffer(img));
        for (uint32_t x : {302u, 351u, 400u, 449u, 497u})
            for (uint32_t y : {252u, 300u, 347u})
                EXPECT_EQ(img.At(x, y) & 0xFFFFFF, 0xFF0000u) << x << "," << y;
        EXPECT_EQ(img.At(400, 360) & 0xFFFFFF, 0u);
    }
}

// A texture drawn at half its size samples its second level with the point mip filter, and only
// its first without one.
TEST_F(GlDevice, PointMipFilterPicksTheLevelOfTheDrawnSize) {
    std::shared_ptr<Texture> tex;
    ASSERT_EQ(d->CreateTexture(64, 64, 0, false, Format::A8R8G8B8, tex), Result::Ok);
    ASSERT_EQ(tex->GetLevelCount(), 7u);
    for (uint32_t level = 0; level < 7; ++level) {
        const uint32_t size = 64u >> level;
        const uint32_t colour = level == 0 ? 0xFFFF0000 : level == 1 ? 0xFF00FF00 : 0xFF0000FF;
        ASSERT_EQ(tex->SetLevel(level, Image(size, size, colour)), Result::Ok);
    }
    BindQuad();
    Material m;
    m.emissive = {1, 1, 1, 0};
    m.diffuse.a = 1;
    d->SetMaterial(m);
    d->SetRenderState(RenderStateType::CullMode, uint32_t(Cull::None));
    d->SetTexture(0, tex);
    // The 100 x 100 quad at 32 x 32 pixels: level 1 exactly.
    d->SetTransform(TransformType::World, MatScaling(0.32f, 0.32f, 1));
    struct Case {
        TextureFilter mip;
        uint32_t want;
    };
    for (const Case c :
         {Case{TextureFilter::Point, 0x00FF00u}, Case{TextureFilter::None, 0xFF0000u}}) {
        SCOPED_TRACE(int(c.mip));
        d->SetTextureStageState(0, StageStateType::MinFilter, uint32_t(TextureFilter::Point));
        d->SetTextureStageState(0, StageStateType::MipFilter, uint32_t(c.mip));
        d->BeginScene();
        d->Clear(0xFF000000);
        ASSERT_EQ(d->DrawPrimitive(PrimitiveType::TriangleFan, 0, 2), Result::Ok);
        d->EndScene();
        Image img;
        ASSERT_TRUE(d->ReadBackBuffer(img));
        EXPECT_EQ(img.At(400, 300) & 0xFFFFFF, c.want);
    }
}

// Rotation turns the sprite clockwise on the screen about its centre.
TEST_F(GlDevice, SpriteRotatesClockwiseAboutItsCentre) {
    Image halves(20, 10, 0xFFFF0000); // left half red, right half blue
    for (uint32_t y = 0; y < 10; ++y)
        for (uint32_t x = 10; x < 20; ++x)
            halves.At(x, y) = 0xFF0000FF;
    auto tex = MakeTexture(halves);
    d->BeginScene();
    d->Clear(0xFF000000);
    const Vec2 at{100, 100}, centre{10, 5};
    ASSERT_EQ(d->DrawSprite(tex, nullptr, nullptr, &centre, float(M_PI / 2), &at, 0xFFFFFFFF),
              Result::Ok);
    d->EndScene();
    Image img;
    ASSERT_TRUE(d->ReadBackBuffer(img));
    // Turned a quarter about (110, 105): 10 wide, 20 tall, red on top.
    EXPECT_EQ(img.At(110, 98) & 0xFFFFFF, 0xFF0000u);
    EXPECT_EQ(img.At(110, 112) & 0xFFFFFF, 0x0000FFu);
    EXPECT_EQ(img.At(102, 105) & 0xFFFFFF, 0u);
    EXPECT_EQ(img.At(118, 105) & 0xFFFFFF, 0u);
}

TEST_F(GlDevice, LargerWindowShowsTheFrameLetterboxed) {
    d->BeginScene();
    d->Clear(0xFF808080);
    d->EndScene();
    ASSERT_TRUE(g_window->SetWindowed(1000, 600));
    int w = 0, h = 0;
    g_window->GetDrawableSize(w, h);
    ASSERT_EQ(w, 1000);
    // The GL buffers take the window's new size from the next swap on.
    EXPECT_EQ(d->Present(), Result::Ok);
    Image shown;
    ASSERT_TRUE(d->ReadWindow(shown));
    EXPECT_EQ(shown.At(50, 300) & 0xFFFFFF, 0u);
    EXPECT_EQ(shown.At(100, 300) & 0xFFFFFF, 0x808080u);
    EXPECT_EQ(shown.At(899, 300) & 0xFFFFFF, 0x808080u);
    EXPECT_EQ(shown.At(900, 300) & 0xFFFFFF, 0u);
    int fx = 0, fy = 0;
    g_window->MapToFrame(100, 0, fx, fy);
    EXPECT_EQ(fx, 0);
    EXPECT_EQ(fy, 0);
    g_window->MapToFrame(899, 599, fx, fy);
    EXPECT_EQ(fx, 799);
    EXPECT_EQ(fy, 599);
    g_window->MapToFrame(99, 10, fx, fy);
    EXPECT_EQ(fx, -1);
    ASSERT_TRUE(g_window->SetWindowed(800, 600));
}

// Xvfb offers only its own screen size, so full screen falls back to the desktop; without a
// window manager the window keeps its size, so only the switch itself is checked here
// (letterbox geometry: LargerWindowShowsTheFrameLetterboxed).
TEST_F(GlDevice, FullScreenSwitchesAndBack) {
    PresentParameters full;
    full.windowed = false;
    ASSERT_EQ(d->Reset(full), Result::Ok);
    EXPECT_NE(g_window->GetFullscreenKind(), FullscreenKind::None);
    d->BeginScene();
    d->Clear(0xFF204060);
    d->EndScene();
    EXPECT_EQ(d->Present(), Result::Ok);
    Image frame;
    ASSERT_TRUE(d->ReadBackBuffer(frame));
    EXPECT_EQ(frame.At(400, 300) & 0xFFFFFF, 0x204060u);
    ASSERT_EQ(d->Reset(PresentParameters()), Result::Ok);
    EXPECT_EQ(g_window->GetFullscreenKind(), FullscreenKind::None);
}

// The adapter answers the presentation-interval question as the driver does, and asking it
// leaves the device drawing.
TEST_F(GlDevice, IntervalProbeGivesTheContextsAnswer) {
    const std::unique_ptr<RenderSystem> system = CreateGlRenderSystem(*g_window);
    EXPECT_EQ(system->SupportsIntervalOne(), d->SupportsIntervalOne());
    d->BeginScene();
    d->Clear(0xFF336699);
    d->EndScene();
    Image frame;
    ASSERT_TRUE(d->ReadBackBuffer(frame));
    EXPECT_EQ(frame.At(400, 300) & 0xFFFFFF, 0x336699u);
}

// Presenting waits for the display where the driver can, as the parameters ask; the frame shown
// with the neutral ramp is the frame drawn.
TEST_F(GlDevice, SwapIntervalFollowsThePresentParameters) {
    PresentParameters waits;
    waits.presentationInterval = 1;
    ASSERT_EQ(d->Reset(waits), Result::Ok);
    EXPECT_EQ(d->SwapInterval() != 0, d->SupportsIntervalOne());
    d->BeginScene();
    d->Clear(0xFF102030);
    d->EndScene();
    EXPECT_EQ(d->Present(), Result::Ok);
    Image shown;
    ASSERT_TRUE(d->ReadWindow(shown));
    EXPECT_EQ(shown.At(0, 0) & 0xFFFFFF, 0x102030u);
    EXPECT_EQ(shown.At(799, 599) & 0xFFFFFF, 0x102030u);
    ASSERT_EQ(d->Reset(PresentParameters()), Result::Ok);
    EXPECT_EQ(d->SwapInterval(), 0);
}

TEST_F(GlDevice, HiddenWindowLosesTheDevice) {
    g_window->Hide();
    EXPECT_EQ(d->TestCooperativeLevel(), Result::DeviceLost);
    EXPECT_EQ(d->Present(), Result::DeviceLost);
    g_window->Show();
    EXPECT_EQ(d->TestCooperativeLevel(), Result::DeviceNotReset);
    EXPECT_EQ(d->Reset(PresentParameters()), Result::Ok);
    EXPECT_EQ(d->TestCooperativeLevel(), Result::Ok);
}

} // namespace
