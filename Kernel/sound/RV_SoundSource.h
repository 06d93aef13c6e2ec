#pragma once
// Where a sound's bytes come from and how they become PCM: a source is a window of bytes in a file
// (a loose file, or one resource's region of the pack or of its loose file), read with positionless
// reads on a file of its own so that the sound worker can stream while the main thread reads other
// resources; a decoder turns a source into a format and PCM samples (RIFF/WAVE as stored, Ogg
// Vorbis as 16-bit).
#include <cstdint>
#include <memory>

#include "Kernel/resource/RV_NameServer.h"
#include "platform/audio/Audio.h"
#include "platform/audio/OggVorbis.h"

namespace plat {
class ReadOnlyFile;
}

// The stored wave format record (WAVEFORMATEX), kept field by field.
struct RV_WaveFormat {
    uint16_t wFormatTag = 0;
    uint16_t nChannels = 0;
    uint32_t nSamplesPerSec = 0;
    uint32_t nAvgBytesPerSec = 0;
    uint16_t nBlockAlign = 0;
    uint16_t wBitsPerSample = 0;
    uint16_t cbSize = 0;

    static constexpr uint16_t kTagPcm = 1;
    static constexpr uint16_t kTagExtensible = 0xFFFE;
    static constexpr uint32_t kStoredSize = 18;

    plat::AudioFormat ToAudioFormat() const { return {nChannels, nSamplesPerSec, wBitsPerSample}; }
    bool operator==(const RV_WaveFormat&) const = default;
};

class CRV_FileSource {
public:
    CRV_FileSource() = default;
    virtual ~CRV_FileSource();
    CRV_FileSource(const CRV_FileSource&) = delete;
    CRV_FileSource& operator=(const CRV_FileSource&) = delete;

    // A whole file on disk: position 0, size = its length. False when it cannot be opened.
    bool OpenFile(const char* path);
    // A resource's region through the IO manager of the running game's hub, on a file of its own.
    // False for an unknown ID, a pack that cannot be opened again, or no hub. The position is kept.
    bool OpenResource(ResourceID id);
    // The region [base, base + size) of an open file (size cut to what the file holds).
    bool OpenRegion(std::shared_ptr<const plat::ReadOnlyFile> file, uint64_t base, uint64_t size);
    void Close();
    bool IsOpen() const { return m_hFile != nullptr; }

    // Always 0. whence 0: from the start; 1: from the position; 2: from the end (an offset that
    // wraps lands that many bytes before the end). The result is clamped to the size; any other
    // whence changes nothing.
    uint32_t Seek(uint32_t offset, int whence);
    // Up to `length` bytes at the position, never past the region; the count read.
    uint32_t Read(void* buffer, uint32_t length);

    uint32_t GetPosition() const { return m_nPosition; }
    uint32_t GetSize() const { return m_nSize; }

private:
    std::shared_ptr<const plat::ReadOnlyFile> m_hFile;
    uint32_t m_nSize = 0;
    uint32_t m_nPosition = 0;
    uint64_t m_nBaseOffset = 0;
};

// RIFF/WAVE: "RIFF", length, "WAVE", "fmt " chunk, then directly the "data" chunk.
class CRV_WaveDecoder {
public:
    CRV_WaveDecoder() = default;
    virtual ~CRV_WaveDecoder() = default;
    CRV_WaveDecoder(const CRV_WaveDecoder&) = delete;
    CRV_WaveDecoder& operator=(const CRV_WaveDecoder&) = delete;

    // Back to the first sample.
    virtual void Rewind();
    // Reads the header; false when the source holds no WAVE this decoder takes (the format record
    // then is zero).
    virtual bool Open(CRV_FileSource* source);
    // Samples from the current position, never past the data chunk: the count read.
    virtual uint32_t Read(void* buffer, uint32_t length);

    RV_WaveFormat GetFormat() const { return m_Format; }
    uint32_t GetDataSize() const { return m_nDataSize; }
    uint32_t GetDataOffset() const { return m_nDataOffset; }

protected:
    CRV_FileSource* m_pSource = nullptr; // not owned
    RV_WaveFormat m_Format;
    uint32_t m_nDataOffset = 0;
    uint32_t m_nDataSize = 0;
};

// Ogg Vorbis, decoded to 16-bit signed little-endian PCM.
class CRV_OggDecoder : public CRV_WaveDecoder {
public:
    CRV_OggDecoder();
    ~CRV_OggDecoder() override;

    void Rewind() override;
    bool Open(CRV_FileSource* source) override;
    uint32_t Read(void* buffer, uint32_t length) override;

private:
    // Feeds vorbisfile from the source.
    class Feed final : public plat::OggByteSource {
    public:
        CRV_FileSource* m_pSource = nullptr;
        size_t Read(void* dst, size_t bytes) override;
        int Seek(int64_t offset, int whence) override;
        int64_t Tell() override;
    };

    int m_bSeekable = 0;
    Feed m_Feed;
    std::unique_ptr<plat::OggVorbisStream> m_pVorbisFile;
};
