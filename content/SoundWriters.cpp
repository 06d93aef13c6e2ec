/*
 * Turns samples and descriptions into the stored bytes of sounds and sound-state tables.
 * Synthesise checks its spec, then adds the notes of each voice into one buffer of doubles, where
 * an Oscillator gives the waveform and Envelope its loudness over time, and clips to 16 bits only
 * at the end. Its samples can go through Pcm16 into BuildWave, or straight into BuildOgg. The two
 * sound-state writers stand apart and share only the byte-building style.
 */
#include "content/SoundWriters.h"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "content/ContentBuilder.h"
#include "platform/audio/OggVorbis.h"

namespace content {

std::string BuildWave(uint16_t channels, uint32_t rate, uint16_t bits, const std::string& pcm) {
    // Bytes of one frame over all channels. 16-bit stereo gives 2 * 2 = 4, so at 22050 Hz the byte
    // rate written below is 88200.
    const uint16_t blockAlign = uint16_t(channels * (bits / 8));
    ByteWriter w;
    // The RIFF size counts what follows it: 4 for "WAVE", 8 + 16 for the format chunk with its
    // header, 8 for the data header, then the samples. 100 bytes of samples give 136.
    w.Bytes("RIFF").U32(uint32_t(4 + 8 + 16 + 8 + pcm.size())).Bytes("WAVE");
    w.Bytes("fmt ")
        .U32(16)
        .U16(1)
        .U16(channels)
        .U32(rate)
        .U32(rate * blockAlign)
        .U16(blockAlign)
        .U16(bits);
    w.Bytes("data").U32(uint32_t(pcm.size())).Bytes(pcm);
    return w.Take();
}

std::string Pcm16(const std::vector<int16_t>& samples) {
    ByteWriter w;
    for (const int16_t s : samples)
        w.U16(uint16_t(s));
    return w.Take();
}

std::string BuildOgg(const std::vector<int16_t>& samples, int channels, long rate) {
    std::string out;
    // The channel count is tested first because the next operand divides by it. The encoder is
    // given frames, not samples: 2000 stereo samples are 1000 frames.
    if (channels < 1 || !plat::EncodeOggVorbis(samples.data(), samples.size() / size_t(channels),
                                               channels, rate, 0.4f, out))
        throw ContentError("The Ogg Vorbis encoder refused the sound's format");
    return out;
}

namespace {

constexpr uint32_t kMinRate = 8000;
constexpr uint32_t kMaxRate = 48000;
constexpr double kMaxSeconds = 600;     // a sound longer than ten minutes is a mistake
constexpr double kMaxEnvelopeSeconds = 60;
constexpr double kMaxVolume = 4;
constexpr double kMaxPitch = 127;
constexpr double kA4Pitch = 69;
constexpr double kA4Hertz = 440;
constexpr double kPluckRingSeconds = 1.5; // a plucked string falls by 60 dB in this time
constexpr double kSixtyDecibels = 0.001;
constexpr int kMinPluckDelay = 2;

// Equal temperament: 12 steps double the frequency, so pitch 81 gives 880 Hz and 57 gives 220 Hz.
double Hertz(double pitch) { return kA4Hertz * std::pow(2.0, (pitch - kA4Pitch) / 12.0); }

// A small fixed generator: noise that is the same in every build.
class Noise {
public:
    // The state is made odd, so seeds 2 and 3 give the same noise.
    explicit Noise(uint32_t seed) : m_state(seed | 1u) {}
    double Next() {
        m_state = m_state * 1664525u + 1013904223u;
        // The low 8 bits, the least random ones of such a generator, are dropped. The other 24
        // divided by 2^23 give 0 up to just under 2, hence a result from -1 up to just under 1.
        return double(m_state >> 8) / double(1u << 23) - 1.0;
    }

private:
    uint32_t m_state;
};

// One sounding note's waveform, sample by sample.
class Oscillator {
public:
    Oscillator(Waveform wave, double startHertz, uint32_t rate, uint32_t seed)
        : m_wave(wave), m_rate(rate), m_noise(seed),
          m_damping(std::pow(kSixtyDecibels, 1.0 / (kPluckRingSeconds * rate))) {
        if (wave == Waveform::Pluck) {
            // A string: a delay line of one period filled with noise, averaged as it goes round.
            const int length = std::max(kMinPluckDelay, int(std::lround(rate / startHertz)));
            m_string.resize(size_t(length));
            double sum = 0;
            for (double& v : m_string)
                sum += v = m_noise.Next();
            // Without its mean the averaging would keep a constant offset ringing: a click at
            // the start and end and a string that never crosses zero.
            for (double& v : m_string)
                v -= sum / double(length);
        }
    }

