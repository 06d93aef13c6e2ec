/*
 * Checks how scene objects are stored, placed, drawn, spawned, animated, run by automats and tied
 * to sounds. Tests of a single object build it without servers, while the spawn test needs a whole
 * scene because new objects go into its list. Drawing goes through the global g_pDevice to a
 * device that records each draw with its state, so a drawing test sets the pointer first and
 * clears it before its local device dies. The random generator and the sound hook are shared in
 * the same way, and the tests that change them undo it afterwards.
 */
#include <cmath>
#include <functional>
#include <numbers>

#include <gtest/gtest.h>

#include "Kernel/core/RV_TextFormat.h"
#include "Kernel/core/RV_Messages.h"
#include "Kernel/resource/RV_BinaryServer.h"
#include "platform/base/Random.h"
#include "tests/support/ResourceTestHelpers.h"
#include "tests/support/SceneFixture.h"

namespace {

constexpr float kHalfPi = std::numbers::pi_v<float> / 2;

// Compares with a tolerance because a quarter turn in floats leaves tiny remainders where the
// exact result is 0.
void ExpectNear(const plat::Vec3& got, const plat::Vec3& want) {
    EXPECT_NEAR(got.x, want.x, 1e-4f);
    EXPECT_NEAR(got.y, want.y, 1e-4f);
    EXPECT_NEAR(got.z, want.z, 1e-4f);
}

// A game object standing alone (no server), in draw mode `mode`.
std::unique_ptr<CRV_GameObject> Standalone(int mode, plat::Vec3 pos = {}, plat::Vec3 angles = {},
                                           plat::Vec3 scale = {1, 1, 1}, plat::Vec3 pivot = {}) {
    auto o = std::make_unique<CRV_GameObject>(nullptr, nullptr, nullptr);
    o->SetBlockInt(CRV_GameObject::W_DRAW_MODE, mode);
    o->SetPosition(pos);
    o->SetAngles(angles);
    o->m_vScale = scale;
    o->m_vPivot = pivot;
    return o;
}

} // namespace

TEST(SceneBlocks, RoundTripsAndOversizeRefusal) {
    content::Content c;
    const int g = c.AddGroup("Records", 50, "\\Records\\");
    const int t = c.AddGroup("Textures", NT_TEXTURE, "\\Textures\\");
    const ResourceID dataID = c.AddEntry(g, "d.rec", "x");
    const ResourceID spriteID = c.AddEntry(g, "s.rec", "x");
    const ResourceID objectID = c.AddEntry(g, "o.rec", "x");
    const ResourceID texture = c.AddEntry(t, "Sheet.tex", "x");
    auto fx = content::testing::MakeLooseFixture(c);
    CRV_ResourceServers servers(nullptr, fx->io.get(), 1049);
    CRV_BinaryServer* bin = servers.GetBinaryServer();
    CRV_IDNameServer* side = servers.GetIDNameServer();

    CRV_DataObject d;
    d.SetPosition({1, 2, 3});
    d.SetBlockInt(CRV_DataObject::W_DEPTH, 77);
    CRV_Sprite s;
    s.SetBlockWord(CRV_Sprite::W_TEXTURE_ID, texture);
    s.SetColour(0x80112233);
    CRV_GameObject o(nullptr, nullptr, nullptr);
    o.SetBlockInt(CRV_GameObject::W_LIVE_LIMIT, 12);
    // An arbitrary pattern: it shows that Read and Write carry this word unchanged along with the
    // rest of the block.
    o.SetBlockWord(CRV_GameObject::W_SPAWNER_ENTRIES, 0xDEADBEEF);

    ASSERT_TRUE(bin->BeginWrite(dataID));
    d.Write(&servers);
    // Each BeginWrite follows the former record without an EndWrite between them, and EndWrite
    // comes once after the last. The first two records still read back whole below.
    ASSERT_TRUE(bin->BeginWrite(spriteID));
    // The side file has to be open around the sprite's Write, and again around its Read, because
    // the texture reference travels through it and not just through the block.
    ASSERT_TRUE(side->OpenWrite(spriteID));
    s.Write(&servers);
    side->Close();
    ASSERT_TRUE(bin->BeginWrite(objectID));
    o.Write(&servers);
    bin->EndWrite();

    CRV_DataObject d2;
    // The reader has to be good before Read is called, since Read takes its bytes from the record
    // opened here and is given no ID itself.
    CRV_BinaryServer::Reader read = bin->BeginRead(dataID);
    ASSERT_TRUE(read);
    d2.Read(&servers);
    EXPECT_EQ(std::memcmp(d2.GetBlockBytes(), d.GetBlockBytes(), 56), 0);
    // The block stores its own size: 56 bytes for a data object, 72 for a sprite and 128 for a
    // game object.
    EXPECT_EQ(d2.GetBlockInt(CRV_DataObject::W_SIZE), 56);

    // The sprite's texture comes back through its side file by name.
    CRV_Sprite s2;
    read = bin->BeginRead(spriteID);
    ASSERT_TRUE(read);
    ASSERT_TRUE(side->OpenRead(spriteID));
    s2.Read(&servers);
    side->Close();
    EXPECT_EQ(s2.GetBlockWord(CRV_Sprite::W_TEXTURE_ID), texture);
    // Alpha is the top byte of the colour and the other three bytes are the RGB value, so
    // 0x80112233 splits into 0x80 and 0x112233.
    EXPECT_EQ(s2.GetColour(), 0x80112233u);
    EXPECT_EQ(s2.GetAlpha(), 0x80);
    EXPECT_EQ(s2.GetRGB(), 0x112233u);

    CRV_GameObject o2(nullptr, nullptr, nullptr);
    read = bin->BeginRead(objectID);
    ASSERT_TRUE(read);
    o2.Read(&servers);
    EXPECT_EQ(std::memcmp(o2.GetBlockBytes(), o.GetBlockBytes(), 128), 0);
    EXPECT_EQ(o2.GetBlockWord(CRV_GameObject::W_SPAWNER_ENTRIES), 0xDEADBEEFu);

    // A 72-byte block does not fit a data object, a 128-byte one no sprite.
    read = bin->BeginRead(spriteID);
    ASSERT_TRUE(read);
    EXPECT_EQ(FatalMessage([&] { d2.Read(&servers); }), FormatString(g_aStreamErrors[0], "s.rec"));
    // The size word still says 56, so the larger block was refused before it could overwrite the
    // object's own.
    EXPECT_EQ(d2.GetBlockInt(CRV_DataObject::W_SIZE), 56);
    read = bin->BeginRead(objectID);
    ASSERT_TRUE(read);
    // FatalMessage gives this text when nothing was thrown, so the check asks for some fatal error
    // without fixing its wording.
    EXPECT_NE(FatalMessage([&] { s2.Read(&servers); }), "<no throw>");
}

