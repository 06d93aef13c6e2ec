/*
 * Checks the synthesiser by measuring the samples it returns rather than comparing them with
 * stored sound. The first tests build a small SynthSpec in code, pass it to content::Synthesise,
 * and judge pitch by counting zero crossings and loudness by peak level over chosen stretches. The
 * later ones start from a JSON description instead: good sounds go through ParseDescription and
 * then the engine's own decoders, and bad ones must throw a ContentError. Most sample positions
 * rest on the 8000 Hz rate set in OneNote, where one beat lasts one second.
 */
#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <functional>
#include <memory>

#include <gtest/gtest.h>

#include "content/ContentBuilder.h"
#include "content/Description.h"
#include "content/SoundWriters.h"
#include "Kernel/sound/RV_SoundSource.h"
#include "platform/base/Files.h"

using content::SynthNote;
using content::SynthSpec;
using content::SynthVoice;
using content::Waveform;

namespace {

// A negative endPitch stands for a steady note, so the end pitch is set equal to the start. Attack
// and release are zero, so the note fills its beat at full level unless a test changes the voice.
SynthSpec OneNote(Waveform wave, double pitch, double endPitch = -1) {
    SynthSpec s;
    s.rate = 8000;
    s.beats = 1;
    SynthVoice v;
    v.wave = wave;
    v.attack = 0;
    v.release = 0;
    v.notes.push_back({0, 1, pitch, endPitch < 0 ? pitch : endPitch});
    s.voices.push_back(v);
    return s;
}

// Counts sign changes between neighbours inside [from, to). Zero counts as positive, so a wave
// that touches zero and goes back up adds nothing, and a silent stretch gives 0.
int Crossings(const std::vector<int16_t>& samples, size_t from, size_t to) {
    int n = 0;
    for (size_t i = from + 1; i < to; ++i)
        n += (samples[i - 1] < 0) != (samples[i] < 0) ? 1 : 0;
    return n;
}

// With a step of 2, from and to count stereo frames, not samples, and offset picks the channel.
// The caller must keep (to - 1) * step + offset inside the vector. Samples are widened to int
// before abs, so -32768 gives 32768.
int Peak(const std::vector<int16_t>& samples, size_t from, size_t to, size_t step = 1,
         size_t offset = 0) {
    int peak = 0;
    for (size_t i = from; i < to; ++i)
        peak = std::max(peak, std::abs(int(samples[i * step + offset])));
    return peak;
}

// What the engine's decoders make of a stored sound: its format and its 16-bit samples.
struct Decoded {
    RV_WaveFormat format;
    // Channels are interleaved: in stereo, left sits at even indices and right at odd ones.
    std::vector<int16_t> samples;
};

// Uses EXPECT, not ASSERT, because a fatal assertion cannot be used in a function that returns a
// value.
Decoded Decode(const std::string& bytes) {
    CRV_FileSource source;
    EXPECT_TRUE(source.OpenRegion(plat::ReadOnlyFile::FromMemory(bytes), 0, bytes.size()));
    std::unique_ptr<CRV_WaveDecoder> decoder = std::make_unique<CRV_WaveDecoder>();
    // WAVE is tried first; if it is refused, a fresh Ogg decoder is opened on the same source.
    if (!decoder->Open(&source)) {
        decoder = std::make_unique<CRV_OggDecoder>();
        EXPECT_TRUE(decoder->Open(&source)) << "neither decoder takes the sound";
    }
    Decoded d;
    d.format = decoder->GetFormat();
    d.samples.resize(decoder->GetDataSize() / 2);
    // Sizes are in bytes, two per sample. The second resize trims the buffer to what Read
    // delivered, so a short read shows up as a wrong sample count.
    d.samples.resize(decoder->Read(d.samples.data(), uint32_t(d.samples.size() * 2)) / 2);
    return d;
}

std::string SoundsDescription(const std::string& entries) {
    return R"({"engine_ids": false, "groups": [{"name": "Sounds", "type": "NT_SOUND",
               "directory": "\\Sounds\\", "entries": [)" +
           entries + "]}]}";
}

} // namespace

