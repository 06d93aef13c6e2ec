#include "Kernel/core/RV_Rounding.h"

#include <cmath>
#include <limits>

int32_t RoundToInt(float value) {
    if (std::isnan(value))
        return 0;
    // 2^31 is exact in float; converting anything at or beyond it would be undefined.
    if (value >= 2147483648.0f)
        return std::numeric_limits<int32_t>::max();
    if (value <= -2147483648.0f)
        return std::numeric_limits<int32_t>::min();
    const double v = value;
    const double whole = std::trunc(v);
    const double fraction = v - whole; // exact: both are floats' values
    auto result = static_cast<int32_t>(whole);
    // Only a fraction beyond one half moves away from zero, so halves go toward zero. Whole
    // values next to the limits have no fraction, so the step cannot overflow.
    if (fraction > 0.5)
        ++result;
    else if (fraction < -0.5)
        --result;
    return result;
}

int32_t CountLines(std::string_view text) {
    int32_t lines = 1;
    for (char c : text)
        if (c == '\n')
            ++lines;
    return lines;
}
