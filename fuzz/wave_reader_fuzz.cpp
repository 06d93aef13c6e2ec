// The WAVE header reader and the Ogg Vorbis decoder over arbitrary bytes, read to the end.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "Kernel/sound/RV_SoundSource.h"
#include "platform/base/Files.h"

// Offers the same bytes to the WAVE decoder and then to the Ogg decoder, draining whichever opens
// through one 8192-byte buffer.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    auto file =
        plat::ReadOnlyFile::FromMemory(std::string(reinterpret_cast<const char*>(data), size));
    CRV_FileSource source;
    source.OpenRegion(file, 0, size);
    std::vector<uint8_t> out(8192);
    CRV_WaveDecoder wave;
    if (wave.Open(&source)) {
        uint64_t total = 0;
        while (const uint32_t got = wave.Read(out.data(), uint32_t(out.size())))
            total += got;
        if (total > wave.GetDataSize())
            __builtin_trap();
    }
    CRV_OggDecoder ogg;
    if (ogg.Open(&source)) {
        // A short read ends the stream; otherwise 64 rounds cap the output at 512 KiB for each
        // input.
        for (int round = 0; round < 64; ++round)
            if (ogg.Read(out.data(), uint32_t(out.size())) < out.size())
                break;
        // Decoding must also restart after the end, or from mid-stream when the cap was reached.
        ogg.Rewind();
        ogg.Read(out.data(), 100);
    }
    return 0;
}