TEST(SoundSynth, EachWaveformSoundsAtItsPitch) {
    // One second of A 440 Hz crosses zero about 880 times whatever its shape; a wrong pitch
    // formula or a phase that never wraps shows at once.
    const struct {
        Waveform wave;
        double pitch;
        // Two crossings per cycle: pitch 81 is an octave above 69, so 880 Hz and 1760 crossings.
        int crossings;
    } cases[] = {
        {Waveform::Sine, 69, 880},     {Waveform::Square, 69, 880}, {Waveform::Triangle, 69, 880},
        {Waveform::Sine, 81, 1760},    {Waveform::Sine, 57, 440},   {Waveform::Pluck, 57, 440},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "wave " << int(c.wave) << " pitch " << c.pitch);
        const std::vector<int16_t> s = content::Synthesise(OneNote(c.wave, c.pitch));
        ASSERT_EQ(s.size(), 8000u);
        // A plucked string starts as noise: count once its overtones have died down.
        const size_t from = c.wave == Waveform::Pluck ? 4000 : 0;
        // The count is scaled up to the whole sound. The pluck at pitch 57 is 220 Hz, so about 220
        // crossings in its last 4000 samples become 440 over 8000.
        EXPECT_NEAR(Crossings(s, from, s.size()) * double(s.size()) / double(s.size() - from),
                    c.crossings, c.crossings * 0.06);
        // Faint residue could cross zero at the right rate too, so the level is checked as well.
        // The pluck has died down by then, hence its lower bound.
        EXPECT_GT(Peak(s, from, s.size()), c.wave == Waveform::Pluck ? 1000 : 30000);
    }
}

TEST(SoundSynth, GlidesEnvelopesPanAndLoop) {
    // A glide up an octave: the second half is faster than the first.
    const std::vector<int16_t> glide = content::Synthesise(OneNote(Waveform::Sine, 57, 69));
    // The glide runs from 220 to 440 Hz. Even if the frequency rose in a straight line, the halves
    // would average 275 and 385 Hz, a ratio of 1.4, so 5/4 leaves a margin.
    EXPECT_GT(Crossings(glide, 4000, 8000), Crossings(glide, 0, 4000) * 5 / 4);

    // Attack, sustain, release: quiet at the start, held at the sustain level, silent once the
    // release is over, never a jump at the note's end.
    SynthSpec env = OneNote(Waveform::Square, 60);
    // The second beat leaves room for the release after the note ends at sample 8000.
    env.beats = 2;
    env.voices[0].attack = 0.2;
    env.voices[0].decay = 0.2;
    env.voices[0].sustain = 0.5;
    env.voices[0].release = 0.25;
    const std::vector<int16_t> e = content::Synthesise(env);
    // The attack takes 0.2 * 8000 = 1600 samples, so by sample 400 it has reached a quarter of
    // full level.
    EXPECT_LT(Peak(e, 0, 400), 32767 / 4 + 1);
    // Attack and decay are over by sample 3200, so this stretch holds only the sustain.
    EXPECT_NEAR(Peak(e, 4000, 8000), 32767 * 0.5, 200);
    // The release lasts 2000 samples, so its first 100 must still be close to the sustain level.
    EXPECT_NEAR(Peak(e, 8000, 8100), 32767 * 0.5, 600);
    EXPECT_EQ(Peak(e, 8000 + 2000, 16000), 0);

    // Stereo: a voice panned hard left leaves the right channel silent and the reverse.
    for (double pan : {-1.0, 0.0, 1.0}) {
        SCOPED_TRACE(pan);
        SynthSpec st = OneNote(Waveform::Sine, 69);
        st.channels = 2;
        st.voices[0].pan = pan;
        const std::vector<int16_t> s = content::Synthesise(st);
        ASSERT_EQ(s.size(), 16000u);
        const int left = Peak(s, 0, 8000, 2, 0), right = Peak(s, 0, 8000, 2, 1);
        // A centred voice must be loud on both sides, so pan 0 satisfies both loudness checks and
        // neither silence check.
        EXPECT_EQ(left > 30000, pan <= 0);
        EXPECT_EQ(right > 30000, pan >= 0);
        EXPECT_EQ(left == 0, pan > 0);
        EXPECT_EQ(right == 0, pan < 0);
    }

    // A note whose release runs past the end: a loop carries its tail to the start, a one-shot
    // cuts it.
    for (bool loop : {false, true}) {
        SCOPED_TRACE(loop);
        SynthSpec l = OneNote(Waveform::Sine, 69);
        l.beats = 1;
        // The note ends exactly at sample 8000, so its whole 1600-sample release lies past the
        // end.
        l.voices[0].notes = {{0.5, 0.5, 69, 69}};
        l.voices[0].release = 0.2;
        l.loop = loop;
        const std::vector<int16_t> s = content::Synthesise(l);
        EXPECT_EQ(Peak(s, 0, 800) > 1000, loop);
        // Silent either way: a carried tail is over by sample 1600 and the note starts at 4000.
        EXPECT_EQ(Peak(s, 1700, 4000), 0);
    }
}

