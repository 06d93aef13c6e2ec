// A full field of live balls resting on each other: one frame is one physics step (with every
// ball's force and transform callbacks and the ball-ball contacts) plus the ball automats.
#include <benchmark/benchmark.h>

#include "tests/game/support/BallScene.h"

namespace {

constexpr float kDiameter = 20;
constexpr int kColumns = 22;

void BM_BallFrame(benchmark::State& state) {
    const int count = int(state.range(0));
    balltest::BallScene s;
    s.host.gravity = -500;
    s.Point(-1000, -1000); // nothing hovered
    // Balls of diameter 20, so that even 400 fit in the field, in rows of 22 over its 480 units.
    s.scene->server->GetDesc(s.content.blue, true)->m_Header.fDiameter = kDiameter;
    for (int i = 0; i < count; ++i)
        s.Live(s.content.blue, -220.0f + 21.0f * float(i % kColumns),
               -262.0f + 21.0f * float(i / kColumns));
    for (int f = 0; f < 300; ++f)
        s.Frame(10);
    for (auto _ : state)
        s.Frame(10);
    state.counters["per_ball"] = benchmark::Counter(double(state.iterations()) * count,
                                                       benchmark::Counter::kIsRate |
                                                           benchmark::Counter::kInvert);
}
BENCHMARK(BM_BallFrame)->Arg(50)->Arg(100)->Arg(200)->Arg(400)->Unit(benchmark::kMicrosecond);

} // namespace
BENCHMARK_MAIN();
