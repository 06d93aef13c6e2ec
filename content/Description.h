#pragma once
// The content description read by velmorin-content: a JSON file (UTF-8) naming the groups in
// order with their types and directories, and their entries with their sources. kFormatHelp
// describes it; content/example.json is a complete one. Entries may also be generated
// (pictures drawn by code, fonts, textures, object descriptions, sound-state tables, text lines,
// words): content/GeneratedSources.h lists those sources; they may name entries of any group.
//
// A form is written from its description (after every entry has its ID, so it may name entries
// of later groups); in the loose tree its side file lies beside it:
//
//     { "name": "Menu.frm", "form": {
//         "x": 0, "y": 0, "width": 800, "height": 600, "texture": "Back.tex", "frames": 1,
//         "colour": "FFFFFFFF", "render_to_texture": false, "angles": [0, 0, 0],
//         "scale": [1, 1, 1], "activate": "OnMenu", "deactivate": "None", "enter_key": "Play",
//         "escape_key": "Quit", "message": "Hint.msg", "hit": [0, 0, 0, 0],
//         "controls": [
//           { "type": "button", "x": 300, "y": 200, "width": 200, "height": 40,
//             "texture": "Button.tex", "click": "Play", "hit": [0, 0, 200, 40] },
//           { "type": "text_label", "x": 300, "y": 100, "width": 200, "height": 30,
//             "text": "Title.msg", "font": "Big.fnt", "halign": 1, "valign": 1 } ] } }
//
// Every control (and the form) takes: x, y, z, width, height, texture, frames, colour (hex
// "AARRGGBB" or a number), angles, scale, enter, leave, press, click (commands), sound_object,
// enter_sound, leave_sound, press_sound, click_sound, enabled and visible (byte variables),
// message, hit ([x, y, width, height] relative to the control). A form's own enter and leave are
// "activate" and "deactivate"; it also takes render_to_texture, extra_flag, enter_key,
// escape_key and controls. Control types and their own fields:
//   picture, button; check_box: value;
//   text_label, message_label: text, font, disabled_colour, background, halign, valign;
//   font_label: the same and index; string_label: font, string, halign, valign;
//   number_label: font, value, digits, zero_pad, right_align;
//   animated_picture: speed (frames per ms), columns, rows;
//   edit_box: string, font, disabled_font, background, enter_key, escape_key;
//   list_box: list, font, selected_font, scroll, start, end, double_click;
//   slider: value, vertical, min, max, low, high.
// Values that name resources (textures, fonts, texts, commands, variables) are entry names;
// "None" or a missing field is no resource. Commands and variables are entries without bytes in
// groups of type NT_COMMAND and NT_VARIABLE. An unknown field or type is an error.
//
// A type is a number or a CRV_NameType name. Names and texts are converted to Windows-1251; a
// character the code page lacks is an error.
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
