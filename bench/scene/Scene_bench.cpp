// One frame of the scene: update and draw of about 1,000 live game objects,
// a third of them parents with two children each, once with a simple automat (moves the object,
// steps its animation) and once with empty handlers. The turned cases give every parent and child
// an angle, as most objects of a level have: their matrices need the rotation, which the
// unturned cases skip. The device keeps the state the objects set and counts their draws but
// records nothing (the tests' recording device would time its own bookkeeping).
#include <benchmark/benchmark.h>

#include <memory>

#include "content/ContentBuilder.h"
#include "Kernel/scene/RV_Automat.h"
#include "Kernel/scene/RV_GameObject.h"
#include "Kernel/scene/RV_GameObjectServer.h"
#include "Kernel/scene/RV_ObjectList.h"
#include "Kernel/resource/RV_ResourceServers.h"
#include "Kernel/scene/RV_SceneHost.h"
#include "content/SceneWriters.h"
#include "tests/support/ContentFixture.h"
#include "platform/render/RenderDevice.h"

namespace {

// Validates and tracks every call as a real device does, then draws nothing.
class CountingDevice final : public plat::RenderDevice {
public:
    CountingDevice() : plat::RenderDevice(plat::PresentParameters()) {}
    uint64_t draws = 0;

protected:
    void DoDraw(const DrawCall&) override { ++draws; }
    void DoDrawSprite(const plat::SpriteDraw&) override { ++draws; }
    void DoClear(uint32_t) override {}
    void DoPresent() override {}
    plat::Result DoReset(const plat::PresentParameters&) override { return plat::Result::Ok; }
    void DoSetRenderTarget(const std::shared_ptr<plat::Texture>&) override {}
    bool WindowUnavailable() const override { return false; }
};

class Graphics : public CRV_SceneGraphics {
public:
    Graphics() {
        quad.nFaceCount = 2;
        quad.nVertexCount = 4;
        quad.nStride = 20;
        quad.nFVF = plat::kFvfXyz | plat::kFvfTex1;
        quad.pVertices = std::make_shared<plat::VertexBuffer>(80, quad.nFVF);
        texture.bBuilt = true;
        texture.nFrameCount = 4;
        for (int i = 0; i < 4; ++i)
            texture.frames.push_back(
                std::make_shared<plat::Texture>(16, 16, 1, plat::Format::A8R8G8B8, false));
        material.material.diffuse.a = 0.5f;
    }
    const TextureEntry* GetTexture(ResourceID) override { return &texture; }
    const MaterialEntry* GetMaterial(ResourceID) override { return &material; }
    const MeshRecord* GetMesh(ResourceID) override { return &quad; }
    const MeshRecord* GetQuad() override { return &quad; }
    TextureEntry texture;
    MaterialEntry material;
    MeshRecord quad;
};

class Host : public CRV_SceneHost {
public:
    CRV_GameObjectServer* GetGameObjectServer() override { return server; }
    CRV_ResourceServers* GetResourceServers() override { return servers; }
    CRV_SceneGraphics* GetSceneGraphics() override { return &graphics; }
    CRV_WeaponServer* GetWeaponServer() override { return nullptr; }
    int32_t GetObjectListCount() override { return 1; }
    CRV_ObjectList* GetObjectList(int32_t) override { return &list; }
    int32_t GetAutomatCount() override { return 1; }
    CRV_Automat* GetAutomat(int32_t) override { return automat; }
    CRV_GameObjectServer* server = nullptr;
    CRV_ResourceServers* servers = nullptr;
    CRV_Automat* automat = nullptr;
    Graphics graphics;
    CRV_ObjectList list{this};
};

class Mover : public CRV_Automat {
public:
    explicit Mover(CRV_SceneHost* host) : CRV_Automat(host) {
        SetHandler(STATE_LIVE, &Mover::Live);
    }
    void Live(CRV_GameObject* o, float dt) {
        plat::Vec3 p = o->GetPosition();
        p.x += 0.01f * dt;
        if (p.x > 400)
            p.x = -400;
        o->SetPosition(p);
        StepAnimation(o, dt, o->m_pAutomatData.get());
    }
};

enum class Turn { None, Fixed, Spinning };

// Turns every parent a little further each frame, so that no rotation stays the same.
class Spinner : public Mover {
public:
    explicit Spinner(CRV_SceneHost* host) : Mover(host) { SetHandler(STATE_LIVE, &Spinner::Live); }
    void Live(CRV_GameObject* o, float dt) {
        Mover::Live(o, dt);
        if (o->m_pParent) // the children keep their mount angle
            return;
        plat::Vec3 a = o->GetAngles();
        a.z += 0.001f * dt;
        o->SetAngles(a);
    }
};

void SceneFrame(benchmark::State& state, bool simple, bool draw = true, Turn turn = Turn::None) {
    content::Content c;
    const int objects = c.AddGroup("Objects", NT_OBJECT, "\\Objects\\");
    const int nations = c.AddGroup("Nations", NT_NATION);
    const int automats = c.AddGroup("Automats", NT_AUTOMAT);
    const int textures = c.AddGroup("Textures", NT_TEXTURE, "\\Textures\\");
    const int materials = c.AddGroup("Materials", NT_MATERIAL, "\\Materials\\");
    const ResourceID nation = c.AddEntry(nations, "Scene");
    const ResourceID automat = c.AddEntry(automats, "Mover");
    const ResourceID texture = c.AddEntry(textures, "Sheet.tex", "t");
    const ResourceID material = c.AddEntry(materials, "Fade.mat", "m");
    const ResourceID parent = c.AddEntry(objects, "Parent.god");
    const ResourceID child = c.AddEntry(objects, "Child.god");
    CRV_GameObjectDesc d;
    d.m_Header.nNationID = nation;
    d.m_Header.nAutomatID = automat;
    d.m_Header.nMaterialID = material;
    d.m_Header.vSize[0] = d.m_Header.vSize[1] = d.m_Header.vSize[2] = 1;
    d.m_pSlots[0] = std::make_unique<TextureSlotRecord>();
    d.m_pSlots[0]->nTextureID = texture;
    d.m_pSlots[0]->fDuration = 1000;
    content::SetDescription(c, child, d);
    for (int i = 0; i < 2; ++i) {
        MountRecord r;
        r.nID = child;
        r.vPosition[0] = float(10 * (i + 1));
        if (turn != Turn::None)
            r.vAngles[2] = 0.25f * float(i + 1);
        d.m_Children.push_back(r);
    }
    content::SetDescription(c, parent, d);

    auto fx = content::testing::MakePackFixture(c);
    CRV_ResourceServers servers(nullptr, fx->io.get(), 1049);
    Host host;
    Mover mover(&host);
    Spinner spinner(&host);
    CRV_Automat empty(&host);
    host.automat = !simple ? &empty
                   : turn == Turn::Spinning ? static_cast<CRV_Automat*>(&spinner)
                                            : &mover;
    host.servers = &servers;
    CRV_GameObjectServer server(&host, &fx->names, &servers);
    host.server = &server;
    CountingDevice device;
    g_pDevice = &device;
    for (int i = 0; i < 334; ++i) {
        CRV_GameObject* o = server.CreateObject(parent, nullptr, nullptr);
        o->SetPosition({float(i % 800 - 400), 0, 0});
        if (turn != Turn::None)
            o->SetAngles({0, 0, 0.01f * float(i)});
    }

    uint64_t frames = 0;
    for (auto _ : state) {
        host.list.UpdateAll(16);
        if (draw)
            host.list.DrawAll();
        ++frames;
    }
    state.counters["objects"] = double(host.list.GetCount());
    state.counters["draws_per_frame"] = double(device.draws) / double(frames ? frames : 1);
    host.list.Clear();
    server.ClearCache();
    g_pDevice = nullptr;
}

} // namespace

BENCHMARK_CAPTURE(SceneFrame, simple_automat, true)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(SceneFrame, empty_handlers, false)->Unit(benchmark::kMicrosecond);
// The update sweep alone, to tell it from the drawing.
BENCHMARK_CAPTURE(SceneFrame, simple_automat_update_only, true, false)
    ->Unit(benchmark::kMicrosecond);
// Turned parents and children: fixed angles (the cached rotations stay), and parents that turn
// every frame (each parent's rotation is made anew; its children still share its matrix).
BENCHMARK_CAPTURE(SceneFrame, turned_children, true, true, Turn::Fixed)
    ->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(SceneFrame, spinning_parents, true, true, Turn::Spinning)
    ->Unit(benchmark::kMicrosecond);
BENCHMARK_MAIN();
