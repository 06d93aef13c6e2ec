// A full field of live balls resting on each other: one frame is one physics step (with every
// ball's force and transform callbacks and the ball-ball contacts) plus the ball automats.
#include <benchmark/benchmark.h>

#include "Kernel/scene/RV_GameObject.h"
#include "game/rules/RV_ComboRules.h"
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

// The same field kept full by spawners, with the combo rule and the effects running: chains die
// into ripples and particles, and the spawners launch new balls as the ball list falls below its
// live limit. One frame is the physics step, every list's update and the combo check.
void BM_RulesFrame(benchmark::State& state) {
    const int count = int(state.range(0));
    balltest::BallScene s;
    s.host.gravity = -500;
    s.host.comboLength = 3;
    s.host.digit = s.content.digit;
    s.Point(-1000, -1000);
    s.scene->server->GetDesc(s.content.blue, true)->m_Header.fDiameter = kDiameter;
    // Ripples and particles of dying balls are the real effects here.
    s.scene->host.automats.at(EntryOfID(s.content.aPlain)) = s.volnaAutomat.get();
    std::vector<ResourceID> kinds;
    for (int a = 0; a < 4; ++a)
        for (int b = 0; b < 4; ++b) {
            const ResourceID id = s.content.twoColour[a][b][1];
            s.scene->server->GetDesc(id, true)->m_Header.fDiameter = kDiameter;
            kinds.push_back(id);
        }
    std::vector<RV_SpawnChoice> entries;
    for (ResourceID id : kinds)
        entries.push_back({id, 1, 0});
    constexpr int kSpawners = 4;
    for (int i = 0; i < kSpawners; ++i) {
        CRV_GameObject* sp = s.scene->server->CreateObject(s.content.spawner, nullptr, nullptr);
        sp->SetPosition({-180.0f + 120.0f * float(i), 250, 0});
        sp->SetBlockWord(CRV_GameObject::W_SPAWNER_INTERVAL, 50);
        sp->SetBlockWord(CRV_GameObject::W_SPAWNER_SPREAD, 20);
        sp->SetBlockWord(CRV_GameObject::W_SPAWNER_COUNT, uint32_t(entries.size()));
        sp->SetBlockFloat(CRV_GameObject::W_LAUNCH_ANGLE, 270);
        sp->SetBlockInt(CRV_GameObject::W_LAUNCH_SPEED, 100);
        sp->SetBlockInt(CRV_GameObject::W_LIVE_LIMIT, count);
        sp->m_pSpawnerEntries = entries.data();
    }
    for (int i = 0; i < count; ++i)
        s.Live(kinds[size_t(i) % kinds.size()], -220.0f + 21.0f * float(i % kColumns),
               -262.0f + 21.0f * float(i / kColumns));
    CRV_ComboRule rule(&s.host);
    auto frame = [&] {
        s.Frame(10);
        rule.Check();
    };
    for (int f = 0; f < 300; ++f)
        frame();
    const int32_t before = s.host.levelScore;
    for (auto _ : state)
        frame();
    state.counters["balls"] = double(s.scene->List(0).m_nActiveCount);
    state.counters["scored"] = double(s.host.levelScore - before);
}
BENCHMARK(BM_RulesFrame)->Arg(200)->Unit(benchmark::kMicrosecond);

} // namespace
BENCHMARK_MAIN();
