// Decoding one in-memory Ogg Vorbis file into 16-bit PCM, handed on block by block.
#pragma once

#include <cstddef>
#include <cstdint>

#include "tools/converter/OggSource.h"

namespace tollvane {

// Most decoded sound gathered for one group (60 MiB).
inline constexpr std::size_t kGroupSoundCap = 62914560;

// The format fields of the WAVE header. All zero until some sound of the group is decoded.
struct WaveFormat {
    std::uint16_t channels = 0;
    std::uint32_t sampleRate = 0;
    std::uint32_t avgBytesPerSec = 0;
    std::uint16_t blockAlign = 0;

    bool operator==(const WaveFormat&) const = default;
};

// The WAVE format of `channels` channels at `rate` Hz, 16 bits a sample.
WaveFormat MakeWaveFormat(int channels, long rate);

// What is left of a group's room for sound. Sound is taken in whole frames while the next one
// fits, whatever blocks the decoder happens to give, so the same sound always cuts at the same
// byte.
class SoundRoom {
public:
    explicit SoundRoom(std::size_t bytes) : m_left(bytes) {}
    // How many of `bytes` (whole frames of `frameBytes`) fit; they are taken from the room.
    std::size_t Fit(std::size_t bytes, std::size_t frameBytes);
    std::size_t Left() const { return m_left; }

private:
    std::size_t m_left;
};

// Where decoded sound goes.
class SoundSink {
public:
    virtual ~SoundSink() = default;
    // A block of whole frames of one format, in WAVE's channel order. False when not all of it
    // was taken: decoding stops there.
    virtual bool Take(const std::uint8_t* data, std::size_t bytes, const WaveFormat& format) = 0;
};

struct DecodeOutcome {
    bool opened = false;  // the data opened as Ogg Vorbis
    bool stopped = false; // the sink took no more: the rest of the sound was left out
    bool failed = false;  // a stream or read error ended the file before its end
    bool cut = false;     // the stream ends before its last page: the file was cut short
    int holes = 0;        // gaps in the stream that were skipped
    double keptSeconds = 0;  // the sound handed on
    double totalSeconds = 0; // the sound the stream's pages say it holds; 0 when unknown
};

// Opens `source` as Ogg Vorbis and hands its 16-bit signed little-endian samples to `sink`, in
// WAVE's channel order, in blocks of many packets (one format each). A hole in the stream is
// skipped and counted; any other stream error ends this file, keeping what was decoded, and sets
// failed. A stream whose last page is missing (its end-of-stream page never comes) is cut.
DecodeOutcome DecodeOgg(MemOggSource& source, SoundSink& sink);
// The same, read from the file as it is decoded; a read error is a failure.
DecodeOutcome DecodeOgg(FileOggSource& source, SoundSink& sink);

#if defined(__SSE2__)
// Interleaves `frames` frames of Vorbis's float channels into 16-bit little-endian samples in
// WAVE's channel order, exactly as vorbisfile's own 16-bit read gives them on this processor:
// each sample times 32768, rounded to nearest (halves to even) and clamped, where a product
// beyond the 32-bit range (or not a number) comes out as -32768.
// (Elsewhere vorbisfile rounds otherwise, and its own read is used.)
void FloatToWave16(const float* const* pcm, int channels, std::size_t frames, std::uint8_t* out);
#endif

// Puts each frame of 16-bit samples of `channels` channels from Vorbis's channel order into
// WAVE's (which differ for 3, 5, 6, 7 and 8 channels).
void ReorderToWave(std::uint8_t* samples, std::size_t bytes, int channels);

} // namespace tollvane