TEST(SoundSynth, LoudMixesClipInsteadOfWrappingAndNoiseRepeats) {
    // Two full-scale voices at a volume of 4: every sample sits at the rails, none wraps round
    // to the other sign.
    SynthSpec loud = OneNote(Waveform::Square, 60);
    loud.voices.push_back(loud.voices[0]);
    loud.volume = 4;
    const std::vector<int16_t> s = content::Synthesise(loud);
    // The lower rail is -32767, so a clamp to -32768 would fail here.
    for (size_t i = 0; i < s.size(); i += 97)
        ASSERT_EQ(std::abs(int(s[i])), 32767) << "at " << i;

    for (Waveform w : {Waveform::Noise, Waveform::Pluck}) {
        SCOPED_TRACE(int(w));
        const std::vector<int16_t> a = content::Synthesise(OneNote(w, 100));
        // Noise must come out the same on every call, or equal descriptions would give different
        // bytes.
        EXPECT_EQ(a, content::Synthesise(OneNote(w, 100)));
        // Two silent results would also be equal, so the sound must be there.
        EXPECT_GT(Peak(a, 0, 1000), 1000);
    }
}

TEST(SoundSynth, DescribedSoundsAreWhatTheDecodersRead) {
    const std::string notes = R"("voices": [{"wave": "triangle", "pan": 0.5,
        "notes": [[0, 0.25, 60], [0.25, 0.25, 64], [0.5, 0.5, 67, 72]]},
        {"wave": "pluck", "volume": 0.5, "notes": [[0, 1, 48]]}])";
    const std::string json =
        SoundsDescription(R"({"name": "Loop.wav", "synth": {"rate": 22050, "channels": 2,
            "tempo": 120, "beats": 4, "loop": true, )" + notes + R"(}},
          {"name": "Loop.ogg", "synth": {"format": "ogg", "rate": 22050, "channels": 2,
            "tempo": 120, "beats": 4, "loop": true, )" + notes + "}}");
    const content::Description first = content::ParseDescription(json, "/nonexistent");
    const content::Description again = content::ParseDescription(json, "/nonexistent");
    const auto& entries = first.content.GetGroup(0).entries;
    ASSERT_EQ(entries.size(), 2u);
    for (size_t i = 0; i < entries.size(); ++i) {
        SCOPED_TRACE(entries[i].name);
        // Stored bytes must not vary between parses, in either format.
        EXPECT_EQ(entries[i].bytes, again.content.GetGroup(0).entries[i].bytes);
        const Decoded d = Decode(entries[i].bytes);
        // The Ogg entry reports PCM too, since the format describes the decoded samples.
        EXPECT_EQ(d.format.wFormatTag, RV_WaveFormat::kTagPcm);
        EXPECT_EQ(d.format.nChannels, 2);
        EXPECT_EQ(d.format.nSamplesPerSec, 22050u);
        EXPECT_EQ(d.format.wBitsPerSample, 16);
        // Four beats at 120 per minute: two seconds.
        EXPECT_EQ(d.samples.size(), 2u * 44100);
        EXPECT_GT(Peak(d.samples, 0, 44100, 2, 0), 3000);
    }
}