    // The sample is taken at the current phase before the phase moves on, so a note starts at
    // phase 0. Adding up phase step by step lets the frequency change between calls without a jump
    // in the wave.
    double Next(double hertz) {
        double out = 0;
        switch (m_wave) {
        case Waveform::Sine:
            out = std::sin(2 * std::numbers::pi * m_phase);
            break;
        case Waveform::Square:
            out = m_phase < 0.5 ? 1.0 : -1.0;
            break;
        case Waveform::Triangle:
            // Phase 0 gives 1, phase 0.5 gives -1, and it climbs back to 1 by the end of the
            // period.
            out = 4 * std::abs(m_phase - 0.5) - 1;
            break;
        case Waveform::Noise: {
            // White noise through a one-pole low-pass at the note's frequency: the pitch sets
            // how bright it is.
            const double a = 1 - std::exp(-2 * std::numbers::pi * hertz / m_rate);
            m_filtered += a * (m_noise.Next() - m_filtered);
            out = m_filtered;
            break;
        }
        case Waveform::Pluck: {
            const size_t n = m_string.size();
            out = m_string[m_at];
            // The cell has been read for output and is now rewritten for the next round. Averaging
            // with its neighbour wears the high frequencies down first, as on a real string.
            m_string[m_at] = 0.5 * (m_string[m_at] + m_string[(m_at + 1) % n]) * m_damping;
            m_at = (m_at + 1) % n;
            break;
        }
        }
        m_phase += hertz / m_rate;
        // Keeps the phase in 0 .. 1 even when one step is longer than a period, as with pitch 127
        // at rate 8000.
        m_phase -= std::floor(m_phase);
        return out;
    }

private:
    Waveform m_wave;
    uint32_t m_rate;
    Noise m_noise;
    double m_damping;
    double m_phase = 0;
    double m_filtered = 0;
    std::vector<double> m_string;
    size_t m_at = 0;
};

// A zero attack or decay fails its comparison, so neither division meets a zero. With attack 0.1,
// decay 0.2 and sustain 0.5, time 0.2 is halfway down the decay and gives 0.75.
double HeldLevel(const SynthVoice& v, double t) {
    if (t < v.attack)
        return t / v.attack;
    t -= v.attack;
    if (t < v.decay)
        return 1 - (1 - v.sustain) * t / v.decay;
    return v.sustain;
}

// The release fades from the level reached at the end of the hold, not from the sustain level, so
// a note let go during its attack doesn't jump. Attack 0.1, hold 0.05 and release 0.2 give 0.5 *
// 0.5 = 0.25 at time 0.15.
double Envelope(const SynthVoice& v, double t, double hold) {
    if (t < hold)
        return HeldLevel(v, t);
    if (v.release <= 0)
        return 0;
    return HeldLevel(v, hold) * std::max(0.0, 1 - (t - hold) / v.release);
}

void Check(bool ok, const std::string& what) {
    if (!ok)
        throw ContentError(what);
}

bool Within(double v, double low, double high) { return std::isfinite(v) && v >= low && v <= high; }

// Throws at the first value out of range. The tempo is checked before the length because the
// length in seconds divides by it, and these limits also bound the mix buffer and the divisions in
// Synthesise.
void CheckSpec(const SynthSpec& s) {
    Check(s.rate >= kMinRate && s.rate <= kMaxRate, "a synthesised sound's rate is 8000 .. 48000");
    Check(s.channels == 1 || s.channels == 2, "a synthesised sound has 1 or 2 channels");
    Check(std::isfinite(s.tempo) && s.tempo > 0, "the tempo must be above 0");
    Check(std::isfinite(s.beats) && s.beats > 0 && s.beats * 60 / s.tempo <= kMaxSeconds,
          "a synthesised sound lasts more than 0 and at most 600 seconds");
    Check(Within(s.volume, 0, kMaxVolume), "a volume is 0 .. 4");
    Check(!s.voices.empty(), "a synthesised sound needs at least one voice");
    for (const SynthVoice& v : s.voices) {
        for (double t : {v.attack, v.decay, v.release})
            Check(Within(t, 0, kMaxEnvelopeSeconds), "envelope times are 0 .. 60 seconds");
        Check(Within(v.sustain, 0, 1), "the sustain level is 0 .. 1");
        Check(Within(v.volume, 0, kMaxVolume), "a volume is 0 .. 4");
        Check(Within(v.pan, -1, 1), "the pan is -1 .. 1");
        for (const SynthNote& n : v.notes) {
            // Within accepts its upper bound, so the second test is what refuses a note starting
            // exactly at the end.
            Check(Within(n.start, 0, s.beats) && n.start < s.beats,
                  "a note starts at a beat inside the sound");
            Check(std::isfinite(n.length) && n.length > 0 && n.length <= s.beats,
                  "a note lasts more than 0 beats and at most the sound's length");
            Check(Within(n.pitch, 0, kMaxPitch) && Within(n.endPitch, 0, kMaxPitch),
                  "a pitch is a MIDI note number 0 .. 127");
        }
    }
}

// An empty name must be quoted too, or its line would be one token short.
std::string Token(const std::string& name) {
    return name.find(' ') == std::string::npos && !name.empty() ? name : '"' + name + '"';
}

} // namespace

// The match is exact, and `out` keeps its value when the name is unknown.
bool WaveformOf(const std::string& name, Waveform& out) {
    static const std::pair<const char*, Waveform> kNames[] = {{"sine", Waveform::Sine},
                                                              {"square", Waveform::Square},
                                                              {"triangle", Waveform::Triangle},
                                                              {"noise", Waveform::Noise},
                                                              {"pluck", Waveform::Pluck}};
    for (const auto& [n, w] : kNames)
        if (name == n) {
            out = w;
            return true;
        }
    return false;
}

std::vector<int16_t> Synthesise(const SynthSpec& s) {
    CheckSpec(s);
    const double secondsPerBeat = 60 / s.tempo;
    // At least one frame, so even a tiny length leaves something for the loop's modulo to divide
    // by.
    const size_t frames = std::max<size_t>(1, size_t(std::llround(s.beats * secondsPerBeat * s.rate)));
    const size_t channels = size_t(s.channels);
    std::vector<double> mix(frames * channels, 0.0);
    // Each note moves the seed on, so noise and plucked notes differ from one another yet repeat
    // from run to run. Inserting a note changes the seeds of those after it.
    uint32_t seed = 0x5EED;
    for (const SynthVoice& v : s.voices) {
        // Panning only lowers the far side: pan 0.5 gives left 0.5 and right 1, and the centre
        // leaves both at 1.
        const double gain[2] = {s.channels == 1 ? 1.0 : std::min(1.0, 1 - v.pan),
                                std::min(1.0, 1 + v.pan)};
        for (const SynthNote& n : v.notes) {
            seed = seed * 2654435761u + 1;
            const double hold = n.length * secondsPerBeat;
            const size_t first = size_t(std::llround(n.start * secondsPerBeat * s.rate));
            const size_t count = size_t(std::llround((hold + v.release) * s.rate));
            Oscillator osc(v.wave, Hertz(n.pitch), s.rate, seed);
            for (size_t i = 0; i < count; ++i) {
                size_t at = first + i;
                if (at >= frames) {
                    if (!s.loop)
                        break;
                    // A modulo rather than one subtraction, because a long release can go round a
                    // short loop several times.
                    at %= frames;
                }
                const double t = double(i) / s.rate;
                // The glide is linear in pitch, not in hertz: halfway from 69 to 81 is 75, about
                // 622 Hz. It stays at the end pitch through the release. The hold is above 0
                // because CheckSpec refuses a zero length.
                const double glide = std::min(1.0, t / hold);
                const double sample = osc.Next(Hertz(n.pitch + (n.endPitch - n.pitch) * glide)) *
                                      Envelope(v, t, hold) * v.volume;
                for (size_t c = 0; c < channels; ++c)
                    mix[at * channels + c] += sample * gain[c];
            }
        }
    }
    std::vector<int16_t> out(mix.size());
    // Overlapping notes may pass full scale in the mix, so the clamp comes after the overall
    // volume and before the conversion, which could not hold the excess.
    for (size_t i = 0; i < mix.size(); ++i)
        out[i] = int16_t(std::lround(std::clamp(mix[i] * s.volume, -1.0, 1.0) * 32767));
    return out;
}

// An object "Old Door" in state Open with sound creak and defaults elsewhere gives: "Old Door"
// Open creak 0 100 None 0 0. An empty table is still the header and the empty line.
std::string BuildSoundStateText(const std::vector<SoundStateLine>& lines) {
    std::string out = "TXT\r\n";
    for (const SoundStateLine& l : lines) {
        out += Token(l.object) + ' ' + Token(l.state) + ' ' + Token(l.sound1) + ' ' +
               std::to_string(l.flags1) + ' ' + std::to_string(l.volume1) + ' ' + Token(l.sound2) +
               ' ' + std::to_string(l.flags2) + ' ' + std::to_string(l.volume2) + "\r\n";
    }
    out += "\r\n";
    return out;
}

// Unlike the text form, both sounds come first and share one flags word. Seven words of 4 bytes
// make a record, with no count or end mark after the last.
std::string BuildSoundStateBinary(const std::vector<SoundStateRecord>& records) {
    ByteWriter w;
    w.Bytes("BIN\r\n");
    for (const SoundStateRecord& r : records)
        w.I32(r.m_nObjectID)
            .I32(r.m_nStateID)
            .I32(r.m_nSound1)
            .I32(r.m_nSound2)
            .U32(r.m_nFlags)
            .I32(r.m_nVolume1)
            .I32(r.m_nVolume2);
    return w.Take();
}

} // namespace content
