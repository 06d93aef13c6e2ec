// Reading a damaged object description (".god") and making an object of it: every outcome is a
// description within its records or the fatal read error.
#include <cstddef>
#include <cstdint>

#include "content/ContentBuilder.h"
#include "tests/support/ContentFixture.h"
#include "Kernel/core/RV_Exeption.h"
#include "Kernel/scene/RV_GameObject.h"
#include "Kernel/scene/RV_GameObjectServer.h"
#include "Kernel/scene/RV_ObjectList.h"
#include "Kernel/resource/RV_ResourceServers.h"
#include "Kernel/scene/RV_SceneHost.h"

namespace {

// The least scene an object can be created in: one object list, returned whatever index is asked
// for, and no graphics or automats. The servers are those the fuzz target plugs in.
class Host : public CRV_SceneHost {
public:
    CRV_GameObjectServer* GetGameObjectServer() override { return server; }
    CRV_ResourceServers* GetResourceServers() override { return servers; }
    CRV_SceneGraphics* GetSceneGraphics() override { return nullptr; }
    CRV_WeaponServer* GetWeaponServer() override { return servers->GetWeaponServer(); }
    int32_t GetObjectListCount() override { return 1; }
    CRV_ObjectList* GetObjectList(int32_t) override { return &list; }
    int32_t GetAutomatCount() override { return 0; }
    CRV_Automat* GetAutomat(int32_t) override { return nullptr; }
    // Neither pointer is owned. They start null because the object server's constructor takes the
    // host, so the host has to exist first; GetWeaponServer dereferences servers, which must be
    // set before it is called.
    CRV_GameObjectServer* server = nullptr;
    CRV_ResourceServers* servers = nullptr;
    CRV_ObjectList list{this, 64};
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    content::Content c;
    const int objects = c.AddGroup("Objects", NT_OBJECT, "\\Objects\\");
    const int nations = c.AddGroup("Nations", NT_NATION);
    const int weapons = c.AddGroup("Weapons", NT_WEAPON, "\\Weapons\\");
    c.AddEntry(objects, "a.god", std::string(reinterpret_cast<const char*>(data), size));
    c.AddEntry(objects, "b.god", std::string(120, '\0'));
    c.AddEntry(nations, "N");
    c.AddEntry(weapons, "w.wpn", std::string(24, '\0'));
    const auto mp = content::testing::OpenMemoryPack(content::BuildPack(c));
    // The builder made this pack itself, so a failure to open it is a finding, whatever the input
    // bytes were.
    if (!mp)
        __builtin_trap();
    CRV_IOManager& io = *mp->io;
    CRV_ResourceServers servers(nullptr, &io, 1049);
    Host host;
    host.servers = &servers;
    CRV_GameObjectServer server(&host, &mp->names, &servers);
    host.server = &server;
    try {
        // ID 0 is "a.god", the fuzzed entry, because Objects is the first group added and this is
        // its first entry. Keep that order when adding groups.
        if (CRV_GameObject* o = server.CreateObject(0, nullptr, nullptr)) {
            o->SpawnPrimary(1000, 0);
            o->GetWorldPosition();
        }
    } catch (const CRV_FatalExeption&) {
    }
    // Locals are destroyed in reverse order, so the host and its list outlive the object server;
    // the list is emptied here while the server still exists.
    host.list.Clear();
    server.ClearCache();
    return 0;
}
