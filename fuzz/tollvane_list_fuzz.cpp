// The conversion list reader on arbitrary bytes: it must end, keep every line within its
// length limit and never read outside the input.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "tools/converter/ListFile.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    tollvane::TextListInput input(std::string_view(reinterpret_cast<const char*>(data), size));
    const auto groups = tollvane::ReadList(input);
    std::size_t lines = 0;
    for (const auto& group : groups) {
        if (group.output.size() > tollvane::kMaxLineLength) {
            std::abort();
        }
        for (const auto& path : group.inputs) {
            if (path.size() > tollvane::kMaxLineLength) {
                std::abort();
            }
        }
        lines += 2 + group.inputs.size();
    }
    // Every stored line used at least its line end or the input's end.
    if (lines > size + 1) {
        std::abort();
    }
    return 0;
}