TEST(SceneMatrices, BuildWorldMatrixTransformsProbePoints) {
    // The order is scale, pivot, rotation, position. For the quad, probe (1, 0, 5) is scaled to
    // (2, 0, 5), moved by the pivot to (1, -1, 4), turned by 90 degrees about z to (1, 1, 4) and
    // placed at (11, 21, 34). Modes 0 and 3 drop the z position too, so their result has z 0.
    struct Case {
        const char* what;
        int mode;
        plat::Vec3 pos, angles, scale, pivot, probe, want;
    } cases[] = {
        {"flat: z scale, z pivot and x/y angles ignored",
         0,
         {10, 20, 30},
         {0.5f, 0.5f, kHalfPi},
         {2, 3, 4},
         {1, 1, 1},
         {1, 0, 0},
         {11, 21, 0}},
        {"quad: pivot z, no z scale",
         1,
         {10, 20, 30},
         {0, 0, kHalfPi},
         {2, 3, 4},
         {1, 1, 1},
         {1, 0, 5},
         {11, 21, 34}},
        {"mesh: full scale and rotation about x",
         2,
         {10, 20, 30},
         {kHalfPi, 0, 0},
         {2, 3, 4},
         {1, 1, 1},
         {1, 0, 1},
         {11, 17, 29}},
        {"mesh: rotation about y",
         2,
         {0, 0, 0},
         {0, kHalfPi, 0},
         {1, 1, 1},
         {},
         {1, 0, 0},
         {0, 0, -1}},
        {"screen: like flat",
         3,
         {10, 20, 30},
         {0.5f, 0.5f, kHalfPi},
         {2, 3, 4},
         {1, 1, 1},
         {1, 0, 0},
         {11, 21, 0}},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        auto o = Standalone(k.mode, k.pos, k.angles, k.scale, k.pivot);
        plat::Mat4 m;
        o->BuildWorldMatrix(m, false);
        ExpectNear(plat::TransformCoord(k.probe, m), k.want);
    }

    // Two parents: their pivots, rotations and positions apply, their scales do not.
    auto grand = Standalone(1, {100, 0, 0}, {0, 0, kHalfPi}, {10, 10, 10});
    auto parent = Standalone(1, {10, 0, 0}, {}, {5, 5, 5}, {1, 0, 0});
    auto child = Standalone(1, {1, 0, 0}, {}, {2, 2, 2});
    parent->m_pParent = grand.get();
    child->m_pParent = parent.get();
    plat::Mat4 m;
    child->BuildWorldMatrix(m, false);
    // The child's own scale and position take the probe to (3, 0, 0). The parent's pivot makes it
    // (2, 0, 0) and its position (12, 0, 0). The grandparent turns that to (0, 12, 0) and adds 100
    // to x. A parent's scale of 5 or 10 leaking in would change the result at once.
    ExpectNear(plat::TransformCoord({1, 0, 0}, m), {100, 12, 0});
}

