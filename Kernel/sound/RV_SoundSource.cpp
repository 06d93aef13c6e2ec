/*
 * Gives the sound code a bounded window of bytes in a file and turns it into PCM, either by
 * walking a RIFF/WAVE header or by running Ogg Vorbis through a feed. Open a source first, then
 * hand it to a decoder's Open, which reads from byte 0 and keeps the pointer, so the source must
 * outlive its use by the decoder. Decoder and source share one read position: a Seek on the source
 * changes what the decoder reads next. A decoder sets its source pointer last, so after a failed
 * Open its Read returns 0 and its Rewind does nothing.
 */
#include "Kernel/sound/RV_SoundSource.h"

#include <algorithm>
#include <cstring>

#include "Kernel/resource/RV_ResourceServers.h"
#include "platform/base/ByteReader.h"
#include "platform/base/Files.h"
#include "platform/base/Paths.h"

namespace {

// The sub-format of an extensible format record that means plain PCM.
constexpr uint8_t kPcmSubFormat[16] = {0x01, 0x00, 0x00, 0x00, 0x00, 0x00, 0x10, 0x00,
                                       0x80, 0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71};

} // namespace

// ---- CRV_FileSource ----

CRV_FileSource::~CRV_FileSource() {
    Close();
}

void CRV_FileSource::Close() {
    m_hFile.reset();
    m_nSize = 0;
    m_nPosition = 0;
    m_nBaseOffset = 0;
}

bool CRV_FileSource::OpenFile(const char* path) {
    Close();
    if (!path)
        return false;
    std::shared_ptr<plat::ReadOnlyFile> file = plat::ReadOnlyFile::Open(path);
    // An engine path ('\\' separators, any letter case) is looked up on disk.
    if (!file) {
        if (const std::optional<std::string> disk =
                plat::EngineToDiskPath(path[0] == '/' ? "/" : ".", path))
            file = plat::ReadOnlyFile::Open(*disk);
    }
    if (!file)
        return false;
    // The size is taken before the call because the order in which arguments are evaluated is not
    // fixed, and the move could empty `file` first.
    const uint64_t size = file->Size();
    return OpenRegion(std::move(file), 0, size);
}

bool CRV_FileSource::OpenResource(ResourceID id) {
    // Saved before Close zeroes it and restored below, cut to the new size, so a source reopened
    // on the same resource goes on where it was. A failed open leaves position 0.
    const uint32_t position = m_nPosition;
    Close();
    if (!g_pResourceServers || !g_pResourceServers->GetIOManager())
        return false;
    int64_t offset = 0;
    int64_t size = 0;
    std::shared_ptr<plat::ReadOnlyFile> file =
        g_pResourceServers->GetIOManager()->OpenHandle(id, offset, size);
    if (!file || offset < 0 || size < 0)
        return false;
    if (!OpenRegion(std::move(file), uint64_t(offset), uint64_t(size)))
        return false;
    m_nPosition = std::min(position, m_nSize);
    return true;
}

bool CRV_FileSource::OpenRegion(std::shared_ptr<const plat::ReadOnlyFile> file, uint64_t base,
                                uint64_t size) {
    Close();
    if (!file)
        return false;
    const uint64_t fileSize = file->Size();
    // The base is clamped first so that `fileSize - base` cannot wrap. With a 1000-byte file, base
    // 900 and size 300 give a 100-byte window; base 1200 becomes 1000 with size 0, an open but
    // empty region. UINT32_MAX is a bound because size and position are 32-bit.
    base = std::min(base, fileSize);
    size = std::min<uint64_t>({size, fileSize - base, UINT32_MAX});
    m_hFile = std::move(file);
    m_nBaseOffset = base;
    m_nSize = uint32_t(size);
    m_nPosition = 0;
    return true;
}

uint32_t CRV_FileSource::Seek(uint32_t offset, int whence) {
    switch (whence) {
    case 0:
        m_nPosition = offset < m_nSize ? offset : m_nSize;
        break;
    case 1: {
        const uint32_t sum = m_nPosition + offset;
        m_nPosition = sum > m_nSize ? m_nSize : sum;
        break;
    }
    case 2: {
        // With size 1000, offset 0xFFFFFF9C (-100) wraps to 900, while offset 50 gives 1050 and is
        // cut to 1000.
        const uint32_t sum = m_nSize + offset;
        m_nPosition = sum < m_nSize ? sum : m_nSize;
        break;
    }
    default:
        break;
    }
    return 0;
}

