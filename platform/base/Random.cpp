/*
 * Hands out queued script values before generated ones; a scripted draw leaves the seed untouched.
 */
#include "platform/base/Random.h"

namespace plat {

int Random::Next() {
    if (!m_script.empty()) {
        const int v = m_script.front();
        m_script.pop_front();
        return v;
    }
    // Seed 1 becomes 2745024, whose bits from 16 up give 41.
    m_seed = m_seed * 214013u + 2531011u;
    return static_cast<int>((m_seed >> 16) & 0x7FFFu);
}

void Random::Script(std::initializer_list<int> values) {
    m_script.insert(m_script.end(), values.begin(), values.end());
}

Random& EngineRandom() {
    static Random r;
    return r;
}

} // namespace plat