TEST(SceneMatrices, WorldMatrixEqualsTheFactorProducts) {
    // The products written out with the matrix helpers, for arbitrary values in every mode.
    auto expected = [](const CRV_GameObject& o, bool asParent, auto& self) -> plat::Mat4 {
        const int mode = o.GetDrawMode();
        const plat::Vec3 p = o.GetPosition(), a = o.GetAngles();
        const bool full = mode == 1 || mode == 2;
        // Only mode 2 scales z. Modes 1 and 2 use the full pivot, rotation and position, while
        // modes 0 and 3 keep to the x and y plane.
        const plat::Mat4 s =
            plat::MatScaling(o.m_vScale.x, o.m_vScale.y, mode == 2 ? o.m_vScale.z : 1);
        const plat::Mat4 pv =
            plat::MatTranslation(-o.m_vPivot.x, -o.m_vPivot.y, full ? -o.m_vPivot.z : 0);
        const plat::Mat4 r =
            full ? plat::MatRotationX(a.x) * plat::MatRotationY(a.y) * plat::MatRotationZ(a.z)
                 : plat::MatRotationZ(a.z);
        const plat::Mat4 t = plat::MatTranslation(p.x, p.y, full ? p.z : 0);
        // Points are row vectors, so the leftmost factor acts first. An object taken as a parent
        // leaves out its scale, and its matrix then goes on the right of the child's.
        plat::Mat4 m = (asParent ? pv * r : s * pv * r) * t;
        // The parent pointer has a more general type than the lambda needs, and a null parent ends
        // the recursion. The lambda gets itself as an argument because it cannot name itself.
        if (auto* parent = dynamic_cast<const CRV_GameObject*>(o.m_pParent))
            m = m * self(*parent, true, self);
        return m;
    };
    for (int mode = 0; mode < 4; ++mode) {
        SCOPED_TRACE(mode);
        // The parent has a different mode from the child in each round, so the pairs are 0 with 1,
        // 1 with 2, 2 with 3 and 3 with 0. This shows that each object follows its own mode and
        // not that of its child.
        auto parent = Standalone((mode + 1) % 4, {3, -4, 5}, {0.3f, -1.2f, 2.5f}, {2, 3, 4},
                                 {0.5f, 1.5f, -2});
        auto o = Standalone(mode, {-7, 8, 9}, {1.1f, 0.4f, -0.7f}, {1.5f, 0.5f, 3}, {1, 2, 3});
        o->m_pParent = parent.get();
        plat::Mat4 got;
        o->BuildWorldMatrix(got, false);
        const plat::Mat4 want = expected(*o, false, expected);
        for (int i = 0; i < 16; ++i)
            EXPECT_NEAR(got.Data()[i], want.Data()[i], 1e-4f) << i;
    }
}

TEST(SceneMatrices, AKeptMatrixFollowsEveryChangeOfTheObjectAndItsAncestors) {
    auto grand = Standalone(1, {5, 6, 7}, {0.2f, 0.3f, 0.4f});
    auto parent = Standalone(1, {10, 0, 0}, {0, 0, 0.5f}, {2, 2, 2}, {1, 0, 0});
    auto other = Standalone(2, {-3, 2, 1}, {0, 0.7f, 0});
    auto o = Standalone(1, {1, 2, 3}, {0, 0, 0.3f}, {3, 1, 1});
    o->m_pParent = parent.get();
    // The same values in objects that never built a matrix.
    auto fresh = [](const CRV_GameObject& from) {
        // Copies the values but not the parent link, which would point into the tested family with
        // its kept matrices. The loop below links the copies to each other instead.
        auto c = Standalone(from.GetDrawMode(), from.GetPosition(), from.GetAngles(),
                            from.m_vScale, from.m_vPivot);
        return c;
    };
    // The steps build on each other and their order matters. The x angle, for example, must change
    // while the object is still in mode 1, because the next step sets mode 0, where that angle has
    // no effect.
    struct Step {
        const char* what;
        std::function<void()> change;
    } steps[] = {
        {"unchanged", [] {}},
        {"own angles", [&] { o->SetAngles({0, 0, 1.3f}); }},
        {"own x angle in a full mode", [&] { o->SetAngles({0.4f, 0, 1.3f}); }},
        {"own mode", [&] { o->SetBlockInt(CRV_GameObject::W_DRAW_MODE, 0); }},
        {"own position", [&] { o->SetPosition({4, 5, 6}); }},
        {"own pivot", [&] { o->m_vPivot = {1, -1, 2}; }},
        {"parent angles", [&] { parent->SetAngles({0, 0, -0.8f}); }},
        {"parent position", [&] { parent->SetPosition({-2, 3, 0}); }},
        {"own angles after the parent moved", [&] { o->SetAngles({0, 0, -0.6f}); }},
        {"parent position and own angles at once",
         [&] {
             // Two changes fall between two builds here, so noticing one of them must not hide the
             // other.
             parent->SetPosition({7, -1, 0});
             o->SetAngles({0.2f, 0, -0.6f});
         }},
        {"parent pivot", [&] { parent->m_vPivot = {0, 2, 0}; }},
        {"a grandparent", [&] { parent->m_pParent = grand.get(); }},
        {"grandparent position", [&] { grand->SetPosition({-5, 1, 2}); }},
        {"parent angles under a grandparent that moved", [&] { parent->SetAngles({0, 0, 0.1f}); }},
        {"grandparent angles", [&] { grand->SetAngles({0.5f, -0.1f, 0.9f}); }},
        {"grandparent position after it turned", [&] { grand->SetPosition({0, 0, 4}); }},
        {"another parent", [&] { o->m_pParent = other.get(); }},
        {"no parent", [&] { o->m_pParent = nullptr; }},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.what);
        plat::Mat4 before;
        // Builds once before the change so that there is a kept matrix that could be out of date.
        // Without this call a missed change could go unnoticed.
        o->BuildWorldMatrix(before, false);
        step.change();
        // The copies are made after the change and have built nothing yet, so their matrices come
        // from the current values alone.
        auto g = fresh(*grand), p = fresh(*parent), x = fresh(*other), c = fresh(*o);
        if (parent->m_pParent)
            p->m_pParent = g.get();
        if (o->m_pParent == parent.get())
            c->m_pParent = p.get();
        else if (o->m_pParent == other.get())
            c->m_pParent = x.get();
        // The two forms differ by the object's own scale. Asking for both in turn shows that a
        // matrix kept for one form is not handed out for the other.
        for (const bool asParent : {false, true}) {
            plat::Mat4 got, want;
            o->BuildWorldMatrix(got, asParent);
            c->BuildWorldMatrix(want, asParent);
            for (int i = 0; i < 16; ++i)
                ASSERT_NEAR(got.Data()[i], want.Data()[i], 1e-5f) << i << " as parent " << asParent;
        }
    }
}

