/*
 * ASCII-only case folding for comparing and copying strings, one byte at a time.
 */
#include "platform/base/AsciiCase.h"

namespace plat {

int AsciiCompareNoCase(std::string_view a, std::string_view b) noexcept {
    const size_t n = a.size() < b.size() ? a.size() : b.size();
    for (size_t i = 0; i < n; ++i) {
        // Unsigned, so that bytes from 0x80 up sort after ASCII even where char is signed.
        const auto x = static_cast<unsigned char>(AsciiToLower(a[i]));
        const auto y = static_cast<unsigned char>(AsciiToLower(b[i]));
        if (x != y)
            return x < y ? -1 : 1;
    }
    if (a.size() == b.size())
        return 0;
    // With an equal common part the shorter string comes first.
    return a.size() < b.size() ? -1 : 1;
}

std::string AsciiLowerCopy(std::string_view s) {
    std::string out(s);
    for (char& c : out)
        c = AsciiToLower(c);
    return out;
}

} // namespace plat
