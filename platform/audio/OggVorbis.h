#pragma once
// Ogg Vorbis through libvorbisfile, fed from a byte source of the caller's, and the encoder the
// content builder and the tests make Ogg Vorbis files with (libvorbisenc).
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

namespace plat {

// Where the decoder takes its bytes from. Seek follows fseek: 0 = from the start, 1 = from the
// current position, 2 = from the end; it returns 0 on success and -1 when the source cannot seek.
class OggByteSource {
public:
    virtual size_t Read(void* dst, size_t bytes) = 0;
    virtual int Seek(int64_t offset, int whence) = 0;
    virtual int64_t Tell() = 0;

protected:
    ~OggByteSource() = default;
};

// One decoding stream. The source is not owned and must outlive the open stream; no call ever
// closes it.
class OggVorbisStream {
public:
    // Read results below zero.
    static constexpr long kHole = -3;  // a gap in the data: skip and read on
    static constexpr long kError = -1; // anything else: the stream cannot go on

    OggVorbisStream();
    ~OggVorbisStream();
    OggVorbisStream(const OggVorbisStream&) = delete;
    OggVorbisStream& operator=(const OggVorbisStream&) = delete;

    // Closes a stream that is open, then opens one over the source (reading its headers). False
    // when the bytes are no Ogg Vorbis stream; the stream is then closed.
    bool Open(OggByteSource* source);
    void Close();
    bool IsOpen() const { return m_open; }

    int Channels() const;
    long Rate() const;
    // Samples per channel of the whole stream; negative when unknown or on an error.
    int64_t PcmTotal() const;
    bool Seekable() const;

    // Decodes up to `bytes` bytes of 16-bit signed little-endian interleaved PCM: the count, 0 at
    // the end of the stream, kHole or another negative value on damaged data.
    long Read(void* dst, size_t bytes);
    // Back to the first sample (raw seek to the start). False when that fails.
    bool RewindRaw();

private:
    struct State;
    std::unique_ptr<State> m_state;
    bool m_open = false;
};

// Encodes 16-bit interleaved PCM (1 or 2 channels) as an Ogg Vorbis file in memory, variable
// bit rate at `quality` (-0.1 .. 1). False when the encoder refuses the parameters.
bool EncodeOggVorbis(const int16_t* samples, size_t frames, int channels, long rate, float quality,
                     std::string& out);

} // namespace plat