TEST(SceneMatrices, WorldPositionFollowsParentAngles) {
    struct Case {
        const char* what;
        int mode;
        // With the parent at (10, 0, 0) turned by 90 degrees about z, the position (1, 0, 5)
        // becomes (0, 1, 5) and then (10, 1, 5). Unlike the world matrix, the world position keeps
        // z in mode 0; only mode 3 sets it to 0.
        plat::Vec3 parentPos, parentAngles, pos, want;
        bool withParent;
    } cases[] = {
        {"no parent", 0, {}, {}, {1, 2, 3}, {1, 2, 3}, false},
        {"parent turned about z", 0, {10, 0, 0}, {0, 0, kHalfPi}, {1, 0, 5}, {10, 1, 5}, true},
        {"parent turned about y", 2, {}, {0, kHalfPi, 0}, {1, 0, 0}, {0, 0, -1}, true},
        {"parent turned about x", 2, {}, {kHalfPi, 0, 0}, {0, 1, 0}, {0, 0, 1}, true},
        {"screen: z 0, only the z angle",
         3,
         {5, 5, 9},
         {0.3f, 0.4f, kHalfPi},
         {1, 0, 7},
         {5, 6, 0},
         true},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        auto parent = Standalone(k.mode, k.parentPos, k.parentAngles);
        auto o = Standalone(k.mode, k.pos);
        if (k.withParent)
            o->m_pParent = parent.get();
        ExpectNear(o->GetWorldPosition(), k.want);
    }
}

TEST(SceneSprites, BuildFramesAndDraw) {
    FakeGraphics graphics;
    plat::NullRenderDevice device;
    // Draw finds the device through this global. It must be cleared at the end of the test, as it
    // would otherwise point to a dead local.
    g_pDevice = &device;
    graphics.AddTexture(1, {{64, 16}}, 1);
    graphics.AddTexture(2, {{0, 0}}, 1); // could not be made
    struct Case {
        const char* what;
        ResourceID texture;
        int32_t frames;
        size_t rects;
    } cases[] = {
        {"four frames", 1, 4, 4},     {"no texture", RV_NONE_ID, 4, 0},
        {"past the table", 99, 4, 0}, {"texture that failed", 2, 4, 0},
        {"no frame count", 1, 0, 0},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        CRV_Sprite s;
        s.SetBlockWord(CRV_Sprite::W_TEXTURE_ID, k.texture);
        s.SetBlockInt(CRV_Sprite::W_FRAME_COUNT, k.frames);
        s.SetBlockInt(CRV_Sprite::W_WIDTH, 32);
        s.SetBlockInt(CRV_Sprite::W_HEIGHT, 8);
        s.BuildFrames(&graphics);
        // Without a usable texture or a frame count there are no rectangles, and Draw must then do
        // nothing. A frame count of 0 must not end in a division by zero.
        ASSERT_EQ(s.GetFrameRects().size(), k.rects);
        device.ClearRecords();
        s.m_nFrame = 9; // past the last frame: the last one is drawn
        s.SetPosition({100, 50, 0});
        s.Draw();
        EXPECT_EQ(device.sprites.size(), k.rects ? 1u : 0u);
        // The checks below read rectangle 1 and the recorded draw, which do not exist in the
        // failing cases.
        if (!k.rects)
            continue;
        // Four frames share the 64 pixels of the texture, so each is 16 wide and frame 1 spans 16
        // to 32.
        const plat::Rect& r = s.GetFrameRects()[1];
        EXPECT_EQ(r.left, 16);
        EXPECT_EQ(r.right, 32);
        EXPECT_EQ(r.bottom, 16);
        // The scale is the wanted size over the frame size: 32 / 16 = 2 across and 8 / 16 = 0.5
        // down.
        EXPECT_FLOAT_EQ(s.m_fScaleX, 2.0f);
        EXPECT_FLOAT_EQ(s.m_fScaleY, 0.5f);
        const plat::SpriteDraw& d = device.sprites[0].sprite;
        // Frame 9 is held to the last one, frame 3, which starts at 3 * 16 = 48.
        EXPECT_EQ(d.src.left, 48);
        EXPECT_FLOAT_EQ(d.translation.x, 100);
        EXPECT_FLOAT_EQ(d.scaling.x, 2.0f);
        s.SetVisible(false);
        device.ClearRecords();
        s.Draw();
        EXPECT_TRUE(device.sprites.empty());
    }
    g_pDevice = nullptr;
}

