// The font resource on outside bytes, read as the font server reads it from a pack, then drawn
// and measured with a text the input also gives (the first byte is the text's length).
#include <cstddef>
#include <cstdint>
#include <string>

#include "content/ContentBuilder.h"
#include "tests/support/ContentFixture.h"
#include "Kernel/draw/RV_Device.h"
#include "Kernel/core/RV_Exeption.h"
#include "Kernel/draw/RV_Font.h"
#include "Kernel/resource/RV_ResourceServers.h"
#include "platform/render/null/NullRenderDevice.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1)
        return 0;
    const size_t textLength = std::min<size_t>(data[0], size - 1);
    const std::string text(reinterpret_cast<const char*>(data) + 1, textLength);
    const std::string bytes(reinterpret_cast<const char*>(data) + 1 + textLength,
                            size - 1 - textLength);

    content::Content c;
    const int fonts = c.AddGroup("Fonts", NT_FONT, "\\Fonts\\");
    c.AddGroup("Textures", NT_TEXTURE, "\\Textures\\");
    const ResourceID id = c.AddEntry(fonts, "f.fnt", bytes);
    const auto mp = content::testing::OpenMemoryPack(content::BuildPack(c), "fuzz.tdf");
    if (!mp)
        __builtin_trap();
    CRV_ResourceServers servers(nullptr, mp->io.get(), 1049);
    CRV_FontServer server(&servers);
    plat::NullRenderDevice device;
    g_pDevice = g_pSprite = &device;
    try {
        if (CRV_Font* font = server.GetFont(id)) {
            font->DrawText(3, 4, 100, 50, text.c_str(), text.size() % 3, (text.size() / 3) % 3,
                           int32_t(text.size() % 7) - 3, 1, 0xFFFFFFFF);
            font->GetTextWidth(text.c_str(), int32_t(text.size() % 5));
        }
    } catch (const CRV_Exeption&) {
    }
    g_pDevice = g_pSprite = nullptr;
    return 0;
}
