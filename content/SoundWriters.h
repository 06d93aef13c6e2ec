#pragma once
// Sound content the engine reads but never writes: RIFF/WAVE files, Ogg Vorbis files (through
// libvorbisenc), sounds synthesised from notes, and "SoundState.dat" in its text and binary forms.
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

// A synthesised sound: voices playing notes, mixed into 16-bit samples. Times of notes are in
// beats (60 / tempo seconds each); envelope times are in seconds. The same description always
// gives the same samples (noise comes from a fixed generator).
enum class Waveform { Sine, Square, Triangle, Noise, Pluck };

struct SynthNote {
    double start = 0;    // beat where it starts, 0 .. the sound's length
    double length = 1;   // beats it is held (its release follows)
    double pitch = 69;   // MIDI note number (69 = A, 440 Hz); fractions are fine
    double endPitch = 69; // the pitch it glides to by the end of its hold
};

struct SynthVoice {
    Waveform wave = Waveform::Sine;
    // Envelope: rises to 1 over `attack`, falls to `sustain` over `decay`, holds until the note
    // ends, then fades to 0 over `release`.
    double attack = 0.005, decay = 0, sustain = 1, release = 0.02;
    double volume = 1;
    double pan = 0; // -1 left .. 1 right; ignored in mono
    std::vector<SynthNote> notes;
};

struct SynthSpec {
    uint32_t rate = 22050;
    int channels = 1;
    double tempo = 60; // beats per minute
    double beats = 1;  // the sound's length
    double volume = 1; // applied to the mix; what passes full scale is clipped
    bool loop = false; // what sounds past the end is mixed in at the start, for a seamless loop
    std::vector<SynthVoice> voices;
};

// Interleaved 16-bit samples. Throws ContentError for a spec out of range.
std::vector<int16_t> Synthesise(const SynthSpec& spec);
// The waveform of a name ("sine", "square", "triangle", "noise", "pluck"); false for another.
bool WaveformOf(const std::string& name, Waveform& out);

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
