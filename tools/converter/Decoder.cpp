#include "tools/converter/Decoder.h"

#include <algorithm>
#include <cstring>
#include <utility>
#include <vector>
#include <vorbis/vorbisfile.h>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace tollvane {

namespace {

// Consecutive holes tolerated before a file is given up; each hole consumes stream data, so
// this only guards against a decoder that stops making progress.
constexpr int kMaxHoles = 4096;
// Sound is gathered over many packets (a packet of stereo is about 4 KiB) and handed on in
// blocks of this size, so that a file is written in few large writes.
constexpr std::size_t kSoundBlock = 1 << 16;
// The block is handed on once less than this is left in it: still room for whole frames of
// the widest stream (255 channels, 510 bytes a frame).
constexpr std::size_t kLeastRoom = 1 << 12;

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

#if defined(__SSE2__)

namespace {

// One sample as vorbisfile's 16-bit read makes it: cvtss2si (nearest, halves to even) of the
// product, then clamped; an out-of-range product gives INT_MIN, so -32768.
std::int16_t ToSample16(float value) {
    const int v = _mm_cvtss_si32(_mm_set_ss(value * 32768.f));
    return static_cast<std::int16_t>(v > 32767 ? 32767 : v < -32768 ? -32768 : v);
}

void Store16(std::uint8_t* out, std::int16_t v) {
    const auto u = static_cast<std::uint16_t>(v);
    out[0] = static_cast<std::uint8_t>(u);
    out[1] = static_cast<std::uint8_t>(u >> 8);
}

// Eight samples of one channel, as above: cvtps2dq rounds and overflows as cvtss2si does, and
// the saturating pack clamps as the comparisons do.
__m128i EightSamples(const float* from) {
    const __m128 scale = _mm_set1_ps(32768.f);
    const __m128i low = _mm_cvtps_epi32(_mm_mul_ps(_mm_loadu_ps(from), scale));
    const __m128i high = _mm_cvtps_epi32(_mm_mul_ps(_mm_loadu_ps(from + 4), scale));
    return _mm_packs_epi32(low, high);
}

} // namespace

void FloatToWave16(const float* const* pcm, int channels, std::size_t frames, std::uint8_t* out) {
    std::size_t i = 0;
    // x86 is little-endian: the packed samples are already in WAVE's byte order.
    if (channels == 1) {
        for (; i + 8 <= frames; i += 8) {
            _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 2 * i), EightSamples(pcm[0] + i));
        }
    } else if (channels == 2) {
        for (; i + 8 <= frames; i += 8) {
            const __m128i left = EightSamples(pcm[0] + i);
            const __m128i right = EightSamples(pcm[1] + i);
            _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 4 * i),
                             _mm_unpacklo_epi16(left, right));
            _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 4 * i + 16),
                             _mm_unpackhi_epi16(left, right));
        }
    }
    const std::uint8_t* from =
        channels >= 3 && channels <= 8 && channels != 4 ? kFromVorbis[channels - 3] : nullptr;
    const auto width = static_cast<std::size_t>(channels);
    for (; i < frames; ++i) {
        for (std::size_t c = 0; c < width; ++c) {
            Store16(out + 2 * (i * width + c), ToSample16(pcm[from ? from[c] : c][i]));
        }
    }
}

#endif

namespace {

// At most this many frames are read at once: more than a packet gives.
constexpr int kReadFrames = 8192;

// The sound of one read, in the format of its section, put into 16-bit samples in WAVE's
// channel order a number of frames at a time.
class Packet {
public:
    // The next sound of `vf`: its frame count, 0 at the end, or vorbisfile's error.
    long Read(OggVorbis_File& vf, int& section) {
#if defined(__SSE2__)
        // The floats are converted here rather than by vorbisfile: the same samples, several
        // at once.
        const long frames = ov_read_float(&vf, &m_pcm, kReadFrames, &section);
#else
        const long bytes = ov_read(&vf, reinterpret_cast<char*>(m_bytes.data()),
                                   static_cast<int>(m_bytes.size()), 0, 2, 1, &section);
#endif
        const vorbis_info* info = ov_info(&vf, -1);
        m_channels = info->channels;
        m_rate = info->rate;
#if defined(__SSE2__)
        return frames;
#else
        if (bytes <= 0) {
            return bytes;
        }
        ReorderToWave(m_bytes.data(), static_cast<std::size_t>(bytes), m_channels);
        return bytes / (m_channels * 2);
#endif
    }

