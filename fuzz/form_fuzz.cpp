// A damaged form file: read as the form manager reads it from a pack, then bound, updated and
// drawn; it is read whole or refused with the fatal error.
#include <cstddef>
#include <cstdint>

#include "content/ContentBuilder.h"
#include "Kernel/core/RV_Exeption.h"
#include "Kernel/draw/RV_Device.h"
#include "Kernel/forms/RV_Form.h"
#include "Kernel/input/RV_InputState.h"
#include "Kernel/resource/RV_ResourceServers.h"
#include "platform/render/null/NullRenderDevice.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    content::Content c;
    const int forms = c.AddGroup("Forms", NT_FORM, "\\Forms\\");
    const ResourceID id =
        c.AddEntry(forms, "f.frm", std::string(reinterpret_cast<const char*>(data), size));
    auto pack = plat::ReadOnlyFile::FromMemory(content::BuildPack(c), "fuzz.tdf");
    CRV_NameServer names;
    if (CRV_IOManager::OpenPack(pack, names) != RV_PackOpenResult::Ok)
        __builtin_trap();
    CRV_IOManager io(pack, &names, nullptr, "/nonexistent");
    CRV_ResourceServers servers(nullptr, &io, 1049);
    plat::NullRenderDevice device;
    g_pDevice = g_pSprite = &device;
    CRV_InputState input(nullptr, nullptr);
    input.SetMessageMode(1);
    input.SetPointer(int32_t(size % 800), int32_t(size % 600));
    try {
        CRV_Form form(nullptr, &input, nullptr);
        form.GetFormID() = id;
        servers.GetBinaryServer()->BeginRead(id);
        form.Read(&servers);
        servers.GetBinaryServer()->EndRead();
        form.Bind(nullptr);
        for (int i = 0; i < 3; ++i) {
            input.SetButton(0, i == 1);
            form.Update(16);
        }
        form.Draw();
    } catch (const CRV_Exeption&) {
        servers.GetBinaryServer()->EndRead();
    }
    g_pDevice = g_pSprite = nullptr;
    return 0;
}
