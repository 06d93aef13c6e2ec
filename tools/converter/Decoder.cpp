#include "Decoder.h"

#include <algorithm>
#include <climits>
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

} // namespace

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

    const vorbis_info* info = ov_info(&vf, -1);
    const auto channels = static_cast<std::uint16_t>(info->channels);
    const auto rate = static_cast<std::uint32_t>(info->rate);
    format.channels = channels;
    format.sampleRate = rate;
    format.avgBytesPerSec = static_cast<std::uint32_t>(std::uint64_t{channels} * rate * 2);
    format.blockAlign = static_cast<std::uint16_t>(channels * 2);

    if (sound.size() > cap) {
        sound.resize(cap);
    }
    const std::size_t start = sound.size();
    const std::size_t room = cap - start;
    // Size the buffer from the stream's own length; it grows if the stream holds more.
    std::size_t expected = 0;
    const ogg_int64_t frames = ov_pcm_total(&vf, -1);
    if (frames > 0) {
        const auto perFrame = static_cast<std::uint64_t>(channels) * 2;
        const auto total = static_cast<std::uint64_t>(frames);
        expected = total > room / std::max<std::uint64_t>(perFrame, 1)
                       ? room
                       : static_cast<std::size_t>(total * perFrame);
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
    grow(start + std::min(expected, room));

    std::size_t pos = start;
    int holes = 0;
    int bitstream = 0;
    while (true) {
        // ov_read delivers whole frames only, so keep room for at least one of the current link.
        const vorbis_info* link = ov_info(&vf, -1);
        const std::size_t frame = link != nullptr ? std::max(link->channels, 1) * 2u : 2u;
        if (sound.size() - pos < frame) {
            const std::size_t capLeft = cap - pos;
            if (capLeft < frame) {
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
                break;
            }
            continue;
        }
        if (n <= 0) {
            break;
        }
        holes = 0;
        pos += static_cast<std::size_t>(n);
    }
    sound.resize(pos);
    return outcome;
}

} // namespace tollvane
