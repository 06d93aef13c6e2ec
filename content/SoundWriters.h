#pragma once
// Sound content the engine reads but never writes: RIFF/WAVE files, Ogg Vorbis files (through
// libvorbisenc) and "SoundState.dat" in its text and binary forms.
#include <cstdint>
#include <string>
#include <vector>

#include "Kernel/sound/RV_SoundStateTable.h"

namespace content {

// RIFF/WAVE with "fmt " (16-byte PCM record) directly followed by "data". `pcm` holds the
// samples as stored: 8-bit unsigned or 16-bit signed little-endian, interleaved.
std::string BuildWave(uint16_t channels, uint32_t rate, uint16_t bits, const std::string& pcm);
// 16-bit samples (interleaved when stereo) as stored bytes.
std::string Pcm16(const std::vector<int16_t>& samples);
// Ogg Vorbis of 16-bit interleaved samples (VBR quality 0.4). Throws ContentError when the
// encoder refuses the parameters.
std::string BuildOgg(const std::vector<int16_t>& samples, int channels, long rate);

// One text line of "SoundState.dat": eight tokens; names holding blanks are quoted.
struct SoundStateLine {
    std::string object, state, sound1;
    uint32_t flags1 = 0;
    int32_t volume1 = 100;
    std::string sound2 = "None";
    uint32_t flags2 = 0;
    int32_t volume2 = 0;
};
// The text form: "TXT\r\n", then one line per record (CR LF), then an empty line.
std::string BuildSoundStateText(const std::vector<SoundStateLine>& lines);
// The binary form: "BIN\r\n", then 28 bytes per record.
std::string BuildSoundStateBinary(const std::vector<SoundStateRecord>& records);

} // namespace content
