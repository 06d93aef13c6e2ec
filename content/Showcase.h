#pragma once
// What a player of the demo should meet at least once: every kind of form control, a form drawn
// through its own texture, a spawn list, a force zone, a level object on a path, one that starts
// hidden, and an object of every behaviour the game registers. The forms, levels and object
// descriptions of a content are read from their bytes, as the game would read them.
#include <string>
#include <vector>

#include "content/ContentBuilder.h"

namespace content {

// One line per thing the content lacks (empty when it shows them all), and one per form, level
// or description whose bytes cannot be read.
std::vector<std::string> MissingShowcase(const Content& content);

} // namespace content
