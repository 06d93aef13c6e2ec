#include "tools/converter/Decoder.h"

#include <algorithm>
#include <climits>
#include <cstring>
#include <vorbis/vorbisfile.h>

namespace tollvane {

namespace {

// Consecutive holes tolerated before a file is given up; each hole consumes stream data, so
// this only guards against a decoder that stops making progress.
constexpr int kMaxHoles = 4096;
// Growth step when the stream holds more sound than its stated length.
constexpr std::size_t kGrowStep = 1 << 20;

// True when the stream still has sound to give (used once the cap is reached).
bool HasMoreSound(OggVorbis_File& vf) {
    char scratch[4096];
    int bitstream = 0;
    for (int holes = 0; holes < kMaxHoles; ++holes) {
        const long n = ov_read(&vf, scratch, sizeof scratch, 0, 2, 1, &bitstream);
        if (n != OV_HOLE) {
            return n > 0;
        }
    }
    return false;
}

WaveFormat FormatOf(const vorbis_info& info) {
    WaveFormat format;
    format.channels = static_cast<std::uint16_t>(info.channels);
    format.sampleRate = static_cast<std::uint32_t>(info.rate);
    format.avgBytesPerSec =
        static_cast<std::uint32_t>(std::uint64_t{format.channels} * format.sampleRate * 2);
    format.blockAlign = static_cast<std::uint16_t>(format.channels * 2);
    return format;
}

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

DecodeOutcome DecodeOgg(MemOggSource& source, WaveFormat& format, std::vector<std::uint8_t>& sound,
                        std::size_t cap) {
    DecodeOutcome outcome;
    const ov_callbacks callbacks{VorbisRead, VorbisSeek, VorbisClose, VorbisTell};
    OggVorbis_File vf;
    if (ov_open_callbacks(&source, &vf, nullptr, 0, callbacks) < 0) {
        return outcome;
    }
    outcome.opened = true;
    // Closed however decoding ends: the memory for the sound may run out.
    struct Closer {
        OggVorbis_File& file;
        ~Closer() { ov_clear(&file); }
    } closer{vf};
    outcome.first = FormatOf(*ov_info(&vf, -1));

    if (sound.size() > cap) {
        sound.resize(cap);
    }
    const std::size_t start = sound.size();
    const std::size_t room = cap - start;
    // A chained file's sections may differ in channels: size the buffer from all of them, and
    // always keep room for a frame of the widest, since ov_read gives whole frames only and
    // refuses a buffer too small for one (which would pass for the end).
    std::uint64_t expected = 0;
    std::size_t frameRoom = 2;
    for (long link = 0; link < ov_streams(&vf); ++link) {
        const vorbis_info* info = ov_info(&vf, static_cast<int>(link));
        if (info == nullptr) {
            continue;
        }
        const auto perFrame = static_cast<std::uint64_t>(std::max(info->channels, 1)) * 2;
        frameRoom = std::max<std::size_t>(frameRoom, static_cast<std::size_t>(perFrame));
        const ogg_int64_t frames = ov_pcm_total(&vf, static_cast<int>(link));
        if (frames > 0 && expected < room) {
            const auto total = static_cast<std::uint64_t>(frames);
            expected = total > room / perFrame ? room : expected + total * perFrame;
        }
    }
    // Out of memory, this file's sound is dropped whole and the caller told.
    const auto grow = [&sound, start](std::size_t size) {
        try {
            sound.resize(size);
        } catch (...) {
            sound.resize(start);
            throw;
        }
    };
    grow(start + static_cast<std::size_t>(std::min<std::uint64_t>(expected, room)));

    std::size_t pos = start;
    int holes = 0;
    int bitstream = 0;
    int link = -1;
    int channels = 0;
    while (true) {
        if (sound.size() - pos < frameRoom) {
            const std::size_t capLeft = cap - pos;
            if (capLeft < frameRoom) {
                outcome.cut = HasMoreSound(vf);
                break;
            }
            grow(pos + std::min(kGrowStep, capLeft));
        }
        const int want = static_cast<int>(std::min<std::size_t>(sound.size() - pos, INT_MAX));
        const long n =
            ov_read(&vf, reinterpret_cast<char*>(sound.data() + pos), want, 0, 2, 1, &bitstream);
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
            const WaveFormat now = FormatOf(*ov_info(&vf, -1));
            channels = now.channels;
            if (format.channels == 0) {
                format = now;
            } else if (now != format) {
                outcome.formatChanged = true;
            }
        }
        ReorderToWave(sound.data() + pos, static_cast<std::size_t>(n), channels);
        pos += static_cast<std::size_t>(n);
    }
    sound.resize(pos);
    return outcome;
}

} // namespace tollvane
