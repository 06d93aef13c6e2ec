#include "tools/converter/Decoder.h"

#include <algorithm>
#include <cstring>
#include <vector>
#include <vorbis/vorbisfile.h>

namespace tollvane {

namespace {

// Consecutive holes tolerated before a file is given up; each hole consumes stream data, so
// this only guards against a decoder that stops making progress.
constexpr int kMaxHoles = 4096;
// One vorbisfile read: more than a packet of the widest stream gives.
constexpr std::size_t kReadBlock = 1 << 16;

// For 3..8 channels, the Vorbis channel feeding each WAVE channel in turn. Vorbis puts the
// centre second (3, 5-8 channels) and the LFE last; WAVE puts front left, front right, centre,
// LFE, back, then side channels.
constexpr std::uint8_t kFromVorbis[6][8] = {
    {0, 2, 1},                // L C R -> L R C
    {0, 1, 2, 3},             // FL FR BL BR: the same
    {0, 2, 1, 3, 4},          // FL C FR BL BR -> FL FR C BL BR
    {0, 2, 1, 5, 3, 4},       // FL C FR BL BR LFE -> FL FR C LFE BL BR
    {0, 2, 1, 6, 5, 3, 4},    // FL C FR SL SR BC LFE -> FL FR C LFE BC SL SR
    {0, 2, 1, 7, 5, 6, 3, 4}, // FL C FR SL SR BL BR LFE -> FL FR C LFE BL BR SL SR
};

} // namespace

void ReorderToWave(std::uint8_t* samples, std::size_t bytes, int channels) {
    if (channels < 3 || channels > 8 || channels == 4) {
        return;
    }
    const std::uint8_t* from = kFromVorbis[channels - 3];
    const std::size_t frameBytes = static_cast<std::size_t>(channels) * 2;
    std::uint8_t frame[16];
    for (std::size_t at = 0; at + frameBytes <= bytes; at += frameBytes) {
        std::uint8_t* p = samples + at;
        std::memcpy(frame, p, frameBytes);
        for (int c = 0; c < channels; ++c) {
            p[2 * c] = frame[2 * from[c]];
            p[2 * c + 1] = frame[2 * from[c] + 1];
        }
    }
}

WaveFormat MakeWaveFormat(int channels, long rate) {
    WaveFormat format;
    format.channels = static_cast<std::uint16_t>(channels);
    format.sampleRate = static_cast<std::uint32_t>(rate);
    format.avgBytesPerSec =
        static_cast<std::uint32_t>(std::uint64_t{format.channels} * format.sampleRate * 2);
    format.blockAlign = static_cast<std::uint16_t>(format.channels * 2);
    return format;
}

std::size_t SoundRoom::Fit(std::size_t bytes, std::size_t frameBytes) {
    if (frameBytes == 0) {
        return 0;
    }
    const std::size_t fits = std::min(bytes, m_left / frameBytes * frameBytes);
    m_left -= fits;
    return fits;
}

DecodeOutcome DecodeOgg(MemOggSource& source, SoundSink& sink) {
    DecodeOutcome outcome;
    const ov_callbacks callbacks{VorbisRead, VorbisSeek, VorbisClose, VorbisTell};
    OggVorbis_File vf;
    if (ov_open_callbacks(&source, &vf, nullptr, 0, callbacks) < 0) {
        return outcome;
    }
    outcome.opened = true;
    // Closed however decoding ends: the sink may throw.
    struct Closer {
        OggVorbis_File& file;
        ~Closer() { ov_clear(&file); }
    } closer{vf};

    std::vector<std::uint8_t> block(kReadBlock);
    int holes = 0;
    int bitstream = 0;
    int link = -1;
    WaveFormat format;
    while (true) {
        const long n = ov_read(&vf, reinterpret_cast<char*>(block.data()),
                               static_cast<int>(block.size()), 0, 2, 1, &bitstream);
        if (n == OV_HOLE) {
            if (++holes >= kMaxHoles) {
                outcome.failed = true;
                break;
            }
            continue;
        }
        if (n < 0) {
            outcome.failed = true;
            break;
        }
        if (n == 0) {
            break;
        }
        holes = 0;
        if (bitstream != link) {
            link = bitstream;
            const vorbis_info* info = ov_info(&vf, -1);
            format = MakeWaveFormat(info->channels, info->rate);
        }
        const auto bytes = static_cast<std::size_t>(n);
        ReorderToWave(block.data(), bytes, format.channels);
        if (!sink.Take(block.data(), bytes, format)) {
            outcome.stopped = true;
            break;
        }
    }
    return outcome;
}

} // namespace tollvane
