// A frame of five real forms on the GL backend (needs a display, e.g. xvfb-run): each form has a
// background picture, six buttons, ten text labels of 40 characters and two number labels; one
// form holds a list box of 20 rows, and the last form draws through a render target onto its quad
// under the form camera. Reports GL draw calls and the main thread's CPU time per frame, beside
// the empty frame (clear and present).
#include "Kernel/draw/RV_Device.h"
#include "Kernel/draw/RV_Font.h"
#include "Kernel/forms/RV_Form.h"
#include "Kernel/forms/RV_FormManager.h"
#include "Kernel/forms/RV_InputControls.h"
#include "Kernel/forms/RV_Labels.h"
#include "platform/render/gl/GlRenderDevice.h"
#include "bench/support/FrameTiming.h"

#include <benchmark/benchmark.h>

#include <ctime>
#include <map>
#include <string>

namespace {

using namespace plat;

// Resource lookup for the forms, answered from a map filled by hand instead of from game content.
// Only textures exist here; a request for a material, a mesh or the quad gets null.
class Graphics : public CRV_SceneGraphics {
public:
    const TextureEntry* GetTexture(ResourceID id) override {
        // An id that was never added gives null. Entries are handed out by address, which std::map
        // keeps valid while further textures are inserted.
        auto it = textures.find(id);
        return it == textures.end() ? nullptr : &it->second;
    }
    const MaterialEntry* GetMaterial(ResourceID) override { return nullptr; }
    const MeshRecord* GetMesh(ResourceID) override { return nullptr; }
    const MeshRecord* GetQuad() override { return nullptr; }
    std::map<ResourceID, TextureEntry> textures;
};

// Holds everything the frames draw. The window is declared before the device, and the device
// before the textures, font and forms, so destruction in reverse order releases those first and
// the window last. Controls keep raw pointers to the font, line, score, scroll and list members,
// so a Scene must stay at one address once Init has run.
struct Scene {
    std::unique_ptr<Window> window;
    std::unique_ptr<GlRenderDevice> device;
    Graphics graphics;
    std::unique_ptr<CRV_Font> font;
    std::vector<std::unique_ptr<CRV_Form>> forms;
    RenderTargetEntry target;
    CRV_FormManager camera;
    std::vector<std::string> rows;
    CRV_PtrArray<char*> list;
    int32_t scroll = 0, score = 12345;
    std::string line = std::string(40, 'W');

    // Registers a texture of one level filled with a single ARGB colour. The entry is marked built
    // by hand, since its only frame is supplied here.
    void AddTexture(ResourceID id, uint32_t w, uint32_t h, uint32_t colour) {
        std::shared_ptr<Texture> t;
        device->CreateTexture(w, h, 1, false, Format::A8R8G8B8, t);
        t->SetLevel(0, Image(w, h, colour));
        TextureEntry& e = graphics.textures[id];
        e.bBuilt = true;
        e.frames.push_back(t);
    }

    bool Init() {
        window = Window::Create(WindowDesc{"bench", 800, 600, false});
        if (!window)
            return false;
        device = GlRenderDevice::Create(*window, PresentParameters());
        if (!device)
            return false;
        // Both globals borrow the device that the Scene owns.
        g_pDevice = g_pSprite = device.get();
        AddTexture(1, 256, 256, 0x80405060u); // form backgrounds
        AddTexture(2, 128, 32, 0xFF808080u);  // button sheet, four frames
        AddTexture(3, 256, 320, 0xFFFFFFFFu); // glyph atlas
        font = std::make_unique<CRV_Font>();
        font->m_nLineHeight = 16;
        // Glyph cells are 8 x 16, 32 to a row: code 65 falls in column 1, row 2, giving the
        // rectangle (8, 32, 16, 48). All 256 take 8 rows, 128 of the atlas's 320 lines.
        for (int i = 0; i < 256; ++i)
            font->m_aGlyphs[i] = Rect{(i % 32) * 8, (i / 32) * 16, (i % 32) * 8 + 8, (i / 32) * 16 + 16};
        font->SetBlockWord(CRV_Sprite::W_TEXTURE_ID, 3);
        font->BuildFrames(&graphics);
        for (int i = 0; i < 20; ++i)
            rows.push_back("Player " + std::to_string(i));
        // The list keeps pointers to the characters inside the strings, so it is filled only after
        // rows has stopped growing; a reallocation would leave them dangling.
        for (auto& r : rows)
            list.Add(r.data());
        for (int f = 0; f < 5; ++f)
            forms.push_back(MakeForm(f));
        // The target has the size of a form, 400 x 200, and is attached to the last one, which
        // stands at (0, 400).
        target.nWidth = 400;
        target.nHeight = 200;
        forms.back()->SetBlockWord(CRV_Control::W_FLAGS, 1);
        forms.back()->m_pRenderTarget = &target;
        camera.Setup();
        return true;
    }

