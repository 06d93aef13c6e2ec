#include "platform/audio/OggVorbis.h"

#include <vorbis/codec.h>
#include <vorbis/vorbisenc.h>
#include <vorbis/vorbisfile.h>

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <ctime>

namespace plat {

struct OggVorbisStream::State {
    OggVorbis_File file;
};

namespace {

// The callbacks run inside vorbisfile: nothing may throw through it.
size_t ReadCallback(void* ptr, size_t size, size_t count, void* data) {
    try {
        if (size == 0 || count > SIZE_MAX / size)
            return 0;
        return static_cast<OggByteSource*>(data)->Read(ptr, size * count) / size;
    } catch (...) {
        return 0;
    }
}

int SeekCallback(void* data, ogg_int64_t offset, int whence) {
    try {
        return static_cast<OggByteSource*>(data)->Seek(offset, whence);
    } catch (...) {
        return -1;
    }
}

// The source belongs to whoever opened the stream.
int CloseCallback(void*) {
    return 1;
}

long TellCallback(void* data) {
    try {
        return static_cast<long>(static_cast<OggByteSource*>(data)->Tell());
    } catch (...) {
        return -1;
    }
}

} // namespace

OggVorbisStream::OggVorbisStream() = default;

OggVorbisStream::~OggVorbisStream() {
    Close();
}

bool OggVorbisStream::Open(OggByteSource* source) {
    Close();
    if (!source)
        return false;
    if (!m_state)
        m_state = std::make_unique<State>();
    std::memset(&m_state->file, 0, sizeof m_state->file);
    const ov_callbacks callbacks = {ReadCallback, SeekCallback, CloseCallback, TellCallback};
    // A failed open clears the stream itself; it must not be cleared again.
    if (ov_open_callbacks(source, &m_state->file, nullptr, 0, callbacks) < 0) {
        m_state.reset();
        return false;
    }
    m_open = true;
    return true;
}

void OggVorbisStream::Close() {
    if (m_open)
        ov_clear(&m_state->file);
    m_open = false;
}

int OggVorbisStream::Channels() const {
    if (!m_open)
        return 0;
    const vorbis_info* info = ov_info(&m_state->file, -1);
    return info ? info->channels : 0;
}

long OggVorbisStream::Rate() const {
    if (!m_open)
        return 0;
    const vorbis_info* info = ov_info(&m_state->file, -1);
    return info ? info->rate : 0;
}

int64_t OggVorbisStream::PcmTotal() const {
    return m_open ? ov_pcm_total(&m_state->file, -1) : -1;
}

bool OggVorbisStream::Seekable() const {
    return m_open && ov_seekable(&m_state->file) != 0;
}

long OggVorbisStream::Read(void* dst, size_t bytes) {
    if (!m_open)
        return kError;
    const int length = static_cast<int>(std::min<size_t>(bytes, INT_MAX));
    int section = 0;
    return ov_read(&m_state->file, static_cast<char*>(dst), length, 0, 2, 1, &section);
}

bool OggVorbisStream::RewindRaw() {
    return m_open && ov_raw_seek(&m_state->file, 0) == 0;
}

bool EncodeOggVorbis(const int16_t* samples, size_t frames, int channels, long rate, float quality,
                     std::string& out) {
    out.clear();
    if (channels < 1 || channels > 2 || rate <= 0)
        return false;
    vorbis_info vi;
    vorbis_info_init(&vi);
    if (vorbis_encode_init_vbr(&vi, channels, rate, quality) != 0) {
        vorbis_info_clear(&vi);
        return false;
    }
    vorbis_comment vc;
    vorbis_comment_init(&vc);
    vorbis_dsp_state vd;
    vorbis_block vb;
    vorbis_analysis_init(&vd, &vi);
    vorbis_block_init(&vd, &vb);
    ogg_stream_state os;
    // A fixed serial number keeps the output the same from run to run.
    ogg_stream_init(&os, 0x56454C4D);

    ogg_page og;
    ogg_packet header, headerComm, headerCode;
    vorbis_analysis_headerout(&vd, &vc, &header, &headerComm, &headerCode);
    ogg_stream_packetin(&os, &header);
    ogg_stream_packetin(&os, &headerComm);
    ogg_stream_packetin(&os, &headerCode);
    auto put = [&out](const ogg_page& page) {
        out.append(reinterpret_cast<const char*>(page.header), size_t(page.header_len));
        out.append(reinterpret_cast<const char*>(page.body), size_t(page.body_len));
    };
    while (ogg_stream_flush(&os, &og) != 0)
        put(og);

    constexpr size_t kChunk = 1024;
    size_t done = 0;
    bool end = false;
    while (!end) {
        const size_t n = std::min(kChunk, frames - done);
        if (n == 0) {
            vorbis_analysis_wrote(&vd, 0);
        } else {
            float** buffer = vorbis_analysis_buffer(&vd, int(n));
            for (size_t i = 0; i < n; ++i)
                for (int c = 0; c < channels; ++c)
                    buffer[c][i] =
                        float(samples[(done + i) * size_t(channels) + size_t(c)]) / 32768.f;
            vorbis_analysis_wrote(&vd, int(n));
            done += n;
        }
        while (vorbis_analysis_blockout(&vd, &vb) == 1) {
            vorbis_analysis(&vb, nullptr);
            vorbis_bitrate_addblock(&vb);
            ogg_packet op;
            while (vorbis_bitrate_flushpacket(&vd, &op)) {
                ogg_stream_packetin(&os, &op);
                while (ogg_stream_pageout(&os, &og) != 0) {
                    put(og);
                    if (ogg_page_eos(&og))
                        end = true;
                }
            }
        }
        if (n == 0)
            end = true;
    }
    while (ogg_stream_flush(&os, &og) != 0)
        put(og);

    ogg_stream_clear(&os);
    vorbis_block_clear(&vb);
    vorbis_dsp_clear(&vd);
    vorbis_comment_clear(&vc);
    vorbis_info_clear(&vi);
    return true;
}

} // namespace plat