uint32_t CRV_FileSource::Read(void* buffer, uint32_t length) {
    if (!m_hFile || m_nPosition >= m_nSize)
        return 0;
    length = std::min(length, m_nSize - m_nPosition);
    if (length == 0)
        return 0;
    const size_t got = m_hFile->ReadAt(m_nBaseOffset + m_nPosition, buffer, length);
    // Moves by what was actually read, so a short read leaves the position on the first byte not
    // delivered.
    m_nPosition += uint32_t(got);
    return uint32_t(got);
}

// ---- CRV_WaveDecoder ----

void CRV_WaveDecoder::Rewind() {
    if (m_pSource)
        m_pSource->Seek(m_nDataOffset, 0);
}

bool CRV_WaveDecoder::Open(CRV_FileSource* source) {
    m_pSource = nullptr;
    m_Format = {};
    m_nDataOffset = 0;
    m_nDataSize = 0;
    if (!source)
        return false;
    source->Seek(0, 0);
    uint8_t head[20];
    if (source->Read(head, sizeof head) != sizeof head)
        return false;
    plat::ByteReader riff(head, sizeof head);
    const bool isRiff = riff.Tag("RIFF");
    riff.Skip(4);
    if (!isRiff || !riff.Tag("WAVE") || !riff.Tag("fmt "))
        return false;
    const uint32_t n = riff.U32();
    // A record shorter than the PCM part is no format; only its first 18 bytes are kept, the rest
    // of a longer chunk (an extensible format) is skipped with its pad byte.
    if (n < 16)
        return false;
    uint8_t fmt[40] = {};
    // Forty bytes reach the end of an extensible record's sub-format (18 + 6 + 16); a shorter
    // record leaves the rest zero.
    const uint32_t keep = std::min<uint32_t>(n, sizeof fmt);
    if (source->Read(fmt, keep) != keep)
        return false;
    // Chunks are padded to an even length: n = 17 keeps 17 and skips 1, n = 50 keeps 40 and skips
    // 10. The first comparison below catches a sum that wrapped for a huge n.
    const uint32_t skip = n - keep + (n & 1u);
    const uint32_t afterFmt = source->GetPosition() + skip;
    if (afterFmt < source->GetPosition() || afterFmt > source->GetSize())
        return false;
    source->Seek(afterFmt, 0);

    plat::ByteReader format(fmt, sizeof fmt);
    RV_WaveFormat f;
    f.wFormatTag = format.U16();
    f.nChannels = format.U16();
    f.nSamplesPerSec = format.U32();
    f.nAvgBytesPerSec = format.U32();
    f.nBlockAlign = format.U16();
    f.wBitsPerSample = format.U16();
    const uint16_t cbSize = format.U16();
    f.cbSize = n >= 18 ? cbSize : 0;
    format.Skip(6); // valid bits, channel mask
    const std::span<const uint8_t> subFormat = format.Take(sizeof kPcmSubFormat);
    const bool pcm = f.wFormatTag == RV_WaveFormat::kTagPcm ||
                     (f.wFormatTag == RV_WaveFormat::kTagExtensible && n >= 40 &&
                      std::memcmp(subFormat.data(), kPcmSubFormat, sizeof kPcmSubFormat) == 0);
    if (!pcm)
        return false;

    uint8_t data[8];
    if (source->Read(data, sizeof data) != sizeof data)
        return false;
    plat::ByteReader chunk(data, sizeof data);
    if (!chunk.Tag("data"))
        return false;
    m_Format = f;
    // Eight header bytes were just read from inside the window, so this offset is at most the
    // source's size and the subtraction below cannot wrap.
    m_nDataOffset = source->GetPosition();
    // A length past the source's end is cut to what is there.
    m_nDataSize = std::min(chunk.U32(), source->GetSize() - m_nDataOffset);
    m_pSource = source;
    return true;
}

