// A damaged form file: read as the form manager reads it from a pack, then bound, updated and
// drawn; it is read whole or refused with the fatal error.
#include <cstddef>
#include <cstdint>

#include "content/ContentBuilder.h"
#include "tests/support/ContentFixture.h"
#include "Kernel/core/RV_Exeption.h"
#include "Kernel/draw/RV_Device.h"
#include "Kernel/forms/RV_Form.h"
#include "Kernel/input/RV_InputState.h"
#include "Kernel/resource/RV_ResourceServers.h"
#include "platform/render/null/NullRenderDevice.h"

// The form goes through a whole life in one run: read, bound, updated three times and drawn. A
// CRV_Exeption at any step ends it quietly; anything else thrown escapes and counts as a crash.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    content::Content c;
    const int forms = c.AddGroup("Forms", NT_FORM, "\\Forms\\");
    const ResourceID id =
        c.AddEntry(forms, "f.frm", std::string(reinterpret_cast<const char*>(data), size));
    const auto mp = content::testing::OpenMemoryPack(content::BuildPack(c), "fuzz.tdf");
    if (!mp)
        __builtin_trap();
    CRV_ResourceServers servers(nullptr, mp->io.get(), 1049);
    plat::NullRenderDevice device;
    g_pDevice = g_pSprite = &device;
    CRV_InputState input(nullptr, nullptr);
    input.SetMessageMode(1);
    // The input's length picks the pointer position: 1000 bytes give (200, 400).
    input.SetPointer(int32_t(size % 800), int32_t(size % 600));
    try {
        CRV_Form form(nullptr, &input, nullptr);
        form.GetFormID() = id;
        {
            // The reader is held only for its scope: it must live while Read runs, and the block
            // ends it before Bind.
            const CRV_BinaryServer::Reader read = servers.GetBinaryServer()->BeginRead(id);
            form.Read(&servers);
        }
        form.Bind(nullptr);
        // Button 0 is up, down, then up again, so the updates see a full click.
        for (int i = 0; i < 3; ++i) {
            input.SetButton(0, i == 1);
            form.Update(16);
        }
        form.Draw();
    } catch (const CRV_Exeption&) {
    }
    // Reached after a refused form too, so the globals never keep pointing at the local device.
    g_pDevice = g_pSprite = nullptr;
    return 0;
}
