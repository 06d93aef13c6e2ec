/*
 * Exercises a render device that keeps a record of what it is told, so drawing rules can be
 * checked by reading data back. A test sets states and resources, issues draws, then inspects the
 * recorded draws, sprites and call names, where each draw carries the state and colour in force
 * when it was made. Most geometry tests share a small quad, which has to be bound before the first
 * draw. Each test builds its own device, so nothing carries over between tests, but inside one
 * test the records pile up and are read by index. Inserting a draw therefore shifts the indices
 * used further down.
 */
#include "platform/render/null/NullRenderDevice.h"

#include <gtest/gtest.h>

#include <cstring>

namespace {

using plat::Blend;
using plat::Cull;
using plat::Format;
using plat::Material;
using plat::NullRenderDevice;
using plat::PrimitiveType;
using plat::RenderStateType;
using plat::Result;
using plat::StageStateType;
using plat::TextureFilter;

// The built-in quad: four vertices of position + uv, two triangles.
struct Quad {
    std::shared_ptr<plat::VertexBuffer> vb;
    std::shared_ptr<plat::IndexBuffer> ib;
    // Uses EXPECT_ because the ASSERT_ macros return from the function, which a constructor does
    // not allow.
    explicit Quad(plat::RenderDevice& d) {
        // 80 bytes hold four vertices of 20 bytes each: three floats of position and two of uv.
        // Bind passes the same 20 as the stride and the same format value.
        EXPECT_EQ(d.CreateVertexBuffer(80, 0x102, vb), Result::Ok);
        // Six 16-bit indices, 12 bytes.
        EXPECT_EQ(d.CreateIndexBuffer(12, ib), Result::Ok);
        const float v[20] = {-50, 50,  0, 0, 0, -50, -50, 0, 0, 1,
                             50,  -50, 0, 1, 1, 50,  50,  0, 1, 0};
        uint8_t* p = nullptr;
        // The whole 80 bytes are written after a lock with offset 0 and size 0, so that pair has
        // to give access to the full buffer.
        EXPECT_EQ(vb->Lock(0, 0, &p), Result::Ok);
        std::memcpy(p, v, sizeof v);
        vb->Unlock();
        // The same two triangles that a fan over vertices 0 to 3 gives, so indexed and plain draws
        // cover the same quad.
        const uint16_t i[6] = {0, 1, 2, 0, 2, 3};
        EXPECT_EQ(ib->Lock(0, 0, &p), Result::Ok);
        std::memcpy(p, i, sizeof i);
        ib->Unlock();
    }
    // Separate from the constructor so that a test can rebind single parts afterwards, such as the
    // index base. Without it the device has no vertices to check a draw against.
    void Bind(plat::RenderDevice& d) const {
        d.SetStreamSource(0, vb, 20);
        d.SetIndices(ib, 0);
        d.SetVertexShader(0x102);
    }
};

// The colours are picked so that each channel tests something else under white ambient light: red
// is 0.25 + 0.5 = 0.75, green is emissive alone at 0.5, and blue starts at 1.5 and must be cut to
// 1.
Material WithAlpha(float a) {
    Material m;
    m.diffuse.a = a;
    m.emissive = {0.25f, 0.5f, 1.5f, 0};
    m.ambient = {0.5f, 0, 0, 0};
    return m;
}

// White ambient light lets the material's ambient colour through unscaled, which the expected draw
// colours rely on. Blending starts off so that a later 1 can only come from the test itself.
void SetupStandardStates(plat::RenderDevice& d) {
    d.SetRenderState(RenderStateType::Lighting, 1);
    d.SetRenderState(RenderStateType::Ambient, 0xFFFFFFFF);
    d.SetRenderState(RenderStateType::AlphaBlendEnable, 0);
    d.SetTextureStageState(0, StageStateType::AlphaOp, uint32_t(plat::TextureOp::Modulate));
}

TEST(NullDevice, StateStaysAcrossDrawsLikeTheDevicesDid) {
    NullRenderDevice d;
    SetupStandardStates(d);
    Quad q(d);
    q.Bind(d);
    // An object with a translucent material turns blending on and sets point mips ...
    d.SetMaterial(WithAlpha(0.5f));
    d.SetRenderState(RenderStateType::AlphaBlendEnable, 1);
    d.SetRenderState(RenderStateType::SrcBlend, uint32_t(Blend::SrcAlpha));
    d.SetRenderState(RenderStateType::DestBlend, uint32_t(Blend::InvSrcAlpha));
    d.SetTextureStageState(0, StageStateType::MipFilter, uint32_t(TextureFilter::Point));
    // A fan of n triangles reads n + 2 vertices, so two triangles use exactly the quad's four.
    ASSERT_EQ(d.DrawPrimitive(PrimitiveType::TriangleFan, 0, 2), Result::Ok);
    // ... the next object, without a material, inherits all of it.
    ASSERT_EQ(d.DrawIndexedPrimitive(PrimitiveType::TriangleList, 0, 4, 0, 2), Result::Ok);
    // Stops the test here if a draw is missing, since the code below indexes into the list.
    ASSERT_EQ(d.draws.size(), 2u);
    for (const auto& draw : d.draws) {
        EXPECT_EQ(draw.state.Get(RenderStateType::AlphaBlendEnable), 1u);
        EXPECT_EQ(draw.state.Get(StageStateType::MipFilter), uint32_t(TextureFilter::Point));
        EXPECT_FLOAT_EQ(draw.color.a, 0.5f);
        // emissive + white ambient x material ambient, saturated
        EXPECT_FLOAT_EQ(draw.color.r, 0.75f);
        EXPECT_FLOAT_EQ(draw.color.g, 0.5f);
        EXPECT_FLOAT_EQ(draw.color.b, 1.0f);
    }
    EXPECT_TRUE(d.draws[1].indexed);
    // An opaque material turns blending off for itself and whoever follows.
    d.SetMaterial(WithAlpha(1.0f));
    d.SetRenderState(RenderStateType::AlphaBlendEnable, 0);
    d.DrawPrimitive(PrimitiveType::TriangleFan, 0, 2);
    d.SetMaterial(WithAlpha(1.0f));
    d.DrawPrimitive(PrimitiveType::TriangleFan, 0, 2);
    // Draw 3 follows a material change only. Its blend state of 0 was set before draw 2 and has to
    // carry over.
    EXPECT_EQ(d.draws[3].state.Get(RenderStateType::AlphaBlendEnable), 0u);
    // Unlit draws are white.
    d.SetRenderState(RenderStateType::Lighting, 0);
    d.DrawPrimitive(PrimitiveType::TriangleFan, 0, 2);
    // Lit, this material would give red 0.75, so 1.0 shows that the material was left out.
    EXPECT_FLOAT_EQ(d.draws[4].color.r, 1.0f);
    EXPECT_FLOAT_EQ(d.draws[4].color.a, 1.0f);
}

TEST(NullDevice, SpriteDrawLeavesTheTrackedStateAlone) {
    NullRenderDevice d;
    SetupStandardStates(d);
    Quad q(d);
    q.Bind(d);
    std::shared_ptr<plat::Texture> sheet, other;
    ASSERT_EQ(d.CreateTexture(64, 32, 1, false, Format::A8R8G8B8, sheet), Result::Ok);
    ASSERT_EQ(d.CreateTexture(8, 8, 1, false, Format::A8R8G8B8, other), Result::Ok);
    // A texture other than the sprite's own, so that a sprite draw leaving its sheet bound would
    // show up.
    d.SetTexture(0, other);
    d.SetMaterial(WithAlpha(0.25f));
    d.SetRenderState(RenderStateType::CullMode, uint32_t(Cull::CW));
    d.SetTransform(plat::TransformType::World, plat::MatTranslation(1, 2, 3));
    // A copy, not a reference: it has to keep the values from before the sprite draw for the
    // comparison below.
    const plat::DeviceState before = d.State();

    const plat::Rect src{16, 0, 32, 16};
    const plat::Vec2 scale{2, 1}, pos{100, 50};
    ASSERT_EQ(d.DrawSprite(sheet, &src, &scale, nullptr, 0, &pos, 0x80FFFFFF), Result::Ok);
    // A sprite without a texture is refused and leaves no record, so the count below is still one.
    EXPECT_EQ(d.DrawSprite(nullptr, nullptr, nullptr, nullptr, 0, nullptr, 0), Result::InvalidCall);

    const plat::DeviceState& after = d.State();
    EXPECT_EQ(after.texture, other);
    EXPECT_EQ(after.renderStates, before.renderStates);
    EXPECT_EQ(after.stageStates, before.stageStates);
    EXPECT_EQ(after.world, before.world);
    EXPECT_EQ(std::memcmp(&after.material, &before.material, sizeof(Material)), 0);

    ASSERT_EQ(d.sprites.size(), 1u);
    plat::Vec2 c[4];
    plat::SpriteCorners(d.sprites[0].sprite, c);
    // 16 x 16 source scaled 2 x 1 at (100, 50), y down.
    EXPECT_FLOAT_EQ(c[0].x, 100);
    EXPECT_FLOAT_EQ(c[0].y, 50);
    // Corner 2 lies opposite corner 0: 100 + 16 * 2 = 132 across and 50 + 16 * 1 = 66 down.
    EXPECT_FLOAT_EQ(c[2].x, 132);
    EXPECT_FLOAT_EQ(c[2].y, 66);
    EXPECT_EQ(d.sprites[0].targetWidth, 800u);
    // A quarter turn about the source's centre, clockwise on screen: the top-left corner goes
    // to the top-right.
    const plat::Vec2 centre{8, 8};
    // The corner (0, 0) is (-8, -8) from the centre. The quarter turn makes that (8, -8), and
    // adding the centre and the position gives (116, 50).
    d.DrawSprite(sheet, &src, nullptr, &centre, 3.14159265f / 2, &pos, 0xFFFFFFFF);
    plat::SpriteCorners(d.sprites[1].sprite, c);
    EXPECT_NEAR(c[0].x, 116, 1e-4);
    EXPECT_NEAR(c[0].y, 50, 1e-4);

    // Scaling, centre, rotation and translation together: the helper library's product
    // scaling * move(-centre) * rotation * move(centre + translation).
    struct Case {
        plat::Vec2 scale, centre;
        float angle;
    };
    // The cases cover uneven scaling with a centre outside the source, mirroring by a negative
    // scale with a negative angle, and no rotation at all.
    for (const Case k : {Case{{2, 0.5f}, {3, -4}, 0.7f}, Case{{-1, 3}, {10, 20}, -2.5f},
                         Case{{1.5f, 1.5f}, {0, 0}, 0}}) {
        d.DrawSprite(sheet, &src, &k.scale, &k.centre, k.angle, &pos, 0xFFFFFFFF);
        // With row vectors the leftmost matrix acts first, so the centre is measured in the
        // already scaled picture. Swapping the first two factors would scale the centre too.
        const plat::Mat4 want = plat::MatScaling(k.scale.x, k.scale.y, 1) *
                                plat::MatTranslation(-k.centre.x, -k.centre.y, 0) *
                                plat::MatRotationZ(k.angle) *
                                plat::MatTranslation(k.centre.x + pos.x, k.centre.y + pos.y, 0);
        const plat::Mat4& got = d.sprites.back().sprite.transform;
        for (int r = 0; r < 4; ++r)
            for (int col = 0; col < 4; ++col)
                EXPECT_NEAR(got.m[r][col], want.m[r][col], 1e-4) << k.angle << " " << r << col;
    }
}

TEST(NullDevice, DrawsOutsideTheBuffersAreRefused) {
    NullRenderDevice d;
    Quad q(d);
    q.Bind(d);
    EXPECT_EQ(d.DrawPrimitive(PrimitiveType::TriangleFan, 0, 3), Result::InvalidCall); // 5 vertices
    // Starting at vertex 1, the fan needs vertices 1 to 4, and the last one is 3.
    EXPECT_EQ(d.DrawPrimitive(PrimitiveType::TriangleFan, 1, 2), Result::InvalidCall);
    // Three triangles need nine indices and the buffer holds six.
    EXPECT_EQ(d.DrawIndexedPrimitive(PrimitiveType::TriangleList, 0, 4, 0, 3), Result::InvalidCall);
    // Indices counted from a base vertex past the buffer's end; then from the start again.
    d.SetIndices(q.ib, 1);
    // The highest index, 3, plus the base of 1 gives vertex 4, one past the end.
    EXPECT_EQ(d.DrawIndexedPrimitive(PrimitiveType::TriangleList, 0, 4, 0, 2), Result::InvalidCall);
    d.SetIndices(q.ib, 0);
    EXPECT_EQ(d.DrawIndexedPrimitive(PrimitiveType::TriangleList, 0, 4, 0, 2), Result::Ok);
    // An index past the vertices, written after the same range was drawn, and written while
    // the buffer is locked: each draw looks at the indices as they are.
    uint8_t* p = nullptr;
    // Byte 10 is where the sixth and last index starts; it still holds 3, so the draw under the
    // open lock passes.
    ASSERT_EQ(q.ib->Lock(10, 2, &p), Result::Ok);
    EXPECT_EQ(d.DrawIndexedPrimitive(PrimitiveType::TriangleList, 0, 4, 0, 2), Result::Ok);
    // Writes index 4, low byte first. The quad has no vertex 4, so the second triangle becomes
    // invalid.
    p[0] = 4, p[1] = 0;
    EXPECT_EQ(d.DrawIndexedPrimitive(PrimitiveType::TriangleList, 0, 4, 0, 2), Result::InvalidCall);
    q.ib->Unlock();
    EXPECT_EQ(d.DrawIndexedPrimitive(PrimitiveType::TriangleList, 0, 4, 0, 2), Result::InvalidCall);
    // One triangle reads only the first three indices, so the bad sixth one does not matter.
    EXPECT_EQ(d.DrawIndexedPrimitive(PrimitiveType::TriangleList, 0, 4, 0, 1), Result::Ok);
    // An unknown vertex format.
    d.SetVertexShader(0x142);
    EXPECT_EQ(d.DrawPrimitive(PrimitiveType::TriangleFan, 0, 2), Result::InvalidCall);
    // Only the three accepted draws were recorded; refused ones leave nothing behind.
    EXPECT_EQ(d.draws.size(), 3u);
    // Locks outside the buffer.
    EXPECT_EQ(q.vb->Lock(60, 40, &p), Result::InvalidCall);
    // Even a size of 0 is refused when the offset lies beyond the 80 bytes.
    EXPECT_EQ(q.vb->Lock(81, 0, &p), Result::InvalidCall);
}

TEST(NullDevice, HiddenWindowLosesTheDeviceUntilReset) {
    NullRenderDevice d;
    // Differs from the default of 1, so the reset at the end has something to undo.
    d.SetRenderState(RenderStateType::Lighting, 0);
    plat::GammaRamp ramp = plat::IdentityGammaRamp();
    ramp.red[10] = 1234;
    d.SetGammaRamp(ramp);
    EXPECT_EQ(d.TestCooperativeLevel(), Result::Ok);
    d.windowUnavailable = true;
    EXPECT_EQ(d.TestCooperativeLevel(), Result::DeviceLost);
    EXPECT_EQ(d.Present(), Result::DeviceLost);
    plat::PresentParameters windowed;
    // A reset cannot succeed while the window is still unavailable.
    EXPECT_EQ(d.Reset(windowed), Result::DeviceLost);
    d.windowUnavailable = false;
    // The window's return alone is not enough: the device moves from lost to waiting for a reset,
    // and Present keeps failing until one succeeds.
    EXPECT_EQ(d.TestCooperativeLevel(), Result::DeviceNotReset);
    EXPECT_EQ(d.Present(), Result::DeviceLost);
    // Drops the records so far, so the list compared below holds only the successful reset and
    // present.
    d.ClearRecords();
    plat::PresentParameters full;
    full.windowed = false;
    EXPECT_EQ(d.Reset(full), Result::Ok);
    EXPECT_EQ(d.TestCooperativeLevel(), Result::Ok);
    EXPECT_EQ(d.Present(), Result::Ok);
    EXPECT_EQ(d.calls, (std::vector<std::string>{"Reset fullscreen", "Present"}));
    EXPECT_FALSE(d.GetPresentParameters().windowed);
    // A reset puts the states back to the defaults; the ramp stays.
    EXPECT_EQ(d.GetRenderState(RenderStateType::Lighting), 1u);
    EXPECT_EQ(d.GetRenderState(RenderStateType::CullMode), uint32_t(Cull::CCW));
    plat::GammaRamp now;
    d.GetGammaRamp(now);
    EXPECT_EQ(now.red[10], 1234);
}

TEST(NullDevice, RenderToSurfaceSwitchesTargetAndBack) {
    NullRenderDevice d;
    std::shared_ptr<plat::Texture> target, plain;
    ASSERT_EQ(d.CreateTexture(256, 128, 1, true, Format::A8R8G8B8, target), Result::Ok);
    ASSERT_EQ(d.CreateTexture(4, 4, 1, false, Format::A8R8G8B8, plain), Result::Ok);
    plat::LockedRect lr;
    // A texture created as a render target cannot be locked.
    EXPECT_EQ(target->LockRect(0, lr), Result::InvalidCall);
    std::unique_ptr<plat::RenderToSurface> rts;
    ASSERT_EQ(d.CreateRenderToSurface(256, 128, Format::A8R8G8B8, rts), Result::Ok);
    d.ClearRecords();

    d.BeginScene();
    EXPECT_EQ(rts->BeginScene(target), Result::InvalidCall); // the device's scene is open
    d.EndScene();
    // Refused because this texture was not created as a render target.
    EXPECT_EQ(rts->BeginScene(plain), Result::InvalidCall);
    ASSERT_EQ(rts->BeginScene(target), Result::Ok);
    d.Clear(0);
    d.DrawSprite(plain, nullptr, nullptr, nullptr, 0, nullptr, 0xFFFFFFFF);
    ASSERT_EQ(rts->EndScene(), Result::Ok);
    d.DrawSprite(plain, nullptr, nullptr, nullptr, 0, nullptr, 0xFFFFFFFF);
    // The refused begins leave no entry. A good one switches the target before opening the scene,
    // and the end closes the scene before switching back.
    EXPECT_EQ(d.calls,
              (std::vector<std::string>{"BeginScene", "EndScene", "SetRenderTarget texture",
                                        "BeginScene", "Clear 0x00000000", "Sprite", "EndScene",
                                        "SetRenderTarget backbuffer", "Sprite"}));
    EXPECT_EQ(d.sprites[0].target, target);
    EXPECT_EQ(d.sprites[0].targetWidth, 256u);
    EXPECT_EQ(d.sprites[1].target, nullptr);
    // Back on the back buffer, the recorded size is the device's own again, not the texture's 128.
    EXPECT_EQ(d.sprites[1].targetHeight, 600u);
}

TEST(NullDevice, TextureCreationFailsWhenTold) {
    NullRenderDevice d;
    // Counts creations from 1, so the second call fails and the third works again.
    d.failTextureCreationAt = 2;
    std::shared_ptr<plat::Texture> t;
    EXPECT_EQ(d.CreateTexture(16, 16, 1, true, Format::A8R8G8B8, t), Result::Ok);
    EXPECT_EQ(d.CreateTexture(16, 16, 1, true, Format::A8R8G8B8, t), Result::OutOfVideoMemory);
    // The failed call also clears the pointer, which still held the first texture.
    EXPECT_FALSE(t);
    EXPECT_EQ(d.CreateTexture(16, 16, 1, true, Format::A8R8G8B8, t), Result::Ok);
    // Sizes and formats the device refuses.
    EXPECT_EQ(d.CreateTexture(0, 16, 1, false, Format::A8R8G8B8, t), Result::InvalidCall);
    // This format is refused for a render target only; the plain texture below accepts it.
    EXPECT_EQ(d.CreateTexture(16, 16, 1, true, Format::R5G6B5, t), Result::InvalidCall);
    EXPECT_EQ(d.CreateTexture(16, 16, 1, false, Format::Unknown, t), Result::InvalidCall);
    // The blank default size.
    ASSERT_EQ(d.CreateTexture(plat::kDefaultSize, plat::kDefaultSize, 1, false, Format::R5G6B5, t),
              Result::Ok);
    EXPECT_EQ(t->Width(), 256u);
    // A new texture reads as opaque black, even in a format without alpha.
    EXPECT_EQ(t->Level(0)->At(5, 5), 0xFF000000u);
    // The alpha probe falls through to A8R8G8B8.
    EXPECT_FALSE(d.CheckTextureFormat(Format::A4R4G4B4));
    EXPECT_FALSE(d.CheckTextureFormat(Format::A8R3G3B2));
    EXPECT_FALSE(d.CheckTextureFormat(Format::A1R5G5B5));
    EXPECT_TRUE(d.CheckTextureFormat(Format::A8R8G8B8));
}

} // namespace
