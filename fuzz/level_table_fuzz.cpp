// Parsing a level table: any text fills the sixty entries without reading past its bytes (the
// bytes are copied into a buffer of their exact size, so the address sanitizer sees any overrun).
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string_view>

#include "game/players/RV_LevelTable.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::unique_ptr<char[]> exact(new char[size ? size : 1]);
    if (size)
        std::memcpy(exact.get(), data, size);
    uint32_t table[kRV_LevelsPerMode];
    RV_ParseLevelTable(std::string_view(exact.get(), size), table);
    return 0;
}
