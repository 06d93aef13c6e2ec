// Turning list bytes (paths, messages) into text a terminal or a window can show.
#pragma once

#include <string>
#include <string_view>

namespace tollvane {

// UTF-8 text for display: `bytes` as they are when they are valid UTF-8, else read as
// Windows-1251. For a terminal, control characters become '?', so a path cannot move the
// cursor or change the terminal's state.
std::string ToDisplayText(std::string_view bytes, bool forTerminal);

} // namespace tollvane
