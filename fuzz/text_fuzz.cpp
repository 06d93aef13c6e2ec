// Parsing a text resource: any bytes give a text or nothing, never a read past the resource.
#include <cstddef>
#include <cstdint>
#include <string>

#include "Kernel/resource/RV_TextServer.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 2)
        return 0;
    const int32_t language = data[0] | data[1] << 8;
    const std::string bytes(reinterpret_cast<const char*>(data + 2), size - 2);
    plat::ResourceReader reader(plat::ReadOnlyFile::FromMemory(bytes), 0, bytes.size());
    CRV_TextServer server(nullptr, language);
    auto text = server.ReadText(reader);
    if (text && text->size() > bytes.size())
        __builtin_trap();
    return 0;
}
