// Turning list bytes (paths, messages) into text a terminal or a window can show.
#pragma once

#include <string>
#include <string_view>

namespace tollvane {

// UTF-8 text for display: `bytes` as they are when they are valid UTF-8, else read as
// Windows-1251. Control characters become '?', so a path can neither break a one-line display
// nor move a terminal's cursor or change its state.
std::string ToDisplayText(std::string_view bytes);

} // namespace tollvane
