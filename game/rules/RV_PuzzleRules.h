#pragma once
// The puzzle rules: the check that the pieces lie at rest in the level's target layout (the level
// is then won), and the editor's writing of the current layout to a ".pzl" file beside the loose
// level.
#include <cstdint>
#include <string>

class CRV_BallHost;
class CRV_ObjectList;

class CRV_PuzzleRule {
public:
    // Faster than this on an axis (units per second, truncated) a piece is not at rest.
    static constexpr int32_t kRestSpeed = 100;
    static constexpr const char* kLayoutSuffix = ".pzl";

    explicit CRV_PuzzleRule(CRV_BallHost* host) : m_pHost(host) {}

    // True when the puzzle was completed by this call.
    bool CheckAssembly();
    // True when the layout file was written.
    bool WriteLayout();

private:
    CRV_BallHost* m_pHost;
};

// The ".pzl" bytes of a list: u16 count, then per object its description ID (u32), x and y
// (f32), all little-endian.
std::string RV_PuzzleLayoutBytes(const CRV_ObjectList& list);
