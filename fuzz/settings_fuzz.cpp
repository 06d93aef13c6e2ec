// Arbitrary bytes as the settings file: a damaged file may only lose its damaged lines. What is
// read must be written back clean, and the clean file must read back to the same settings.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>

#include "platform/settings/SettingsStore.h"

namespace {

const std::string& TempPath() {
    static const std::string path =
        (std::filesystem::temp_directory_path() /
         ("velmorin-settings-fuzz-" + std::to_string(std::random_device{}()) + ".ini"))
            .string();
    return path;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string& path = TempPath();
    // Plain writes: the store's own atomic save flushes to disk, far too slow for each input.
    std::ofstream(path, std::ios::binary | std::ios::trunc)
        .write(reinterpret_cast<const char*>(data), std::streamsize(size));
    const plat::SettingsStore store(path);
    const std::string clean = store.Serialize();
    std::ofstream(path, std::ios::binary | std::ios::trunc) << clean;
    const plat::SettingsStore again(path);
    if (again.Serialize() != clean)
        std::abort();
    std::filesystem::remove(path);
    return 0;
}
