// Frames through the GL backend (needs a display, e.g. xvfb-run). Each reports GL draw calls per
// frame and the main thread's CPU time split into building the frame (our calls and the driver's
// work inside them) and presenting it; compare the time with the empty frame (clear and present).
//
// BM_MeshBallFrame/N is the mesh balls alone: N of them (200 as in a level) after the clear.
// The balls are seen through a level's camera and culled as a ball's description asks (clockwise
// triangles), so that they show as they would in play; a frame in which they draw nothing is
// reported as an error rather than timed.
// BM_QuadLevelFrame is a level as the demo's descriptions draw it: the field, 200 balls and 40
// effects, each a lit, blended quad in its own material, and the cursor quad.
// BM_RepresentativeFrame is a level of mesh balls: 200 balls (textured, lit meshes, drawn
// one by one), 40 effect quads, and a menu form of 30 controls drawn control by control (a
// label's picture, a frame of a sprite sheet with one texture per frame, then its 12 glyphs), then
// the cursor. BM_StressFrame is far heavier than any level: 300 textured quads and 5 forms of 100
// labels of 20 glyphs (one drawn into a render target and shown on a quad), about 10,500 sprites;
// BM_InterleavedTextures is it with the quads' textures alternating. BM_LabelForm is one such
// form alone.
#include "platform/render/gl/GlRenderDevice.h"
#include "bench/support/FrameTiming.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <cstring>
#include <ctime>

namespace {

using namespace plat;

struct Scene {
    std::unique_ptr<Window> window;
    std::unique_ptr<GlRenderDevice> device;
    std::shared_ptr<Texture> atlas, target, cursor;
    static constexpr int kLabels = 100, kGlyphsPerLabel = 20, kSheetFrames = 40;
    std::vector<std::shared_ptr<Texture>> objectTextures, formTextures, frameTextures;
    std::shared_ptr<VertexBuffer> quad, ball;
    std::shared_ptr<IndexBuffer> ballIndices;
    uint32_t ballVertices = 0, ballTriangles = 0;
    std::unique_ptr<RenderToSurface> rts;
    static constexpr int kBalls = 200, kEffects = 40, kMenuControls = 30, kMenuGlyphs = 12;
    static constexpr int kBallStacks = 8, kBallSlices = 12;

    // A sphere of radius 1: position, normal, uv per vertex.
    void MakeBall() {
        std::vector<float> v;
        std::vector<uint16_t> idx;
        for (int i = 0; i <= kBallStacks; ++i)
            for (int j = 0; j <= kBallSlices; ++j) {
                const float a = 3.14159265f * float(i) / kBallStacks;
                const float b = 6.2831853f * float(j) / kBallSlices;
                const float n[3] = {std::sin(a) * std::cos(b), std::cos(a),
                                    std::sin(a) * std::sin(b)};
                v.insert(v.end(), {n[0], n[1], n[2], n[0], n[1], n[2], float(j) / kBallSlices,
                                   float(i) / kBallStacks});
            }
        for (int i = 0; i < kBallStacks; ++i)
            for (int j = 0; j < kBallSlices; ++j) {
                const auto at = [](int r, int c) { return uint16_t(r * (kBallSlices + 1) + c); };
                idx.insert(idx.end(), {at(i, j), at(i + 1, j), at(i + 1, j + 1), at(i, j),
                                       at(i + 1, j + 1), at(i, j + 1)});
            }
        ballVertices = uint32_t(v.size() / 8);
        ballTriangles = uint32_t(idx.size() / 3);
        device->CreateVertexBuffer(uint32_t(v.size() * 4), 0x112, ball);
        uint8_t* p = nullptr;
        ball->Lock(0, 0, &p);
        std::memcpy(p, v.data(), v.size() * 4);
        ball->Unlock();
        device->CreateIndexBuffer(uint32_t(idx.size() * 2), ballIndices);
        ballIndices->Lock(0, 0, &p);
        std::memcpy(p, idx.data(), idx.size() * 2);
        ballIndices->Unlock();
    }

