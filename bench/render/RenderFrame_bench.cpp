// A representative frame through the GL backend (needs a display, e.g. xvfb-run): a screen of
// text as 2000 glyph sprites from one atlas, 300 textured quads through the 3D path, and one form
// drawn into a render target and shown on a quad. Reports GL draw calls per frame; compare the
// time with the empty frame (clear and present).
#include "platform/render/gl/GlRenderDevice.h"

#include <benchmark/benchmark.h>

#include <cstring>

namespace {

using namespace plat;

struct Scene {
    std::unique_ptr<Window> window;
    std::unique_ptr<GlRenderDevice> device;
    std::shared_ptr<Texture> atlas, target;
    std::vector<std::shared_ptr<Texture>> objectTextures;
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

    // interleaved: each object takes the next of 8 textures; else objects come in 8 runs of one
    // texture, as object lists of one kind do.
    void Frame(bool full, bool interleaved = false) {
        GlRenderDevice& d = *device;
        d.BeginScene();
        d.Clear(0xFF000000);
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
            for (int i = 0; i < 2000; ++i) {
                const Rect src{(i % 16) * 16, (i / 16 % 16) * 16, (i % 16) * 16 + 8,
                               (i / 16 % 16) * 16 + 16};
                const Vec2 pos{float(i % 100) * 8, float(i / 100) * 16};
                d.DrawSprite(atlas, &src, nullptr, nullptr, 0, &pos, 0xFFFFFFFF);
            }
            d.EndScene();
            rts->BeginScene(target);
            d.Clear(0);
            for (int i = 0; i < 50; ++i) {
                const Vec2 pos{float(i % 10) * 40, float(i / 10) * 40};
                d.DrawSprite(objectTextures[0], nullptr, nullptr, nullptr, 0, &pos, 0xFFFFFFFF);
            }
            rts->EndScene();
            d.BeginScene();
            d.SetTexture(0, target);
            d.SetTransform(TransformType::World, MatScaling(3, 3, 1));
            d.DrawPrimitive(PrimitiveType::TriangleFan, 0, 2);
        }
        d.EndScene();
        d.Present();
    }
};

Scene* GetScene() {
    static Scene* scene = [] {
        auto* s = new Scene;
        return s->Init() ? s : nullptr;
    }();
    return scene;
}

void Run(benchmark::State& state, bool full, bool interleaved = false) {
    Scene* s = GetScene();
    if (!s) {
        state.SkipWithError("no display");
        return;
    }
    uint64_t frames = 0;
    const uint64_t before = s->device->DrawCallCount();
    for (auto _ : state) {
        s->Frame(full, interleaved);
        ++frames;
    }
    state.counters["gl_draws_per_frame"] =
        frames ? double(s->device->DrawCallCount() - before) / double(frames) : 0;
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
BENCHMARK(BM_RepresentativeFrame)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_InterleavedTextures)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
