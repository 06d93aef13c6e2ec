#pragma once
// A scene for the tests of game objects and their servers: content with the groups the scene
// uses, written as a pack or a loose tree, the resource servers over it, a main frame with one
// object list per nation and an automat table, fake graphics and the recording device.
#include <functional>
#include <map>
#include <memory>
#include <vector>

#include "content/ContentBuilder.h"
#include "Kernel/scene/RV_Automat.h"
#include "Kernel/draw/RV_DrawRecords.h"
#include "Kernel/scene/RV_GameObject.h"
#include "Kernel/scene/RV_GameObjectServer.h"
#include "Kernel/scene/RV_ObjectList.h"
#include "Kernel/resource/RV_ResourceServers.h"
#include "Kernel/scene/RV_SceneHost.h"
#include "content/SceneWriters.h"
#include "tests/support/ContentFixture.h"
#include "platform/render/null/NullRenderDevice.h"

// Textures, materials and meshes made in memory, by ID.
class FakeGraphics : public CRV_SceneGraphics {
public:
    FakeGraphics() {
        quad.nFaceCount = 2;
        quad.nVertexCount = 4;
        quad.nStride = 20;
        quad.nFVF = plat::kFvfXyz | plat::kFvfTex1;
        quad.pVertices = std::make_shared<plat::VertexBuffer>(80, quad.nFVF);
        quad.pIndices = std::make_shared<plat::IndexBuffer>(12);
    }
    const TextureEntry* GetTexture(ResourceID id) override {
        auto it = textures.find(id);
        return it == textures.end() ? nullptr : &it->second;
    }
    const MaterialEntry* GetMaterial(ResourceID id) override {
        auto it = materials.find(id);
        return it == materials.end() ? nullptr : &it->second;
    }
    const MeshRecord* GetMesh(ResourceID id) override {
        auto it = meshes.find(id);
        return it == meshes.end() ? nullptr : &it->second;
    }
    const MeshRecord* GetQuad() override { return &quad; }

    // A built texture: one frame texture per entry of `sizes` (0 x 0 = a frame that failed).
    TextureEntry& AddTexture(ResourceID id, std::vector<std::pair<uint32_t, uint32_t>> sizes,
                             uint16_t frameCount, uint32_t flags = 0) {
        TextureEntry& t = textures[id];
        t.bBuilt = true;
        t.nFrameCount = frameCount;
        t.nFlags = flags;
        for (auto [w, h] : sizes)
            t.frames.push_back(
                w ? std::make_shared<plat::Texture>(w, h, 1, plat::Format::A8R8G8B8, false)
                  : nullptr);
        return t;
    }
    MaterialEntry& AddMaterial(ResourceID id, float alpha) {
        MaterialEntry& m = materials[id];
        m.material.diffuse.a = alpha;
        return m;
    }
    MeshRecord& AddMesh(ResourceID id) {
        MeshRecord& m = meshes[id];
        m.nFaceCount = 1;
        m.nVertexCount = 3;
        m.nStride = 12;
        m.nFVF = plat::kFvfXyz;
        m.pVertices = std::make_shared<plat::VertexBuffer>(36, m.nFVF);
        auto ib = std::make_shared<plat::IndexBuffer>(6);
        uint8_t* p = nullptr;
        ib->Lock(0, 0, &p);
        p[0] = 0, p[2] = 1, p[4] = 2;
        ib->Unlock();
        m.pIndices = ib;
        return m;
    }

    std::map<ResourceID, TextureEntry> textures;
    std::map<ResourceID, MaterialEntry> materials;
    std::map<ResourceID, MeshRecord> meshes;
    MeshRecord quad;
};