    bool Init() {
        window = Window::Create(WindowDesc{"bench", 800, 600, false});
        if (!window)
            return false;
        device = GlRenderDevice::Create(*window, PresentParameters());
        if (!device)
            return false;
        GlRenderDevice& d = *device;
        d.CreateTexture(256, 256, 1, false, Format::A8R8G8B8, atlas);
        atlas->SetLevel(0, Image(256, 256, 0xFFFFFFFF));
        for (int i = 0; i < 8; ++i) {
            std::shared_ptr<Texture> t;
            d.CreateTexture(64, 64, 1, false, Format::A8R8G8B8, t);
            t->SetLevel(0, Image(64, 64, 0xFF102030u * uint32_t(i + 1)));
            objectTextures.push_back(t);
        }
        for (int i = 0; i < 5; ++i) {
            std::shared_ptr<Texture> t;
            d.CreateTexture(256, 256, 1, false, Format::A8R8G8B8, t);
            t->SetLevel(0, Image(256, 256, 0x80405060u + uint32_t(i)));
            formTextures.push_back(t);
        }
        for (int i = 0; i < kSheetFrames; ++i) {
            std::shared_ptr<Texture> t;
            d.CreateTexture(32, 16, 1, false, Format::A8R8G8B8, t);
            t->SetLevel(0, Image(32, 16, 0xFF808080u + uint32_t(i)));
            frameTextures.push_back(t);
        }
        d.CreateTexture(32, 32, 1, false, Format::A8R8G8B8, cursor);
        cursor->SetLevel(0, Image(32, 32, 0xFFFFFFFFu));
        d.CreateTexture(512, 512, 1, true, Format::A8R8G8B8, target);
        d.CreateRenderToSurface(512, 512, Format::A8R8G8B8, rts);
        d.CreateVertexBuffer(80, 0x102, quad);
        const float v[20] = {-50, 50,  0, 0, 0, -50, -50, 0, 0, 1,
                             50,  -50, 0, 1, 1, 50,  50,  0, 1, 0};
        uint8_t* p = nullptr;
        quad->Lock(0, 0, &p);
        std::memcpy(p, v, sizeof v);
        quad->Unlock();
        MakeBall();
        d.SetRenderState(RenderStateType::Ambient, 0xFFFFFFFF);
        d.SetTransform(TransformType::Projection, MatOrthoRH(800, 600, 0, 1));
        return true;
    }

    // A form: its background, then 100 labels, each its picture (one of 40 sheet frames) and
    // then its text of 20 glyphs (10 rows of 10 labels).
    void DrawForm(int f, Vec2 at) {
        GlRenderDevice& d = *device;
        d.DrawSprite(formTextures[size_t(f)], nullptr, nullptr, nullptr, 0, &at, 0xFFFFFFFF);
        for (int l = 0; l < kLabels; ++l) {
            const Vec2 pos{at.x + float(l % 10) * 40, at.y + float(l / 10) * 20};
            const auto& picture = frameTextures[size_t(l * 7 + f) % frameTextures.size()];
            d.DrawSprite(picture, nullptr, nullptr, nullptr, 0, &pos, 0xFFFFFFFF);
            for (int i = 0; i < kGlyphsPerLabel; ++i) {
                const int g = l * 7 + i + f;
                const Rect src{(g % 16) * 16, (g / 16 % 16) * 16, (g % 16) * 16 + 8,
                               (g / 16 % 16) * 16 + 16};
                const Vec2 glyph{pos.x + float(i % 10) * 4, pos.y + float(i / 10) * 8};
                d.DrawSprite(atlas, &src, nullptr, nullptr, 0, &glyph, 0xFF000000u | uint32_t(f));
            }
        }
    }