TEST(SceneDraw, DeviceStateThroughTheRecordingBackend) {
    FakeGraphics graphics;
    plat::NullRenderDevice device;
    g_pDevice = &device;
    graphics.AddTexture(1, {{16, 16}, {16, 16}}, 2, TF_MIP_CHAIN);
    graphics.AddTexture(3, {{16, 16}}, 1, TF_ALPHA);
    const MeshRecord& mesh = graphics.AddMesh(2);
    CRV_GameObjectDesc desc;
    desc.m_pTextures[0] = graphics.GetTexture(1);
    desc.m_pTextures[2] = graphics.GetTexture(3);

    auto o = Standalone(1, {5, 0, 0});
    // The object only points to the description. It is declared after it and so goes first when
    // the test ends.
    o->m_pDesc = &desc;
    // The object owns its own copy of the mesh record, so the test can replace or drop it without
    // touching the shared one.
    o->m_pMesh = std::make_unique<MeshRecord>(graphics.quad);
    o->m_pMaterial = std::make_unique<MaterialEntry>();
    using RS = plat::RenderStateType;

    // Half alpha blends; the animation frame picks the frame texture (clamped).
    o->m_pMaterial->material.diffuse.a = 0.5f;
    o->m_nAnimFrame = 7;
    o->Draw();
    ASSERT_EQ(device.draws.size(), 1u);
    // Refers into the device's list of draws, which the next Draw may move, so everything needed
    // from it is read before that.
    const plat::DeviceState& s1 = device.draws[0].state;
    EXPECT_EQ(s1.Get(RS::AlphaBlendEnable), 1u);
    EXPECT_EQ(s1.Get(RS::SrcBlend), uint32_t(plat::Blend::SrcAlpha));
    EXPECT_EQ(s1.Get(RS::CullMode), uint32_t(plat::Cull::None));
    // The texture has two frames, so animation frame 7 is held to index 1.
    EXPECT_EQ(s1.texture, graphics.GetTexture(1)->frames[1]);
    EXPECT_EQ(s1.Get(plat::StageStateType::MipFilter), uint32_t(plat::TextureFilter::Point));
    EXPECT_EQ(s1.Get(plat::StageStateType::AlphaOp), uint32_t(plat::TextureOp::Modulate));
    EXPECT_EQ(device.draws[0].type, plat::PrimitiveType::TriangleFan);
    EXPECT_EQ(device.draws[0].primitiveCount, 2u);
    EXPECT_FLOAT_EQ(s1.world.m[3][0], 5); // the object's matrix during the draw
    EXPECT_EQ(device.GetTransform(plat::TransformType::World), plat::Mat4()); // restored

    // Full alpha switches blending off; without a material it stays as the last draw left it.
    o->m_pMaterial->material.diffuse.a = 1.0f;
    o->Draw();
    EXPECT_EQ(device.draws.back().state.Get(RS::AlphaBlendEnable), 0u);
    // A texture with the alpha flag blends, with or without a material.
    for (const bool withMaterial : {false, true}) {
        SCOPED_TRACE(withMaterial ? "alpha texture, opaque material" : "alpha texture alone");
        // The opaque material is set aside so that the first round draws without any. The second
        // round gets a copy of it, and the original comes back before the closing draw.
        std::unique_ptr<MaterialEntry> material = std::move(o->m_pMaterial);
        if (withMaterial)
            o->m_pMaterial = std::make_unique<MaterialEntry>(*material);
        // The state picks the description's texture: state 2 takes the one with the alpha flag and
        // state 0 the opaque one.
        o->m_nState = 2;
        o->Draw();
        const plat::DeviceState& alpha = device.draws.back().state;
        EXPECT_EQ(alpha.texture, graphics.GetTexture(3)->frames[0]);
        EXPECT_EQ(alpha.Get(RS::AlphaBlendEnable), 1u);
        EXPECT_EQ(alpha.Get(RS::SrcBlend), uint32_t(plat::Blend::SrcAlpha));
        EXPECT_EQ(alpha.Get(RS::DestBlend), uint32_t(plat::Blend::InvSrcAlpha));
        o->m_pMaterial = std::move(material);
        o->m_nState = 0;
        // Blending must be off again before the next round, or a value left from this one would
        // make that round pass by itself.
        o->Draw(); // opaque again
        ASSERT_EQ(device.draws.back().state.Get(RS::AlphaBlendEnable), 0u);
    }
    o->m_pMaterial->material.diffuse.a = 0.5f;
    // Leaves blending switched on. The next draw has neither material nor texture to decide it, so
    // finding it on proves that the state was left alone.
    o->Draw();
    o->m_pMaterial.reset();
    o->m_nState = 1; // untextured state
    o->Draw();
    EXPECT_EQ(device.draws.back().state.Get(RS::AlphaBlendEnable), 1u);
    EXPECT_EQ(device.draws.back().state.texture, nullptr);

    // Mode 2 culls clockwise only with the description's flag and draws indexed.
    o->SetBlockInt(CRV_GameObject::W_DRAW_MODE, 2);
    o->m_pMesh = std::make_unique<MeshRecord>(mesh);
    // Only the value 2 in the flags asks for culling. Running 0 first and then 2 checks that the
    // cull mode is set from the flags in both rounds.
    for (uint8_t flags : {0, 2}) {
        desc.m_Header.nFlags = flags;
        o->Draw();
        EXPECT_TRUE(device.draws.back().indexed);
        EXPECT_EQ(device.draws.back().state.Get(RS::CullMode),
                  uint32_t(flags ? plat::Cull::CW : plat::Cull::None));
    }

    // Mode 3 draws with the 800 x 600 ortho projection and identity view, then restores both.
    const plat::Mat4 view = plat::MatTranslation(1, 2, 3);
    const plat::Mat4 projection = plat::MatScaling(2, 2, 2);
    // Neither matrix is the identity, so a draw that reset them instead of restoring them would be
    // noticed.
    device.SetTransform(plat::TransformType::View, view);
    device.SetTransform(plat::TransformType::Projection, projection);
    o->SetBlockInt(CRV_GameObject::W_DRAW_MODE, 3);
    o->Draw();
    EXPECT_EQ(device.draws.back().state.projection, plat::MatOrthoRH(800, 600, 0, 1));
    EXPECT_EQ(device.draws.back().state.view, plat::Mat4());
    EXPECT_EQ(device.GetTransform(plat::TransformType::View), view);
    EXPECT_EQ(device.GetTransform(plat::TransformType::Projection), projection);

    // Without a mesh copy nothing is drawn.
    const size_t draws = device.draws.size();
    o->m_pMesh.reset();
    o->Draw();
    EXPECT_EQ(device.draws.size(), draws);
    // The device is a local of this test and the global must not outlast it.
    g_pDevice = nullptr;
}

