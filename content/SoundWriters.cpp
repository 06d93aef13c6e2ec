#include "content/SoundWriters.h"

#include "content/ContentBuilder.h"
#include "platform/audio/OggVorbis.h"

namespace content {

std::string BuildWave(uint16_t channels, uint32_t rate, uint16_t bits, const std::string& pcm) {
    const uint16_t blockAlign = uint16_t(channels * (bits / 8));
    ByteWriter w;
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
    if (channels < 1 || !plat::EncodeOggVorbis(samples.data(), samples.size() / size_t(channels),
                                               channels, rate, 0.4f, out))
        throw ContentError("The Ogg Vorbis encoder refused the sound's format");
    return out;
}

namespace {

std::string Token(const std::string& name) {
    return name.find(' ') == std::string::npos && !name.empty() ? name : '"' + name + '"';
}

} // namespace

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
