#include "WaveWriter.h"

#include <cstring>

namespace tollvane {

namespace {

void Put16(std::uint8_t* p, std::uint32_t v) {
    p[0] = static_cast<std::uint8_t>(v);
    p[1] = static_cast<std::uint8_t>(v >> 8);
}

void Put32(std::uint8_t* p, std::uint32_t v) {
    Put16(p, v);
    Put16(p + 2, v >> 16);
}

} // namespace

bool WriteWaveHeader(std::FILE* file, std::uint32_t dataSize, const WaveFormat& format) {
    std::uint8_t h[kWaveHeaderSize];
    std::memcpy(h, "RIFF", 4);
    Put32(h + 4, dataSize + 36);
    std::memcpy(h + 8, "WAVE", 4);
    std::memcpy(h + 12, "fmt ", 4);
    Put32(h + 16, 16);
    Put16(h + 20, 1);
    Put16(h + 22, format.channels);
    Put32(h + 24, format.sampleRate);
    Put32(h + 28, format.avgBytesPerSec);
    Put16(h + 32, format.blockAlign);
    Put16(h + 34, 16);
    std::memcpy(h + 36, "data", 4);
    Put32(h + 40, dataSize);
    return std::fwrite(h, 1, sizeof h, file) == sizeof h;
}

bool WriteWave(std::FILE* file, const std::uint8_t* data, std::uint32_t dataSize,
               const WaveFormat& format) {
    if (!WriteWaveHeader(file, dataSize, format)) {
        return false;
    }
    return dataSize == 0 || std::fwrite(data, 1, dataSize, file) == dataSize;
}

WriteResult WriteWaveFile(const std::string& path, const std::uint8_t* data, std::uint32_t dataSize,
                          const WaveFormat& format) {
    const std::string part = path + ".part";
    std::FILE* file = std::fopen(part.c_str(), "wb");
    if (file == nullptr) {
        return WriteResult::CantOpen;
    }
    bool ok = WriteWave(file, data, dataSize, format);
    // fclose flushes what stdio still holds, so its failure is a failed write too.
    ok = (std::fclose(file) == 0) && ok;
    if (ok && std::rename(part.c_str(), path.c_str()) != 0) {
        ok = false;
    }
    if (!ok) {
        std::remove(part.c_str());
        return WriteResult::CantWrite;
    }
    return WriteResult::Written;
}

} // namespace tollvane
