// One second of sixteen busy voices of mixed formats and rates (one of them a looping ring) mixed
// into stereo at the device rate (the argument: 44100 Hz as the game opens it, 22050 Hz for
// comparison) in device periods of 512 frames. Goal: well under 10 ms per second of sound.
#include "platform/audio/manual/ManualAudio.h"

#include <benchmark/benchmark.h>

#include <memory>
#include <vector>

namespace {

void MixOneSecondOfSixteenVoices(benchmark::State& state) {
    const uint32_t rate = uint32_t(state.range(0));
    plat::ManualAudioDevice dev({2, rate, 16});
    const plat::AudioFormat formats[] = {
        {1, 22050, 8}, {2, 22050, 16}, {1, 44100, 16}, {2, 48000, 16},
        {1, 11025, 8}, {2, 32000, 8},  {1, 44100, 8},  {2, 44100, 16},
    };
    std::vector<std::unique_ptr<plat::AudioBuffer>> voices;
    for (int i = 0; i < 16; ++i) {
        const plat::AudioFormat& f = formats[i % 8];
        const bool ring = i == 0;
        const uint32_t bytes = ring ? 131072 : f.BytesPerSec() / 2;
        auto b =
            dev.CreateBuffer(f, bytes / f.BlockAlign() * f.BlockAlign(),
                             ring ? plat::AudioBufferKind::Stream : plat::AudioBufferKind::Static);
        auto region = b->Lock(0, b->Size());
        for (size_t k = 0; k < region.size(); ++k)
            region[k] = uint8_t((k * 37 + i * 11) & 0xFF);
        b->Unlock();
        b->SetVolume(-300 * (i % 4));
        b->Play(true);
        voices.push_back(std::move(b));
    }
    std::vector<int16_t> period(512 * 2);
    for (auto _ : state) {
        for (uint32_t p = 0; p < rate / 512 + 1; ++p)
            dev.Render(std::span<int16_t>(period));
        benchmark::DoNotOptimize(period.data());
    }
}
BENCHMARK(MixOneSecondOfSixteenVoices)->Arg(22050)->Arg(44100)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
