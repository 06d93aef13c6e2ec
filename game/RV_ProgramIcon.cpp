/*
 * Computes a small ARGB picture of a lit ball, pixel by pixel, so that the window can be given an
 * icon without loading one.
 */
#include "game/RV_ProgramIcon.h"

#include <algorithm>
#include <cmath>

std::vector<uint32_t> MakeProgramIcon() {
    constexpr float kHalf = kProgramIconSize / 2.0f;
    constexpr float kRadius = kHalf - 1.0f;
    // Lit from the top left.
    constexpr float kLightX = -0.45f, kLightY = -0.45f;
    std::vector<uint32_t> pixels(size_t(kProgramIconSize) * kProgramIconSize, 0);
    for (int y = 0; y < kProgramIconSize; ++y)
        for (int x = 0; x < kProgramIconSize; ++x) {
            const float dx = (float(x) + 0.5f - kHalf) / kRadius;
            const float dy = (float(y) + 0.5f - kHalf) / kRadius;
            const float d = std::sqrt(dx * dx + dy * dy);
            // One pixel of soft edge.
            const float coverage = std::clamp((1.0f - d) * kRadius + 0.5f, 0.0f, 1.0f);
            // Beyond the soft edge the pixel keeps its initial 0, fully transparent.
            if (coverage <= 0)
                continue;
            const float lx = dx - kLightX, ly = dy - kLightY;
            // Brightness falls with distance from the light point: 1 at that point, while the
            // lower right rim, about 1.64 away, would get 0.1 and is held at 0.2.
            const float light = std::clamp(1.0f - 0.55f * std::sqrt(lx * lx + ly * ly), 0.2f, 1.0f);
            const auto channel = [&](float base) { return uint32_t(std::lround(base * light)); };
            const uint32_t a = uint32_t(std::lround(coverage * 255));
            // Coverage goes into alpha alone; the colours are not multiplied by it.
            pixels[size_t(y) * kProgramIconSize + x] =
                a << 24 | channel(250) << 16 | channel(150) << 8 | channel(40);
        }
    return pixels;
}