TEST(SoundSynth, BadSoundsAreRefusedWithTheirReason) {
    const struct {
        const char* synth;
        // A fragment of the expected message, so that a case refused for some other reason fails.
        // The misspelt keys are deliberate: unknown keys must be refused, not ignored. An end
        // pitch of -1 is refused here, though OneNote takes it as "no glide".
        const char* reason;
    } cases[] = {
        {R"({"beats": 1, "voices": [{"wave": "saw", "notes": [[0, 1, 60]]}]})", "\"wave\" is sine"},
        {R"({"beats": 1, "voices": [{"notes": [[0, 1, 60]]}]})", "\"wave\" is sine"},
        {R"({"format": "mp3", "beats": 1, "voices": [{"wave": "sine"}]})", "wav or ogg"},
        {R"({"rate": 4000, "beats": 1, "voices": [{"wave": "sine"}]})", "8000 .. 48000"},
        {R"({"channels": 3, "beats": 1, "voices": [{"wave": "sine"}]})", "1 or 2 channels"},
        {R"({"voices": [{"wave": "sine"}]})", "more than 0"},
        {R"({"beats": 1, "tempo": 0, "voices": [{"wave": "sine"}]})", "tempo"},
        {R"({"beats": 700, "voices": [{"wave": "sine"}]})", "at most 600 seconds"},
        {R"({"beats": 1, "voices": []})", "at least one voice"},
        {R"({"beats": 1, "voices": [{"wave": "sine", "notes": [[1, 0.5, 60]]}]})",
         "starts at a beat inside"},
        {R"({"beats": 1, "voices": [{"wave": "sine", "notes": [[0, 0, 60]]}]})", "lasts more"},
        {R"({"beats": 1, "voices": [{"wave": "sine", "notes": [[0, 1, 200]]}]})", "0 .. 127"},
        {R"({"beats": 1, "voices": [{"wave": "sine", "notes": [[0, 1, 60, -1]]}]})", "0 .. 127"},
        {R"({"beats": 1, "voices": [{"wave": "sine", "notes": [[0, 1]]}]})", "a note is"},
        {R"({"beats": 1, "voices": [{"wave": "sine", "notes": [[0, 1, "C"]]}]})", "a note is"},
        {R"({"beats": 1, "voices": [{"wave": "sine", "pan": 2}]})", "pan"},
        {R"({"beats": 1, "voices": [{"wave": "sine", "sustain": 1.5}]})", "sustain"},
        {R"({"beats": 1, "voices": [{"wave": "sine", "attack": -1}]})", "envelope times"},
        {R"({"beats": 1, "volume": 9, "voices": [{"wave": "sine"}]})", "volume is 0 .. 4"},
        {R"({"beats": 1, "loop": 1, "voices": [{"wave": "sine"}]})", "true or false"},
        {R"({"beats": 1, "lenght": 2, "voices": [{"wave": "sine"}]})", "no \"lenght\""},
        {R"({"beats": 1, "voices": [{"wave": "sine", "notse": []}]})", "no \"notse\""},
        {R"([1])", "are objects"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.synth);
        try {
            content::ParseDescription(
                SoundsDescription(std::string(R"({"name": "Bad.wav", "synth": )") + c.synth + "}"),
                "/nonexistent");
            // Reached only when nothing was thrown.
            ADD_FAILURE() << "accepted";
        } catch (const content::ContentError& e) {
            EXPECT_NE(std::string(e.what()).find(c.reason), std::string::npos) << e.what();
            // The message must also name the entry, so the faulty sound can be found in a large
            // description.
            EXPECT_NE(std::string(e.what()).find("Bad.wav"), std::string::npos) << e.what();
        }
    }
}
