#pragma once
// The content description read by velmorin-content: a JSON file (UTF-8) naming the groups in
// order with their types and directories, and their entries with their sources. kFormatHelp
// describes it; content/example.json is a complete one.
#include <string>

#include "content/ContentBuilder.h"

namespace content {

// The description format, as the tool's --help prints it.
extern const char* const kFormatHelp;

struct Description {
    Content content;
    Rules rules;
};

// Throws ContentError naming what is wrong. `baseFolder` resolves "file" sources.
Description ParseDescription(const std::string& jsonText, const std::string& baseFolder);
Description LoadDescription(const std::string& path);

} // namespace content
