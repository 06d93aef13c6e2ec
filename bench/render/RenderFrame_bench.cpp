// A representative frame through the GL backend (needs a display, e.g. xvfb-run): 300 textured
// quads through the 3D path, then 5 forms drawn as forms draw, control by control: each of 100
// labels its picture (a frame of a sprite sheet, one texture per frame) and then its 20 glyphs
// from the font's atlas; one form is drawn into a render target and shown on a quad; then the
// cursor. Reports GL draw calls per frame and the main thread's CPU time split into building
// the frame (our calls and the driver's work inside them) and presenting it; compare the time
// with the empty frame (clear and present). BM_LabelForm is one such form alone.
#include "platform/render/gl/GlRenderDevice.h"

#include <benchmark/benchmark.h>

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
    std::shared_ptr<VertexBuffer> quad;
    std::unique_ptr<RenderToSurface> rts;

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
    static Scene* scene = [] {
        auto* s = new Scene;
        return s->Init() ? s : nullptr;
    }();
    return scene;
}

double ThreadCpuMs() {
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return double(t.tv_sec) * 1e3 + double(t.tv_nsec) / 1e6;
}

void Run(benchmark::State& state, bool full, bool interleaved = false, bool formOnly = false) {
    Scene* s = GetScene();
    if (!s) {
        state.SkipWithError("no display");
        return;
    }
    uint64_t frames = 0;
    double build = 0, present = 0;
    const uint64_t before = s->device->DrawCallCount();
    for (auto _ : state) {
        const double t0 = ThreadCpuMs();
        s->Frame(full, interleaved, formOnly);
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
    Run(state, false);
}
void BM_RepresentativeFrame(benchmark::State& state) {
    Run(state, true);
}
BENCHMARK(BM_EmptyFrame)->Unit(benchmark::kMillisecond);
void BM_InterleavedTextures(benchmark::State& state) {
    Run(state, true, true);
}
void BM_LabelForm(benchmark::State& state) {
    Run(state, false, false, true);
}
BENCHMARK(BM_RepresentativeFrame)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_InterleavedTextures)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LabelForm)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
