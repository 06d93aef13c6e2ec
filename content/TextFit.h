#pragma once
// Whether the forms' fixed texts fit where they are drawn: each text, font and message label's
// text, in every language it holds, measured with its own font as the engine measures it (the
// glyph widths of the font record, line by line), must lie inside its label, inside the button
// the label sits on, and inside its form. Read from the built bytes, so it judges what the game
// will draw whatever description made it.
#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "content/ContentBuilder.h"

namespace content {

// A font's line height and each byte's advance, as the engine measures text.
struct FontMetrics {
    int lineHeight = 0;
    std::array<int, 256> advance{};
    // The width of one line.
    int Width(std::string_view line) const;
};
// None for bytes that are not a font record.
std::optional<FontMetrics> ReadFontMetrics(std::string_view fontBytes);

// A form's child control: its type, its box relative to the form and its whole record.
struct FormChild {
    uint32_t type = 0;
    int x = 0, y = 0, width = 0, height = 0;
    std::string_view record; // into the form's bytes
    uint32_t Word(size_t index) const;
};
struct FormLayout {
    int width = 0, height = 0;
    std::vector<FormChild> children;
};
// None for bytes that are not a form.
std::optional<FormLayout> ReadFormLayout(std::string_view formBytes);

// One line per text that does not fit, naming the form, the control (its place in the form,
// its type and position), the language, the text and the two widths or heights.
std::vector<std::string> CheckTextsFit(const Content& content);

} // namespace content
