#pragma once
// The description's generated entry sources (inside the content library only): pictures drawn
// by code, font atlases and fonts, texture and material records, object descriptions,
// sound-state tables, lines of text, little-endian words, levels and synthesised sounds. They
// are built after every entry of the description has its ID, so that they can name entries of
// any group.
//
//   { "name": "Logo.png",   "image": { "draw": "logo", "title": "Velmorin" } }
//   { "name": "Menu.png",   "font_atlas": { "face": "DejaVuSans", "size": 22 } }
//   { "name": "Menu.fnt",   "font": { "face": "DejaVuSans", "size": 22, "texture": "Menu.tex",
//                                     "colour": "#FFFFFFFF" } }
//   { "name": "Logo.tex",   "texture": { "bitmap": "Logo.png", "mask": "None", "columns": 1,
//                                        "rows": 1, "frames": 1, "colour_key": 0, "flags": 8 } }
//   { "name": "Lit.mtl",    "material": { "diffuse": [1, 1, 1, 1], "ambient": [1, 1, 1, 1],
//                                         "emissive": [0, 0, 0, 0], "texture": "None" } }
//   { "name": "Cursor.god", "object": { "automat": "None", "nation": "None", "draw_mode": 3,
//                                       "size": [32, 32, 1], "pivot": [0, 0, 0],
//                                       "slots": [{ "slot": 0, "texture": "Cursor.tex" }] } }
//   { "name": "SoundState.dat", "sound_state": [
//        { "object": "Синий.god", "state": "sСмерть", "sound": "Pop.wav", "flags": 0,
//          "volume": 100, "sound2": "None", "flags2": 0, "volume2": 0 } ] }
//   { "name": "Strategy.dat", "lines": ["3;0;0;1", "2;0;0;2"] }   // each line ends in CR LF
//   { "name": "Data.dat", "u32": [0] }
//   { "name": "Play.lvl",   "level": { "header": { "gravity": -200, "ortho_width": 800 },
//        "objects": [{ "object": "Синий.god", "at": [0, 200, 0], "scale": [1, 1, 1] }],
//        "forms": ["Hud.frm"] } }
//   { "name": "Far.cnd", "trigger_list": { "kind": "Compare", "items": [
//        { "kind": 7, "flag": 0, "id": "Marker" }, { "kind": 0, "flag": 0, "id": "Marker" } ] } }
//   { "name": "Hint.trg", "trigger": {
//        "conditions": [ { "list": "Far.cnd", "params": [ { "key": 0, "value": 5, "kind": 7 },
//                                                        { "key": 16, "float": 100 } ] } ],
//        "actions": [ { "list": "Reload.act", "params": [] } ] } }
//   { "name": "Drift.pth", "path": { "points": [[0, 0], [-40, -10], [-90, -5]] } }
//   { "name": "Click.wav", "synth": { "format": "wav", "rate": 22050, "channels": 1,
//        "tempo": 60, "beats": 0.12, "volume": 0.8, "loop": false,
//        "voices": [ { "wave": "square", "attack": 0.002, "decay": 0.04, "sustain": 0.3,
//                      "release": 0.03, "volume": 0.5, "pan": 0,
//                      "notes": [[0, 0.05, 84, 72]] } ] } }
// A synthesised sound is RIFF/WAVE 16-bit PCM ("wav", the default) or Ogg Vorbis ("ogg"), the two
// formats the sound decoders read; "channels" 1 or 2, "rate" 8000 .. 48000. Its length is "beats"
// at "tempo" beats per minute. A note is [start beat, beats held, pitch] with an optional fourth
// pitch it glides to; pitches are MIDI note numbers (69 = 440 Hz). A voice's "wave" is sine,
// square, triangle, noise (its pitch sets the brightness) or pluck (a plucked string); its
// envelope times are seconds, "sustain" a level 0 .. 1, "pan" -1 .. 1. With "loop" true what
// sounds past the end is mixed in at the start, so a music loop repeats without a seam.
//   { "name": "s_Level07.lvl", "series_level": { "mode": "Strategy", "number": 7 } }
//   { "name": "Strategy.dat",  "series_table": "Strategy" }
//   { "name": "p_Level07.msg", "series_text": { "puzzle_hint": 7 } }   // or puzzle_name, object
// (the level series of content/LevelSeries.h).
// A trigger parameter's value is "value" (an integer), "float" (stored as its bits, as the
// comparison reads it) or "id" (an entry's ID); a trigger gives one parameter per list item.
#include <map>
#include <string>
#include <utility>

#include "content/ContentBuilder.h"
#include "content/DrawWriters.h"
#include "platform/base/Json.h"

namespace content {

// Font atlases rendered once per face and size while one description is built.
using AtlasCache = std::map<std::pair<std::string, int>, FontAtlas>;

// How many generated sources the entry names.
int CountGeneratedSources(const plat::JsonValue& entry);
// Sets the bytes (and side names) of the existing entry `id` from its generated source.
// ContentError naming `where` for a bad source or a name the content lacks.
void BuildGeneratedSource(Content& content, ResourceID id, const plat::JsonValue& entry,
                          AtlasCache& atlases, const std::string& where);

} // namespace content