    WaveFormat Format() const { return MakeWaveFormat(m_channels, m_rate); }

    // Frames [first, first + count) into `out`.
    void Put(std::size_t first, std::size_t count, std::uint8_t* out) const {
        const auto width = static_cast<std::size_t>(m_channels);
#if defined(__SSE2__)
        const float* from[kMaxChannels];
        for (std::size_t c = 0; c < width; ++c) {
            from[c] = m_pcm[c] + first;
        }
        FloatToWave16(from, m_channels, count, out);
#else
        std::memcpy(out, m_bytes.data() + first * width * 2, count * width * 2);
#endif
    }

private:
    static constexpr std::size_t kMaxChannels = 255;
#if defined(__SSE2__)
    float** m_pcm = nullptr;
#else
    std::vector<std::uint8_t> m_bytes = std::vector<std::uint8_t>(kSoundBlock);
#endif
    int m_channels = 0;
    long m_rate = 0;
};

DecodeOutcome Decode(void* source, const ov_callbacks& callbacks, SoundSink& sink) {
    DecodeOutcome outcome;
    OggVorbis_File vf;
    if (ov_open_callbacks(source, &vf, nullptr, 0, callbacks) < 0) {
        return outcome;
    }
    outcome.opened = true;
    // Closed however decoding ends: the sink may throw.
    struct Closer {
        OggVorbis_File& file;
        ~Closer() { ov_clear(&file); }
    } closer{vf};

    std::vector<std::uint8_t> block(kSoundBlock);
    std::size_t filled = 0;
    WaveFormat format;
    // Hands on what the block holds; false when the sink took less.
    auto handOn = [&] {
        const std::size_t bytes = std::exchange(filled, 0);
        return bytes == 0 || sink.Take(block.data(), bytes, format);
    };
    Packet packet;
    int holes = 0; // in a row
    int bitstream = 0;
    int link = -1;
    while (!outcome.stopped) {
        const long n = packet.Read(vf, bitstream);
        if (n == OV_HOLE) {
            ++outcome.holes;
            if (++holes >= kMaxHoles) {
                outcome.failed = true;
                break;
            }
            continue;
        }
        if (n <= 0) {
            outcome.failed = n < 0;
            break;
        }
        holes = 0;
        if (bitstream != link) {
            // A block holds one format: the sound before the new section goes on alone.
            if (!handOn()) {
                outcome.stopped = true;
                break;
            }
            link = bitstream;
            format = packet.Format();
        }
        const auto frames = static_cast<std::size_t>(n);
        outcome.keptSeconds += static_cast<double>(n) / static_cast<double>(format.sampleRate);
        for (std::size_t done = 0; done < frames;) {
            const std::size_t count =
                std::min(frames - done, (block.size() - filled) / format.blockAlign);
            packet.Put(done, count, block.data() + filled);
            filled += count * format.blockAlign;
            done += count;
            if (block.size() - filled < kLeastRoom && !handOn()) {
                outcome.stopped = true;
                break;
            }
        }
    }
    // What the block still holds comes before the end or the failure.
    if (!outcome.stopped && !handOn()) {
        outcome.stopped = true;
        outcome.failed = false;
    }
    if (outcome.stopped) {
        return outcome; // the rest was not wanted: how it ends does not matter
    }
    // The length its pages give: a hole's loss shows against it (a cut file's does not).
    const double total = ov_time_total(&vf, -1);
    outcome.totalSeconds = total > 0 ? total : 0;
    // Whole only when decoding took in the stream's end-of-stream page: a file cut short ends
    // without it whatever follows on disk (zeros of a preallocated download, junk), and so does
    // one that shrank while it was read. Bytes after that page are no part of the stream.
    outcome.cut = !outcome.failed && vf.os.e_o_s == 0;
    return outcome;
}

} // namespace

DecodeOutcome DecodeOgg(MemOggSource& source, SoundSink& sink) {
    return Decode(&source, {VorbisRead, VorbisSeek, VorbisClose, VorbisTell}, sink);
}

DecodeOutcome DecodeOgg(FileOggSource& source, SoundSink& sink) {
    DecodeOutcome outcome =
        Decode(&source, {FileOggRead, FileOggSeek, VorbisClose, FileOggTell}, sink);
    if (source.ReadFailed() && outcome.opened && !outcome.stopped) {
        outcome.failed = true; // what followed the error could not be read
        outcome.cut = false;
    }
    return outcome;
}

} // namespace tollvane
