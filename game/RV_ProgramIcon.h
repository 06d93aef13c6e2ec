#pragma once
// The program's icon, drawn here: the build has no resource file to hold a picture.
#include <cstdint>
#include <vector>

inline constexpr int kProgramIconSize = 32;

// kProgramIconSize x kProgramIconSize ARGB pixels, rows top first: a shaded ball on nothing.
std::vector<uint32_t> MakeProgramIcon();
