/*
 * Decodes Ogg Vorbis by handing vorbisfile a set of callbacks that forward to the caller's byte
 * source. Open must succeed before anything can be decoded; until then the queries and Read return
 * their failure values. The m_open flag records whether the library's state is live, and so
 * whether Close has to clear it.
 */
#include "platform/audio/OggVorbis.h"

#include <vorbis/codec.h>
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
        // Keeps size * count from overflowing and the division below from dividing by zero. Like
        // fread, the result counts whole items, not bytes.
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
    // Comes before the null check, so even a call without a source ends the previous stream.
    Close();
    if (!source)
        return false;
    if (!m_state)
        m_state = std::make_unique<State>();
    std::memset(&m_state->file, 0, sizeof m_state->file);
    const ov_callbacks callbacks = {ReadCallback, SeekCallback, CloseCallback, TellCallback};
    // A failed open clears the stream itself; it must not be cleared again.
    if (ov_open_callbacks(source, &m_state->file, nullptr, 0, callbacks) < 0) {
        // m_open is still false here, so Close will not touch the state; the next Open makes a new
        // one.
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
    // The -1 asks for the logical stream being decoded now; a chained file may change its format
    // between streams.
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
    // ov_read takes an int length, so a larger request is cut to INT_MAX.
    const int length = static_cast<int>(std::min<size_t>(bytes, INT_MAX));
    int section = 0;
    // The arguments 0, 2, 1 select little-endian, 16-bit and signed. One call may return fewer
    // bytes than asked for, so callers must loop to fill a buffer.
    return ov_read(&m_state->file, static_cast<char*>(dst), length, 0, 2, 1, &section);
}

bool OggVorbisStream::RewindRaw() {
    return m_open && ov_raw_seek(&m_state->file, 0) == 0;
}

} // namespace plat
