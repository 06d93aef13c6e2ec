#pragma once
// The content description read by velmorin-content: a JSON file (UTF-8) naming the groups in
// order with their types and directories, and their entries with their sources:
//
// {
//   "engine_ids": true,                       // check the IDs the engine hard-wires (default)
//   "consecutive": [["Level01.lvl", "Level02.lvl"]],
//   "groups": [
//     { "name": "Texts", "type": "NT_TEXT", "directory": "\\Texts\\", "second": "", "flag": 0,
//       "entries": [
//         { "name": "Hello.msg", "text": [[1049, "Привет"], [1033, "Hello"]] },
//         { "name": "Data.bin", "file": "data/data.bin" },     // relative to the description
//         { "name": "Raw.bin", "hex": "0102ff" },
//         { "name": "Note.txt", "string": "text", "loose": true, "side_names": ["Hello.msg"] },
//         { "name": "Exit" }                                   // a name without bytes
//       ] } ] }
//
// Entries may also be generated (pictures drawn by code, fonts, textures, object descriptions,
// sound-state tables, text lines, words): content/GeneratedSources.h lists those sources. They
// may name entries of any group, earlier or later.
//
// A type is a number or a CRV_NameType name. Names and texts are converted to Windows-1251; a
// character the code page lacks is an error.
#include <string>

#include "content/ContentBuilder.h"

namespace content {

struct Description {
    Content content;
    Rules rules;
};

// Throws ContentError naming what is wrong. `baseFolder` resolves "file" sources.
Description ParseDescription(const std::string& jsonText, const std::string& baseFolder);
Description LoadDescription(const std::string& path);

} // namespace content