namespace {

// Content for the spawn test: one spawner whose list has seven entries, each for a different rule,
// and the puff they create. The index of an entry is the number the test passes to SpawnPrimary,
// so new entries belong at the end.
struct SpawnSample : SceneContent {
    ResourceID nation, spawner, puff;
    SpawnSample() {
        nation = c.AddEntry(nations, "Effects");
        spawner = c.AddEntry(objects, "Spawner.god");
        puff = c.AddEntry(objects, "Puff.god");
        CRV_GameObjectDesc d;
        d.m_Header.nNationID = nation;
        // The puff's description is stored while the spawn list is still empty, so puffs spawn
        // nothing themselves. The same variable then gets the entries and becomes the spawner's.
        content::SetDescription(c, puff, d);
        // Gives each entry the same base values, an x offset of 10 and a parameter of 4, which the
        // expected positions and parameters build on.
        auto entry = [&](ResourceID id, uint16_t interval, int32_t count) {
            SpawnRecord r;
            r.nObjectID = id;
            r.nInterval = interval;
            r.nCount = count;
            r.vOffset[0] = 10;
            r.nParameter = 4;
            return r;
        };
        d.m_SpawnList1.push_back(entry(puff, 100, 2));     // 0: plain
        d.m_SpawnList1.push_back(entry(RV_NONE_ID, 0, 1)); // 1: unused
        // A random value is the base plus a draw minus the spread, so a count of 0 with spread 1
        // can come out as -1.
        SpawnRecord r = entry(puff, 0, 0);                 // 2: random count around 0
        r.bRandomCount = 1;
        r.nCountSpread = 1;
        d.m_SpawnList1.push_back(r);
        r = entry(puff, 0, 1); // 3: attached, random position, random parameter
        r.bAttach = 1;
        r.bRandomPosition = 1;
        r.fPositionSpread = 1;
        r.bRandomParameter = 1;
        r.nParameterSpread = 3;
        d.m_SpawnList1.push_back(r);
        r = entry(puff, 10, 1); // 4: random interval that may come out negative
        r.bRandomInterval = 1;
        r.nIntervalSpread = 20;
        d.m_SpawnList1.push_back(r);
        r = entry(puff, 0, 1); // 5: offset and angles, nothing random
        r.vOffset[1] = 2;
        r.vOffset[2] = 3;
        r.vAngles[0] = 0.1f;
        r.vAngles[1] = 0.2f;
        r.vAngles[2] = 0.3f;
        d.m_SpawnList1.push_back(r);
        r.bRandomAngle = 1; // 6: the same with a random angle
        r.fAngleSpread = 2;
        d.m_SpawnList1.push_back(r);
        content::SetDescription(c, spawner, d);
    }
};

} // namespace

