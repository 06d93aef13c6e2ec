// The sound-state table's text form through the shared tokenizer: lines, quoted names, words and
// numbers must stay inside their buffers whatever the bytes.
#include "Kernel/core/RV_Tokenizer.h"

#include <cstddef>
#include <cstdint>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string_view text(reinterpret_cast<const char*>(data), size);
    char line[96];
    char token[16]; // smaller than a line, so cutting is exercised
    while (!text.empty()) {
        ReadTextLine(line, sizeof line, text);
        const char* p = line;
        for (int guard = 0; *p && guard < 64; ++guard) {
            int32_t n = QuotedString(token, sizeof token, p);
            if (n == 1)
                n = NextWord(token, sizeof token, p);
            (void)ParseNumber(token);
            if (n <= 0)
                break;
            p += n;
        }
    }
    return 0;
}