uint32_t CRV_WaveDecoder::Read(void* buffer, uint32_t length) {
    if (!m_pSource)
        return 0;
    // Cannot wrap, since Open cut the data size to the source's end.
    const uint32_t end = m_nDataOffset + m_nDataSize;
    const uint32_t position = m_pSource->GetPosition();
    if (position >= end)
        return 0;
    return m_pSource->Read(buffer, std::min(length, end - position));
}

// ---- CRV_OggDecoder ----

size_t CRV_OggDecoder::Feed::Read(void* dst, size_t bytes) {
    return m_pSource ? m_pSource->Read(dst, uint32_t(std::min<size_t>(bytes, UINT32_MAX))) : 0;
}

int CRV_OggDecoder::Feed::Seek(int64_t offset, int whence) {
    // A negative offset keeps its low 32 bits: -100 from the end becomes 0xFFFFFF9C, which
    // CRV_FileSource::Seek wraps to 100 bytes before the end.
    if (m_pSource)
        m_pSource->Seek(uint32_t(uint64_t(offset)), whence);
    return 0;
}

int64_t CRV_OggDecoder::Feed::Tell() {
    return m_pSource ? m_pSource->GetPosition() : 0;
}

CRV_OggDecoder::CRV_OggDecoder() = default;
CRV_OggDecoder::~CRV_OggDecoder() = default;

bool CRV_OggDecoder::Open(CRV_FileSource* source) {
    m_pSource = nullptr;
    m_nDataSize = 0;
    m_nDataOffset = 0;
    m_bSeekable = 0;
    m_Format = {};
    if (m_pVorbisFile)
        m_pVorbisFile->Close();
    else
        m_pVorbisFile = std::make_unique<plat::OggVorbisStream>();
    if (!source)
        return false;
    source->Seek(0, 0);
    // Set before opening, since the stream reads its headers through the feed.
    m_Feed.m_pSource = source;
    if (!m_pVorbisFile->Open(&m_Feed)) {
        m_pVorbisFile.reset();
        m_Feed.m_pSource = nullptr;
        return false;
    }
    const int channels = m_pVorbisFile->Channels();
    const long rate = m_pVorbisFile->Rate();
    const int64_t total = m_pVorbisFile->PcmTotal();
    // Two bytes per sample and channel: 44100 stereo samples make 176400 bytes.
    const uint64_t bytes = total < 0 ? 0 : uint64_t(total) * uint64_t(channels) * 2u;
    // An unknown length, a length past 4 GiB, or more channels than a buffer plays is refused.
    if (channels < 1 || channels > 2 || rate <= 0 || rate > INT32_MAX || total < 0 ||
        bytes > UINT32_MAX) {
        m_pVorbisFile->Close();
        m_Feed.m_pSource = nullptr;
        return false;
    }
    m_nDataSize = uint32_t(bytes);
    m_bSeekable = m_pVorbisFile->Seekable() ? 1 : 0;
    m_Format.wFormatTag = RV_WaveFormat::kTagPcm;
    m_Format.nChannels = uint16_t(channels);
    m_Format.nSamplesPerSec = uint32_t(rate);
    m_Format.nAvgBytesPerSec = uint32_t(channels) * uint32_t(rate) * 2u;
    m_Format.nBlockAlign = uint16_t(channels * 2);
    m_Format.wBitsPerSample = 16;
    m_pSource = source;
    return true;
}

uint32_t CRV_OggDecoder::Read(void* buffer, uint32_t length) {
    if (!m_pSource || !m_pVorbisFile || !m_pVorbisFile->IsOpen())
        return 0;
    uint8_t* out = static_cast<uint8_t*>(buffer);
    uint32_t count = 0;
    while (count < length) {
        const long got = m_pVorbisFile->Read(out + count, length - count);
        // A gap in the stream adds no bytes and is stepped over; it is tested before the check
        // that ends the read.
        if (got == plat::OggVorbisStream::kHole)
            continue;
        // The end, or damage past repair: what was read stands.
        if (got <= 0)
            break;
        count += uint32_t(got);
    }
    return count;
}

void CRV_OggDecoder::Rewind() {
    if (!m_pSource)
        return;
    if (m_bSeekable && m_pVorbisFile && m_pVorbisFile->RewindRaw())
        return;
    // Without a raw rewind the stream is opened again from byte 0. Open takes the pointer by
    // value, so clearing m_pSource there does not lose it; if it fails, later reads return 0.
    Open(m_pSource);
}