    // `balls` textured, lit mesh balls of one material, four textures taking turns, seen as a
    // level's camera sees them: from z = 1000 down the z axis, 800 units wide, depth 1 to 500,000.
    // A ball reaches 12 units towards the eye and as far behind, so all of it lies within that
    // depth (the frames' own projection, depth 0 to 1 from z = 0, would cut every ball down to
    // a sliver behind its middle, which culling then removes). The other draws keep their
    // camera.
    void DrawBalls(int balls) {
        GlRenderDevice& d = *device;
        const Mat4 view = d.GetTransform(TransformType::View);
        const Mat4 projection = d.GetTransform(TransformType::Projection);
        d.SetTransform(TransformType::View, MatLookAtRH({0, 0, 1000}, {0, 0, 0}, {0, 1, 0}));
        d.SetTransform(TransformType::Projection, MatOrthoRH(800, 600, 1, 500000));
        Material m;
        m.emissive = {0.2f, 0.2f, 0.2f, 0};
        m.ambient = {0.8f, 0.8f, 0.8f, 1};
        m.diffuse.a = 1;
        d.SetMaterial(m);
        d.SetRenderState(RenderStateType::AlphaBlendEnable, 0);
        // A mesh object culls only when its description asks, and then clockwise triangles.
        d.SetRenderState(RenderStateType::CullMode, uint32_t(Cull::CW));
        d.SetStreamSource(0, ball, 32);
        d.SetIndices(ballIndices, 0);
        d.SetVertexShader(0x112);
        for (int i = 0; i < balls; ++i) {
            d.SetTexture(0, objectTextures[size_t(i % 4)]);
            d.SetTransform(TransformType::World,
                           MatScaling(12, 12, 12) * MatTranslation(float(i % 20) * 40 - 380,
                                                                   float(i / 20) * 50 - 250, 0));
            d.DrawIndexedPrimitive(PrimitiveType::TriangleList, 0, ballVertices, 0, ballTriangles);
        }
        d.SetTransform(TransformType::View, view);
        d.SetTransform(TransformType::Projection, projection);
    }

    // Whether the last frame drew anything over its black clear.
    bool FrameShowsSomething() {
        Image img;
        if (!device->ReadBackBuffer(img))
            return false;
        for (uint32_t pixel : img.pixels)
            if ((pixel & 0xFFFFFF) != 0)
                return true;
        return false;
    }

    void MeshBallFrame(int balls) {
        GlRenderDevice& d = *device;
        d.BeginScene();
        d.Clear(0xFF000000);
        DrawBalls(balls);
        d.EndScene();
    }

    // A level: balls, effects, the menu form, the cursor.
    void GameFrame() {
        GlRenderDevice& d = *device;
        d.BeginScene();
        d.Clear(0xFF000000);
        DrawBalls(kBalls);
        Material m;
        m.ambient = {0.8f, 0.8f, 0.8f, 1};
        // Effects: blended quads from the effect textures.
        m.emissive = {1, 1, 1, 0};
        m.diffuse.a = 0.5f;
        d.SetMaterial(m);
        d.SetRenderState(RenderStateType::AlphaBlendEnable, 1);
        d.SetRenderState(RenderStateType::CullMode, uint32_t(Cull::None));
        d.SetStreamSource(0, quad, 20);
        d.SetVertexShader(0x102);
        for (int i = 0; i < kEffects; ++i) {
            d.SetTexture(0, objectTextures[size_t(4 + i % 4)]);
            d.SetTransform(TransformType::World,
                           MatScaling(0.5f, 0.5f, 1) * MatTranslation(float(i % 10) * 70 - 320,
                                                                      float(i / 10) * 90 - 150, 0));
            d.DrawPrimitive(PrimitiveType::TriangleFan, 0, 2);
        }
        // The menu form: its background, then each control's picture and text.
        const Vec2 at{272, 172};
        d.DrawSprite(formTextures[0], nullptr, nullptr, nullptr, 0, &at, 0xFFFFFFFF);
        for (int c = 0; c < kMenuControls; ++c) {
            const Vec2 pos{at.x + float(c % 3) * 80, at.y + float(c / 3) * 24};
            d.DrawSprite(frameTextures[size_t(c * 7) % frameTextures.size()], nullptr, nullptr,
                         nullptr, 0, &pos, 0xFFFFFFFF);
            for (int i = 0; i < kMenuGlyphs; ++i) {
                const int g = c * 5 + i;
                const Rect src{(g % 16) * 16, (g / 16 % 16) * 16, (g % 16) * 16 + 8,
                               (g / 16 % 16) * 16 + 16};
                const Vec2 glyph{pos.x + float(i) * 6, pos.y + 4};
                d.DrawSprite(atlas, &src, nullptr, nullptr, 0, &glyph, 0xFF000000u);
            }
        }
        const Vec2 cursorAt{400, 300};
        d.DrawSprite(cursor, nullptr, nullptr, nullptr, 0, &cursorAt, 0xFFFFFFFF);
        d.EndScene();
    }

