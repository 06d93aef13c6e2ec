#pragma once
// The engine's random generator with the classic C library contract: values 0..32767 from the
// recurrence seed = seed * 214013 + 2531011, value = (seed >> 16) & 0x7FFF.
#include <cstdint>
#include <deque>

namespace plat {

class Random {
public:
    explicit Random(uint32_t seed = 1) : m_seed(seed) {}
    void Seed(uint32_t seed) { m_seed = seed; }
    uint32_t State() const { return m_seed; }
    // 0..32767. A scripted value, when one is queued, is returned instead (tests).
    int Next();
    // Tests: queue values that the next calls return in order.
    void Script(std::initializer_list<int> values);
    void ClearScript() { m_script.clear(); }

    static constexpr int kMax = 0x7FFF;

private:
    uint32_t m_seed;
    std::deque<int> m_script;
};

// The one engine generator (main thread).
Random& EngineRandom();

} // namespace plat