    // Builds one form; the caller owns it, and it owns its controls. Forms stand in two columns,
    // so form 3 is at (400, 200), and five of them fit the 800 x 600 window.
    std::unique_ptr<CRV_Form> MakeForm(int f) {
        auto form = std::make_unique<CRV_Form>(nullptr, nullptr, nullptr);
        form->SetPosition({float(f % 2) * 400, float(f / 2) * 200, 0});
        *form->GetWidth() = 400;
        *form->GetHeight() = 200;
        form->SetBlockWord(CRV_Sprite::W_TEXTURE_ID, 1);
        for (int b = 0; b < 6; ++b) {
            auto button = form->CreateControl(CT_BUTTON);
            button->SetPosition({20 + float(b) * 60, 160, 0});
            *button->GetWidth() = 32;
            *button->GetHeight() = 24;
            button->SetBlockWord(CRV_Sprite::W_TEXTURE_ID, 2);
            form->AddChild(std::move(button));
        }
        // At 8 units a glyph, the 40 characters take 320 of a label's 360 units.
        for (int l = 0; l < 10; ++l) {
            auto label = std::make_unique<CRV_StringLabel>(form.get(), nullptr, nullptr);
            label->SetPosition({0, float(l) * 15, 0});
            *label->GetWidth() = 360;
            *label->GetHeight() = 16;
            // The label reads this buffer through a raw pointer, so line must not be changed or
            // destroyed while the forms draw.
            label->m_pStringVar = line.c_str();
            label->m_pFont = font.get();
            form->AddChild(std::move(label));
        }
        for (int n = 0; n < 2; ++n) {
            auto number = std::make_unique<CRV_NumberLabel>(form.get(), nullptr, nullptr);
            number->SetPosition({300, 120 + float(n) * 16, 0});
            *number->GetWidth() = 90;
            *number->GetHeight() = 16;
            // These getters return references, so the assignments write into the control itself.
            // Six digits leave room for one more than the score 12345 has.
            number->GetDigitCount() = 6;
            number->GetZeroPad() = 1;
            number->m_pIntVar = &score;
            number->m_pFont = font.get();
            form->AddChild(std::move(number));
        }
        // Only the second form gets the list box. Its 20 rows at a line height of 16 come to 320
        // units, twice the box's height.
        if (f == 1) {
            auto box = std::make_unique<CRV_ListBox>(form.get(), nullptr, nullptr, nullptr);
            box->SetPosition({200, 0, 0});
            *box->GetWidth() = 180;
            *box->GetHeight() = 160;
            box->m_pListVar = &list;
            box->m_pScrollVar = &scroll;
            box->m_pNormalFont = box->m_pSelectedFont = font.get();
            box->m_nSelected = 3;
            form->AddChild(std::move(box));
        }
        // Runs last, when the children are attached and the texture ids are set.
        form->BuildFrames(&graphics);
        return form;
    }

    // Draws one frame without presenting it, so that Run can time the two apart. With full false,
    // only the clear remains.
    void Frame(bool full) {
        GlRenderDevice& d = *device;
        d.BeginScene();
        d.Clear(0xFF000000);
        if (full) {
            // Transforms stay set on the device, so the ones found here are put back after the
            // forms have drawn with the camera's.
            const Mat4 view = d.GetTransform(TransformType::View);
            const Mat4 projection = d.GetTransform(TransformType::Projection);
            d.SetTransform(TransformType::View, camera.GetView());
            d.SetTransform(TransformType::Projection, camera.GetProjection());
            for (auto& form : forms)
                form->Draw();
            d.SetTransform(TransformType::View, view);
            d.SetTransform(TransformType::Projection, projection);
        }
        d.EndScene();
    }
};

Scene* GetScene() {
    return bench::SharedScene<Scene>();
}

using bench::ThreadCpuMs;

// Times building and presenting separately in CPU time of this thread, so time spent blocked, for
// instance waiting for the display, is not counted.
void Run(benchmark::State& state, bool full) {
    Scene* s = GetScene();
    if (!s) {
        state.SkipWithError("no display");
        return;
    }
    uint64_t frames = 0;
    double build = 0, present = 0;
    // The device's count is a running total shared by the benchmarks, so only its growth matters:
    // from 100 to 250 over 10 frames is 15 draws a frame. Draws issued during Present are
    // included.
    const uint64_t before = s->device->DrawCallCount();
    for (auto _ : state) {
        const double t0 = ThreadCpuMs();
        s->Frame(full);
        const double t1 = ThreadCpuMs();
        s->device->Present();
        present += ThreadCpuMs() - t1;
        build += t1 - t0;
        ++frames;
    }
    // Avoids dividing by zero if the loop ran no frames.
    const double n = frames ? double(frames) : 1;
    state.counters["gl_draws_per_frame"] = double(s->device->DrawCallCount() - before) / n;
    state.counters["build_cpu_ms"] = build / n;
    state.counters["present_cpu_ms"] = present / n;
}

void BM_EmptyFrame(benchmark::State& state) {
    Run(state, false);
}
void BM_FiveForms(benchmark::State& state) {
    Run(state, true);
}
BENCHMARK(BM_EmptyFrame)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FiveForms)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
