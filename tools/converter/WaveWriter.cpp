#include "tools/converter/WaveWriter.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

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
    if (path.empty()) {
        return WriteResult::CantOpen;
    }
    const std::string part = path + ".part";
    // A link planted at the .part name must not redirect the write somewhere else.
    const int fd =
        ::open(part.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
    if (fd < 0) {
        return errno == EEXIST ? WriteResult::PartTaken : WriteResult::CantOpen;
    }
    std::FILE* file = ::fdopen(fd, "wb");
    bool ok = file != nullptr;
    if (ok) {
        ok = WriteWave(file, data, dataSize, format);
        ok = std::fflush(file) == 0 && ok;
        // On disk before it replaces an older file of that name.
        ok = ::fsync(fd) == 0 && ok;
        // fclose flushes what stdio still holds, so its failure is a failed write too.
        ok = (std::fclose(file) == 0) && ok;
    } else {
        ::close(fd);
    }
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
