// The converter's Ogg Vorbis decoder on arbitrary bytes, with the check of a stream's last page:
// it must end, hand on only whole frames within the room it was given, and never read outside
// the input.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "tools/converter/Decoder.h"
#include "tools/converter/OggSource.h"

namespace {

// Small, so that the cut at a full room is reached too.
constexpr std::size_t kRoom = std::size_t{1} << 20;

class CountingSink final : public tollvane::SoundSink {
public:
    bool Take(const std::uint8_t* data, std::size_t bytes,
              const tollvane::WaveFormat& format) override {
        if (format.blockAlign == 0 || bytes % format.blockAlign != 0) {
            std::abort();
        }
        const std::size_t fits = m_room.Fit(bytes, format.blockAlign);
        volatile std::uint8_t touch = 0;
        for (std::size_t i = 0; i < bytes; i += 4096) {
            touch = touch ^ data[i]; // the block must be readable all through
        }
        return fits == bytes;
    }

private:
    tollvane::SoundRoom m_room{kRoom};
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    tollvane::MemOggSource source{data, static_cast<std::int64_t>(size), 0};
    CountingSink sink;
    const tollvane::DecodeOutcome outcome = tollvane::DecodeOgg(source, sink);
    if (!outcome.opened && (outcome.cut || outcome.holes != 0 || outcome.keptSeconds != 0)) {
        std::abort();
    }
    if (outcome.keptSeconds < 0 || outcome.totalSeconds < 0) {
        std::abort();
    }
    return 0;
}