TEST(SceneSpawn, SpawnFromListWithScriptedGenerator) {
    SpawnSample s;
    Scene scene(s.c, true);
    plat::Random& rng = plat::EngineRandom();
    // The script must be in place before the object is made, because the timers draw their random
    // intervals on creation. The result of -10 would wrap to a huge value in an unsigned interval.
    rng.Script({0}); // entry 4's interval: 10 + 0 - 20, kept at 0
    CRV_GameObject* sp = scene.server->CreateObject(s.spawner, nullptr, nullptr);
    ASSERT_NE(sp, nullptr);
    // A reference and not a copy, so the checks below see the timers as they change.
    const auto& timers = sp->GetSpawnTimers(1);
    ASSERT_EQ(timers.size(), 7u);
    EXPECT_EQ(timers[0].nInterval, 100u);
    EXPECT_EQ(timers[4].nInterval, 0u);
    sp->SetPosition({100, 50, 0});
    CRV_ObjectList& list = scene.List(0);
    // The list already holds objects, so the new ones are found by their index from this count on.
    const size_t base = list.GetCount();

    sp->SpawnPrimary(50, 0); // not due
    sp->SpawnPrimary(60, 0); // not due: 50 < 100
    EXPECT_EQ(list.GetCount(), base);
    // The time is added after the test for being due. The second call therefore compares 50 with
    // 100, makes nothing and leaves 110, and the third call is the first to find the timer due.
    EXPECT_EQ(timers[0].nElapsed, 110u);
    sp->SpawnPrimary(16.9f, 0); // due: two puffs, elapsed restarts, then 16 whole ms
    ASSERT_EQ(list.GetCount(), base + 2);
    EXPECT_EQ(timers[0].nElapsed, 16u);
    CRV_GameObject* puff = list.GetAt(base);
    ExpectNear(puff->GetPosition(), {110, 50, 0});
    // A puff that is not attached still knows its spawner, but it has no parent. Its position is
    // in the world: 100 + 10 = 110 in x.
    EXPECT_EQ(puff->m_pSpawner, sp);
    EXPECT_EQ(puff->m_pParent, nullptr);
    EXPECT_EQ(puff->GetBlockInt(CRV_GameObject::W_SPAWN_PARAM), 4);

    sp->SpawnPrimary(1000, 1); // no object: nothing, the timer stands
    EXPECT_EQ(timers[1].nElapsed, 0u);

    rng.Script({0}); // count 0 + 0 - 1 = -1: nothing made, but the timer restarts
    sp->SpawnPrimary(30, 2);
    EXPECT_EQ(list.GetCount(), base + 2);
    EXPECT_EQ(timers[2].nElapsed, 30u);

    // Attached with random position (flat mode: x and y) and parameter.
    rng.Script({150, 50, 5});
    sp->SpawnPrimary(0, 3);
    ASSERT_EQ(list.GetCount(), base + 3);
    CRV_GameObject* attached = list.GetAt(base + 2);
    EXPECT_EQ(attached->m_pParent, sp);
    // Each draw is divided by 100 as a whole number and the spread of 1 is taken off: 150 gives 1
    // - 1 = 0 and 50 gives 0 - 1 = -1. The third draw goes to the parameter, so z took none. The
    // position is relative to the parent, so the spawner's (100, 50) is not in it.
    ExpectNear(attached->GetPosition(), {10, -1, 0});
    EXPECT_EQ(attached->GetBlockInt(CRV_GameObject::W_SPAWN_PARAM), 4 + 5 - 3);
    // Drops what is left of the script so that it cannot reach the next spawn.
    rng.ClearScript();

    // A turned spawner. Without a random part only its x angle turns the offset (10, 2, 3); with
    // one the offset turns like a child's position (x, then -y, then z).
    const float h = kHalfPi;
    sp->SetAngles({h, h, 2 * h});
    struct Turned {
        const char* what;
        int32_t entry;
        int mode;
        std::initializer_list<int> script; // the random angle's draws: (rand mod 400) div 100 - 2
        plat::Vec3 position, angles;
    } turned[] = {
        {"no random part: x turn only", 5, 0, {}, {110, 47, 2}, {h + 0.1f, h + 0.2f, 2 * h + 0.3f}},
        {"random angle: x, y and z drawn",
         6,
         0,
         {350, 100, 0},
         {98, 53, -10},
         {h + 0.1f + 1, h + 0.2f - 1, 2 * h + 0.3f - 2}},
        {"random angle of a flat spawner: z drawn alone",
         6,
         1,
         {350},
         {98, 53, -10},
         {h + 0.1f, h + 0.2f, 2 * h + 0.3f + 1}},
    };
    for (const Turned& k : turned) {
        SCOPED_TRACE(k.what);
        sp->SetBlockInt(CRV_GameObject::W_DRAW_MODE, k.mode);
        rng.Script(k.script);
        // Each case adds one object that stays in the list, so the count is taken anew.
        const size_t before = list.GetCount();
        // These entries have an interval of 0, so they are due at once even with no time passing.
        sp->SpawnPrimary(0, k.entry);
        ASSERT_EQ(list.GetCount(), before + 1);
        CRV_GameObject* o = list.GetAt(before);
        // The x turn takes the offset (10, 2, 3) to (10, -3, 2), and adding (100, 50, 0) gives
        // (110, 47, 2). With a random angle the y turn follows, to (2, -3, -10), then the half
        // turn about z, to (-2, 3, -10), which ends at (98, 53, -10).
        ExpectNear(o->GetPosition(), k.position);
        // The new object's angles are the spawner's plus the entry's plus the random part. Draw
        // 350 gives 3 - 2 = 1, 100 gives 1 - 2 = -1 and 0 gives -2.
        ExpectNear(o->GetAngles(), k.angles);
        rng.ClearScript();
    }
}

TEST(SceneAutomat, StepAnimationTable) {
    FakeGraphics graphics;
    graphics.AddTexture(1, {{64, 16}}, 4);
    graphics.AddTexture(2, {{64, 16}}, 1);
    CRV_GameObjectDesc desc;
    desc.m_pSlots[0] = std::make_unique<TextureSlotRecord>();
    desc.m_pSlots[0]->fDuration = 1000;
    desc.m_pTextures[0] = graphics.GetTexture(1);
    desc.m_pSlots[1] = std::make_unique<TextureSlotRecord>();
    desc.m_pSlots[1]->fDuration = 0;
    desc.m_pTextures[1] = graphics.GetTexture(1);
    desc.m_pSlots[2] = std::make_unique<TextureSlotRecord>();
    desc.m_pSlots[2]->fDuration = 500;
    desc.m_pTextures[2] = graphics.GetTexture(2);
    desc.m_pSlots[3] = std::make_unique<TextureSlotRecord>();
    desc.m_pSlots[3]->fDuration = 500; // untextured
    CRV_GameObject o(nullptr, nullptr, nullptr);
    o.m_pDesc = &desc;
    // With four frames and a duration of 1000 the frame is the whole part of clock * 3 / 1000: 333
    // gives 0, 334 gives 1 and 1000 gives 3. The last frame holds until 1250, a quarter of the
    // duration longer, and then the animation wraps. A zero duration, a single frame or a missing
    // texture gives frame 0.
    struct Case {
        int state;
        float clock;
        int32_t frame;
    } cases[] = {{0, 0, 0},    {0, 333, 0},  {0, 334, 1}, {0, 999, 2}, {0, 1000, 3},
                 {0, 1250, 3}, {0, 1251, 0}, {1, 400, 0}, {2, 400, 0}, {3, 400, 0}};
    for (const Case& k : cases) {
        SCOPED_TRACE(testing::Message() << "state " << k.state << " at " << k.clock);
        // Each case gets its own data block, so the clock starts at 0 and the step passed in is
        // the whole time.
        AutomatData data;
        o.m_nState = k.state;
        // A value that no case expects shows that StepAnimation writes the frame even where the
        // result is 0.
        o.m_nAnimFrame = 99;
        CRV_Automat::StepAnimation(&o, k.clock, &data);
        EXPECT_EQ(o.m_nAnimFrame, k.frame);
    }
    // The clock runs on in the data block: 4 steps of 300 ms reach frame 3, the fifth wraps.
    AutomatData data;
    o.m_nState = 0;
    const int32_t frames[] = {0, 1, 2, 3, 0};
    // The clock reads 300, 600, 900 and 1200, which gives 0.9, 1.8, 2.7 and 3.6 and so frames 0 to
    // 3. The fifth step reaches 1500, past the limit of 1250.
    for (int32_t want : frames) {
        CRV_Automat::StepAnimation(&o, 300, &data);
        EXPECT_EQ(o.m_nAnimFrame, want);
    }
}