    // A level as the demo's descriptions draw it: every object a lit, blended quad in its own
    // material (the field over the whole screen, then 200 balls of 8 pictures in list order, 40
    // effects, the cursor), with the transforms the scene objects set around each draw.
    void QuadLevelFrame() {
        GlRenderDevice& d = *device;
        d.BeginScene();
        Material m;
        m.ambient = {1, 1, 1, 1};
        m.diffuse = {1, 1, 1, 1};
        d.SetStreamSource(0, quad, 20);
        d.SetVertexShader(0x102);
        d.SetRenderState(RenderStateType::CullMode, uint32_t(Cull::None));
        auto object = [&](const std::shared_ptr<Texture>& t, const Mat4& world, float alpha) {
            m.diffuse.a = alpha;
            d.SetMaterial(m);
            d.SetRenderState(RenderStateType::AlphaBlendEnable, 1);
            d.SetRenderState(RenderStateType::SrcBlend, uint32_t(Blend::SrcAlpha));
            d.SetRenderState(RenderStateType::DestBlend, uint32_t(Blend::InvSrcAlpha));
            d.SetTexture(0, t);
            d.SetTransform(TransformType::World, world);
            d.DrawPrimitive(PrimitiveType::TriangleFan, 0, 2);
        };
        object(formTextures[0], MatScaling(8, 6, 1), 1);
        for (int i = 0; i < kBalls; ++i)
            object(objectTextures[size_t(i * 7 % 8)],
                   MatScaling(0.64f, 0.64f, 1) *
                       MatTranslation(float(i % 12) * 40 - 220, float(i / 12) * 25 - 270, 0),
                   1);
        for (int i = 0; i < kEffects; ++i)
            object(objectTextures[size_t(i % 8)],
                   MatScaling(0.24f, 0.24f, 1) * MatTranslation(float(i % 10) * 45 - 200,
                                                                float(i / 10) * 60 - 100, 0),
                   0.5f);
        object(cursor, MatScaling(0.64f, 0.64f, 1), 1);
        d.EndScene();
    }