class TestHost : public CRV_SceneHost {
public:
    CRV_GameObjectServer* GetGameObjectServer() override { return server; }
    CRV_ResourceServers* GetResourceServers() override { return servers; }
    CRV_SceneGraphics* GetSceneGraphics() override { return &graphics; }
    CRV_WeaponServer* GetWeaponServer() override {
        return servers ? servers->GetWeaponServer() : nullptr;
    }
    int32_t GetObjectListCount() override { return int32_t(lists.size()); }
    CRV_ObjectList* GetObjectList(int32_t i) override { return lists.at(size_t(i)).get(); }
    int32_t GetAutomatCount() override { return int32_t(automats.size()); }
    CRV_Automat* GetAutomat(int32_t i) override { return automats.at(size_t(i)); }

    CRV_GameObjectServer* server = nullptr;
    CRV_ResourceServers* servers = nullptr;
    FakeGraphics graphics;
    std::vector<std::unique_ptr<CRV_ObjectList>> lists;
    std::vector<CRV_Automat*> automats;
};

// The groups every scene test uses, in this order (group index = high half of the IDs).
struct SceneContent {
    content::Content c;
    int objects, nations, automats, weapons, paths, orders, textures, materials, meshes;
    SceneContent() {
        objects = c.AddGroup("Objects", NT_OBJECT, "\\Objects\\");
        nations = c.AddGroup("Nations", NT_NATION);
        automats = c.AddGroup("Automats", NT_AUTOMAT);
        weapons = c.AddGroup("Weapons", NT_WEAPON, "\\Weapons\\");
        paths = c.AddGroup("Paths", NT_PATH, "\\Paths\\");
        orders = c.AddGroup("Orders", NT_ORDER, "\\Orders\\");
        textures = c.AddGroup("Textures", NT_TEXTURE, "\\Textures\\");
        materials = c.AddGroup("Materials", NT_MATERIAL, "\\Materials\\");
        meshes = c.AddGroup("Meshes", NT_MESH, "\\Meshes\\");
    }
};

// The running scene over written content. `listLimit` bounds every object list.
struct Scene {
    std::unique_ptr<content::testing::Fixture> fx;
    std::unique_ptr<CRV_ResourceServers> servers;
    TestHost host;
    std::unique_ptr<CRV_GameObjectServer> server;
    plat::NullRenderDevice device;

    Scene(const content::Content& c, bool pack, size_t listLimit = CRV_ObjectList::kMaxObjects) {
        fx = pack ? content::testing::MakePackFixture(c) : content::testing::MakeLooseFixture(c);
        servers = std::make_unique<CRV_ResourceServers>(nullptr, fx->io.get(), 1049);
        host.servers = servers.get();
        for (int i = 0; i < fx->names.CountByType(NT_NATION); ++i)
            host.lists.push_back(std::make_unique<CRV_ObjectList>(&host, listLimit));
        host.automats.assign(size_t(fx->names.CountByType(NT_AUTOMAT)), nullptr);
        server = std::make_unique<CRV_GameObjectServer>(&host, &fx->names, servers.get());
        host.server = server.get();
        g_pDevice = &device;
    }
    ~Scene() {
        // Objects go before the descriptions, as the level switch does it.
        for (auto& l : host.lists)
            l->Clear();
        server->ClearCache();
        g_pDevice = nullptr;
    }
    CRV_ObjectList& List(int nation) { return *host.lists.at(size_t(nation)); }
};

// An automat that counts what it is asked to do; its state handlers can be set by tests.
struct CountingData : AutomatData {
    int32_t nUpdates = 0;
};

class CountingAutomat : public CRV_Automat {
public:
    explicit CountingAutomat(CRV_SceneHost* host) : CRV_Automat(host) {
        SetHandler(STATE_LIVE, &CountingAutomat::Live);
    }
    void Attach(CRV_GameObject* o) override {
        ++attaches;
        AttachData<CountingData>(o);
    }
    void Detach(CRV_GameObject* o) override { ++detaches; }
    void Live(CRV_GameObject* o, float dt) {
        ++static_cast<CountingData*>(o->m_pAutomatData.get())->nUpdates;
        ++updates;
        if (onLive)
            onLive(o, dt);
    }
    int attaches = 0, detaches = 0, updates = 0;
    std::function<void(CRV_GameObject*, float)> onLive;
};