namespace {

// A type of its own, so that a dynamic_cast can tell this block from another kind. The extra field
// shows whether the whole block is cleared or just the base part.
struct OtherData : AutomatData {
    int64_t nBig = 0;
};

class TwoStateAutomat : public CRV_Automat {
public:
    using CRV_Automat::CRV_Automat;
    // Binds the one handler. It has to run before Dispatch, which otherwise finds nothing for this
    // state.
    void Arm() { SetHandler(STATE_ACTION, &TwoStateAutomat::Action); }
    // Adds up the time, so the sum shows how often the handler ran.
    void Action(CRV_GameObject*, float dt) { total += dt; }
    void Attach(CRV_GameObject* o) override { AttachData<OtherData>(o); }
    float total = 0;
};

} // namespace

TEST(SceneAutomat, DispatchAndAttach) {
    TwoStateAutomat a(nullptr);
    a.Arm();
    CRV_GameObject o(nullptr, nullptr, nullptr);
    ScopedLog log;
    // State 4 comes first and last and is the only one with a handler: two calls of 5 give the
    // total of 10. The others have no handler or lie outside the table, and the final 4 shows that
    // dispatch still works after them.
    for (int state : {4, 3, -1, 11, 1000, 4}) {
        o.m_nState = state;
        a.Dispatch(&o, 5);
    }
    EXPECT_FLOAT_EQ(a.total, 10);
    // Four dispatches miss, but the message appears once, so an object stuck in such a state does
    // not fill the log each frame.
    EXPECT_EQ(log.Count("has no handler"), 1); // logged once

    // A block of another kind is replaced; one of the kind's own is kept and zeroed.
    o.m_pAutomatData = std::make_unique<CountingData>();
    a.Attach(&o);
    auto* mine = dynamic_cast<OtherData*>(o.m_pAutomatData.get());
    ASSERT_NE(mine, nullptr);
    mine->nBig = 5;
    mine->fClock = 3;
    o.m_nState = STATE_DEATH;
    a.Attach(&o);
    // The pointer is the same, so the second Attach used the block again and did not allocate. It
    // also brings the object back from the death state to the live one.
    EXPECT_EQ(o.m_pAutomatData.get(), mine);
    EXPECT_EQ(mine->nBig, 0);
    EXPECT_EQ(mine->fClock, 0);
    EXPECT_EQ(o.m_nState, STATE_LIVE);
    EXPECT_EQ(o.m_pAutomat, &a);
}

namespace {
// The hook is a plain function with no context argument, so it has to record into a global.
std::vector<const CRV_SoundOwner*> g_gone;
// Only stores the pointer and does not look inside, because the call can come while the owner is
// being destroyed.
void RecordGone(const CRV_SoundOwner* owner) {
    g_gone.push_back(owner);
}
} // namespace

TEST(SceneSound, OwnersTellTheSoundsWhenRetiredAndDestroyed) {
    // The hook is shared by the whole process. The former one is kept here and put back at the
    // end, so that later tests do not record into this list.
    const SoundOwnerGoneHook previous = SetSoundOwnerGoneHook(&RecordGone);
    g_gone.clear();
    {
        CRV_GameObject o(nullptr, nullptr, nullptr);
        EXPECT_FALSE(o.IsOwnerVisible() || o.IsOwnerActive());
        EXPECT_TRUE(g_gone.empty());
        o.SetLiveFlags(true, true, true);
        EXPECT_TRUE(o.IsOwnerVisible() && o.IsOwnerActive());
        // An owner is retired once it is neither visible nor active. Losing one of the two is not
        // enough, and switching off what is already off does not report it again.
        o.SetVisible(false);
        EXPECT_TRUE(g_gone.empty()); // still active
        o.SetActive(false);
        ASSERT_EQ(g_gone.size(), 1u); // retired
        EXPECT_EQ(g_gone[0], static_cast<const CRV_SoundOwner*>(&o));
        o.SetActive(false);
        EXPECT_EQ(g_gone.size(), 1u);
    }
    // The block above has ended, so the destructor ran while the hook was still set. Only a lower
    // bound is checked, which leaves open how many calls the destruction makes.
    EXPECT_GE(g_gone.size(), 2u); // and when destroyed
    SetSoundOwnerGoneHook(previous);
}