    // interleaved: each object takes the next of 8 textures; else objects come in 8 runs of one
    // texture, as object lists of one kind do.
    void Frame(bool full, bool interleaved = false, bool formOnly = false) {
        GlRenderDevice& d = *device;
        d.BeginScene();
        d.Clear(0xFF000000);
        if (formOnly)
            DrawForm(0, Vec2{0, 0});
        if (full) {
            Material m;
            m.emissive = {1, 1, 1, 0};
            m.diffuse.a = 0.75f;
            d.SetMaterial(m);
            d.SetRenderState(RenderStateType::AlphaBlendEnable, 1);
            d.SetRenderState(RenderStateType::CullMode, uint32_t(Cull::None));
            d.SetStreamSource(0, quad, 20);
            d.SetVertexShader(0x102);
            for (int i = 0; i < 300; ++i) {
                d.SetTexture(0, objectTextures[size_t(interleaved ? i % 8 : i * 8 / 300)]);
                d.SetTransform(TransformType::World,
                               MatScaling(0.3f, 0.3f, 1) * MatTranslation(float(i % 20) * 40 - 380,
                                                                          float(i / 20) * 40 - 280,
                                                                          0));
                d.DrawPrimitive(PrimitiveType::TriangleFan, 0, 2);
            }
            for (int f = 0; f < 5; ++f) {
                // The last form renders to a texture, outside the device's scene.
                const bool toTexture = f == 4;
                if (toTexture) {
                    d.EndScene();
                    rts->BeginScene(target);
                    d.Clear(0);
                }
                DrawForm(f, toTexture ? Vec2{0, 0} : Vec2{float(f % 2) * 400, float(f / 2) * 200});
                if (toTexture) {
                    rts->EndScene();
                    d.BeginScene();
                    d.SetTexture(0, target);
                    d.SetTransform(TransformType::World,
                                   MatScaling(3, 3, 1) * MatTranslation(0, -200, 0));
                    d.DrawPrimitive(PrimitiveType::TriangleFan, 0, 2);
                }
            }
            const Vec2 at{400, 300};
            d.DrawSprite(cursor, nullptr, nullptr, nullptr, 0, &at, 0xFFFFFFFF);
        }
        d.EndScene();
    }
};

Scene* GetScene() {
    return bench::SharedScene<Scene>();
}

using bench::ThreadCpuMs;

enum class FrameKind { Empty, Game, MeshBalls, QuadLevel, Stress, StressInterleaved, LabelForm };

void Run(benchmark::State& state, FrameKind kind, int balls = 0) {
    Scene* s = GetScene();
    if (!s) {
        state.SkipWithError("no display");
        return;
    }
    if (kind == FrameKind::MeshBalls) {
        s->MeshBallFrame(balls);
        if (!s->FrameShowsSomething()) {
            state.SkipWithError("the mesh balls drew nothing");
            return;
        }
    }
    uint64_t frames = 0;
    double build = 0, present = 0;
    const uint64_t before = s->device->DrawCallCount();
    for (auto _ : state) {
        const double t0 = ThreadCpuMs();
        if (kind == FrameKind::Game)
            s->GameFrame();
        else if (kind == FrameKind::MeshBalls)
            s->MeshBallFrame(balls);
        else if (kind == FrameKind::QuadLevel)
            s->QuadLevelFrame();
        else
            s->Frame(kind == FrameKind::Stress || kind == FrameKind::StressInterleaved,
                     kind == FrameKind::StressInterleaved, kind == FrameKind::LabelForm);
        const double t1 = ThreadCpuMs();
        s->device->Present();
        present += ThreadCpuMs() - t1;
        build += t1 - t0;
        ++frames;
    }
    const double n = frames ? double(frames) : 1;
    state.counters["gl_draws_per_frame"] = double(s->device->DrawCallCount() - before) / n;
    state.counters["build_cpu_ms"] = build / n;
    state.counters["present_cpu_ms"] = present / n;
}

void BM_EmptyFrame(benchmark::State& state) {
    Run(state, FrameKind::Empty);
}
void BM_RepresentativeFrame(benchmark::State& state) {
    Run(state, FrameKind::Game);
}
void BM_MeshBallFrame(benchmark::State& state) {
    Run(state, FrameKind::MeshBalls, int(state.range(0)));
}
void BM_QuadLevelFrame(benchmark::State& state) {
    Run(state, FrameKind::QuadLevel);
}
void BM_StressFrame(benchmark::State& state) {
    Run(state, FrameKind::Stress);
}
void BM_InterleavedTextures(benchmark::State& state) {
    Run(state, FrameKind::StressInterleaved);
}
void BM_LabelForm(benchmark::State& state) {
    Run(state, FrameKind::LabelForm);
}
BENCHMARK(BM_EmptyFrame)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RepresentativeFrame)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_MeshBallFrame)->Arg(1)->Arg(200)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_QuadLevelFrame)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_StressFrame)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_InterleavedTextures)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LabelForm)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
